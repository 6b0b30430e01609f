#!/usr/bin/env bash
# Runs a program of the Windows build under Wine: the emulator through which CTest and the test
# discovery start the test programs. Output and exit status are the program's. A program that
# crashes must fail: without winedbg Wine ends it with a non-zero status instead of handing it to
# its debugger, which exits 0.
#
# Wine's loader here is a program at a fixed address run without Wine's preloader, so the kernel
# starts its heap anywhere in the gigabyte above it. About one start in several thousand, the
# heap starts just below 0x7ffe0000 and grows over it before Wine maps there the page that it
# shares with Windows programs; that mapping fails and Wine ends with status 1 before the program
# is loaded, printing nothing. Without address randomisation the heap starts right after the
# loader, far below. Where randomisation cannot be turned off (a container may forbid it), a
# start that ends so, with status 1 and not a byte on standard output (every test program
# prints first), is made once more, and that is said on standard error.
#   tools/wine_run.sh PROGRAM.exe [ARGUMENTS...]
set -u
fixed=()
if setarch -R true 2>/dev/null; then
  fixed=(setarch -R)
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2; do
  WINEDLLOVERRIDES=winedbg.exe=d "${fixed[@]}" wine "$@" | tee "$out"
  rc=${PIPESTATUS[0]}
  if [ "$rc" != 1 ] || [ -s "$out" ] || [ "$attempt" = 2 ]; then
    exit "$rc"
  fi
  echo "wine_run: Wine ended $1 with status 1 before it printed anything (the start failed); starting it once more" >&2
done
