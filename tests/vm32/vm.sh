# The virtual machine that runs the shipped 32-bit program under 32-bit Wine: Debian 12 amd64
# with the i386 architecture added, booted by QEMU in software emulation. Sourced by the scripts
# that make its image and that run jobs in it.
VM32_CACHE=${VM32_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quendra-vm32}
VM32_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
VM32_SUITE=bookworm
VM32_PACKAGES=linux-image-amd64,initramfs-tools,kmod,e2fsprogs,procps,xvfb,xdotool,inotify-tools,wine,wine32:i386,libwine:i386

now_s() { date +%s.%N; }
took() { awk -v a="$1" -v b="$(now_s)" 'BEGIN { printf "%.1f s", b - a }'; }

# step TEXT COMMAND...: runs one step, saying what it does and how long it took.
step() {
    local text=$1 start
    shift
    start=$(now_s)
    echo "vm32: $text ..."
    if "$@"; then
        echo "vm32: $text: done in $(took "$start")"
    else
        local status=$?
        echo "vm32: $text: FAILED after $(took "$start")"
        return $status
    fi
}

# The recipe of the image: a kept image made from another recipe is made again.
image_recipe() { cat "$VM32_DIR/vm.sh" "$VM32_DIR/make_image.sh" "$VM32_DIR/guest_init.sh" | sha256sum | cut -c1-16; }

image_ready() {
    [ -f "$VM32_CACHE/ready" ] && [ "$(cat "$VM32_CACHE/ready")" = "$(image_recipe)" ] &&
        [ -s "$VM32_CACHE/vmlinuz" ] && [ -s "$VM32_CACHE/initrd.img" ] &&
        e2fsck -n -f "$VM32_CACHE/root.img" >/dev/null 2>&1
}

# The Debian mirrors this machine's apt uses, as sources lines for the guest's suite.
host_mirrors() {
    apt-get indextargets --format '$(TARGET_OF) $(REPO_URI) $(RELEASE)' 2>/dev/null |
        awk -v suite="$VM32_SUITE" '$1 == "deb" && ($3 == suite || $3 == suite "-updates" || $3 == suite "-security") { print "deb " $2 " " $3 " main" }' |
        sort -u
}

# boot_vm SHARE [writable]: boots the machine with SHARE as its shared folder and waits until it
# has powered off; the job on the share runs in it. The guest's kernel spends nothing on
# mitigations against speculative reads: it runs only the tests, with no network, and each
# barrier costs much under emulation. Its processor is a Nehalem: without AVX the emulated kernel
# saves no large register state at each of the many switches between Wine's programs and its
# server, and the C library takes no AVX routines (a Wine session started in 7.5 s instead of
# 9.8 s, with 18% less of the host's time). Without "writable" nothing is written to the kept
# image. The console goes to SHARE/console.log.
boot_vm() {
    local share=$1 drive="file=$VM32_CACHE/root.img,format=raw,if=virtio"
    [ "${2:-}" = writable ] || drive="$drive,snapshot=on"
    timeout "${VM32_TIMEOUT:-3600}" qemu-system-x86_64 \
        -accel tcg,thread=multi -smp 2 -m 2G -cpu Nehalem \
        -display none -monitor none -no-reboot -net none \
        -serial "file:$share/console.log" \
        -kernel "$VM32_CACHE/vmlinuz" -initrd "$VM32_CACHE/initrd.img" \
        -append "root=/dev/vda rw console=ttyS0 init=/sbin/vm-init quiet panic=-1 mitigations=off" \
        -drive "$drive" \
        -virtfs "local,path=$share,mount_tag=share,security_model=none,id=share" </dev/null
}
