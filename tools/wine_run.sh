#!/usr/bin/env bash
# Runs a program of the Windows build under Wine: the emulator through which CTest and the test
# discovery start the test programs. Output and exit status are the program's. A program that
# crashes must fail: without winedbg Wine ends it with a non-zero status instead of handing it to
# its debugger, which exits 0.
#
# Now and then, among many parallel starts, Wine's loader ends with status 1 before the program
# is loaded, printing nothing (about one start in a few thousand under one wineserver). A start
# that ends so, with status 1 and not a byte on standard output (every test program prints
# first), is made once more, and that is said on standard error.
#   tools/wine_run.sh PROGRAM.exe [ARGUMENTS...]
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2; do
  WINEDLLOVERRIDES=winedbg.exe=d wine "$@" | tee "$out"
  rc=${PIPESTATUS[0]}
  if [ "$rc" != 1 ] || [ -s "$out" ] || [ "$attempt" = 2 ]; then
    exit "$rc"
  fi
  echo "wine_run: Wine ended $1 with status 1 before it printed anything (the start failed); starting it once more" >&2
done
