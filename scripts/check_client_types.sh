#!/usr/bin/env bash
# Generates a TypeScript client description from api/openapi.json with openapi-typescript and
# type-checks against it, with tsc, the page script of the browser check
# (tests/browser/studio_calls.html), whose bodies are annotated with the request types of their
# routes and whose loaded configuration (sent on in the compile) with its answer type. Not part
# of CI.
#
#   scripts/check_client_types.sh
#
# Installs openapi-typescript and TypeScript into build-tools/client-types on first use; the
# generated files go to build-tools/client-types/out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/npm_tool.sh"
npm_tool client-types openapi-typescript@7.13.0 typescript@5.9.3
out=$root/build-tools/client-types/out
rm -rf "$out"
mkdir -p "$out"

openapi-typescript "$root/api/openapi.json" -o "$out/studio-api.d.ts"
# The page's script, as the browser runs it.
python3 - "$root/tests/browser/studio_calls.html" "$out/studio_calls.js" <<'PY'
import re, sys
page = open(sys.argv[1], encoding="utf-8").read()
scripts = re.findall(r"<script>(.*?)</script>", page, re.S)
assert len(scripts) == 1, "expected one inline script"
open(sys.argv[2], "w", encoding="utf-8").write("// @ts-check\n" + scripts[0])
PY
cp "$root/tests/browser/studio_types.d.ts" "$out/"
cat >"$out/tsconfig.json" <<'JSON'
{
  "compilerOptions": {
    "allowJs": true, "checkJs": true, "noEmit": true, "strictNullChecks": true,
    "target": "es2022", "lib": ["es2022", "dom", "dom.iterable"], "types": []
  },
  "files": ["studio-api.d.ts", "studio_types.d.ts", "studio_calls.js"]
}
JSON
tsc -p "$out/tsconfig.json"
echo "the browser check's calls type-check against the generated client types"
