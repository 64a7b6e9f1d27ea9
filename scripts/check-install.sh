#!/usr/bin/env bash
# Checks what `cmake --install` and the Debian package put in place: the file
# list, desktop entries, metadata, the recorder's unit, the manual pages and
# the shell completion, and the package as lintian judges it.
# Usage: scripts/check-install.sh <build folder configured with CMAKE_INSTALL_PREFIX=/usr>
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
cd "$(dirname "$0")/.."

fail() { echo "check-install: $*" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# 1. The file list of an install into a staging folder.
DESTDIR="$stage/root" cmake --install "$build" >/dev/null
actual=$(cd "$stage/root" && find . -type f -o -type l | sort)
expected=$(sort <<'LIST'
./usr/bin/quintara
./usr/bin/quintara-demo
./usr/bin/quintara-record
./usr/lib/systemd/user/quintara-record@.service
./usr/lib/udev/rules.d/70-quintara.rules
./usr/share/applications/quintara-demo.desktop
./usr/share/applications/quintara.desktop
./usr/share/bash-completion/completions/quintara-record
./usr/share/doc/quintara/changelog.gz
./usr/share/doc/quintara/copyright
./usr/share/icons/hicolor/scalable/apps/quintara.svg
./usr/share/man/man1/quintara-demo.1.gz
./usr/share/man/man1/quintara-record.1.gz
./usr/share/man/man1/quintara.1.gz
./usr/share/metainfo/org.orvelle.quintara.metainfo.xml
LIST
)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") || true
  fail "the installed files differ from the expected list (- expected, + installed)"
fi

# 2. The desktop entries and the AppStream metadata.
desktop-file-validate "$stage"/root/usr/share/applications/*.desktop
appstreamcli validate --no-net "$stage/root/usr/share/metainfo/org.orvelle.quintara.metainfo.xml" >/dev/null \
  || fail "AppStream metadata does not validate"

# The recorder's unit: what systemd runs for a bath, that systemd takes it without a word, and
# how far its sandbox reaches.
unit="$stage/root/usr/lib/systemd/user/quintara-record@.service"
grep -q '^ExecStart=/usr/bin/quintara-record --bath %i --out %h/quintara/%i.csv$' "$unit" \
  || fail "the recorder's unit does not start /usr/bin/quintara-record for the bath %i"
# %i is the instance as written, %I the instance unescaped ("KT-1234" would become "KT/1234").
! grep -q '%I' "$unit" || fail "the recorder's unit uses %I, which turns a dash of a serial into a slash"
expanded=$(sed -n 's/^ExecStart=//p' "$unit" | sed -e 's|%i|KT-1234|g' -e "s|%h|$HOME|g")
[ "$expanded" = "/usr/bin/quintara-record --bath KT-1234 --out $HOME/quintara/KT-1234.csv" ] \
  || fail "quintara-record@KT-1234 would run: $expanded"
for setting in Type=notify WatchdogSec=120 'RestartPreventExitStatus=2 4' Restart=on-failure; do
  grep -qx "$setting" "$unit" || fail "the recorder's unit lacks $setting"
done
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (scripts/deps.sh full installs systemd)"
instance="$stage/quintara-record@KT-1234.service"
cp "$unit" "$instance"
sed -i "s|/usr/bin/quintara-record|$stage/root/usr/bin/quintara-record|" "$instance"
mkdir -m 700 "$stage/run"
# verify exits 0 even for a key it does not know: any line it prints is a fault.
said=$(cd "$stage" && XDG_RUNTIME_DIR="$stage/run" systemd-analyze verify --user "$instance" 2>&1) \
  || fail "systemd-analyze verify fails on the recorder's unit: $said"
[ -z "$said" ] || fail "systemd-analyze verify finds fault with the recorder's unit: $said"
exposure=$(cd "$stage" && XDG_RUNTIME_DIR="$stage/run" systemd-analyze security --user --offline=true "$instance" 2>&1 \
  | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security gave no exposure level for the recorder's unit"
awk -v level="$exposure" 'BEGIN { exit !(level <= 4.7) }' \
  || fail "the recorder's unit is exposed at $exposure; at most 4.7 is allowed"
echo "check-install: the recorder's unit: quintara-record@KT-1234 writes ~/quintara/KT-1234.csv, exposure $exposure"
# Whole outputs are taken before they are searched: under pipefail, a "grep -q" that stops at its
# match would fail the check whenever the writer is still writing.
help=$("$stage/root/usr/bin/quintara-record" --help) || fail "the installed recorder does not start"
grep -q 'Exit codes' <<<"$help" || fail "the installed recorder's help lacks its exit codes"

# The manual pages: each renders without a warning from groff, and every
# option the recorder's --help names is in its page.
for page in "$stage"/root/usr/share/man/man1/*.1.gz; do
  gzip -t "$page" || fail "$page is no gzip file"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $(basename "$page") warns: $warnings"
  [ "$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | wc -l)" -gt 20 ] \
    || fail "man -l $(basename "$page") renders next to nothing"
done
recorder_page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$stage/root/usr/share/man/man1/quintara-record.1.gz" 2>/dev/null)
options=$("$stage/root/usr/bin/quintara-record" --help | grep -oE '(^|[[:space:],[])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z-]+' | sort -u)
[ -n "$options" ] || fail "quintara-record --help names no option"
# Each one an item of its own under OPTIONS, not only named in passing.
recorder_options=$(sed -n '/^OPTIONS/,/^[A-Z]/p' <<<"$recorder_page")
for option in $options; do
  grep -qE -- "^ {7}(-[-a-z]+, )*$option([ ,=[]|\$)" <<<"$recorder_options" \
    || fail "quintara-record --help names $option, the OPTIONS of its manual page do not"
done
for code in 0 1 2 3 4 5 6; do
  grep -qE "^ {7}$code\b" <<<"$recorder_page" || fail "quintara-record(1) does not explain exit code $code"
done

# The shell completion offers every option of --help, and the serials of --list.
completion=$(bash -c '
  source /usr/share/bash-completion/bash_completion
  source "$1/usr/share/bash-completion/completions/quintara-record"
  PATH="$1/usr/bin:$PATH"
  offer() {
    COMP_LINE="quintara-record $1"; COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"; [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
    _quintara_record quintara-record "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  }
  offer "--"
  offer "--virtual=KT-CHECK --bath "' - "$stage/root")
for option in $options; do
  [ "$option" = -h ] || grep -qx -- "$option" <<<"$completion" || fail "the completion does not offer $option"
done
grep -qx KT-CHECK <<<"$completion" || fail "the completion does not offer the serials of --list"

# 3. The Debian package.
(cd "$stage" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$stage/package" >/dev/null)
deb=$(ls "$stage"/package/quintara_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"
info=$(dpkg-deb --info "$deb")
contents=$(dpkg-deb --contents "$deb")
grep -q '^ Package: quintara$' <<<"$info" || fail "package name is not quintara"
grep -q "^ Version: $(sed -n 's/^project(Quintara VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)\$" <<<"$info" \
  || fail "package version does not follow the project's version"
grep -q '^ Maintainer: ' <<<"$info" || fail "no maintainer"
version=$(sed -n 's/^project(Quintara VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(zcat "$stage/root/usr/share/doc/quintara/changelog.gz" | head -n 1)" = "quintara ($version) unstable; urgency=medium" ] \
  || fail "the changelog's first entry is not for version $version: add one to packaging/changelog"
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for runtime in libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libqt6dbus6 libqcustomplot2.1-qt6 libmosquitto1 \
               libqt6httpserver6 libqt6websockets6; do
  grep -q "$runtime" <<<"$depends" || fail "Depends lacks $runtime: $depends"
done
for file in ./usr/bin/quintara ./usr/bin/quintara-demo ./usr/bin/quintara-record \
            ./usr/lib/systemd/user/quintara-record@.service ./usr/lib/udev/rules.d/70-quintara.rules \
            ./usr/share/applications/quintara.desktop; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t) || fail "the package's control files cannot be read"
grep -qx './postinst' <<<"$control" || fail "no postinst to reload udev"

# 4. What Debian's own checker says of the package: no error and no warning
# but those the README explains (see "Install").
explained=()
started=$(date +%s%N)
# Its tags come on stdout; stderr only tells how it runs (as root, say).
report=$(lintian --fail-on none --display-level '>=warning' --tag-display-limit 0 \
           ${explained[@]:+--suppress-tags "$(IFS=,; echo "${explained[*]}")"} "$deb" 2>"$stage/lintian.err") \
  || fail "lintian did not run: $(cat "$stage/lintian.err")"
milliseconds=$(( ($(date +%s%N) - started) / 1000000 ))
if [ -n "$report" ]; then
  echo "$report" >&2
  fail "lintian finds fault with the package (above)"
fi
printf 'check-install: lintian found nothing to say of the package (%d.%03d s)\n' \
  $((milliseconds / 1000)) $((milliseconds % 1000))
echo "check-install: install file list, desktop entries, AppStream metadata, manual pages, completion and Debian package are fine"
