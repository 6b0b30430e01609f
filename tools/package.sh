#!/usr/bin/env bash
# Builds the Linux packages from a release build: build-pkg/tarnquil_<version>_amd64.deb and
# build-pkg/tarnquil-<version>-linux-x86_64.tar.gz (CPack; the layout is in cmake/install_linux.cmake).
#   TQ_PKG_DIR   build folder (default: build-pkg)
set -euo pipefail
cd "$(dirname "$0")/.."
PKG="${TQ_PKG_DIR:-build-pkg}"
# The pinned runtime that tools/bootstrap.sh unpacked for the main build.
RUNTIME=$(sed -n 's/^TQ_RUNTIME_SOURCE:PATH=//p' "${TQ_BUILD_DIR:-build}/CMakeCache.txt")
cmake -S . -B "$PKG" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTQ_TESTS=OFF -DTQ_RUNTIME_SOURCE="$RUNTIME" >/dev/null
cmake --build "$PKG" --target tarnquil
rm -f "$PKG"/tarnquil_*.deb "$PKG"/tarnquil-*.tar.gz
(cd "$PKG" && cpack >/dev/null)
ls "$PKG"/tarnquil_*.deb "$PKG"/tarnquil-*.tar.gz
