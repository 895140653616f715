#!/usr/bin/env bash
# Fuzzing campaign: builds every fuzz target with the whole project instrumented (coverage, ASan,
# UBSan) and runs each for the given seconds from its seed corpus, as many at once as there are
# cores. Prints target | execs | exec/s | coverage | findings | slow inputs | result, a row for every
# run whatever became of it (a run that stopped names why: a time-out, a crash, while reading its
# seeds or later, or a target program missing from the build); found inputs are kept in
# build-fuzz/findings/<target>/ (add each, once fixed, to fuzz/corpus/<target>/). Exits non-zero
# when a run found something or failed.
#
#   bash scripts/fuzz.sh [seconds]     a campaign (default 300 s per target); QUORIL_FUZZ_JOBS
#                                      sets how many run at once (default: the cores)
#   bash scripts/fuzz.sh --check       builds one target and checks that its seeds reach real
#                                      coverage, so the build cannot silently go blind (CI)
# QUORIL_FUZZ_BUILD names a fuzz build made already: its targets run as they are, nothing is
# configured or built.
set -euo pipefail
[ -z "${QUORIL_FUZZ_BUILD:-}" ] || QUORIL_FUZZ_BUILD=$(realpath -m "$QUORIL_FUZZ_BUILD")
cd "$(dirname "$0")/.."
root=$(pwd)
build=${QUORIL_FUZZ_BUILD:-$root/build-fuzz}
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quoril-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
export QT_QPA_PLATFORM=offscreen QUORIL_NONINTERACTIVE=1
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

configure() {
  [ -z "${QUORIL_FUZZ_BUILD:-}" ] || return 0
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
    -DQUORIL_BUILD_FUZZ=ON -DQUORIL_BUILD_TESTS=OFF >/dev/null
}

build_targets() {
  [ -z "${QUORIL_FUZZ_BUILD:-}" ] || return 0
  cmake --build "$build" "$@"
}

# The last value a sed expression picks from a log; empty when the log lacks it or is missing (a
# run stopped early leaves some lines out, and the table is still printed).
log_value() {
  local expression=$1 log=$2
  [ -f "$log" ] || return 0
  sed -n "$expression" "$log" | tail -n 1
}

seed_coverage_in() { log_value 's/.*INITED cov: \([0-9][0-9]*\).*/\1/p' "$1"; }

# Why a run stopped, from the sanitizer's or libFuzzer's summary line.
stop_reason() {
  local reason
  reason=$(log_value 's/^SUMMARY: \(.*\)/\1/p' "$1")
  echo "${reason:-no summary}" | cut -c1-80
}

# When the build has no program for a target: says so, and succeeds.
no_program() {
  [ ! -e "$build/fuzz/$1" ] || return 1
  echo "no program fuzz/$1 in the build $build"
}

if [ "${1:-}" = "--check" ]; then
  # The PPM reader is a small target whose seeds take many paths through the readers.
  target=ppm_reader_fuzz
  minimum=100
  configure
  build_targets --target "$target" >/dev/null
  if missing=$(no_program "$target"); then
    echo "fuzz check: $missing"
    exit 1
  fi
  log="$build/check-$target.log" found="$build/check-findings"
  mkdir -p "$found"
  "$build/fuzz/$target" -runs=0 -artifact_prefix="$found/" "fuzz/corpus/$target" >"$log" 2>&1 || {
    echo "fuzz check: $target stopped reading its seeds ($(stop_reason "$log")); log: $log"
    exit 1
  }
  cov=$(seed_coverage_in "$log")
  echo "fuzz check: $target seeds reach coverage ${cov:-0} (at least $minimum needed)"
  [ "${cov:-0}" -ge "$minimum" ] || { echo "fuzz check: the instrumented build is blind"; exit 1; }
  exit 0
fi

seconds=${1:-300}
case "$seconds" in ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [seconds] | --check" >&2; exit 2 ;; esac

configure
build_targets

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
  local work="$build/campaign/$run" found="$build/findings/$run" code=0
  mkdir -p "$work" "$found"
  cp -n "fuzz/corpus/$target"/* "$work"/ 2>/dev/null || true
  QUORIL_FUZZ_PIXEL_LIMIT=$limit QUORIL_FUZZ_DEEP=$deep "$build/fuzz/$target" -max_total_time="$seconds" -timeout="$timeout" \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$found/" "$work" \
    >"$build/campaign/$run.log" 2>&1 || code=$?
  echo "$code" >"$build/campaign/$run.exit"
}

# How a run ended: ok, or why and when it stopped.
run_result() {
  local run=$1 log=$2 cov=$3 exit_file="$build/campaign/$1.exit" code when missing
  if missing=$(no_program "${run%@*}"); then
    echo "FAILED: $missing"
    return
  fi
  [ -f "$exit_file" ] || { echo "FAILED: did not finish"; return; }
  code=$(cat "$exit_file")
  if [ "$code" = 0 ]; then
    [ -n "$cov" ] && echo ok || echo "FAILED: no coverage line"
    return
  fi
  when="while fuzzing"
  [ -n "$cov" ] || when="while reading its seeds"
  echo "FAILED: $(stop_reason "$log") $when (exit $code)"
}

mkdir -p "$build/campaign" "$build/findings"
for run in "${runs[@]}"; do
  rm -f "$build/campaign/$run.log" "$build/campaign/$run.exit"
done
jobs_max=${QUORIL_FUZZ_JOBS:-$(nproc)}
for run in "${runs[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  run_one "$run" &
done
wait

printf '%-28s %12s %8s %9s %9s %5s  %s\n' target execs exec/s coverage findings slow result
status=0
failed=()
for run in "${runs[@]}"; do
  log="$build/campaign/$run.log"
  execs=$(log_value 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(log_value 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(log_value 's/.*cov: \([0-9][0-9]*\).*/\1/p' "$log")
  # Crashes, leaks, time-outs and memory blow-ups are findings; slow inputs are only shown.
  findings=$(find "$build/findings/$run" -type f ! -name 'slow-unit-*' 2>/dev/null | wc -l)
  slow=$(find "$build/findings/$run" -type f -name 'slow-unit-*' 2>/dev/null | wc -l)
  result=$(run_result "$run" "$log" "$cov")
  [ "$findings" -eq 0 ] || status=1
  [ "$result" = ok ] || { status=1; failed+=("$run"); }
  printf '%-28s %12s %8s %9s %9s %5s  %s\n' "$run" "${execs:-?}" "${rate:-?}" "${cov:-?}" "$findings" "$slow" "$result"
done
echo "logs: $build/campaign/, findings: $build/findings/"
[ ${#failed[@]} -eq 0 ] || echo "failed runs: ${failed[*]}"
exit $status
