#!/bin/bash
# Builds everything and runs every test: unit and system tests, display tests
# under xvfb-run, and the unit tests again under AddressSanitizer + UBSan.
cd "$(dirname "$0")/.."
set -o pipefail
bash scripts/deps.sh || exit 1
bash scripts/build.sh release || exit 1
bash scripts/build.sh asan || exit 1
jobs=$(nproc)
export MIRADORE_NONINTERACTIVE=1
log=$(mktemp -d)
status=0
ctest --test-dir build -LE display -j "$jobs" --timeout 600 --output-on-failure 2>&1 | tee "$log/main.txt" || status=1
xvfb-run -a -s "-screen 0 1024x768x24" \
  ctest --test-dir build -L display -j 4 --timeout 600 --output-on-failure 2>&1 | tee "$log/display.txt" || status=1
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -L unit -j "$jobs" --timeout 900 --output-on-failure 2>&1 | tee "$log/asan.txt" || status=1
passed=0; failed=0
for f in "$log"/*.txt; do
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$f" | tail -1)
  if [ -n "$line" ]; then
    total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
    nf=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
    passed=$((passed + total - nf)); failed=$((failed + nf))
  fi
done
rm -rf "$log"
[ "$failed" -gt 0 ] && status=1
echo "total: $passed passed, $failed failed"
exit $status
