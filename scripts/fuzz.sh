#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one briefly (NIMBRA_FUZZ_SECONDS, default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f tests/fuzz/CMakeLists.txt ] || { echo "no fuzz targets"; exit 0; }
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNIMBRA_FUZZ=ON -DNIMBRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target nimbra_fuzz_targets
seconds=${NIMBRA_FUZZ_SECONDS:-20}
status=0
for target in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="tests/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  dictionary=()
  [ -f "tests/fuzz/${name#fuzz_}.dict" ] && dictionary=(-dict="tests/fuzz/${name#fuzz_}.dict")
  echo "fuzzing $name for ${seconds}s"
  if ! "$target" "${dictionary[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$work" >"$work/log" 2>&1; then
    tail -n 40 "$work/log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
