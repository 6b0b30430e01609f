#!/usr/bin/env bash
# Builds the benchmarks (Release, build-bench/) and runs them; each prints its ratio against a
# reference measured in the same run, and its "goal" lines are gathered into one table at the end.
#   bash tools/bench.sh [audio|pipeline|mt|overlay|idle|memory ...]
# "memory" (ten minutes of the real program, tools/bench_memory.sh) runs only when named.
set -euo pipefail
cd "$(dirname "$0")/.."
TQ_BUILD_DIR=build-bench TQ_CMAKE_ARGS="-DTQ_BENCH=ON -DTQ_TESTS=OFF -DCMAKE_BUILD_TYPE=Release" \
  bash tools/bootstrap.sh
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(audio pipeline mt overlay idle)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=()
for n in "${names[@]}"; do
  echo "== bench_$n"
  if [ "$n" = memory ]; then
    bash tools/bench_memory.sh build-bench | tee -a "$log" || failed+=(bench_memory)
  elif [ "$n" = idle ] || [ "$n" = pipeline ]; then
    # With a live sound server as users run it (the pipeline's latency is measured through it),
    # and for idle a desktop.
    (. tools/session.sh && session_begin "tq-$n" && { [ "$n" = pipeline ] || session_x; } &&
      session_pulse bench_sink && "build-bench/bench_$n") | tee -a "$log" || failed+=("bench_$n")
  else
    "build-bench/bench_$n" | tee -a "$log" || failed+=("bench_$n")
  fi
done

echo
echo "== Every measured figure against its goal"
printf '%-62s %-14s %-16s %s\n' "what" "measured" "goal" "verdict"
{ grep -P '^goal\t' "$log" || true; } | while IFS=$'\t' read -r _ what value goal verdict; do
  printf '%-62s %-14s %-16s %s\n' "$what" "$value" "$goal" "$verdict"
done
[ ${#failed[@]} -eq 0 ] || { echo "failed: ${failed[*]}"; exit 1; }
