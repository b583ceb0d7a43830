#!/usr/bin/env bash
# Sets up, builds (Release) and runs the game. Arguments go to the game, e.g.
#   ./run.sh                       a window when a display is present
#   ./run.sh --headless --frames 300 --screenshot out.png
set -euo pipefail
# Paths the user gives (--screenshot, --data-dir ...) are taken from where they typed
# the command: the game runs from there once it is built.
CALLER=$PWD
cd "$(dirname "$0")"
./scripts/install-deps.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKE_BUILD_TESTS=OFF -DKE_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD"

GAME="$PWD/$BUILD/kestavuvaz2"
if [ ! -x "$GAME" ]; then
  echo "Built everything; the game program kestavuvaz2 does not exist yet."
  exit 0
fi

args=("$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  has_headless=0
  for a in "${args[@]}"; do [ "$a" = "--headless" ] && has_headless=1; done
  if [ $has_headless -eq 0 ]; then
    echo "No display found: running headless."
    args=(--headless "${args[@]}")
  fi
fi
cd "$CALLER"
exec "$GAME" "${args[@]}"
