#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/) and runs them; each prints its ratio against a
# reference measured in the same run.   bash tools/bench.sh [audio|pipeline|mt|overlay|idle ...]
set -euo pipefail
cd "$(dirname "$0")/.."
TQ_BUILD_DIR=build-bench TQ_CMAKE_ARGS="-DTQ_BENCH=ON -DTQ_TESTS=OFF -DCMAKE_BUILD_TYPE=Release" \
  bash tools/bootstrap.sh
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(audio pipeline mt overlay idle)
for n in "${names[@]}"; do
  echo "== bench_$n"
  "build-bench/bench_$n"
done
