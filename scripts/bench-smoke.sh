#!/usr/bin/env bash
# Runs every benchmark of a build once with its shortest settings, so that a benchmark that no
# longer starts, crashes (the test build has the sanitizers) or whose usage changed fails here.
# Their figures mean nothing in a sanitizer build; targets they report as not met do not fail.
#   scripts/bench-smoke.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/bench-smoke.sh BUILD_DIR}
bench="$build/bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

runs=(
  "http/nimbra-bench-http --benchmark_min_time=0.01"
  "tls/nimbra-tls-bench --benchmark_min_time=0.01"
  "payload/nimbra-bench-payload --benchmark_min_time=0.01"
  "reader/nimbra-bench-reader --size-mib 8 --folder $work"
  "refresh/nimbra-bench-refresh --seconds 1 --live-seconds 1 --folder $work"
  "settings/nimbra-bench-settings"
  "dashboard/nimbra-bench-dashboard --seconds 1"
  "sessions/nimbra-bench-sessions --runs 1 --seconds 1"
  "window/nimbra-bench-window --runs 1 --idle-seconds 1"
  "proxy/nimbra-proxy-bench load --seconds 1 --connections 4"
  "proxy/nimbra-proxy-bench leave --clients 40 --at-once 8 --rounds 1"
)

# Every benchmark the build made must be in the list above, so a new one is not left out unseen.
status=0
while IFS= read -r program; do
  relative=${program#"$bench"/}
  listed=0
  for run in "${runs[@]}"; do
    [ "${run%% *}" = "$relative" ] && listed=1
  done
  if [ $listed = 0 ]; then
    echo "bench-smoke: $relative is not in scripts/bench-smoke.sh" >&2
    status=1
  fi
done < <(find "$bench" -mindepth 2 -maxdepth 2 -type f -executable -name 'nimbra-*' | sort)

for run in "${runs[@]}"; do
  read -r -a command <<< "$run"
  command[0]="$bench/${command[0]}"
  log="$work/$(basename "${command[0]}").log"
  started=$(date +%s)
  if timeout 600 "${command[@]}" >"$log" 2>&1; then
    echo "bench-smoke: ${run%% *} ran in $(( $(date +%s) - started )) s"
  else
    code=$?
    echo "bench-smoke: ${run} FAILED (exit $code); its last lines:" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
