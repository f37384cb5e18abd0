#!/usr/bin/env bash
# Builds the Debian packages (mervane0, mervane-dev, mervane-gateway, mervane-panel,
# mervane-tools: <package>_<version>_amd64.deb) with CPack from a release build of its own,
# configured for the prefix /usr (so that the library and the Designer plugin land in Debian's
# multiarch library folder and the configuration in /etc/mervane), without the tests. Prints the
# packages' paths last, one a line.
#   scripts/package.sh [BUILD_DIR]      (default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/package}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DMERVANE_TESTS=OFF -DMERVANE_WERROR=ON >/dev/null
cmake --build "$build" -j "${JOBS:-8}" >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
for package in "$build"/*.deb; do
  readlink -f "$package"
done
