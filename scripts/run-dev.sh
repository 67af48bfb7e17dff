#!/usr/bin/env bash
# Builds the server and starts it in development mode on port 8080 with the seed data.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF >/dev/null
ninja -C build server
export APP_ENV=development PORT="${PORT:-8080}"
exec build/server
