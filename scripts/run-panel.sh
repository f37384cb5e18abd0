#!/usr/bin/env bash
# Bootstraps, builds the release preset and starts the panel: three machines on the built-in
# simulated communication server and PLC. Arguments go to the panel, for example
#   scripts/run-panel.sh --seconds 20 --snapshot /tmp/panel.png
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target orvi-panel orvi-logview OrviDesignerPlugin \
  MervaneDefaultSettings
exec build/release/bin/orvi-panel "$@"
