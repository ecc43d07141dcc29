#!/usr/bin/env bash
# Makes the virtual machine's disk image once and keeps it outside the clone (in VM32_CACHE,
# by default ~/.cache/quendra-vm32): a Debian 12 root with 32-bit Wine, and a Wine prefix made
# in it that every test copies. An image that is missing, damaged or made from another recipe
# is made again; a ready one is left alone.
set -euo pipefail
source "$(dirname "$0")/vm.sh"

# One maker at a time: the test command starts one beside the builds, and the VM's test then
# waits here for that one rather than make the same image again.
mkdir -p "$VM32_CACHE"
exec {lock}> "$VM32_CACHE/.making"
flock "$lock"
if image_ready; then
    echo "vm32: image ready in $VM32_CACHE"
    exit 0
fi

make_root() {
    rm -rf "$VM32_CACHE/root" && mkdir -p "$VM32_CACHE"
    local mode=root
    [ "$(id -u)" -eq 0 ] || mode=unshare
    host_mirrors > "$VM32_CACHE/sources.list"
    [ -s "$VM32_CACHE/sources.list" ] || { echo "vm32: no Debian mirror in this machine's apt configuration"; return 1; }
    # What the machine never reads is not unpacked: documentation, translations, and the
    # kernel's modules for hardware, file systems and networks it does not have (it keeps those
    # of its virtio disk and shared folder, ext4 and overlayfs). Nothing is synced file by file.
    local skipped=() dir kept
    for dir in /usr/share/doc /usr/share/man /usr/share/info /usr/share/locale; do
        skipped+=("--dpkgopt=path-exclude=$dir/*")
    done
    for dir in /lib /usr/lib; do
        skipped+=("--dpkgopt=path-exclude=$dir/modules/*/kernel/drivers/*"
            "--dpkgopt=path-exclude=$dir/modules/*/kernel/fs/*"
            "--dpkgopt=path-exclude=$dir/modules/*/kernel/net/*"
            "--dpkgopt=path-exclude=$dir/modules/*/kernel/sound/*")
        for kept in drivers/virtio drivers/block/virtio_blk.ko fs/ext4 fs/jbd2 fs/mbcache.ko \
            fs/overlayfs fs/9p fs/netfs fs/fscache net/9p; do
            skipped+=("--dpkgopt=path-include=$dir/modules/*/kernel/$kept" "--dpkgopt=path-include=$dir/modules/*/kernel/$kept/*")
        done
    done
    mmdebstrap --mode="$mode" --variant=minbase --architectures=amd64,i386 \
        --include="$VM32_PACKAGES" --quiet --dpkgopt=force-unsafe-io "${skipped[@]}" \
        --customize-hook="upload $VM32_DIR/guest_init.sh /sbin/vm-init" \
        --customize-hook='chmod 755 "$1/sbin/vm-init"' \
        --customize-hook='rm -rf "$1"/var/cache/apt/archives/*.deb "$1"/var/lib/apt/lists/*' \
        "$VM32_SUITE" "$VM32_CACHE/root" - < "$VM32_CACHE/sources.list"
}

make_disk() {
    cp -L "$VM32_CACHE/root/vmlinuz" "$VM32_CACHE/vmlinuz"
    cp -L "$VM32_CACHE/root/initrd.img" "$VM32_CACHE/initrd.img"
    rm -f "$VM32_CACHE/root.img"
    mke2fs -q -t ext4 -L vm32 -d "$VM32_CACHE/root" "$VM32_CACHE/root.img" 4G
    rm -rf "$VM32_CACHE/root"
}

# The prefix is made inside the machine, by the 32-bit Wine that runs the tests, and kept in
# the image; a boot that makes it is the only one that writes to the image.
make_prefix() {
    local share="$VM32_CACHE/share"
    rm -rf "$share" && mkdir -p "$share"
    cat > "$share/job.sh" <<'JOB'
#!/bin/bash
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
export WINEPREFIX=/opt/wine-template/prefix
rm -rf /opt/wine-template && mkdir -p /opt/wine-template
/usr/lib/wine/wine wineboot --init
/usr/lib/wine/wineserver32 -w
test -f "$WINEPREFIX/system.reg" && test -d "$WINEPREFIX/drive_c/windows/system32"
JOB
    chmod +x "$share/job.sh"
    boot_vm "$share" writable
    cat "$share/job.log" 2>/dev/null | tail -5
    [ "$(cat "$share/job.status" 2>/dev/null)" = 0 ] || { tail -20 "$share/console.log"; return 1; }
    rm -rf "$share"
    e2fsck -fy "$VM32_CACHE/root.img" >/dev/null 2>&1 || true
}

rm -f "$VM32_CACHE/ready"
step "root file system (Debian $VM32_SUITE amd64 + i386, 32-bit Wine)" make_root
step "disk image" make_disk
step "Wine prefix, made inside the machine" make_prefix
image_recipe > "$VM32_CACHE/ready"
echo "vm32: image ready in $VM32_CACHE ($(du -sh --apparent-size "$VM32_CACHE/root.img" | cut -f1) apparent, $(du -sh "$VM32_CACHE/root.img" | cut -f1) used)"
