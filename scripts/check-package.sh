#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh), checks with dpkg-deb --contents that it holds
# every part it ships, unpacks it with dpkg-deb -x into a temporary folder and runs the unpacked
# orvi-gateway --version, which finds the unpacked control library through its RPATH
# ($ORIGIN/../lib/x86_64-linux-gnu), not through an installed one.
#   scripts/check-package.sh [BUILD_DIR]      (default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."

package="$(scripts/package.sh "$@" | tail -n 1)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

dpkg-deb --contents "$package" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
libdir=/usr/lib/x86_64-linux-gnu
missing=0
for file in \
    /usr/bin/orvi-panel /usr/bin/orvi-gateway /usr/bin/orvi-sim /usr/bin/orvi-plc \
    /usr/bin/orvi-script /usr/bin/orvi-logview \
    "$libdir/Mervane.so.0.1.0" "$libdir/Mervane.so.0" "$libdir/Mervane.so" "$libdir/Mervane.ini" \
    "$libdir/libMervaneQt.a" "$libdir/cmake/Mervane/MervaneConfig.cmake" \
    "$libdir/cmake/Mervane/MervaneTargets.cmake" "$libdir/pkgconfig/mervane.pc" \
    "$libdir/qt6/plugins/designer/libOrviDesignerPlugin.so" \
    /usr/include/mervane/Orvi.h /usr/include/mervane/control/Orvi.h \
    /usr/include/mervane/qt/OrviWidget.h \
    /usr/lib/systemd/system/orvi-gateway.service \
    /usr/share/mervane/texts.tsv /usr/share/mervane/plant-example/plant.json \
    /usr/share/mervane/plant-example/tags.csv; do
  if ! grep -qxF "$file" "$work/contents"; then
    echo "check-package: $(basename "$package") lacks $file" >&2
    missing=1
  fi
done
# Nothing of the build machine's own folders may end up in the package.
if grep -v -E '^/(usr(/(bin|include|lib|share)(/.*)?)?/?)?$' "$work/contents"; then
  echo "check-package: $(basename "$package") holds files outside /usr/{bin,include,lib,share}" >&2
  missing=1
fi
[ "$missing" = 0 ]

dpkg-deb -x "$package" "$work/root"
version="$(env -u LD_LIBRARY_PATH "$work/root/usr/bin/orvi-gateway" --version)"
echo "check-package: the unpacked orvi-gateway says: $version"
[[ "$version" == "orvi-gateway $(dpkg-deb --field "$package" Version)" ]]
# It ran on the unpacked library.
ldd "$work/root/usr/bin/orvi-gateway" | grep -F "Mervane.so.0 => $work/root/usr/bin/../lib/x86_64-linux-gnu/"

echo "check-package: $(basename "$package"), $(grep -vc '/$' "$work/contents") files:"
grep -v '/$' "$work/contents"
