#!/usr/bin/env bash
# The Windows zip and installer of this build (cmake/windows_package.cmake):
# the zip holds exactly the two programs and the README; the installer, run
# silently under Wine, puts them into its folder with a Start-menu entry and
# an uninstaller, the installed program runs, and the uninstaller removes
# all of it again.
#   check_package.sh BUILD_DIR VERSION README
set -euo pipefail
build=$1
version=$2
readme=$3
zip=$build/velquist-$version-windows-x64.zip
installer=$build/velquist-$version-setup.exe
drive_c=$WINEPREFIX/drive_c

fail() {
    echo "check_package: $*" >&2
    exit 1
}

# The zip: one folder, three files, the README as written.
listed=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
expected=$(printf 'velquist-%s/%s\n' "$version" README.txt "$version" velquist-sim.exe "$version" velquist.exe)
[[ "$listed" == "$expected" ]] || fail "zip holds: $listed"
unzip -p "$zip" "velquist-$version/README.txt" | cmp -s - "$readme" || fail "zip README differs"
unzip -p "$zip" "velquist-$version/velquist.exe" | cmp -s - "$build/velquist.exe" ||
    fail "zip velquist.exe differs from the build's"

# The installer, silent, into a folder of the test's choosing (NSIS takes /D=
# unquoted, so without spaces).
wine "$installer" /S '/D=C:\VelquistTest' || fail "installer failed"
folder="$drive_c/VelquistTest"
for file in velquist.exe velquist-sim.exe README.txt Uninstall.exe; do
    [[ -f "$folder/$file" ]] || fail "installer left out $file"
done
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Velquist.lnk"
[[ -f "$shortcut" ]] || fail "no Start-menu entry"
[[ "$(wine "$folder/velquist.exe" --version | tr -d '\r')" == "$version" ]] ||
    fail "the installed velquist.exe does not run"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velquist' /v DisplayVersion |
    grep -q "$version" || fail "no uninstall entry"

# The uninstaller copies itself away and works on after it returns.
wine "$folder/Uninstall.exe" /S || fail "uninstaller failed"
for _ in $(seq 100); do
    [[ ! -e "$folder" && ! -e "$shortcut" ]] && break
    sleep 0.2
done
[[ ! -e "$folder" ]] || fail "uninstaller left $(ls "$folder")"
[[ ! -e "$shortcut" ]] || fail "uninstaller left the Start-menu entry"
echo "check_package: zip and installer as expected"
