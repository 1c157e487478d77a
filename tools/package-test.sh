#!/usr/bin/env bash
# The program on the machine, as the Debian package brings it: builds the
# package, unpacks it into a temporary root (no package is installed on this
# system), checks its files and its dependencies, and starts the installed
# launcher there on a display of its own (Xvfb): the launcher sets up a
# working folder from the installed program and default files, and the
# program must open its window on the demo machine and draw its main menu.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
jobs=${JOBS:-$(nproc)}

fail() {
    echo "package test: $*" >&2
    exit 1
}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target tvk
rm -f "$build"/tvk_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/tvk_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no package was made"
deb=${debs[0]}

temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT
root=$temp/root

# Contents: exactly these files and folders.
expected='./etc/
./etc/xdg/
./etc/xdg/autostart/
./etc/xdg/autostart/tvk.desktop
./lib/
./lib/udev/
./lib/udev/rules.d/
./lib/udev/rules.d/70-tvk-dfu.rules
./opt/
./opt/tvk/
./opt/tvk/default/
./opt/tvk/default/db/
./opt/tvk/default/logs/
./opt/tvk/tvk
./opt/tvk/tvk-launcher.sh'
actual=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sort)
[ "$actual" = "$expected" ] || fail "contents differ:
$actual"

dpkg-deb -x "$deb" "$root"
[ -x "$root/opt/tvk/tvk" ] && [ -x "$root/opt/tvk/tvk-launcher.sh" ] || fail "program or launcher not executable"
cmp -s service/70-tvk-dfu.rules "$root/lib/udev/rules.d/70-tvk-dfu.rules" || fail "udev rule differs"
grep -qx 'Exec=/opt/tvk/tvk-launcher.sh -k' "$root/etc/xdg/autostart/tvk.desktop" ||
    fail "the session entry does not start the launcher"
file -b "$root/opt/tvk/tvk" | grep -q 'ELF.*executable.*stripped' || fail "program is not stripped"

# Dependencies: the libraries the program links and the packages it runs.
depends=$(dpkg-deb -f "$deb" Depends)
for package in dfu-util udev fonts-roboto-unhinted fonts-crosextra-carlito fonts-paratype \
    libsdl2-2.0-0 libcairo2 libpango-1.0-0 libhidapi-hidraw0 libudev1 libcups2 libhpdf-2.3.0 \
    libminizip1 libcrypt1 libjpeg62-turbo zlib1g libstdc++6; do
    printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$package" ||
        fail "Depends lacks $package: $depends"
done

# Started as the session starts it, in a working folder of its own.
home=$temp/home
TVK_HOME=$home timeout 120 xvfb-run -a -s '-screen 0 1280x1024x24' sh -c '
    "$1" -d &
    launcher=$!
    i=0
    until grep -qs "Application start" "$2/logs/tvk.log" || [ $i -ge 300 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    sleep 3
    import -window root "$3"
    pkill -TERM -P "$launcher"
    wait "$launcher"
    exit 0
' sh "$root/opt/tvk/tvk-launcher.sh" "$home" "$temp/screen.png"

cmp -s "$root/opt/tvk/tvk" "$home/tvk" || fail "the working folder does not hold the installed program"
[ -d "$home/db" ] || fail "the default files were not set up"
grep -q "Application start: 4.367" "$home/logs/tvk.log" || fail "the program did not start"
[ -f "$home/db/tvk.cfg" ] || fail "the program wrote no settings"
colours=$(identify -format '%k' "$temp/screen.png")
[ "$colours" -gt 16 ] || fail "the screen shows $colours colours: nothing was drawn"
echo "package test: $deb passed ($colours colours on the screen)"
