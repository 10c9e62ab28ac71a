#!/usr/bin/env bash
# Installs what the project needs to build and test (Debian, as root).
# filterhost decodes JPEG files with libjpeg itself (so that a damaged file is
# refused rather than filled with grey) and carries a photo's EXIF, XMP, IPTC
# and ICC profile into its output with Exiv2. clang and its runtime libraries
# build the fuzz targets (libFuzzer). Google Benchmark and hyperfine time the
# benchmarks (scripts/bench.sh).
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libopencv-dev libjpeg-dev libexiv2-dev qt6-base-dev libgtest-dev libgmock-dev
          libbenchmark-dev hyperfine fonts-dejavu-core clang libclang-rt-dev)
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
# A locale whose decimal separator is a comma, for the locale-independence tests.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  export DEBIAN_FRONTEND=noninteractive
  dpkg -s locales >/dev/null 2>&1 || { apt-get update -qq; apt-get install -y -qq --no-install-recommends locales; }
  sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi
