#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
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
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 600
