#!/bin/bash
# Builds the Debian package from a build tree into a temporary folder and
# reads it back with dpkg-deb: its files, its control fields and its
# dependencies. Installs nothing.
# Usage: check_package.sh CPACK BUILD_DIR WINDOW_BUILT(0|1)
set -euo pipefail

cpack=$1 build=$2 window=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/plenart-package-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

check_desktop() {
    local desktop=$root/share/applications/plenart.desktop report size
    if command -v desktop-file-validate >/dev/null; then
        # Some errors still exit with 0 ("will be fatal in the future"): any word fails.
        report=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$report" ] ||
            fail "desktop entry does not validate: $report"
    else
        echo "desktop-file-validate not installed; desktop entry not validated"
    fi
    grep -qx 'Exec=plenart %F' "$desktop" || fail "desktop entry does not pass the chosen files"
    grep -qx 'Icon=plenart' "$desktop" || fail "desktop entry icon"
    grep -qx 'Categories=AudioVideo;Audio;' "$desktop" || fail "desktop entry categories"
    grep -qx 'MimeType=audio/x-wav;audio/wav;' "$desktop" || fail "desktop entry MIME types"
    for size in 48 256; do
        file -b "$root/share/icons/hicolor/${size}x${size}/apps/plenart.png" |
            grep -q "PNG image data, $size x $size" || fail "$size px icon is not a $size x $size PNG"
    done
    file -b "$root/share/icons/hicolor/scalable/apps/plenart.svg" | grep -q SVG ||
        fail "scalable icon is not SVG"
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log" >&2
    echo "FAIL: cpack could not build the package" >&2
    exit 1
fi
debs=("$tmp"/plenart_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    ls -l "$tmp" >&2
    echo "FAIL: expected one plenart_*.deb, found ${#debs[@]}" >&2
    exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Exactly these files, nothing more (directories aside).
expected=(./usr/bin/plenart-cli ./usr/share/man/man1/plenart-cli.1.gz)
[ "$window" = 1 ] && expected+=(
    ./usr/bin/plenart
    ./usr/share/applications/plenart.desktop
    ./usr/share/icons/hicolor/256x256/apps/plenart.png
    ./usr/share/icons/hicolor/48x48/apps/plenart.png
    ./usr/share/icons/hicolor/scalable/apps/plenart.svg
    ./usr/share/man/man1/plenart.1.gz
)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$tmp/files"
printf '%s\n' "${expected[@]}" | sort >"$tmp/expected"
if ! diff -u "$tmp/expected" "$tmp/files" >&2; then
    fail "file list differs (- expected, + in the package)"
fi
dpkg-deb -c "$deb" | awk '$6 ~ /^\.\/usr\/bin\/./ && $1 != "-rwxr-xr-x" { print }' >"$tmp/modes"
[ -s "$tmp/modes" ] && fail "programs not mode 0755: $(cat "$tmp/modes")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = plenart ] || fail "Package is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Version)" ] || fail "no Version"

depends=$(field Depends)
echo "Depends: $depends"
# One package name per dependency, versions dropped.
names=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *//; s/[ (].*//' | sort -u)
required=(libc6 libstdc++6)
[ "$window" = 1 ] && required+=(libqt6widgets6 libqt6gui6 libqt6core6)
for name in "${required[@]}"; do
    grep -qx "$name" <<<"$names" || fail "Depends lacks $name"
done
[ "$window" = 0 ] && grep -q qt <<<"$names" && fail "Depends names Qt without the window"
# Minimum versions show that dpkg-shlibdeps wrote the list.
grep -Eq 'libc6 \(>= [0-9.]+\)' <<<"$depends" || fail "libc6 has no minimum version"
grep -E -- '-dev$' <<<"$names" && fail "Depends names a development package"

# The contents themselves.
mkdir "$tmp/root"
dpkg-deb -x "$deb" "$tmp/root"
root=$tmp/root/usr
version=$("$root/bin/plenart-cli" --version) || fail "plenart-cli --version failed"
[ "$version" = "plenart-cli $(field Version)" ] || fail "plenart-cli --version says '$version'"
pages=(plenart-cli)
[ "$window" = 1 ] && pages+=(plenart)
for page in "${pages[@]}"; do
    man=$(gzip -dc "$root/share/man/man1/$page.1.gz") || fail "$page.1.gz is not gzip"
    title=$(grep '^\.TH' <<<"$man") || true
    grep -q '^\.TH '"${page^^}"' 1 .*"Plenart '"$(field Version)"'"' <<<"$title" || fail "$page.1 title line: $title"
done
[ "$window" = 1 ] && check_desktop
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package checks passed"
