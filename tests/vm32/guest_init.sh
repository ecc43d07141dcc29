#!/bin/bash
# The virtual machine's first process: mounts what a program needs, runs the job that the host
# put on the shared folder, keeps its output there and powers the machine off.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
# The locale of the host's runs: file names in UTF-8, Wine's ANSI code page 1252 and OEM 437.
export LANG=C.UTF-8
mount -t proc proc /proc
mount -t sysfs sys /sys 2>/dev/null
mount -t devtmpfs dev /dev 2>/dev/null
mkdir -p /dev/pts /dev/shm && mount -t devpts devpts /dev/pts && mount -t tmpfs shm /dev/shm
mount -t tmpfs tmp /tmp
mount -o remount,rw /
modprobe 9pnet_virtio 2>/dev/null
mkdir -p /share
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share /share
hostname vm32
echo "guest: booted in $(cut -d' ' -f1 /proc/uptime) s"
if [ -x /share/job.sh ]; then
    /share/job.sh > /share/job.log 2>&1
    echo $? > /share/job.status
else
    echo "guest: no job on the shared folder"
fi
sync
umount /share
mount -o remount,ro / 2>/dev/null
echo o > /proc/sysrq-trigger
sleep 10
