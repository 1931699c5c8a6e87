#!/usr/bin/env bash
# `make demo`'s choice (scripts/demo): without a display it serves the page
# and prints the address, which answers; with a display (here one that does
# not exist, so that no window appears) and the window built, it starts the
# window instead of a server.
#   check_demo.sh <build dir> <desktop ON|OFF>
set -euo pipefail

build=$1 desktop=$2
work=$(mktemp -d)
demo_pid=
cleanup() {
    [[ -n "$demo_pid" ]] && kill "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

env -u DISPLAY -u WAYLAND_DISPLAY scripts/demo "$build" 0 >"$work/served.log" 2>&1 &
demo_pid=$!
url=
for _ in $(seq 100); do
    url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/served.log" | head -1 || true)
    [[ -n "$url" ]] && break
    sleep 0.1
done
[[ -n "$url" ]] || { cat "$work/served.log" >&2; fail "no address printed without a display"; }
grep -q "No display" "$work/served.log" || fail "does not say why it serves the page"
[[ "$(curl -sf "$url")" == *"<html"* ]] || fail "the printed address serves no page"
kill "$demo_pid"
wait "$demo_pid" 2>/dev/null || true
demo_pid=

if [[ "$desktop" == ON ]]; then
    # A Wayland socket that cannot exist: the window program starts, finds
    # no display and ends; a server would have printed its address.
    env -u DISPLAY WAYLAND_DISPLAY=velquist-test-no-such-display \
        timeout 60 scripts/demo "$build" 0 >"$work/window.log" 2>&1 || true
    grep -q "Opening the Velquist window" "$work/window.log" ||
        { cat "$work/window.log" >&2; fail "did not choose the window with a display"; }
    ! grep -q "Serving http" "$work/window.log" || fail "served the page although a display was set"
fi
echo "demo ok"
