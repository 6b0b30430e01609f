#!/usr/bin/env bash
# Sets up everything (tools/bootstrap.sh) and runs the whole test suite.
#   TQ_SANITIZE=1  also build and run the suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   TQ_TSAN=1      also build and run the threaded parts (audio, asr, mt) under ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/bootstrap.sh
BUILD="${TQ_BUILD_DIR:-build}"
ctest --test-dir "$BUILD" --output-on-failure -j2
if [ "${TQ_SANITIZE:-0}" = 1 ]; then
  TQ_BUILD_DIR=build-asan TQ_CMAKE_ARGS="-DTQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug" bash tools/bootstrap.sh
  ctest --test-dir build-asan --output-on-failure -j2
fi
if [ "${TQ_TSAN:-0}" = 1 ]; then
  TQ_BUILD_DIR=build-tsan TQ_CMAKE_ARGS="-DTQ_TSAN=ON -DCMAKE_BUILD_TYPE=Debug" bash tools/bootstrap.sh
  ctest --test-dir build-tsan --output-on-failure -j2 -L 'audio|asr|mt|platform'
fi
