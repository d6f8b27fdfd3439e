#!/usr/bin/env bash
# Checks that every C++ file of the tree follows .clang-format.
#
# To fix what it reports: scripts/check-format.sh --fix
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  scripts/setup.sh
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == --fix ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P"$(nproc)" -n 50 clang-format -i
  exit 0
fi
if ! printf '%s\0' "${files[@]}" | xargs -0 -P"$(nproc)" -n 50 clang-format --dry-run --Werror; then
  echo "format check: the files above differ from .clang-format; fix them with: scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "format check: all ${#files[@]} C++ files follow .clang-format"
