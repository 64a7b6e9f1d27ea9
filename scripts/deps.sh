#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Usage: scripts/deps.sh [build|test|full|kernel|package]
#        test: what the everyday tests need besides the build: the MQTT broker, its clients and
#        openssl (the MQTT tests start brokers of their own on free ports of 127.0.0.1), fontconfig
#        (tests that look at drawn text ask for the Liberation faces by name), dbus-daemon and
#        python3-dbusmock (the desktop notifier's test starts a D-Bus daemon and a mock notification
#        server on it), chromium, chromium-driver and python3-selenium (the web page in a real
#        headless browser), prometheus (a real Prometheus scrapes the metrics; promtool checks them);
#        full: test, and the tools of the install checks (lintian, man for the manual pages,
#        bash-completion for the recorder's completion, systemd-analyze for the recorder's unit), X11
#        checks and fuzz targets (clang);
#        kernel: what the real-kernel test needs: QEMU, busybox for its initramfs, kmod, udev
#        for the guest; package: what building the Debian package needs
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config ccache
  qt6-base-dev qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-qpa-plugins
  libqcustomplot-dev libpcre2-dev libudev-dev libgl-dev libmosquitto-dev libsystemd-dev
  qt6-httpserver-dev qt6-websockets-dev
  fonts-liberation
)
case "${1:-build}" in
  test) packages+=(mosquitto mosquitto-clients openssl fontconfig dbus-daemon python3-dbusmock
                   chromium chromium-driver python3-selenium prometheus) ;;
  full) packages+=(mosquitto mosquitto-clients openssl fontconfig dbus-daemon python3-dbusmock
                   chromium chromium-driver python3-selenium prometheus
                   xauth xvfb x11-utils xdotool desktop-file-utils appstream dpkg-dev file clang-14 libclang-rt-14-dev
                   lintian man-db groff-base bash-completion systemd) ;;
  kernel) packages+=(qemu-system-x86 busybox-static cpio kmod udev xz-utils util-linux) ;;
  package) packages+=(dpkg-dev file) ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
