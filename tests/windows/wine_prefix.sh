#!/usr/bin/env bash
# A throw-away Wine prefix for one run of the Windows tests: `setup` makes it
# before the first test, `cleanup` ends its Wine server and removes it.
#   wine_prefix.sh setup|cleanup PREFIX
# Wine's home folder is a folder beside the prefix, so that the user folders
# Wine links (Downloads among them) never lead into the real home. Wine would
# offer to download .NET and its HTML engine; both are left out, so it never
# reaches the network.
# COM7 and COM8 are mapped to symbolic links beside the prefix, which each
# test points at a pseudo-terminal of its own simulator: Wine reads the
# mapping (HKLM\Software\Wine\Ports) when its server starts, once here.
set -euo pipefail
action=$1
prefix=$2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" HOME=$prefix-home

case $action in
setup)
    wineserver -k 2>/dev/null || true
    rm -rf "$prefix" "$HOME" "$prefix-ports"
    mkdir -p "$HOME" "$prefix-ports"
    wineboot --init >/dev/null 2>&1
    for port in COM7 COM8; do
        wine reg add 'HKLM\Software\Wine\Ports' /v "$port" /d "$prefix-ports/${port,,}" /f >/dev/null
    done
    wineserver -k
    wineserver -w
    ;;
cleanup)
    wineserver -k 2>/dev/null || true
    rm -rf "$prefix" "$HOME" "$prefix-ports"
    ;;
*)
    echo "usage: $0 setup|cleanup PREFIX" >&2
    exit 2
    ;;
esac
