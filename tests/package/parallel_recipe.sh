#!/bin/sh
# The README's recipe for large libraries, locally: GNU parallel splits the
# files among plenart-cli runs; every file is processed once, its row comes
# once, each chunk is a run of its own, and undoing each run puts every
# original back.
#   parallel_recipe.sh PLENART_CLI
set -eu
cli=$1
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }
command -v sox >/dev/null || { echo "sox is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
mkdir -p "$work/music/disc 1" "$work/music/disc 2" "$work/before"
i=0
for disc in "disc 1" "disc 2"; do
    for n in 1 2 3 4 5 6 7 8 9 10; do
        i=$((i + 1))
        sox -n -r 44100 -c 2 -b 16 "$work/music/$disc/track $n.wav" synth 0.2 sine $((200 + i * 10)) vol 0.$((i % 9 + 1))
    done
done
cp -r "$work/music" "$work/before/"

# The recipe, as the README gives it.
cd "$work"
find music -name '*.wav' -print0 |
    parallel -0 -X --jobs 3 "$cli" normalize --jobs 1 --json --trash-originals --level -1 > rows.jsonl

fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(wc -l < rows.jsonl)" -eq 20 ] || fail "$(wc -l < rows.jsonl) rows, not 20"
[ "$(grep -c '"outcome":"done"' rows.jsonl)" -eq 20 ] || fail "not every row done: $(cat rows.jsonl)"
[ "$(grep -o '"path":"[^"]*"' rows.jsonl | sort -u | wc -l)" -eq 20 ] || fail "a file twice or missing"
for f in music/*/*.wav; do
    cmp -s "$f" "before/$f" && fail "$f unchanged"
done
runs=$("$cli" undo --list | wc -l)
[ "$runs" -ge 2 ] || fail "$runs run(s): the files were not split among runs"

# Each chunk is undone by its own run's id.
"$cli" undo --list | cut -f1 | while read -r id; do "$cli" undo "$id" > /dev/null; done
for f in music/*/*.wav; do
    cmp -s "$f" "before/$f" || fail "$f not restored"
done
echo "20 files in $runs runs, every one restored"
