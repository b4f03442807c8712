#!/usr/bin/env bash
# Runs the proxy load and capture reader benchmarks of two builds alternately (before, after,
# before, after, ...) and prints the median of every figure of each side with their ratio, so
# that a change's effect can be told from the machine's noise. Start it on a quiet machine.
#   scripts/compare-bench.sh BEFORE_BUILD AFTER_BUILD [PAIRS]     (3 pairs unless given)
# Both build folders need bench/proxy/nimbra-proxy-bench and bench/reader/nimbra-bench-reader.
#   NIMBRA_COMPARE_LOAD_ARGS   options for "nimbra-proxy-bench load" on both sides (e.g. "--seconds 2")
#   NIMBRA_COMPARE_READER_MIB  size of the reader's capture file (512 unless given)
#   NIMBRA_COMPARE_DIR         where the outputs are kept (a new temporary folder unless given)
#   NIMBRA_COMPARE_ONLY        "load" or "reader" to run only that benchmark
# Each figure is keyed by its row's label and the figure's place in that row; rows whose figures
# differ in number between the two sides (a column added or removed) are listed as not comparable,
# rows of one side only as such.
set -euo pipefail

[ $# -ge 2 ] || { sed -n '2,13p' "$0"; exit 2; }
before=$(realpath "$1")
after=$(realpath "$2")
pairs=${3:-3}
out=${NIMBRA_COMPARE_DIR:-$(mktemp -d -t nimbra-compare-XXXXXX)}
mkdir -p "$out"
read -r -a loadArgs <<< "${NIMBRA_COMPARE_LOAD_ARGS:-}"
only=${NIMBRA_COMPARE_ONLY:-}

for build in "$before" "$after"; do
  for program in bench/proxy/nimbra-proxy-bench bench/reader/nimbra-bench-reader; do
    [ -x "$build/$program" ] || { echo "missing $build/$program" >&2; exit 1; }
  done
done

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
echo "outputs in $out; load at the start: $(loadavg)"

# The reader runs of both sides read one file, so they measure the reader, not what wrote the file.
readerFile="$out/reader-capture.jsonl"
if [ "$only" != load ] && [ ! -f "$readerFile" ]; then
  "$after/bench/reader/nimbra-bench-reader" --size-mib "${NIMBRA_COMPARE_READER_MIB:-512}" --file "$readerFile" \
    --folder "$out" --cold-only >/dev/null
fi

for pair in $(seq 1 "$pairs"); do
  for side in before after; do
    build=$before
    [ $side = after ] && build=$after
    if [ "$only" != reader ]; then
      echo "pair $pair, $side: load (load average $(loadavg))"
      "$build/bench/proxy/nimbra-proxy-bench" load "${loadArgs[@]}" >"$out/load-$pair-$side.txt" 2>&1
    fi
    if [ "$only" != load ]; then
      echo "pair $pair, $side: reader (load average $(loadavg))"
      "$build/bench/reader/nimbra-bench-reader" --file "$readerFile" --folder "$out" >"$out/reader-$pair-$side.txt" 2>&1
    fi
  done
done
echo "load at the end: $(loadavg)"
[ "$only" = load ] || rm -f "$readerFile"

# Medians per side of every number on every row; a row is keyed by its label (the words before its
# first number, digits in them masked) and how many rows of the same label came before it.
summarize() {
  awk '
    function isNumber(word) { return word ~ /^-?[0-9]+(\.[0-9]+)?(x|%)?$/ }
    function median(list,    n, values, i, j, t) {
      n = split(list, values, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && values[j - 1] + 0 > values[j] + 0; j--) {
        t = values[j]; values[j] = values[j - 1]; values[j - 1] = t
      }
      return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
    }
    FNR == 1 { side = FILENAME ~ /-before\.txt$/ ? "before" : "after"; delete seen }
    {
      label = ""; count = 0
      for (i = 1; i <= NF; i++) {
        if (isNumber($i)) { value = $i; sub(/[x%]$/, "", value); figures[++count] = value }
        else if (count == 0) label = label (label == "" ? "" : " ") $i
      }
      if (count == 0 || label == "") next
      gsub(/[0-9]+/, "N", label)  # ports and process numbers in a label differ from run to run
      key = label " #" (++seen[label])
      if (!(key in order)) { order[key] = ++keys; names[keys] = key }
      width[key, side] = count
      for (i = 1; i <= count; i++) values[key, side, i] = values[key, side, i] " " figures[i]
    }
    END {
      for (k = 1; k <= keys; k++) {
        key = names[k]
        if (width[key, "before"] == "") { printf "%-52s after only\n", key; continue }
        if (width[key, "after"] == "") { printf "%-52s before only\n", key; continue }
        if (width[key, "before"] != width[key, "after"]) { printf "%-52s not comparable\n", key; continue }
        line = sprintf("%-52s", key)
        for (i = 1; i <= width[key, "after"]; i++) {
          b = median(values[key, "before", i]); a = median(values[key, "after", i])
          line = line sprintf("  %s>%s", b, a) (b + 0 != 0 ? sprintf(" (%.2f)", a / b) : "")
        }
        print line
      }
    }' "$@"
}

for benchmark in load reader; do
  ls "$out/$benchmark"-*-before.txt >/dev/null 2>&1 || continue
  echo
  echo "$benchmark: median before > median after (ratio after/before), each number of a row in its order"
  summarize "$out/$benchmark"-*-before.txt "$out/$benchmark"-*-after.txt
done
