#!/usr/bin/env bash
# Installs what Quoril needs, builds it and starts the saver full screen.
#
# The program is installed into a prefix inside the build folder, which the user owns; the
# machine-wide data folder it reads its default configuration from is then that prefix's share/
# folder, put last in XDG_DATA_DIRS (the last entry is the machine-wide one).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORIL_BUILD_TESTS=OFF
cmake --build build
prefix="$PWD/build/prefix"
cmake --install build --prefix "$prefix" >/dev/null
export XDG_DATA_DIRS="${XDG_DATA_DIRS:-/usr/local/share:/usr/share}:$prefix/share"
exec "$prefix/bin/quoril" /s
