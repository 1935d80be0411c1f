#!/usr/bin/env bash
# Builds and tests the project on CPython 3.14 with the current toolchain (g++ 16, fmt 11), inside a
# minimal Debian unstable root that this script makes once and keeps outside the clone for later runs;
# then on a free-threaded CPython 3.14 that it builds once into that root from the source kept beside
# the clone (../shared/cpython/), and checks that the module leaves the interpreter lock off there.
# Needs root (debootstrap, chroot, mount): as another user it uses `sudo -n` when that works, else it
# says why it skips. The build and the tests inside the root run as the clone's owner.
# YELV_CACHE names the folder that keeps the root (default /var/cache/yelv); YELV_SKIPPED, when set,
# names a file that each stage skipped here is added to, one line each (scripts/test.sh reports them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${YELV_CACHE:-/var/cache/yelv}
unstable_stage="Python 3.14 in Debian unstable"
free_threaded_stage="free-threaded Python 3.14"

skip() { # skip STAGE REASON
  echo "== $1: skipped, $2"
  [ -z "${YELV_SKIPPED:-}" ] || echo "$1" >>"$YELV_SKIPPED"
}

if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then
    exec sudo -n env YELV_CACHE="$cache" YELV_SKIPPED="${YELV_SKIPPED:-}" bash "$0" "$@"
  fi
  why="it needs root (debootstrap, chroot, mount) and sudo -n is not available"
  skip "$unstable_stage" "$why"
  skip "$free_threaded_stage" "$why"
  exit 0
fi

sysroot=$cache/sid-root        # the unstable root
marker=$sysroot/.yelv-complete # written once the root and its packages are in place: a root without it is made again
src=/yelv                      # where the clone appears inside the root
build=$src/build-py314         # the build folder, in the clone beside the host's builds
packages=(g++ cmake ninja-build pkg-config ca-certificates libsecp256k1-dev libssl-dev libcurl4-openssl-dev
          libfmt-dev libgtest-dev python3.14-dev python3-pytest python3-hypothesis)
# The free-threaded interpreter's build: make, and the libraries of the standard modules that pytest and
# hypothesis use (zlib, bz2, lzma, ctypes); ssl and hashlib take OpenSSL from libssl-dev above.
packages+=(make zlib1g-dev libbz2-dev liblzma-dev libffi-dev)
owner=$(stat -c %u:%g "$root")

mkdir -p "$cache"
# One run at a time uses the root; another waits here.
exec 9>"$cache/sid-root.lock"
flock -n 9 || { echo "== Debian unstable root: waiting for another run to finish with it"; flock 9; }

# Every mount point the stage uses inside the root, innermost last.
mounts=("$sysroot/proc" "$sysroot/dev" "$sysroot$src")
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    if mountpoint -q "${mounts[i]}"; then
      umount -R "${mounts[i]}" 2>/dev/null || umount -R -l "${mounts[i]}"
    fi
  done
}
trap unmount_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# A run killed outright (no trap) may have left its mounts behind.
unmount_all

in_root() { chroot "$sysroot" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

# The host's Debian mirror, from its apt sources.
mirror() {
  local uri
  uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
        grep -v -e security -e '^$' | grep -m1 debian || true)
  [ -n "$uri" ] || uri=$(sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]*debian\)[[:space:]].*/\2/p' \
                         /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | grep -v security | head -n1 || true)
  echo "${uri:-http://deb.debian.org/debian}"
}

if [ ! -e "$marker" ]; then
  echo "== Debian unstable root: making $sysroot"
  command -v debootstrap >/dev/null || {
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
  }
  # A root cut short earlier is removed, never used; nothing is mounted in it at this point.
  if [ -e "$sysroot" ]; then
    if findmnt -rno TARGET | grep -q "^$sysroot/"; then
      echo "something is still mounted under $sysroot: not removing it" >&2
      exit 1
    fi
    rm -rf --one-file-system "$sysroot"
  fi
  debootstrap --variant=minbase sid "$sysroot" "$(mirror)" >"$cache/debootstrap.log" 2>&1 || {
    tail -n 20 "$cache/debootstrap.log" >&2
    exit 1
  }
  # The mirror's unstable Release file may be past its validity date: accept it, in this root only.
  echo 'Acquire::Check-Valid-Until "false";' >"$sysroot/etc/apt/apt.conf.d/99yelv-valid-until"
  echo 'APT::Install-Recommends "false";' >"$sysroot/etc/apt/apt.conf.d/99yelv-no-recommends"
fi

mount -t proc proc "$sysroot/proc"
mount --rbind /dev "$sysroot/dev"
mount --make-rslave "$sysroot/dev"
mkdir -p "$sysroot$src"
mount --bind "$root" "$sysroot$src"
mount --make-private "$sysroot$src"
cp -L /etc/resolv.conf "$sysroot/etc/resolv.conf"

