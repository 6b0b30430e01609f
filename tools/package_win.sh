#!/usr/bin/env bash
# Builds the Windows deliveries from the Windows build (TQ_WINDOWS=1 tools/bootstrap.sh made it):
# build-win/package/tarnquil-<version>-win-x64-setup.exe (the per-user installer, NSIS) and
# build-win/package/tarnquil-<version>-win-x64.zip (the portable copy). The layout is in
# cmake/package_windows.cmake.
#   TQ_WIN_BUILD_DIR   the Windows build folder (default: build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${TQ_WIN_BUILD_DIR:-build-win}"
command -v makensis >/dev/null || { echo "package_win: no makensis (TQ_WINDOWS=1 bash tools/bootstrap.sh installs nsis)" >&2; exit 1; }
# A build configured before makensis was there has no target yet.
cmake "$BUILD" >/dev/null
cmake --build "$BUILD" --target package_win
ls "$BUILD"/package/tarnquil-*-win-x64-setup.exe "$BUILD"/package/tarnquil-*-win-x64.zip
