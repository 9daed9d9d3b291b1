#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; fails when any test
# fails or is skipped.
#
# The screen and application suites run as one process each, every case after the one
# before it in the same process (as the client's own process-wide state sees them), beside
# the core and engine suites, whose cases run each in a process of its own. Every case
# stays a result of its own: in the suite's log and its JUnit report in
# $BUILD_DIR/test-results/.
#
# TARVEX_WARNINGS_AS_ERRORS=ON (CI sets it) fails the build on any compiler warning.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVEX_WARNINGS_AS_ERRORS="${TARVEX_WARNINGS_AS_ERRORS:-OFF}"
cmake --build "$BUILD_DIR"

# What the README's user builds: the client's target alone, in a fresh build folder
# (without the tests and benchmarks; ccache when present). It must bring every file the
# client reads beside its executable.
CLIENT_DIR="$BUILD_DIR-client-only"
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
rm -rf "$CLIENT_DIR"
cmake -S . -B "$CLIENT_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" \
  -DTARVEX_BUILD_TESTS=OFF -DTARVEX_BUILD_BENCH=OFF > /dev/null
cmake --build "$CLIENT_DIR" --target TarvexClient > /dev/null
for f in TarvexClient WorkOffline.db sub.cfg template_progress.svg downloaded.svg Images/mi_default_logo.jpg; do
  if [ ! -s "$CLIENT_DIR/bin/$f" ]; then
    echo "test.sh: building TarvexClient alone did not make bin/$f" >&2
    exit 1
  fi
done
sqlite3 -readonly "$CLIENT_DIR/bin/WorkOffline.db" "select count(*) from Movies" > /dev/null
rm -rf "$CLIENT_DIR"

export QT_QPA_PLATFORM=offscreen

ONE_PROCESS=(screens_tests app_tests)
RESULTS="$BUILD_DIR/test-results"
rm -rf "$RESULTS"
mkdir -p "$RESULTS"
pids=()
for suite in "${ONE_PROCESS[@]}"; do
  timeout 3600 "$BUILD_DIR/tests-bin/$suite" --gtest_output="xml:$RESULTS/$suite.xml" >"$RESULTS/$suite.log" 2>&1 &
  pids+=($!)
done
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 600 \
  -LE "^($(IFS='|'; echo "${ONE_PROCESS[*]}"))\$" | tee "$RESULTS/ctest.log" || status=$?
if grep -q '\*\*\*Skipped' "$RESULTS/ctest.log"; then
  echo "test: skipped tests (above)" >&2
  [ "$status" -ne 0 ] || status=1
fi
for i in "${!ONE_PROCESS[@]}"; do
  suite=${ONE_PROCESS[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  log="$RESULTS/$suite.log"
  if [ "$rc" -ne 0 ] || grep -q '^\[  SKIPPED \]' "$log"; then
    cat "$log"
    echo "test: $suite in one process: exit status $rc, failed or skipped cases above ($log)" >&2
    [ "$status" -ne 0 ] || status=1
  else
    echo "test: $suite in one process: $(grep -m1 '^\[  PASSED  \]' "$log")"
  fi
done
exit "$status"
