#!/bin/sh
# Runs COMMAND with the Wine settings of every Windows test and of the
# release gate: the prefix that tools/wine-env.sh readies (build/.wine) and
# WINEDEBUG=-all, without which wine warns about wine32 on every start.
#
#   tools/wine-run.sh wine PROGRAM.exe [ARGS...]   a Windows program
#   tools/wine-run.sh COMMAND [ARGS...]            a script that starts wine itself
root=$(cd "$(dirname "$0")/.." && pwd)
WINEPREFIX=$root/build/.wine
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
exec "$@"
