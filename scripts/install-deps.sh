#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with.
# Runs apt-get only when something is missing, so it is cheap to call every time.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build ccache pkg-config lld
  libgtest-dev libgmock-dev libbenchmark-dev libbullet-dev
  libsdl2-dev libopenal-dev libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0
  libpng-dev libfreetype-dev fonts-dejavu-core espeak-ng
  clang libclang-rt-dev
  libsqlite3-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libnotify-dev
  postgresql-15 curl openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The leaderboard server (server/) runs on Node.js 20.19 or later; Debian 12's
# own nodejs is older, so a machine without one gets it, and a machine with
# an older one is told why the server will not start.
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

node_version=$(node -p 'process.versions.node' 2>/dev/null || echo 0)
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)' 2>/dev/null; then
  echo "install-deps: Node.js $node_version is too old for the leaderboard server (20.19 or later)" >&2
fi

