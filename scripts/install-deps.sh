#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with.
# Runs apt-get only when something is missing, so it is cheap to call every time.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libbullet-dev
  libsdl2-dev libopenal-dev libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0
  libpng-dev libfreetype-dev fonts-dejavu-core espeak-ng
  clang libclang-rt-dev
  libsqlite3-dev libssl-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
