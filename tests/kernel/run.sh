#!/usr/bin/env bash
# The real-kernel test: a stock Debian kernel boots in QEMU with this machine's
# root file system shared read-only, USB HID gadgets on dummy_hcd play the baths,
# and tst_kernel_hid drives the real window on the Linux backend against them.
# All scenarios run in one boot; the guest leaves its verdict and figures in a
# shared folder, and this script fails when they are missing or say so.
#
# Usage: tests/kernel/run.sh [build folder]     (default: build/, already built)
# The kernel and the boot files are kept in build-kernel/ between runs.
set -euo pipefail
export LC_ALL=C
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
work=$src/build-kernel
# A stuck guest is killed; a normal run takes about a minute.
limit=${QUINTARA_KERNEL_TIMEOUT:-600}

fail() { echo "kernel test: $*" >&2; exit 1; }
say() { echo "kernel test: $*"; }
started=$(date +%s.%N)

"$src/scripts/deps.sh" kernel
for tool in tst_kernel_hid kernel_window_child; do
  [ -x "$build/tests/kernel/$tool" ] || fail "$build/tests/kernel/$tool is missing: build the tests first"
done
for tool in quintara-gadget-bath quintara-record; do
  [ -x "$build/$tool" ] || fail "$build/$tool is missing: build it first"
done
mkdir -p "$work"

