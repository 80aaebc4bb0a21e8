#!/usr/bin/env bash
# Optimizer benchmark: corvweave against PToptimizer on the same problem
# (30 images, 3000 control points, positions and a shared lens v, a, b, c free).
# Prints both wall times, their ratio and the final average distance of each.
# Usage: bench/optimize.sh [build folder]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
generator="$build/bin/optimize_problem"
corvweave="$build/bin/corvweave"
ptoptimizer=$(command -v PToptimizer || true)
[ -x "$generator" ] && [ -x "$corvweave" ] || { echo "build first: $generator, $corvweave" >&2; exit 1; }
[ -n "$ptoptimizer" ] || { echo "PToptimizer (libpano13-bin) is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
"$generator" write "$work"
runs=${RUNS:-5}

# Every run starts from the unoptimized script. The script is named relative to
# the work folder, as the optimizers are given it by the desktop program's runs.
time_runs() {  # name, command...
  local name=$1; shift
  local best=
  for _ in $(seq "$runs"); do
    cp "$work/$name.txt" "$work/$name.run.txt"
    local start end
    start=$(date +%s.%N)
    (cd "$work" && "$@" "$name.run.txt" > "$name.log" 2>&1) || { cat "$work/$name.log"; exit 1; }
    end=$(date +%s.%N)
    local t
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

ours=$(time_runs ours "$corvweave")
theirs=$(time_runs pt "$ptoptimizer")
printf 'corvweave   (%s threads): %.3f s (best of %d)\n' "${NUMBER_OF_PROCESSORS:-$(nproc)}" "$ours" "$runs"
printf 'PToptimizer (1 thread):  %.3f s (best of %d)\n' "$theirs" "$runs"
printf 'speed-up: %.2fx\n' "$(echo "$theirs / $ours" | bc -l)"
echo "Final errors, each solution scored on the same yardstick:"
(cd "$work" && "$generator" exact ours.txt)
echo "(as written in the results blocks; corvweave writes the FOV with two decimals)"
(cd "$work" && "$generator" score ours.run.txt pt.run.txt)
