#!/bin/sh
# Runs the stages of `make test` one after another and prints the time of
# each at the end, passed or not, so that a stage grown slow is seen.
#
#   tools/stages.sh MAKE STAGE...
#
# MAKE is the make command; each STAGE is a target, with any variables for
# it after the target's name in the same word ("release-gate GATE=...").
# Stops at the first stage that fails; its status is the script's.
set -u
make_command=$1
shift
table=""
started=$(date +%s)
status=0
for stage in "$@"; do
  name=${stage%% *}
  begun=$(date +%s)
  # The stage's words split on purpose: its target, then its variables.
  # shellcheck disable=SC2086
  $make_command $stage || status=$?
  took=$(($(date +%s) - begun))
  line=$(printf '%-16s %4d:%02d' "$name" $((took / 60)) $((took % 60)))
  [ "$status" = 0 ] || line="$line  FAILED (status $status)"
  table="$table$line
"
  [ "$status" = 0 ] || break
done
took=$(($(date +%s) - started))
echo "== time of each stage (load average now: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown))"
printf '%s' "$table"
printf '%-16s %4d:%02d\n' total $((took / 60)) $((took % 60))
exit "$status"
