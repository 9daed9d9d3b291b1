#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (float-cast
# overflow included) in a build folder of its own and runs the whole test suite under
# them. Any report fails the run.
#
#     ./scripts/sanitize.sh                 # build-sanitize/, every test
#     ./scripts/sanitize.sh -R Download     # extra arguments go to ctest
#
# BUILD_DIR chooses another folder, JOBS the number of parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
./scripts/setup-debian.sh
BUILD_DIR=${BUILD_DIR:-build-sanitize}
JOBS=${JOBS:-$(nproc)}

FLAGS="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# -O1 keeps the sanitizers' stacks exact and the build and the run reasonably quick.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
  -DTARVEX_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$BUILD_DIR" -j "$JOBS"

# Every report ends the process that made it with a failure; leaks are reported at exit.
# The reports of every process (the programs the tests start too) are also written into
# one folder, and any report there fails the run. The only suppressions are those of
# scripts/sanitize-leaks.supp.
case "$BUILD_DIR" in
  /*) REPORTS="$BUILD_DIR/sanitizer-reports" ;;
  *) REPORTS="$ROOT/$BUILD_DIR/sanitizer-reports" ;;
esac
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
# intercept_tls_get_addr=0: GCC 12's runtime misreads glibc 2.36's dynamic TLS, and its leak tracer dies at exit.
export ASAN_OPTIONS=intercept_tls_get_addr=0:detect_leaks=1:halt_on_error=1:abort_on_error=0:exitcode=86:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:allocator_may_return_null=0:log_path=$REPORTS/asan:log_exe_name=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87:log_path=$REPORTS/ubsan:log_exe_name=1
export LSAN_OPTIONS=suppressions=$ROOT/scripts/sanitize-leaks.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 900 "$@" || status=$?

# The leak check must see the engine's own leaks: a probe allocates one packet through
# the engine's entry points and never frees it. Its report goes to a folder of its own;
# without it (or with the probe ending cleanly) the run fails.
PROBE_REPORTS="$REPORTS-leak-probe"
rm -rf "$PROBE_REPORTS"
mkdir -p "$PROBE_REPORTS"
probe_status=0
ASAN_OPTIONS="${ASAN_OPTIONS%%:log_path=*}:log_path=$PROBE_REPORTS/asan:log_exe_name=1" \
  "$BUILD_DIR/tests-bin/engine_leak_probe" || probe_status=$?
if [ "$probe_status" -eq 86 ] && cat "$PROBE_REPORTS"/asan* 2>/dev/null | grep -q "engine_leak_probe.cpp"; then
  echo "sanitize: the probe's deliberate leak was reported"
else
  cat "$PROBE_REPORTS"/asan* 2>/dev/null || true
  echo "sanitize: the probe's deliberate leak was not reported (exit status $probe_status)" >&2
  status=1
fi
shopt -s nullglob
reports=("$REPORTS"/*)
if [ ${#reports[@]} -gt 0 ]; then
  for r in "${reports[@]}"; do
    echo "==== $(basename "$r")"
    cat "$r"
  done
  echo "sanitize: ${#reports[@]} sanitizer report(s), in $REPORTS" >&2
  [ "$status" -ne 0 ] || status=1
fi
if [ "$status" -eq 0 ]; then echo "sanitize: clean"; fi
exit "$status"
