#!/bin/sh
# make fuzz: builds every target and runs each for FUZZ_SECONDS (default 60)
# on a copy of its corpus, then prints executions and findings per target.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
summary=""
status=0
for exe in "$build"/fuzz_*; do
  name=${exe##*/fuzz_}
  work="$build/work/$name"
  rm -rf "$work"; mkdir -p "$work/corpus" "$work/findings"
  [ -d "$root/tests/fuzz/corpus/$name" ] && cp "$root/tests/fuzz/corpus/$name"/* "$work/corpus/" 2>/dev/null || true
  log="$work/log.txt"
  if "$exe" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/findings/" \
       "$work/corpus" >"$log" 2>&1; then :; else status=1; fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  findings=$(ls "$work/findings" | wc -l)
  summary="$summary$(printf '%-28s %12s executions %4s findings' "$name" "${execs:-?}" "$findings")\n"
done
printf "$summary"
exit $status
