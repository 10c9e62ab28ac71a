#!/usr/bin/env bash
# Installs what the project needs to build and test (Debian, as root).
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libopencv-dev qt6-base-dev libgtest-dev libgmock-dev
          libbenchmark-dev fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
