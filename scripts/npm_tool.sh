# Sourced by the scripts that run npm tools: npm_tool NAME PACKAGE@VERSION... installs the
# packages, when missing, into build-tools/NAME of the source tree (never committed) and puts
# their executables on PATH. Node.js and npm come from Debian's packages when missing.

npm_tool() {
  local name=$1
  shift
  local root dir stamp
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  dir=$root/build-tools/$name
  stamp=$dir/.installed
  if ! command -v npm >/dev/null; then
    echo "installing Node.js and npm" >&2
    apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nodejs npm >&2
  fi
  # The stamp names the packages, so that a changed version installs again.
  if [[ ! -f $stamp || $(cat "$stamp") != "$*" ]]; then
    echo "installing $* into $dir" >&2
    mkdir -p "$dir"
    npm install --prefix "$dir" --no-save --no-audit --no-fund --loglevel=error "$@" >&2
    echo "$*" >"$stamp"
  fi
  PATH=$dir/node_modules/.bin:$PATH
}
