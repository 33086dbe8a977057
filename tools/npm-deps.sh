#!/usr/bin/env bash
# Installs the JavaScript that the engine tests load (pixi.js, two BMFont
# readers) from the npm registry into a cache folder, once: the test-only
# modules never enter the tree. The folder is the first argument, else
# ${XDG_CACHE_HOME:-~/.cache}/text_rendering/npm, where CMake's default
# TR_NPM_DIR points too. Prints the folder; exits 1 when npm is missing or
# the install fails, leaving no half-filled folder behind.
set -euo pipefail
modules=(pixi.js@8.23.0 parse-bmfont-xml@1.1.6 parse-bmfont-ascii@1.0.6)
dir=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/text_rendering/npm}
stamp="$dir/installed.txt"
want="${modules[*]}"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    echo "$dir"
    exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
    echo "npm is missing: tools/install-deps.sh installs it (Debian's nodejs and npm)" >&2
    exit 1
fi
mkdir -p "$(dirname "$dir")"
# Tests running side by side may both find the folder empty: one installs.
exec 9>"$dir.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    echo "$dir"
    exit 0
fi
tmp=$(mktemp -d "$dir.tmp.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
echo "Installing from npm into $dir: $want" >&2
npm install --prefix "$tmp" --no-audit --no-fund --no-save --loglevel=error "${modules[@]}" >&2
echo "$want" > "$tmp/installed.txt"
rm -rf "$dir"
mv "$tmp" "$dir"
trap - EXIT
echo "$dir"
