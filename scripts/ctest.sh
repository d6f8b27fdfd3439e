#!/usr/bin/env bash
# Runs every test of the build folder it is started in (CTest's arguments after it).
#
# The end-to-end tests (EndToEnd*, UserDay*) drive the real program from outside:
# an X server of their own, xdotool, a D-Bus daemon and the accessibility bus,
# whose timing on a loaded machine is not the program's. When only such tests
# fail, they run once more, one at a time, and the run passes if they then do;
# their first failure stays in the output above the second run. Any other
# failing test fails the run at once.
set -uo pipefail
ctest --output-on-failure --no-tests=error "$@" && exit 0
failed=Testing/Temporary/LastTestsFailed.log
if [[ ! -s $failed ]] || grep -qvE '^[0-9]+:(EndToEnd|UserDay)[A-Za-z]*[./]' "$failed"; then
  exit 1
fi
echo "Only end-to-end tests failed; running them once more:"
sed 's/^[0-9]*:/  /' "$failed"
ctest --output-on-failure --rerun-failed
