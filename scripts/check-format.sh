#!/usr/bin/env bash
# Checks that the C++ lines a change adds or edits follow .clang-format. Only
# those lines are checked: older code is never forced through the formatter.
#
# The change is everything since the base (committed or not):
#   FORMAT_BASE when set; otherwise the merge base with origin/main or main
#   (a branch's own commits); on main itself, the last commit (HEAD~1).
# A clone with a single commit has nothing to compare with: nothing is checked.
#
# To fix what it reports: git diff -U0 <base> | clang-format-diff -p1 -i
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format-diff >/dev/null; then
  scripts/setup.sh
fi

commit() { git rev-parse --verify -q "$1^{commit}" 2>/dev/null; }

base=""
if [[ -n "${FORMAT_BASE:-}" ]]; then
  base=$(commit "$FORMAT_BASE") || { echo "format check: no commit $FORMAT_BASE" >&2; exit 2; }
else
  head=$(git rev-parse HEAD)
  for ref in origin/main main; do
    if commit "$ref" >/dev/null; then
      base=$(git merge-base HEAD "$ref" || true)
      [[ -n "$base" && "$base" != "$head" ]] && break
      base=""
    fi
  done
  if [[ -z "$base" ]]; then
    base=$(commit HEAD~1) || { echo "format check: a single commit, nothing to compare with"; exit 0; }
  fi
fi

changes=$(git diff -U0 --no-color --no-ext-diff "$base" -- '*.cpp' '*.h')
if [[ -z "$changes" ]]; then
  echo "format check: no C++ lines changed since $(git rev-parse --short "$base")"
  exit 0
fi
wrong=$(printf '%s\n' "$changes" | clang-format-diff -p1)
if [[ -n "$wrong" ]]; then
  printf '%s\n' "$wrong"
  echo "format check: the changed lines above differ from .clang-format; fix them with:" >&2
  echo "  git diff -U0 $(git rev-parse --short "$base") | clang-format-diff -p1 -i" >&2
  exit 1
fi
echo "format check: the C++ lines changed since $(git rev-parse --short "$base") follow .clang-format"
