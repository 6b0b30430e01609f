#!/usr/bin/env bash
# Sets up everything (tools/bootstrap.sh), builds and starts Tarnquil.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/bootstrap.sh
BUILD="${TQ_BUILD_DIR:-build}"
exec "$BUILD/tarnquil"
