#!/bin/bash
# Builds the Debian package from a build tree into a temporary folder and
# reads it back with dpkg-deb: its files, its control fields and its
# dependencies; lintian, and the desktop entry and AppStream validators, judge
# it. Installs nothing.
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

app_id=io.github.plenart.Plenart

# Run by the package list's tools; a missing one is a failure, not a skip.
need() {
    command -v "$1" >/dev/null || { fail "$1 not installed (tools/install-deps)"; return 1; }
}

check_desktop() {
    local desktop=$root/share/applications/$app_id.desktop report size
    if need desktop-file-validate; then
        # Some errors still exit with 0 ("will be fatal in the future"): any word fails.
        report=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$report" ] ||
            fail "desktop entry does not validate: $report"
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

check_metainfo() {
    local metainfo=$root/share/metainfo/$app_id.metainfo.xml report
    if need appstreamcli; then
        # The tree, so that the desktop entry the metadata launches is checked too.
        report=$(appstreamcli validate-tree --no-net --no-color "$tmp/root" 2>&1) ||
            fail "AppStream metadata does not validate: $report"
    fi
    # The values that must agree with the rest of the package.
    grep -q "<release version=\"$(field Version)\" date=\"[0-9-]*\"" "$metainfo" ||
        fail "AppStream release is not the package version $(field Version)"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
        fail "AppStream launchable is not the installed desktop entry"
    for binary in plenart plenart-cli; do
        grep -q "<binary>$binary</binary>" "$metainfo" || fail "AppStream provides no $binary"
    done
    for type in audio/x-wav audio/wav; do
        grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "AppStream provides no $type"
    done
    grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "AppStream project licence"
}

check_lintian() {
    need lintian || return
    # Errors fail; warnings and notes are shown.
    lintian --fail-on error --display-info "$deb" >"$tmp/lintian" 2>&1 ||
        fail "lintian reports errors"
    cat "$tmp/lintian"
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
expected=(
    ./usr/bin/plenart-cli
    ./usr/share/bash-completion/completions/plenart-cli
    ./usr/share/doc/plenart/changelog.gz
    ./usr/share/doc/plenart/copyright
    ./usr/share/man/man1/plenart-cli.1.gz
    ./usr/share/zsh/vendor-completions/_plenart-cli
)
[ "$window" = 1 ] && expected+=(
    ./usr/bin/plenart
    ./usr/share/applications/$app_id.desktop
    ./usr/share/metainfo/$app_id.metainfo.xml
    ./usr/share/icons/hicolor/256x256/apps/plenart.png
    ./usr/share/icons/hicolor/48x48/apps/plenart.png
    ./usr/share/icons/hicolor/scalable/apps/plenart.svg
    ./usr/share/man/man1/plenart.1.gz
    ./usr/share/doc/plenart/README.md
    ./usr/share/doc/plenart/docs/architecture.md
    ./usr/share/doc/plenart/docs/exactness.md
    ./usr/share/doc/plenart/docs/loudness.md
    ./usr/share/doc/plenart/docs/performance.md
    ./usr/share/doc/plenart/docs/window.png
    ./usr/share/doc/plenart/docs/window-200.png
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
# A long description below the one-line summary.
[ "$(field Description | wc -l)" -gt 3 ] || fail "no long description"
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
grep -q '^License: Expat$' "$root/share/doc/plenart/copyright" || fail "copyright names no licence"
gzip -dc "$root/share/doc/plenart/changelog.gz" >"$tmp/changelog" || fail "changelog.gz is not gzip"
[ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)" = "$(field Version)" ] ||
    fail "changelog's version is not the package's"
if [ "$window" = 1 ]; then
    check_desktop
    check_metainfo
fi
check_lintian
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package checks passed"
