#!/usr/bin/env bash
# Sets up everything (tools/bootstrap.sh) and runs the whole test suite.
#   TQ_SANITIZE=1  also build and run the suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   TQ_TSAN=1      also build and run the threaded parts under ThreadSanitizer
#   TQ_WINDOWS=1   also build tarnquil.exe and every layer for Windows and run their tests under Wine,
#                  in an X server of their own, and build, install, run and uninstall the Windows
#                  installer and portable zip
set -euo pipefail
cd "$(dirname "$0")/.."
# Wine keeps its own Windows folder tree with the build, not in the user's home.
export WINEPREFIX="${WINEPREFIX:-$PWD/build-win/wine}" WINEDEBUG="${WINEDEBUG:--all}"
# The Windows build and pass come last, after every Linux pass: the Linux tests run on a machine
# where Wine has not run yet.
WINDOWS="${TQ_WINDOWS:-0}"
unset TQ_WINDOWS
bash tools/bootstrap.sh
bash tools/check_format.sh  # the sources stay as .clang-format writes them
BUILD="${TQ_BUILD_DIR:-build}"
ctest --test-dir "$BUILD" --output-on-failure -j2
# The Linux packages from a release build; the .deb is installed, run as a user and removed
# (that needs root).
bash tools/package.sh
if [ "$(id -u)" -eq 0 ]; then
  bash tools/package_test.sh
else
  echo "test: not root, so the .deb is built but not installed"
fi
if [ "${TQ_SANITIZE:-0}" = 1 ]; then
  TQ_BUILD_DIR=build-asan TQ_CMAKE_ARGS="-DTQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug" bash tools/bootstrap.sh
  # Leaks inside system libraries are suppressed by name; GTK's accessibility bridge is kept off
  # (it would only leak its session-bus connection).
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
  ASAN_OPTIONS="detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1" \
  NO_AT_BRIDGE=1 ctest --test-dir build-asan --output-on-failure -j2
fi
if [ "${TQ_TSAN:-0}" = 1 ]; then
  TQ_BUILD_DIR=build-tsan TQ_CMAKE_ARGS="-DTQ_TSAN=ON -DCMAKE_BUILD_TYPE=Debug" bash tools/bootstrap.sh
  TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:print_suppressions=0" \
  ctest --test-dir build-tsan --output-on-failure -j2 -L 'base|platform|audio|asr|mt|pipeline|update|overlay|dialogs|app' -LE slow
fi
if [ "$WINDOWS" = 1 ]; then
  windows_start=$SECONDS
  TQ_WINDOWS=1 bash tools/bootstrap.sh
  # Wine keeps each program on the display it starts on: one X server with a window manager and
  # a compositor (the overlay's opacity shows only under one) serves the whole pass, up before
  # Wine is. One wineserver stays up for the whole pass (each test program then starts in about
  # a second). Both are stopped however the pass ends.
  # shellcheck source=tools/session.sh
  . tools/session.sh
  session_begin tq-windows
  session_x || { echo "test: Xvfb did not start for the Windows pass" >&2; exit 1; }
  trap 'wineserver -k 2>/dev/null || true; session_cleanup' EXIT
  bash tools/wine_up.sh
  ctest --test-dir build-win --output-on-failure -j2
  # The installer and the portable zip: installed, run, updated and uninstalled under Wine.
  bash tools/package_win.sh
  bash tools/package_win_test.sh
  wineserver -k 2>/dev/null || true
  trap - EXIT
  session_cleanup
  echo "test: the Windows pass (build and tests) took $((SECONDS - windows_start)) s"
fi
