#!/bin/sh
# Starts the program "tvk" in its own folder, with the arguments given here.
# The program ends with exit code 0 only after it has unpacked an update into
# "tvk.tmp": the new image then takes the place of "tvk" and the program is
# started again. The old image stays as "tvk.old" until the next start of the
# program deletes it. Any other exit code ends this script with that code.
cd "$(dirname "$0")" || exit 1

while :; do
    ./tvk "$@"
    code=$?
    if [ "$code" -ne 0 ] || [ ! -f tvk.tmp ] || [ ! -s tvk.tmp ]; then
        exit "$code"
    fi
    chmod 0755 tvk.tmp || exit 1
    # The old image is kept under a second name before the new one is renamed
    # over it, so that "tvk" exists at every moment.
    rm -f tvk.old
    ln tvk tvk.old 2>/dev/null || cp -p tvk tvk.old || exit 1
    mv -f tvk.tmp tvk || exit 1
    sync
done
