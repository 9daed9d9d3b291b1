#!/usr/bin/env bash
# Installs what is missing, builds, and starts a demo: the fake companion server with its
# sample library on 127.0.0.1 and the client pointed at it, in a data folder of its own
# (build/demo; remove it to start afresh). The sample videos are made with ffmpeg the
# first time.
#
#   ./scripts/run.sh                the demo
#   ./scripts/run.sh --client-only  only the client, with your own data folder
#                                   (~/Documents/TarvexClient)
#
# Demo settings (environment): DEMO_API_PORT (5280), DEMO_MEDIA_PORT (5281),
# DEMO_LANDSCAPE=1 (the server asks for landscape posters), DEMO_ITEMS=n (n more movies).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [ "${1:-}" = "--client-only" ]; then
  cmake --build "$BUILD_DIR" --target TarvexClient
  exec "$BUILD_DIR/bin/TarvexClient"
fi

cmake --build "$BUILD_DIR" --target TarvexClient fake_companion_server
API_PORT=${DEMO_API_PORT:-5280}
MEDIA_PORT=${DEMO_MEDIA_PORT:-5281}
DEMO=$(cd "$BUILD_DIR" && pwd)/demo
mkdir -p "$DEMO/library" "$DEMO/config" "$DEMO/Documents/TarvexClient"

# The client finds its data folder in the Documents folder; the demo's is its own.
printf 'XDG_DOCUMENTS_DIR="%s/Documents"\n' "$DEMO" > "$DEMO/config/user-dirs.dirs"
OPTIONS="$DEMO/Documents/TarvexClient/Options.xml"
if [ ! -f "$OPTIONS" ]; then
  cat > "$OPTIONS" <<XML
<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<root><HLS Server="127.0.0.1" Port_API="$API_PORT" Port_HLS="$MEDIA_PORT"/></root>
XML
fi

SERVER_ARGS=("$API_PORT" "$MEDIA_PORT" "$DEMO/library" "${DEMO_ITEMS:-0}")
if [ "${DEMO_LANDSCAPE:-0}" = "1" ]; then SERVER_ARGS+=(--landscape); fi
"$BUILD_DIR/bin/fake_companion_server" "${SERVER_ARGS[@]}" > "$DEMO/server.log" 2>&1 &
SERVER=$!
trap 'kill "$SERVER" 2>/dev/null || true; wait "$SERVER" 2>/dev/null || true' EXIT
# Wait until it listens (the first start makes the sample videos first).
for _ in $(seq 1 600); do
  if grep -q "fake companion server:" "$DEMO/server.log"; then break; fi
  if ! kill -0 "$SERVER" 2>/dev/null; then cat "$DEMO/server.log" >&2; exit 1; fi
  sleep 0.2
done
cat "$DEMO/server.log"

XDG_CONFIG_HOME="$DEMO/config" "$BUILD_DIR/bin/TarvexClient"
