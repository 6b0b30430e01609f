#!/usr/bin/env bash
# Renders the overlay (a subtitle with its translation, and its hint without a model), the guide
# (mid-download, and without an update server), the settings (and on a 768-px screen) and the
# about window into docs/*.png for the README, in Chinese and in English (docs/*-en.png), under a
# private Xvfb so that the desktop has no say in fonts or themes. Run it again whenever one of those windows changes.
#   TQ_BUILD_DIR   build folder (default: build); the program is built there when needed
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${TQ_BUILD_DIR:-build}
[ -f "$BUILD/CMakeCache.txt" ] || bash tools/bootstrap.sh
cmake --build "$BUILD" --target tq_screenshots >/dev/null
mkdir -p docs
xvfb-run -a -s '-screen 0 1280x800x24' "$BUILD/tq_screenshots" docs
ls docs/*.png
