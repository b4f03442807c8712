#!/usr/bin/env bash
# The run command: installs dependencies, builds a release of the program alone (no tests, no
# benchmarks) and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIMBRA_BUILD_TESTS=OFF -DNIMBRA_BUILD_BENCH=OFF
cmake --build build-release -j "$(nproc)"
exec build-release/ui/shell/nimbra-zorve "$@"
