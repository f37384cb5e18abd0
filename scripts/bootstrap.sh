#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Mervane needs. Idempotent:
# installs nothing when everything is there; uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake g++ ninja-build clang-format pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-qpa-plugins libgl-dev
  fonts-dejavu-core xdg-utils time
  libmodbus-dev python3-pymodbus mbpoll nlohmann-json3-dev
  clang libclang-rt-14-dev
  mosquitto mosquitto-clients libpaho-mqttpp-dev libpaho-mqtt-dev libssl-dev openssl
  libsystemd-dev dpkg-dev libcli11-dev help2man lintian fakeroot
  libcpp-httplib-dev prometheus chromium chromium-driver python3-selenium
  libboost-context-dev libmosquitto-dev libjemalloc-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
echo "bootstrap: installing ${missing[*]}"
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
