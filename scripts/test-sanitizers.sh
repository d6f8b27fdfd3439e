#!/usr/bin/env bash
# Builds everything into build-asan/ with AddressSanitizer (leak checking on)
# and UndefinedBehaviorSanitizer, and runs every test there (headless).
# Reports from our own code fail the run; lsan.supp names the few leaks
# inside third-party libraries that are not ours to mend. VT_WARNINGS_AS_ERRORS=1
# fails the build on any compiler warning, as in scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
warnings_as_errors=OFF
if [[ "${VT_WARNINGS_AS_ERRORS:-0}" == 1 ]]; then
  warnings_as_errors=ON
fi
# -O1 with line tables: quick to build, quick enough to run, readable reports.
# Each target's sources compile in batches (see scripts/build.sh).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=$warnings_as_errors \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DVT_BUILD_BENCHMARKS=OFF -DVT_TEST_TIMEOUT=900 ${CMAKE_ARGS:-}
cmake --build build-asan -j"${JOBS:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen
# Allocations record their stacks by frame pointers; the tests that meet the
# third-party leaks lsan.supp names unwind slowly (FULL_LEAK_STACKS in
# cmake/VtTargets.cmake).
# The leak check does not follow dynamic thread-local storage: the tracer that
# stops the threads for it reads a module's stale slot in the main thread's
# table and dies with SIGSEGV ("Tracer caught signal 11"), failing a test that
# passed, a third of the runs of some window tests (glibc 2.36, GCC 12's
# sanitizer runtime). Leaks in our code are still found through every other root.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_init_order=1:check_initialization_order=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-asan
# The end-to-end tests (EndToEnd*, UserDay*) are left to the plain run: they
# drive the program from outside on timers that an instrumented build on a
# small machine misses, and the window tests reach the same code in process.
# They would also read as leaking: Qt's accessibility bridge keeps a copy of
# each key it is given until the accessibility registry answers, and a program
# that quits first never frees those copies (frames without symbols inside
# Qt Gui, which no suppression can name).
../scripts/ctest.sh -j"${JOBS:-$(nproc)}" -E '^(EndToEnd|UserDay)[A-Za-z]*[./]'
