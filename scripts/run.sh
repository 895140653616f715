#!/usr/bin/env bash
# Installs what Quoril needs, builds it and starts the saver full screen.
#
# The program is installed into a prefix inside the build folder, which the user owns; it finds
# its default configuration in that prefix's share/ folder, beside its bin/ folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORIL_BUILD_TESTS=OFF
cmake --build build
prefix="$PWD/build/prefix"
cmake --install build --prefix "$prefix" >/dev/null
exec "$prefix/bin/quoril" /s
