#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing (run as root).
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libboost1.81-dev libboost-json1.81-dev
  libboost-url1.81-dev libcurl4-openssl-dev libssl-dev libexpat1-dev libgtest-dev libgmock-dev
  libbenchmark-dev python3 python3-jsonschema chromium dpkg-dev file systemd lintian
  prometheus-cpp-dev prometheus)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
