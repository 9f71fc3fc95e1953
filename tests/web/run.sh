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
#
# Without --engines, the engines run in two groups at once (each a browser
# and a WebKit, whose runs wait on the page more than on the processor), each
# group's output printed when it ends; then the engines are held to each
# other from what each showed (page_test.mjs --agree-only). After a whole
# run that passed, ARTIFACT_FOLDER/page.sha256 holds the page's SHA-256 (the
# release gate's note that this page has passed).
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
# page_test.mjs under a display of its own (MiniBrowser needs one).
page_test() {
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    node "$here/page_test.mjs" "$@" "$page" "$native" "$artifacts/rosters" "$artifacts"
}
if [ -n "$gate$options" ]; then
  # shellcheck disable=SC2086
  page_test $gate $options
  exit
fi
status=0
page_test --engines=chromium,webkit >"$artifacts/group-1.log" 2>&1 &
first=$!
# xvfb-run -a takes the first free display; the first server's lock file
# must be there before the second looks.
sleep 3
page_test --engines=firefox,webkit-http >"$artifacts/group-2.log" 2>&1 || status=$?
wait $first || status=$?
cat "$artifacts/group-1.log" "$artifacts/group-2.log"
if [ "$status" = 0 ]; then
  node "$here/page_test.mjs" --agree-only "$page" "$native" "$artifacts/rosters" "$artifacts" || status=$?
fi
[ "$status" = 0 ] && sha256sum "$page" | cut -d' ' -f1 >"$artifacts/page.sha256"
exit "$status"
