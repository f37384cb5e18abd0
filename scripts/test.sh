#!/usr/bin/env bash
# Bootstraps, builds and runs every test. With --sanitize: the debug preset with
# AddressSanitizer and UndefinedBehaviorSanitizer instead of the release preset.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=release
if [ "${1:-}" = "--sanitize" ]; then
  preset=debug
fi

scripts/bootstrap.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j "$(nproc)"
