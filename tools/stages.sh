#!/bin/sh
# Runs the stages of `make test` and prints the time of each at the end,
# passed or not, so that a stage grown slow is seen.
#
#   tools/stages.sh MAKE STAGE... [/ STAGE...]...
#
# MAKE is the make command; each STAGE is a target, with any variables for
# it after the target's name in the same word ("release-gate GATE=...").
# The stages before the first "/" run one after another; each group after a
# "/" is a lane, and the lanes run beside each other, each one stage after
# another: a build keeps the two cores busy while another lane's tests wait
# on Wine or a browser. A stage "after=NAME" waits until the stage NAME of
# another lane has passed. A lane stops at its first failure and the others
# before their next stage; the status is that of a failed stage. Each
# lane's lines are shown as they come, after its letter.
set -u
make_command=$1
shift
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
started=$(date +%s)

# run_stages LANE: the stages listed in $state/LANE.stages, one after
# another; the table's lines go to $state/LANE.table, each stage's status
# to $state/NAME.done, the lane's to $state/LANE.status.
run_stages() {
  lane=$1
  status=0
  while IFS= read -r stage <&3; do
    name=${stage%% *}
    if [ -e "$state/failed" ]; then
      printf '%-16s %s\n' "$name" "not run: a stage failed" >>"$state/$lane.table"
      continue
    fi
    case $name in
      after=*)
        waited=${name#after=}
        while [ ! -e "$state/$waited.done" ] && [ ! -e "$state/failed" ]; do sleep 2; done
        [ "$(cat "$state/$waited.done" 2>/dev/null)" = 0 ] || status=1
        ;;
      *)
        begun=$(date +%s)
        # The stage's words split on purpose: its target, then its variables.
        # shellcheck disable=SC2086
        $make_command $stage 3<&- || status=$?
        echo "$status" >"$state/$name.done"
        took=$(($(date +%s) - begun))
        line=$(printf '%-16s %4d:%02d' "$name" $((took / 60)) $((took % 60)))
        [ "$status" = 0 ] || line="$line  FAILED (status $status)"
        echo "$line" >>"$state/$lane.table"
        ;;
    esac
    [ "$status" = 0 ] || echo "$status" >>"$state/failed"
  done 3<"$state/$lane.stages"
  echo "$status" >"$state/$lane.status"
}

# The groups: the lead, then the lanes A, B, ...
group=lead
lanes=""
: >"$state/lead.stages"
for word in "$@"; do
  if [ "$word" = / ]; then
    if [ "$group" = lead ]; then group=A; else group=$(echo "$group" | tr 'A-Y' 'B-Z'); fi
    lanes="$lanes $group"
    : >"$state/$group.stages"
  else
    printf '%s\n' "$word" >>"$state/$group.stages"
  fi
done

run_stages lead
for lane in $lanes; do
  (run_stages "$lane" 2>&1 | sed -u "s/^/$lane| /") &
done
wait

status=0
for lane in lead $lanes; do
  lane_status=$(cat "$state/$lane.status" 2>/dev/null || echo 1)
  [ "$status" != 0 ] || status=$lane_status
done
took=$(($(date +%s) - started))
echo "== time of each stage (load average now: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown))"
cat "$state/lead.table" 2>/dev/null
for lane in $lanes; do
  echo "-- lane $lane, beside the others"
  cat "$state/$lane.table" 2>/dev/null
done
printf '%-16s %4d:%02d\n' total $((took / 60)) $((took % 60))
exit "$status"
