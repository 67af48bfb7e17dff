#!/usr/bin/env bash
# Lints api/openapi.json with Redocly's CLI and its recommended rules (not part of CI).
#
#   scripts/lint_openapi.sh [extra redocly lint flags...]
#
# Installs @redocly/cli into build-tools/redocly on first use. Exits non-zero on any error;
# warnings are printed and allowed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/npm_tool.sh"
# Redocly 2 needs Node.js 20.19 or later; Debian bookworm's own Node.js 18 runs the 1.34 line.
if node -e 'const [a, b] = process.versions.node.split(".").map(Number);
            process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' 2>/dev/null; then
  npm_tool redocly @redocly/cli@2.83.0
else
  npm_tool redocly @redocly/cli@1.34.21
fi
redocly lint --extends=recommended "$@" "$root/api/openapi.json"
