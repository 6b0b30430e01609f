#!/usr/bin/env bash
# Brings up Wine for the programs of the Windows build (WINEPREFIX as exported by the caller): its
# server, its system services and one idle program that keeps them up until `wineserver -k`, all
# with their output going nowhere. Otherwise the first test program would start the services
# (and would again after every moment without a program), they would inherit its output pipe,
# and whoever reads that pipe (CTest, the build's test discovery) would wait for them until it
# gives up.
set -euo pipefail
# Without address randomisation, as tools/wine_run.sh says why.
fixed=()
if setarch -R true 2>/dev/null; then
  fixed=(setarch -R)
fi
wineserver -p 2>/dev/null || true  # one is up already
"${fixed[@]}" wine ping.exe -n 86400 127.0.0.1 >/dev/null 2>&1 </dev/null &  # the idle program, for a day at most
"${fixed[@]}" wine cmd.exe /c exit >/dev/null 2>&1 </dev/null
