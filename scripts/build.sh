#!/usr/bin/env bash
# Installs the dependencies and builds everything into build/.
# VT_DEBUG_INFO=0 builds without debug information (CI: a third less compile
# time, and nobody reads a backtrace there). VT_WARNINGS_AS_ERRORS=1 fails the
# build on any compiler warning (CI); otherwise warnings are only printed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
flags=()
if [[ "${VT_DEBUG_INFO:-1}" == 0 ]]; then
  flags+=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")
fi
# Given either way, so that a folder CI configured once does not keep it.
if [[ "${VT_WARNINGS_AS_ERRORS:-0}" == 1 ]]; then
  flags+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
else
  flags+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=OFF)
fi
# Each target's sources compile in batches of eight, one translation unit a
# batch: the headers and templates they share are parsed and instantiated once
# a batch instead of once a file, the most of a build from scratch (a changed
# file recompiles its batch). For file-by-file builds configure your own folder.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DCMAKE_UNITY_BUILD=ON "${flags[@]}"
cmake --build build -j"$(nproc)"
