#!/bin/bash
# The first process of the real-kernel test's virtual machine (started by the
# initramfs that tests/kernel/run.sh builds): USB gadget controllers, udev, then
# tst_kernel_hid; the verdict goes to the results folder and the machine stops.
#
# Usage (in the guest only): guest.sh <results folder holding run.env>
results=$1
export PATH=/usr/sbin:/usr/bin:/sbin:/bin SYSTEMD_PAGER=cat SYSTEMD_COLORS=0 TERM=dumb
# Whatever happens, the machine stops; QEMU runs with -no-reboot, so a reset ends it.
trap 'sync; echo b > /proc/sysrq-trigger' EXIT
echo "quintara-guest: started"
. "$results/run.env"

step() { echo "quintara-guest: $*"; }
modules() { modprobe -d "$kernel_root" -S "$kernel_version" "$@"; }

step "loading the USB gadget and HID modules"
modules -a configfs libcomposite usb_f_hid usbhid hid_generic || exit 1
# One controller per gadget: two baths, a bath behind an adapter, another maker's device.
modules dummy_hcd num=4 || exit 1
mount -t configfs none /sys/kernel/config || exit 1

step "starting udev"
mkdir -p /run/udev/rules.d
/lib/systemd/systemd-udevd --daemon || exit 1
udevadm trigger --action=add
udevadm settle --timeout=30

export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
export QUINTARA_KERNEL_GUEST=1 QUINTARA_KERNEL_RESULTS=$results
mkdir -p "$HOME" && mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
step "running tst_kernel_hid"
timeout --kill-after=10 "${guest_timeout:-480}" "$build/tests/kernel/tst_kernel_hid" \
  > "$results/tst_kernel_hid.out" 2>&1
status=$?
echo "$status" > "$results/result"
step "tst_kernel_hid ended with $status"
