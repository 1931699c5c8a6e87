#!/usr/bin/env bash
# Builds the Debian package from an already built tree and checks it as a
# user's machine would meet it: the control fields, exactly the files it
# installs, that it unpacks into an empty root where the program finds every
# library and runs, that its metadata validates, and that lintian finds no
# error in it.
#   check_deb.sh <build dir> <version> <desktop ON|OFF>
set -euo pipefail

build=$1 version=$2 desktop=$3
work=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The package, into a folder of its own so that `make package` and a test
# running at the same time do not share CPack's work files.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$work/out/velquist_${version}_amd64.deb"
[[ -f "$deb" ]] || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == velquist ]] || fail "Package is $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version is $(field Version)"
[[ "$(field Architecture)" == amd64 ]] || fail "Architecture is $(field Architecture)"
[[ "$(field Maintainer)" == *"<"*"@"*">" ]] || fail "Maintainer is '$(field Maintainer)'"
[[ "$(field Section)" == utils && "$(field Priority)" == optional ]] || fail "Section or Priority"
[[ "$(field Installed-Size)" =~ ^[0-9]+$ ]] || fail "Installed-Size is '$(field Installed-Size)'"
[[ "$(field Description)" == "OBD-II vehicle diagnostics scanner"$'\n'* ]] ||
    fail "Description has no summary and long text"
# The libraries the programs link come from shlibdeps, with the versions
# the build needs (the library's own package names carry its ABI version).
IFS=',' read -ra depends <<<"$(field Depends)"
expected_libraries=(libc6 libstdc++6)
[[ "$desktop" == ON ]] && expected_libraries+=(libgtk-3-0 libwebkit2gtk-4.1-0)
for library in "${expected_libraries[@]}"; do
    found=
    for entry in "${depends[@]}"; do
        [[ "${entry# }" == "$library"*" (>= "*")" ]] && found=yes
    done
    [[ -n "$found" ]] || fail "Depends lacks $library with a version: $(field Depends)"
done
# The server speaks HTTP itself: the HTTP library is only the tests' client.
[[ "$(field Depends)" != *libcpp-httplib* ]] || fail "Depends names the HTTP library"

# Exactly these files, nothing more (no test programs, no build paths).
expected=(
    ./usr/bin/velquist
    ./usr/bin/velquist-sim
    ./usr/share/velquist/dids-catalog.json
    ./usr/share/doc/velquist/README.Debian
    ./usr/share/doc/velquist/changelog.gz
    ./usr/share/doc/velquist/copyright
    ./usr/share/doc/velquist/user-guide.md
    ./usr/share/man/man1/velquist.1.gz
    ./usr/share/man/man1/velquist-sim.1.gz
)
shopt -s nullglob
for image in docs/user-guide/*.png; do
    expected+=("./usr/share/doc/velquist/user-guide/$(basename "$image")")
done
if [[ "$desktop" == ON ]]; then
    expected+=(
        ./usr/libexec/velquist-window
        ./usr/share/applications/app.velquist.scan.desktop
        ./usr/share/icons/hicolor/scalable/apps/app.velquist.scan.svg
        ./usr/share/metainfo/app.velquist.scan.metainfo.xml
    )
fi
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/files"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
diff -u "$work/expected" "$work/files" >&2 || fail "the package's files differ (- expected, + packaged)"
# The programs are executables owned by root.
dpkg-deb -c "$deb" |
    awk '$6 ~ /^\.\/usr\/(bin|libexec)\/./ && ($1 != "-rwxr-xr-x" || $2 != "root/root") { exit 1 }' ||
    fail "a program is not an executable owned by root"

# Unpacked into an empty root: every library is found and the programs run
# from there, the page server included.
root="$work/root"
dpkg -x "$deb" "$root"
# The changelog's newest entry is this version (and so is the metainfo's,
# below): a new version needs its entry.
[[ "$(zcat "$root/usr/share/doc/velquist/changelog.gz" | sed -n 1p)" == "velquist ($version) "* ]] ||
    fail "the changelog's first entry is not $version"
for program in "$root"/usr/bin/* "$root"/usr/libexec/*; do
    libraries=$(ldd "$program")
    if [[ "$libraries" == *"not found"* ]]; then
        echo "$libraries" >&2
        fail "$(basename "$program") misses libraries"
    fi
done
[[ "$("$root/usr/bin/velquist" --version)" == *"$version"* ]] || fail "velquist --version"
(cd / && exec "$root/usr/bin/velquist" serve --demo --port 0 >"$work/serve.log" 2>&1) &
server_pid=$!
for _ in $(seq 100); do
    url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/serve.log" | head -1 || true)
    [[ -n "$url" ]] && break
    sleep 0.1
done
[[ -n "$url" ]] || { cat "$work/serve.log" >&2; fail "velquist serve printed no address"; }
# (The answers are read whole first: grep -q stopping early would fail curl's
# write under pipefail.)
token=$(grep -o '?token=[0-9a-f]*' "$work/serve.log" | head -1 | cut -d= -f2)
[[ "$(curl -sf -H "Authorization: Bearer $token" "${url}api/app-info")" == *"\"version\":\"$version\""* ]] || fail "serve answers no app-info"
[[ "$(curl -sf "$url")" == *"<html"* ]] || fail "serve answers no page"

if [[ "$desktop" == ON ]]; then
    # The window on a virtual display of its own, its page answered through
    # the bridge by the installed program.
    (cd / && timeout 120 xvfb-run -a "$root/usr/bin/velquist" --demo \
        --test-script "$OLDPWD/tests/package/window_probe.js" >"$work/window.log" 2>&1) || true
    grep -q "^velquist-test-result \"Velquist scanner backend ready v$version\"" "$work/window.log" ||
        { cat "$work/window.log" >&2; fail "the installed window did not answer through its bridge"; }

    metainfo="$root/usr/share/metainfo/app.velquist.scan.metainfo.xml"
    appstreamcli validate --no-net "$metainfo" >&2 || fail "appstreamcli validate"
    grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
    desktop-file-validate "$root/usr/share/applications/app.velquist.scan.desktop" >&2 ||
        fail "desktop-file-validate"
fi

lintian --fail-on error --tag-display-limit 0 "$deb" >&2 || fail "lintian reports errors"
echo "package ok: $(basename "$deb"), $(stat -c %s "$deb") bytes, installed $(field Installed-Size) KiB"
