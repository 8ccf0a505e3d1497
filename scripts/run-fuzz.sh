#!/usr/bin/env bash
# Builds the fuzz harnesses (fuzz/, clang-16) and runs each for a bounded time.
#   [FUZZ_JOBS=N] scripts/run-fuzz.sh SECONDS [BUILD_DIR] [TARGET...]
#   scripts/run-fuzz.sh --build-only [BUILD_DIR]
# Each target starts from its seed corpus in fuzz/corpus/<target>/ and grows a working
# corpus in BUILD_DIR/corpus/<target>/ (the seeds in the repository are left as they are).
# A crashing input is written to BUILD_DIR/artifacts/; the run fails if any target finds one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?seconds per target, or --build-only}
build=${2:-$root/build-fuzz}
shift $(($# < 2 ? $# : 2))

"$root/scripts/cmake-configure.sh" "$root/fuzz" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
[[ $seconds == --build-only ]] && exit 0

targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

mkdir -p "$build/artifacts"
# Reports with function names and lines, where a symbolizer is installed.
if symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer); then
  export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
fi
# FUZZ_JOBS targets fuzz at once (each is one process); the summary keeps the targets' order.
fuzz_one() {
  local target=$1 corpus=$build/corpus/$1 log=$build/$1.log
  mkdir -p "$corpus"
  # Small inputs: the point is breadth, and a few parsers are slow on large repeated input.
  if "$build/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
       "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    echo ok >"$build/$target.status"
  else
    echo FAILED >"$build/$target.status"
  fi
}
jobs_at_once=${FUZZ_JOBS:-1}
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs_at_once)); do wait -n || true; done
  rm -f "$build/$target.status"
  fuzz_one "$target" &
done
wait
failed=()
for target in "${targets[@]}"; do
  status=$(cat "$build/$target.status" 2>/dev/null || echo FAILED)
  [[ $status == ok ]] || failed+=("$target")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log" | tail -1)
  echo "fuzz_$target: $status, ${runs:-?} executions in ${seconds}s (log: $build/$target.log)"
done

if ((${#failed[@]})); then
  echo "fuzzing found a problem in: ${failed[*]} (inputs in $build/artifacts/)" >&2
  for target in "${failed[@]}"; do grep -E -A12 '^==[0-9]+==ERROR|runtime error|deadly signal' "$build/$target.log" | head -40 >&2 || true; done
  exit 1
fi
