#!/bin/sh
# lintian on the Debian package, for make dist and the release gate: fails on
# an error or a warning, and on an override in packaging/lintian-overrides
# that matches nothing. lintian reports that (unused-override, or
# mismatched-override when only its context no longer matches) as an info
# tag, which --fail-on cannot single out; a stale override would hide its tag
# should the problem come back.
#
#   tools/lintian-check.sh PACKAGE.deb
set -u
out=$(lintian --fail-on error,warning --display-info --pedantic "$@" 2>&1)
status=$?
[ -n "$out" ] && printf '%s\n' "$out"
if printf '%s\n' "$out" | grep -Eq '^[A-Z]: [^ ]+: (unused|mismatched)-override '; then
  echo "lintian-check: an override in packaging/lintian-overrides matches nothing" >&2
  exit 1
fi
[ "$status" = 0 ] || echo "lintian-check: lintian found an error or a warning (status $status)" >&2
exit "$status"
