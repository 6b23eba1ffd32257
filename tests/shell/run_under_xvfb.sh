#!/bin/sh
# Runs a window test program under a virtual display of its own (1600 x 1200), with a fresh HOME
# and XDG folders that are removed afterwards.
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-window.XXXXXX") || exit 1
for folder in home runtime data config cache; do
    mkdir -m 700 "$scratch/$folder"
done
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11 GSETTINGS_BACKEND=memory
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# Where WebKit's web-process sandbox (bubblewrap) cannot start, as it may not for root in a
# container, only the tests switch it off.
if ! bwrap --ro-bind / / --dev /dev --proc /proc --unshare-all true >/dev/null 2>&1; then
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
# GTK, GLib, fontconfig and WebKit keep allocations for the life of the process.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
xvfb-run -a -s "-screen 0 1600x1200x24" "$@"
status=$?
rm -rf "$scratch"
exit $status
