#!/usr/bin/env bash
# The test command: installs dependencies, builds with AddressSanitizer and UBSan, runs every test
# through CTest inside a private D-Bus session with an unlocked test keyring, runs each benchmark
# once with its shortest settings, then runs each fuzz target briefly. Every target of the tree
# (product, tools, tests, benchmarks) is compiled, so none of them can stop building unseen.
#   scripts/test.sh            everything
#   NIMBRA_SKIP_BENCH=1 scripts/test.sh  without the benchmark runs (they are still compiled)
#   NIMBRA_SKIP_FUZZ=1 scripts/test.sh   without the fuzz runs
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

jobs=$(nproc)
build="$root/build-test"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBRA_SANITIZE=ON -DNIMBRA_BUILD_TESTS=ON -DNIMBRA_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
dbus-run-session -- "$root/scripts/with-test-keyring.sh" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

if [ "${NIMBRA_SKIP_BENCH:-0}" != 1 ]; then
  scripts/bench-smoke.sh "$build"
fi

if [ "${NIMBRA_SKIP_FUZZ:-0}" != 1 ]; then
  scripts/fuzz.sh
fi
