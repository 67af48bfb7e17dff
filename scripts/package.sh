#!/usr/bin/env bash
# Builds the Debian package roomhost-studio of Release programs (Debian's hardening flags,
# stripped) in build-package/, and checks it: lintian (no errors allowed), systemd-analyze
# verify and security on its units, and its extracted server answering health
# (tests/package/check_package.py). Nothing is installed. Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The change log's date, and so the package, depend only on the commit.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF >/dev/null
ninja -C build-package
rm -f build-package/*.deb
/usr/bin/python3 tests/package/check_package.py "$(command -v cpack)" build-package build-package
deb=$(ls build-package/*.deb)
lintian --fail-on error --info "$deb"
echo "$deb"
