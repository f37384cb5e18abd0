#!/usr/bin/env bash
# Builds the Debian package mervane_<version>_amd64.deb with CPack from a release build of its
# own, configured for the prefix /usr (so that the library and the Designer plugin land in
# Debian's multiarch library folder), without the tests. Prints the package's path last.
#   scripts/package.sh [BUILD_DIR]      (default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/package}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DMERVANE_TESTS=OFF -DMERVANE_WERROR=ON >/dev/null
cmake --build "$build" -j "${JOBS:-8}" >/dev/null
rm -f "$build"/mervane_*_amd64.deb
(cd "$build" && cpack -G DEB >/dev/null)
package="$(ls "$build"/mervane_*_amd64.deb)"
echo "$(readlink -f "$package")"
