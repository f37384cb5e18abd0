#!/usr/bin/env bash
# Installs a build of Mervane (default: the release preset's, built already) into a temporary
# prefix, builds the consumer project tests/consumer against it with find_package(Mervane) and
# runs it (one control on its own tiny site, its first pass; with Qt also one control widget on
# an offscreen screen), compiles it once more with the flags of pkg-config, and prints what the
# installed library exports.
#   scripts/check-install.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix"
library="$(readlink -f "$prefix/lib/Mervane.so")"
echo "check-install: installed $library"

cmake -S tests/consumer -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/consumer"
"$work/consumer/mervane-consumer"
if [ -x "$work/consumer/mervane-consumer-qt" ]; then
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" "$work/consumer/mervane-consumer-qt"
fi

# The same host through pkg-config instead of CMake.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046 # the flags are words
c++ -std=c++20 -o "$work/consumer-pc" tests/consumer/main.cpp tests/consumer/TinySite.cpp \
  $(pkg-config --cflags --libs mervane)
"$work/consumer-pc" >/dev/null
echo "check-install: the consumer built with pkg-config ran its first pass"

echo "check-install: what $(basename "$library") exports (nm -D --defined-only, demangled):"
nm -D --defined-only -C "$library" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' | sort
