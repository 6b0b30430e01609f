#!/usr/bin/env bash
# Brings up Wine for the programs of the Windows build (WINEPREFIX as exported by the caller): its
# server, kept for SECONDS (default 600) after the last program ends, and its system services,
# started here with their output going nowhere. Otherwise the first test program would start the
# services, they would inherit its output pipe, and whoever reads that pipe (CTest, the test
# discovery of the build) would wait for them until it gives up.
set -euo pipefail
wineserver -p"${1:-600}" 2>/dev/null || true  # one is up already
wine cmd.exe /c exit >/dev/null 2>&1 </dev/null
