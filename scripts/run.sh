#!/usr/bin/env bash
# Installs, builds and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
exec build/vellumtrove "$@"
