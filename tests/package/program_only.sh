#!/bin/sh
# The README's program-only build configures without the tests, the
# benchmarks or the window, and so without their packages (Qt among them),
# and still makes plenart-cli.
#   program_only.sh SOURCE_DIR
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$1" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPLENART_TESTS=OFF -DPLENART_BENCH=OFF -DPLENART_WINDOW=OFF > "$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
targets=$(cmake --build "$work" --target help)
echo "$targets" | grep -q '^plenart-cli:' || { echo "FAIL: no plenart-cli target"; exit 1; }
if echo "$targets" | grep -q -e '_tests:' -e 'plenart-bench' -e '^plenart:'; then
    echo "FAIL: tests, benchmarks or the window configured"
    exit 1
fi
if grep -q '^Qt6_DIR:PATH=/' "$work/CMakeCache.txt"; then
    echo "FAIL: Qt looked for"
    exit 1
fi
echo "plenart-cli alone"
