#!/bin/sh
# Starts the program "tvk" in its working folder, with the arguments given
# here. The program ends with exit code 0 only after it has unpacked an update
# into "tvk.tmp": the new image then takes the place of "tvk" and the program
# is started again. The old image stays as "tvk.old" until the next start of
# the program deletes it; a new image that does not start (the shell's exit
# codes 126 and 127: not executable, not found, its libraries missing) is
# replaced by "tvk.old" again and the old program starts. Any other exit code
# ends this script with that code.
#
# The working folder is the folder of this script when it may be written (a
# copy of the program in a folder of its own) and $TVK_HOME is not set.
# Installed by the package, the script lies in a folder of the system; the
# working folder is then $TVK_HOME (default: the folder "tvk" in the home
# folder): the installed program and default files are copied there at the
# first start, and the installed program again whenever the package brought
# a new one.
here=$(cd "$(dirname "$0")" && pwd) || exit 1

log() {
    echo "tvk-launcher: $*" >&2
    # The program's own log, in its line format, while logging is on.
    if [ -d logs ]; then
        printf '%s launcher: %s\r\n' "$(date '+%Y.%m.%d %H:%M:%S:000')" "$*" >>logs/tvk.log
    fi
}

# Puts "$1" in the place of "tvk" and keeps the old image as "tvk.old", so
# that "tvk" exists at every moment.
take_image() {
    chmod 0755 "$1" || return 1
    rm -f tvk.old
    if [ -e tvk ]; then
        ln tvk tvk.old 2>/dev/null || cp -p tvk tvk.old || return 1
    fi
    mv -f "$1" tvk || return 1
    sync
}

if [ -z "${TVK_HOME:-}" ] && [ -w "$here" ]; then
    cd "$here" || exit 1
else
    work=${TVK_HOME:-$HOME/tvk}
    mkdir -p "$work" || exit 1
    cd "$work" || exit 1
    if [ -d "$here/default" ]; then
        cp -Rn "$here/default/." . || exit 1
    fi
    # The installed program as the package brought it: its size and time.
    installed=$(stat -c '%s %Y' "$here/tvk") || exit 1
    if [ ! -f tvk ] || [ "$(cat .installed 2>/dev/null)" != "$installed" ]; then
        cp "$here/tvk" .tvk.installing && take_image .tvk.installing || exit 1
        echo "$installed" >.installed
        log "the installed program was copied into $work"
    fi
fi

swapped=0
while :; do
    ./tvk "$@"
    code=$?
    if [ "$swapped" -eq 1 ] && { [ "$code" -eq 126 ] || [ "$code" -eq 127 ]; } && [ -f tvk.old ]; then
        log "the new program did not start (exit code $code), tvk.old is started again"
        mv -f tvk.old tvk || exit 1
        sync
        swapped=0
        continue
    fi
    swapped=0
    # Only a regular file of some size is an update (never a link).
    if [ "$code" -ne 0 ] || [ -L tvk.tmp ] || [ ! -f tvk.tmp ] || [ ! -s tvk.tmp ]; then
        exit "$code"
    fi
    take_image tvk.tmp || exit 1
    log "the update in tvk.tmp took the place of tvk"
    swapped=1
done
