#!/usr/bin/env bash
# The adapters on the other end of the Windows serial-port tests: the Linux
# simulator's ELM327 on a pseudo-terminal that Wine maps to COM8.
#   serial_peers.sh start|stop PREFIX
# The simulator is the Linux build's: $VQ_LINUX_BUILD_DIR, else build/.
set -euo pipefail
action=$1
prefix=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
simulator=${VQ_LINUX_BUILD_DIR:-$root/build}/velquist-sim
run=$prefix-peers

start_peer() {
    local port=$1
    shift
    "$simulator" --pty "$@" >"$run/$port.out" 2>&1 &
    echo $! >"$run/$port.pid"
    for _ in $(seq 100); do
        grep -q 'pseudo-terminal at' "$run/$port.out" && break
        sleep 0.05
    done
    ln -sfn "$(grep -o '/dev/pts/[0-9]*' "$run/$port.out")" "$prefix-ports/$port"
}

case $action in
start)
    mkdir -p "$run"
    start_peer com8
    ;;
stop)
    for pid_file in "$run"/*.pid; do
        [[ -f "$pid_file" ]] && kill "$(cat "$pid_file")" 2>/dev/null || true
    done
    rm -rf "$run" "$prefix-ports/com8"
    ;;
esac