missing=()
for p in "${packages[@]}"; do
  in_root dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== Debian unstable root: installing ${missing[*]}"
  in_root dpkg --configure -a
  in_root apt-get update -qq
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >"$cache/apt.log" 2>&1 || {
    tail -n 20 "$cache/apt.log" >&2
    exit 1
  }
  # The downloaded packages (debootstrap's too) are of no further use: 170 MB freed.
  in_root apt-get clean
fi
[ -e "$marker" ] || touch "$marker"

# The build and the tests, as the clone's owner, with nothing written into the clone but the build folder.
as_owner() {
  chroot --userspec="$owner" "$sysroot" /usr/bin/env -i -C /tmp PATH=/usr/bin:/bin HOME=/tmp LANG=C.UTF-8 \
    PYTHONDONTWRITEBYTECODE=1 "$@"
}
echo "== build with $(in_root g++ --version | head -n1), fmt $(in_root dpkg-query -W -f='${Version}' libfmt-dev)"
as_owner bash "$src/scripts/build.sh" "$build" -DPython_EXECUTABLE=/usr/bin/python3.14
echo "== C++ tests (unstable)"
as_owner ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
echo "== Python tests on $(in_root python3.14 --version)"
set +e
as_owner env PYTHONPATH="$build" python3.14 -m pytest -q -p no:cacheprovider "$src/tests/python"
status=$?
set -e
# pytest's exit code 5 means no test ran: that is a failure too.
[ "$status" -eq 0 ] || { echo "pytest on Python 3.14 failed (exit $status)"; exit 1; }
echo "== Debian unstable stage: ${SECONDS} s"

# The free-threaded interpreter: CPython 3.14.7 built with --disable-gil into the root, once (an install
# without its marker, cut short earlier, is built again). Its test suite, test modules and pip are left
# out: the project's tests use none of them, and the test suite alone would take 160 MB.
ft_prefix=/opt/python3.14t
ft_python=$ft_prefix/bin/python3.14t
ft_marker=$sysroot$ft_prefix/.yelv-complete
ft_build=$src/build-py314t
cpython_source=$root/../shared/cpython/cpython-3.14.7-source.tar.xz
cpython_sha256=02500ce474b4c1209f29db5b4b8879e5ce851bc6dd3b4bd5f590e5151af12e01

build_free_threaded_python() {
  local work=/var/tmp/yelv-cpython
  echo "== free-threaded Python: building CPython 3.14.7 (--disable-gil) into $ft_prefix in the root, once"
  echo "$cpython_sha256  $cpython_source" | sha256sum -c --quiet || { echo "$cpython_source is damaged" >&2; exit 1; }
  rm -rf "$sysroot$ft_prefix" "$sysroot$work"
  mkdir -p "$sysroot$work/build"
  tar -xJf "$cpython_source" --no-same-owner -C "$sysroot$work"
  in_root bash -c "cd $work/build && ../cpython-3.14.7/configure --prefix=$ft_prefix --disable-gil \
                     --disable-test-modules --without-ensurepip && make -j$(nproc) && make install" \
    >"$cache/python3.14t-build.log" 2>&1 || {
    tail -n 30 "$cache/python3.14t-build.log" >&2
    exit 1
  }
  rm -rf "$sysroot$work"
  touch "$ft_marker"
}

started=$SECONDS
if [ ! -e "$ft_marker" ] && [ ! -e "$cpython_source" ]; then
  skip "$free_threaded_stage" "CPython's source is missing: $(realpath -m "$cpython_source")"
  exit 0
fi
[ -e "$ft_marker" ] || { build_free_threaded_python; echo "== free-threaded Python built: $((SECONDS - started)) s"; }
echo "== build for $(in_root "$ft_python" -VV | head -n1)"
as_owner bash "$src/scripts/build.sh" "$ft_build" -DPython_EXECUTABLE="$ft_python" -DYELV_BUILD_TESTS=OFF
# The module declares that it needs no interpreter lock: were it to turn the lock back on, the tests
# below would run with it and prove nothing about running without it.
as_owner env PYTHONPATH="$ft_build" "$ft_python" -c '
import sys, yelv
if sys._is_gil_enabled():
    sys.exit("importing yelv turned the interpreter lock on")
print("yelv", yelv.__version__, "imports with the interpreter lock off")'
echo "== Python tests on the free-threaded interpreter"
set +e
# pytest 9 and hypothesis from the root's packages: pure Python, they serve this interpreter as well.
as_owner env PYTHONPATH="$ft_build:/usr/lib/python3/dist-packages" "$ft_python" -m pytest -q -p no:cacheprovider \
  "$src/tests/python"
status=$?
set -e
[ "$status" -eq 0 ] || { echo "pytest on free-threaded Python 3.14 failed (exit $status)"; exit 1; }
echo "== free-threaded stage: $((SECONDS - started)) s"
