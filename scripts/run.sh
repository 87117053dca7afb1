#!/usr/bin/env bash
# Installs what the project needs, builds the release build and launches the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release
exe=build/release/app/Tamberlo
if [ -x "$exe" ]; then
  exec "$exe" "$@"
else
  echo "Built. The program itself is not there yet."
fi
