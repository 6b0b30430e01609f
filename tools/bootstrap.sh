#!/usr/bin/env bash
# Installs what the build, the tests and the demo need, then configures and builds.
# Idempotent: a second run installs nothing and only rebuilds what changed.
#   TQ_BUILD_DIR   build folder (default: build)
#   TQ_CMAKE_ARGS  extra arguments for the CMake configure step
#   TQ_WINDOWS=1   also set up the Windows build (mingw-w64, Wine, the Windows runtime) and build it
#                  into build-win
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  cmake ninja-build g++ clang clang-format pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
  libgtk-3-dev libx11-dev libpulse-dev libcurl4-openssl-dev
  pulseaudio pulseaudio-utils sox stress-ng
  pipewire pipewire-bin pipewire-pulse wireplumber dbus
  xvfb xauth openbox xcompmgr xdotool x11-utils imagemagick fonts-noto-cjk
  sentencepiece libsentencepiece-dev python3 python3-onnx python3-numpy openssl nginx curl bzip2
  desktop-file-utils appstream dpkg-dev
)
# The Windows build: the cross compiler (POSIX threads), its headers, Wine to run the tests, and NSIS
# for the installer (tools/package_win.sh).
if [ "${TQ_WINDOWS:-0}" = 1 ]; then
  APT_PACKAGES+=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64 googletest nsis)
fi
missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The pinned recogniser runtime (with ONNX Runtime beside it), unpacked once into a cache.
SHERPA_VERSION=1.13.8
CACHE="${TQ_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnquil}"
RUNTIME="$CACHE/runtime-$SHERPA_VERSION"
if [ ! -f "$RUNTIME/libsherpa-onnx-c-api.so" ] || [ ! -f "$RUNTIME/libonnxruntime.so" ]; then
  echo "bootstrap: fetching sherpa-onnx-linux-x64@$SHERPA_VERSION"
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "sherpa-onnx-linux-x64@$SHERPA_VERSION" >/dev/null && tar xzf ./*.tgz)
  mkdir -p "$RUNTIME"
  cp "$tmp/package/libsherpa-onnx-c-api.so" "$tmp/package/libonnxruntime.so" "$RUNTIME/"
  rm -rf "$tmp"
fi

# The same runtime for Windows (sherpa-onnx-c-api.dll with onnxruntime.dll beside it).
WIN_RUNTIME="$CACHE/runtime-win-$SHERPA_VERSION"
WIN_DLLS=(sherpa-onnx-c-api.dll onnxruntime.dll onnxruntime_providers_shared.dll)
if [ "${TQ_WINDOWS:-0}" = 1 ] && [ ! -f "$WIN_RUNTIME/${WIN_DLLS[-1]}" ]; then
  echo "bootstrap: fetching sherpa-onnx-win-x64@$SHERPA_VERSION"
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "sherpa-onnx-win-x64@$SHERPA_VERSION" >/dev/null && tar xzf ./*.tgz)
  mkdir -p "$WIN_RUNTIME"
  for dll in "${WIN_DLLS[@]}"; do cp "$tmp/package/$dll" "$WIN_RUNTIME/"; done
  rm -rf "$tmp"
fi

BUILD="${TQ_BUILD_DIR:-build}"
# shellcheck disable=SC2086
cmake -S . -B "$BUILD" -G Ninja -DTQ_RUNTIME_SOURCE="$RUNTIME" ${TQ_CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD"
if [ "${TQ_WINDOWS:-0}" = 1 ]; then
  # Building lists each test program's tests by running it under Wine.
  export WINEPREFIX="${WINEPREFIX:-$PWD/build-win/wine}" WINEDEBUG="${WINEDEBUG:--all}"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # Made once, before the parallel build starts Wine in it; without .NET and HTML engines,
    # whose installers would wait for an answer.
    mkdir -p "$(dirname "$WINEPREFIX")"
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  bash tools/wine_up.sh
  trap 'wineserver -k 2>/dev/null || true' EXIT
  cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_RUNTIME_SOURCE="$WIN_RUNTIME" >/dev/null
  cmake --build build-win
fi
