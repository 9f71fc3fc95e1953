#!/bin/sh
# The page's tests (page_test.mjs) in Chromium and Firefox (headless, through
# puppeteer-core) and WebKitGTK (WebKitWebDriver with selenium-webdriver; its
# MiniBrowser needs a display, so everything runs under xvfb-run), with the
# npm packages as package-lock.json pins them, over rosters written by
# make_rosters.py (Debian's python3, which has openpyxl). Screenshots of each view go to ARTIFACT_FOLDER/ENGINE.
#
#   tests/web/run.sh [--gate] [--engines=chromium,firefox,webkit,webkit-http] [--suites=main,keyboard,axe]
#                    PAGE NATIVE_PROGRAM ARTIFACT_FOLDER
#
# --gate: the release gate's short check (one date, one roster, Chromium).
set -eu
gate=""
if [ "${1:-}" = --gate ]; then
  gate=--gate
  shift
fi
options=""
while :; do
  case "${1:-}" in --engines=*|--suites=*) options="$options $1"; shift ;; *) break ;; esac
done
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
/usr/bin/python3 "$here/make_rosters.py" "$artifacts/rosters"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  node "$here/page_test.mjs" $gate $options "$page" "$native" "$artifacts/rosters" "$artifacts"
