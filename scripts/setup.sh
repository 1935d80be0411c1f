#!/usr/bin/env bash
# Installs the system packages the build and the tests need (only what is missing).
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config ca-certificates libsecp256k1-dev libssl-dev libcurl4-openssl-dev
          libfmt-dev python3.11-dev python3-pytest python3-hypothesis libgtest-dev libbenchmark-dev)
# Packaging: pip, setuptools and wheel build the wheel; venv makes the environment that installs it.
packages+=(python3-pip python3-setuptools python3-wheel python3.11-venv)
# The fuzz targets link libFuzzer's runtime from clang (scripts/fuzz.sh).
packages+=(libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi
