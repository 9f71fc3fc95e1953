#!/bin/sh
# The page's tests in headless Chromium (page_test.mjs), with puppeteer-core
# as package-lock.json pins it, over rosters written by make_rosters.py.
# Screenshots of each view go to ARTIFACT_FOLDER.
#
#   tests/web/run.sh [--gate] PAGE NATIVE_PROGRAM ARTIFACT_FOLDER
#
# --gate: the release gate's short check (one date, one roster).
set -eu
gate=""
if [ "${1:-}" = --gate ]; then
  gate=--gate
  shift
fi
here=$(cd "$(dirname "$0")" && pwd)
page=$(realpath "$1")
native=$(realpath "$2")
artifacts=$(realpath -m "$3")

# npm ci again whenever the lockfile has changed since the last install.
stamp="$here/node_modules/.permina-lock"
if ! cmp -s "$here/package-lock.json" "$stamp" 2>/dev/null; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$stamp"
fi

rm -rf "$artifacts"
mkdir -p "$artifacts"
python3 "$here/make_rosters.py" "$artifacts/rosters"
node "$here/page_test.mjs" $gate "$page" "$native" "$artifacts/rosters" "$artifacts"
