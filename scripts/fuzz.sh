#!/usr/bin/env bash
# Fuzzing campaign: builds every fuzz target with the whole project instrumented (coverage, ASan,
# UBSan) and runs each for the given seconds from its seed corpus, as many at once as there are
# cores. Prints target | execs | exec/s | coverage | findings | slow inputs; found inputs are kept in
# build-fuzz/findings/<target>/ (add each, once fixed, to fuzz/corpus/<target>/).
#
#   bash scripts/fuzz.sh [seconds]     a campaign (default 300 s per target); QUORIL_FUZZ_JOBS
#                                      sets how many run at once (default: the cores)
#   bash scripts/fuzz.sh --check       builds one target and checks that its seeds reach real
#                                      coverage, so the build cannot silently go blind (CI)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=build-fuzz
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quoril-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
export QT_QPA_PLATFORM=offscreen QUORIL_NONINTERACTIVE=1
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

configure() {
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
    -DQUORIL_BUILD_FUZZ=ON -DQUORIL_BUILD_TESTS=OFF >/dev/null
}

# Coverage (libFuzzer's "cov:") after reading the seeds of one target.
seed_coverage() {
  local target=$1
  "$build/fuzz/$target" -runs=0 "fuzz/corpus/$target" 2>&1 |
    sed -n 's/.*INITED cov: \([0-9]*\).*/\1/p' | tail -n 1
}

if [ "${1:-}" = "--check" ]; then
  # The PPM reader is a small target whose seeds take many paths through the readers.
  target=ppm_reader_fuzz
  minimum=100
  configure
  cmake --build "$build" --target "$target" >/dev/null
  cov=$(seed_coverage "$target")
  echo "fuzz check: $target seeds reach coverage ${cov:-0} (at least $minimum needed)"
  [ "${cov:-0}" -ge "$minimum" ] || { echo "fuzz check: the instrumented build is blind"; exit 1; }
  exit 0
fi

seconds=${1:-300}
case "$seconds" in ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [seconds] | --check" >&2; exit 2 ;; esac

configure
cmake --build "$build"

# Targets, plus slower runs that go deeper: the readers whose huge-picture inputs matter at the
# program's own pixel limit (@full), and the option blocks and scripts with their classes run at
# length (@deep).
runs=()
for source in fuzz/*_fuzz.cpp; do
  runs+=("$(basename "$source" .cpp)")
done
runs+=("j2k_reader_fuzz@full" "bmp_reader_fuzz@full" "options_block_fuzz@deep" "script_fuzz@deep")
program_limit=134217728

run_one() {
  local run=$1 target=${1%@*} limit="" deep="" timeout=25
  # A deep run may draw a class at its largest sizes for many steps: slow, but not a hang.
  case "$run" in
    *@full) limit=$program_limit ;;
    *@deep) deep=1 timeout=90 ;;
  esac
  local work="$build/campaign/$run" found="$build/findings/$run"
  mkdir -p "$work" "$found"
  cp -n "fuzz/corpus/$target"/* "$work"/ 2>/dev/null || true
  QUORIL_FUZZ_PIXEL_LIMIT=$limit QUORIL_FUZZ_DEEP=$deep "$build/fuzz/$target" -max_total_time="$seconds" -timeout="$timeout" \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$found/" "$work" \
    >"$build/campaign/$run.log" 2>&1 || true
}

mkdir -p "$build/campaign" "$build/findings"
jobs_max=${QUORIL_FUZZ_JOBS:-$(nproc)}
for run in "${runs[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  run_one "$run" &
done
wait

printf '%-28s %12s %8s %9s %9s %5s\n' target execs exec/s coverage findings slow
status=0
for run in "${runs[@]}"; do
  log="$build/campaign/$run.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  # Crashes, leaks, time-outs and memory blow-ups are findings; slow inputs are only shown.
  findings=$(find "$build/findings/$run" -type f ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$build/findings/$run" -type f -name 'slow-unit-*' | wc -l)
  [ "$findings" -eq 0 ] || status=1
  printf '%-28s %12s %8s %9s %9s %5s\n' "$run" "${execs:-?}" "${rate:-?}" "${cov:-?}" "$findings" "$slow"
done
echo "logs: $root/$build/campaign/, findings: $root/$build/findings/"
exit $status
