#!/usr/bin/env bash
# Installs what the tests need and runs every test headless twice: built with AddressSanitizer and
# UndefinedBehaviorSanitizer on this processor's widest vector lanes, and optimised on the portable
# lanes alone (what another processor's build runs, and what an optimiser may change), the second
# with the allocator's cache off. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quoril-ccache}"
# Paths relative to the checkout, so that a fresh clone elsewhere reuses the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DQUORIL_SANITIZE=ON -DQUORIL_BUILD_TESTS=ON
cmake --build build-test
# The fuzz build must see the code it fuzzes (clang, every project file instrumented).
bash scripts/fuzz.sh --check
export QT_QPA_PLATFORM=offscreen QUORIL_NONINTERACTIVE=1
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-test --output-on-failure -j "$(nproc)" --timeout 600
cmake -S . -B build-portable -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORIL_VECTORS=OFF -DQUORIL_BUILD_TESTS=ON
cmake --build build-portable
unset ASAN_OPTIONS UBSAN_OPTIONS
# Without the allocator's per-thread cache a freed block is not handed back as it was: a test that
# reads memory it never wrote fails every time here, not once in a while.
export GLIBC_TUNABLES=glibc.malloc.tcache_count=0
ctest --test-dir build-portable --output-on-failure -j "$(nproc)" --timeout 600