# ---- The kernel: the image package that linux-image-amd64 depends on, unpacked, not installed ----
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
image_package() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'; }
# Fetches and prepares one kernel package into $work/<package>; false when it cannot be had.
prepare_kernel() {
  local package=$1 kernel=$work/$1 version=${1#linux-image-}
  [ -f "$kernel/ready" ] && return 0
  say "fetching $package"
  rm -rf "$kernel" && mkdir -p "$kernel"
  (cd "$kernel" && apt-get download "$package" >/dev/null 2>&1) || return 1
  dpkg-deb -x "$kernel"/"$package"_*.deb "$kernel/root"
  rm -f "$kernel"/"$package"_*.deb
  # The package ships no modules.dep; modprobe -d needs one.
  depmod -b "$kernel/root" "$version"
  # The uncompressed kernel boots through PVH in half the time of the bzImage.
  # Its payload starts at the first xz (or gzip) magic that decompresses to ELF.
  local image=$kernel/root/boot/vmlinuz-$version magic offset
  for magic in '\xfd7zXZ\x00:xz -dc' '\x1f\x8b\x08:gzip -dc'; do
    for offset in $(grep -obUaP "${magic%%:*}" "$image" | cut -d: -f1); do
      tail -c +$((offset + 1)) "$image" | ${magic#*:} > "$kernel/vmlinux" 2>/dev/null || true
      [ "$(head -c 4 "$kernel/vmlinux" | od -An -c | tr -d ' ')" = '177ELF' ] && break 2
    done
  done
  [ "$(head -c 4 "$kernel/vmlinux" | od -An -c | tr -d ' ')" = '177ELF' ] || fail "no ELF payload in $image"
  touch "$kernel/ready"
}
package=$(image_package || true)
if [ -z "$package" ] || ! prepare_kernel "$package"; then
  # No package lists yet, or a security update replaced the version they name.
  "${sudo[@]}" apt-get update -qq >/dev/null 2>&1 || true
  package=$(image_package || true)
  if [ -z "$package" ] || ! prepare_kernel "$package"; then
    # Offline: the kernel of an earlier run will do.
    package=$(cd "$work" && ls -d linux-image-*/ready 2>/dev/null | tail -n 1 | cut -d/ -f1)
    [ -n "$package" ] || fail "no kernel: apt-get cannot fetch linux-image-amd64's image and none is kept in $work"
  fi
fi
kernel=$work/$package
version=${package#linux-image-}
# An unpacked kernel takes some 440 MB: keep only the one in use.
for old in "$work"/linux-image-*; do [ "$old" = "$kernel" ] || rm -rf "$old"; done

# ---- The initramfs: busybox, the 9p modules, and an init that moves into this machine's root ----
initramfs=$work/initramfs
rm -rf "$initramfs" && mkdir -p "$initramfs"/{bin,modules,proc,sys,dev,newroot}
cp /bin/busybox "$initramfs/bin/busybox"
for applet in sh mount mkdir insmod switch_root cat echo sleep; do ln -s busybox "$initramfs/bin/$applet"; done
for module in virtio_pci 9pnet_virtio 9p; do
  modprobe -d "$kernel/root" -S "$version" --show-depends "$module"
done | awk '$1 == "insmod" && !seen[$2]++ {print $2}' > "$work/modules.list"
while read -r module; do
  cp "$module" "$initramfs/modules/"
  echo "insmod /modules/$(basename "$module")"
done < "$work/modules.list" > "$initramfs/load-modules"
# The guest gets fresh, empty /run, /tmp and /var/tmp: a checkout or build folder
# under one of them is shared into the guest at its own path.
masked() { case "$1/" in /run/*|/tmp/*|/var/tmp/*) return 0 ;; *) return 1 ;; esac; }
extra_shares=()
extra_mounts=""
add_share() { # folder
  local tag=share${#extra_shares[@]}
  extra_shares+=(-virtfs "local,path=$1,mount_tag=$tag,security_model=none,readonly=on,multidevs=remap")
  extra_mounts+="mkdir -p /newroot$1 && mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose $tag /newroot$1
"
}
masked "$src" && add_share "$src"
case "$build/" in "$src"/*) ;; *) masked "$build" && add_share "$build" ;; esac
cat > "$initramfs/init" <<INIT
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
. /load-modules
# The virtio devices may still be probing: try for a few seconds.
tries=0
until mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hostroot /newroot 2>/dev/null; do
  tries=\$((tries + 1))
  [ \$tries -lt 50 ] || { echo "no root share"; echo b > /proc/sysrq-trigger; }
  sleep 0.1
done
for dir in proc sys dev; do mount --move /\$dir /newroot/\$dir; done
for dir in run tmp var/tmp; do mount -t tmpfs -o mode=1777 tmpfs /newroot/\$dir; done
${extra_mounts}mkdir /newroot/tmp/results
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 results /newroot/tmp/results
exec switch_root /newroot /bin/bash "$src/tests/kernel/guest.sh" /tmp/results
INIT
chmod +x "$initramfs/init"
(cd "$initramfs" && find . | cpio -o -H newc --quiet) > "$work/initramfs.cpio"

# ---- One boot runs every scenario ----
results=$work/results
rm -rf "$results" && mkdir -p "$results"
cat > "$results/run.env" <<ENV
src='$src'
build='$build'
kernel_root='$kernel/root'
kernel_version='$version'
ENV
say "booting $package in QEMU (TCG) with $build"
boot_start=$(date +%s.%N)
set +e
timeout --kill-after=10 "$limit" qemu-system-x86_64 \
  -accel tcg -cpu max -smp 1 -m 1G -nographic -no-reboot -nic none \
  -kernel "$kernel/vmlinux" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 quiet panic=-1 rdinit=/init" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs local,path="$results",mount_tag=results,security_model=none \
  "${extra_shares[@]}" \
  </dev/null 2>&1 | while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done > "$work/console.log"
status=${PIPESTATUS[0]}
set -e
boot_end=$(date +%s.%N)

# ---- The verdict ----
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
guest_start=$(awk '/quintara-guest: started/ {print $1; exit}' "$work/console.log")
output=$results/tst_kernel_hid.out
if [ ! -f "$results/result" ]; then
  tail -n 40 "$work/console.log" | cut -d' ' -f2- >&2
  [ -f "$output" ] && tail -n 40 "$output" >&2
  [ "$status" -eq 124 ] && fail "the guest was stopped after ${limit} s and left no result"
  fail "the guest left no result (QEMU ended with $status; console: $work/console.log)"
fi
result=$(cat "$results/result")
echo
echo "Real-kernel test ($package, QEMU TCG, 1 vCPU):"
[ -n "$guest_start" ] && printf '  %-56s %s s\n' "boot (QEMU start to the guest's script)" "$(seconds "$boot_start" "$guest_start")"
if [ -f "$results/figures" ]; then
  while IFS=$'\t' read -r name value; do printf '  %-56s %s\n' "$name" "$value"; done < "$results/figures"
fi
printf '  %-56s %s s\n' "the whole boot with every scenario" "$(seconds "$boot_start" "$boot_end")"
printf '  %-56s %s s\n' "this command" "$(seconds "$started" "$(date +%s.%N)")"
{ grep -E '^(PASS|FAIL!|SKIP|XFAIL|XPASS) |^Totals:|^QWARN.*FAILED:' "$output" || true; } | sed 's/^/  /'
[ "$result" = 0 ] || fail "tst_kernel_hid failed (exit $result): $output"
say "passed"
