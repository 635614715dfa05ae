#!/bin/bash
# Completes plenart-cli command lines with its bash completion, through the
# bash-completion library as an interactive shell would load it.
# Usage: check_completion.sh COMPLETION_FILE
set -uo pipefail

completion=$1
library=/usr/share/bash-completion/bash_completion
if [ ! -r "$library" ]; then
    echo "FAIL: $library missing (Debian package bash-completion)" >&2
    exit 1
fi
# shellcheck source=/dev/null
source "$library"
# shellcheck source=/dev/null
source "$completion"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/plenart-completion-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
# No recorded run: undo offers no run id.
export XDG_STATE_HOME=$tmp/state
mkdir folder
touch a.wav B.WAV 'live take.wav' notes.txt mixed.Wav list.txt

failures=0
# expect "WORD..." "CANDIDATE..." : the line so far (cursor at its end), and
# the sorted candidates it must offer.
expect() {
    local -a line
    read -r -a line <<<"$1"
    [[ $1 == *' ' ]] && line+=('')
    COMP_WORDS=("${line[@]}")
    COMP_CWORD=$((${#line[@]} - 1))
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _plenart_cli plenart-cli "${line[-1]}" "${line[-2]:-}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')
    if [ "$got" != "$2" ]; then
        echo "FAIL: '$1' offers '$got', expected '$2'" >&2
        failures=$((failures + 1))
    fi
}

expect 'plenart-cli ' '--help --version compress help info normalize undo'
expect 'plenart-cli no' 'normalize'
expect 'plenart-cli help ' 'compress info normalize undo'
expect 'plenart-cli info --' '-- --files-from --help --json --loudness --null --one-file-system --recursive'
expect 'plenart-cli compress --' '-- --dry-run --files-from --help --jobs --json --no-sync --null --one-file-system --output-dir --overwrite --quiet --recursive --summary --trash-originals'
expect 'plenart-cli normalize --files-from ' 'B.WAV a.wav folder list.txt live take.wav mixed.Wav notes.txt'
expect 'plenart-cli normalize --a' '--album'
expect 'plenart-cli compress --output-dir ' 'folder'
expect 'plenart-cli normalize --l' '--level --loudness'
expect 'plenart-cli normalize --dry-run --t' '--trash-originals --true-peak'
expect 'plenart-cli normalize --level ' ''
expect 'plenart-cli compress --jobs ' ''
expect 'plenart-cli info --loudness ' 'B.WAV a.wav folder live take.wav mixed.Wav'
expect 'plenart-cli compress a.wav ' 'B.WAV a.wav folder live take.wav mixed.Wav'
expect 'plenart-cli normalize -- -' ''
expect 'plenart-cli undo --' '-- --dry-run --help --json --list'
expect 'plenart-cli undo ' ''
expect 'plenart-cli frobnicate ' ''

if [ "$failures" -ne 0 ]; then
    echo "$failures completion(s) wrong" >&2
    exit 1
fi
echo "completion checks passed"
