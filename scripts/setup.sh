#!/usr/bin/env bash
# Installs the system packages that are missing, for one of two uses:
#   scripts/setup.sh demo   what building the module and running the demo need
#   scripts/setup.sh test   that, and what the tests, the benchmarks, the fuzz targets and the
#                           packaging check need (the default)
# Root installs them; any other user through sudo, which may ask for a password. A user
# without sudo is told which packages are missing and how root installs them.
set -euo pipefail
profile=${1:-test}
# The build of the library and the module; ca-certificates lets the demo reach a node over TLS.
packages=(g++ cmake ninja-build pkg-config ca-certificates libsecp256k1-dev libssl-dev libcurl4-openssl-dev
          libfmt-dev python3.11-dev)
case $profile in
  demo) ;;
  test)
    packages+=(python3-pytest python3-hypothesis libgtest-dev libbenchmark-dev)
    # Packaging: pip, setuptools and wheel build the wheel; venv makes the environment that installs it.
    packages+=(python3-pip python3-setuptools python3-wheel python3.11-venv)
    # The fuzz targets link libFuzzer's runtime from clang (scripts/fuzz.sh).
    packages+=(libclang-rt-14-dev)
    ;;
  *) echo "usage: $0 [demo|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

# Recommended packages are left out: nothing here uses them.
install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
if ! command -v apt-get >/dev/null; then
  echo "$0: these packages are missing: ${missing[*]}" >&2
  echo "This script installs them with Debian's apt-get, which this system does not have." >&2
  exit 1
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    printf '%s\n' "$0: these packages are missing: ${missing[*]}" \
      "Installing them needs root, and this user is not root and has no sudo. As root, run:" \
      "  apt-get update && ${install[*]}" "then run this command again." >&2
    exit 1
  fi
  sudo=(sudo)
  echo "installing with sudo (it may ask for your password): ${missing[*]}"
else
  echo "installing: ${missing[*]}"
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]}"
