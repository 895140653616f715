#!/usr/bin/env bash
# Installs what Quoril needs, builds it and starts the saver full screen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORIL_BUILD_TESTS=OFF
cmake --build build
exec ./build/quoril /s
