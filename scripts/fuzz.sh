#!/usr/bin/env bash
# fuzz.sh SECONDS: builds every fuzz target with clang and libFuzzer in build/fuzz and runs each
# for SECONDS on its seed corpus (fuzz/corpus/<target>). Fails when a target finds a crash, a
# sanitizer report or a broken invariant; the input that did it is kept in build/fuzz/artifacts.
# Inputs found on the way go to build/fuzz/corpus, never into the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh SECONDS" >&2
  exit 2
fi

build=build/fuzz
instrument="-fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow"
instrument+=" -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$instrument" -DMERVANE_FUZZ=ON -DMERVANE_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target mervane_fuzzers -j "${FUZZ_JOBS:-8}"

mkdir -p "$build/artifacts" "$build/logs"
export QT_QPA_PLATFORM=offscreen
status=0
for fuzzer in "$build"/bin/fuzz_*; do
  target="${fuzzer##*/fuzz_}"
  seeds="fuzz/corpus/$target"
  found="$build/corpus/$target"
  log="$build/logs/$target.log"
  mkdir -p "$found"
  if "$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$target-" "$found" "$seeds" >"$log" 2>&1; then
    outcome=clean
  else
    outcome="FAILED (see $log)"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/.*exec\/s: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
  printf '%-18s %-8s runs %-10s exec/s %s\n' "$target" "$outcome" "${runs:-?}" "${speed:-?}"
done
exit "$status"
