#!/usr/bin/env bash
# scripts/fuzz.sh run over stand-in targets (shell scripts that print what libFuzzer prints), so that
# neither clang nor an instrumented build is needed: every run gets its row in the table, and a run
# that stopped is named with why and when, be it a time-out while reading its seeds (no coverage
# line in its log) or a crash while fuzzing, and a target missing from the build is named as
# missing; the CI check says why its target stopped.
#   fuzz_campaign_test.sh <scripts/fuzz.sh>
set -u
fuzz_sh=$(realpath "$1")
source_dir=$(dirname "$(dirname "$fuzz_sh")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out" ] && cat "$work/out"; exit 1; }

# The stand-in: a target named after the file it is started as. STAND_IN_FAULTS=1 makes the deep
# bitmap run time out on a seed and the deep script run crash after its seeds; STAND_IN_STOP names a
# target that stops at once.
cat >"$work/stand_in" <<'EOF'
#!/usr/bin/env bash
target=$(basename "$0") prefix=
for arg in "$@"; do
  case "$arg" in -artifact_prefix=*) prefix=${arg#-artifact_prefix=} ;; esac
done
stats() {
  printf 'stat::number_of_executed_units: %s\nstat::average_exec_per_sec:     %s\n' "$1" "$2"
  printf 'stat::new_units_added:          0\nstat::slowest_unit_time_sec:    0\nstat::peak_rss_mb:              60\n'
}
echo "INFO: Seed: 1"
echo "INFO: seed corpus: files: 5 min: 82b max: 334b total: 998b rss: 40Mb"
if [ "${STAND_IN_STOP:-}" = "$target" ] ||
   { [ "${STAND_IN_FAULTS:-}" = 1 ] && [ "$target" = bmp_reader_fuzz ] && [ -n "${QUORIL_FUZZ_PIXEL_LIMIT:-}" ]; }; then
  echo "ALARM: working on the last Unit for 26 seconds"
  echo "==1== ERROR: libFuzzer: timeout after 26 seconds"
  echo BM >"${prefix}timeout-0123"
  echo "SUMMARY: libFuzzer: timeout"
  stats 3 0
  exit 70
fi
echo "#6	INITED cov: 246 ft: 301 corp: 5/998b exec/s: 0 rss: 60Mb"
if [ "${STAND_IN_FAULTS:-}" = 1 ] && [ "$target" = script_fuzz ] && [ -n "${QUORIL_FUZZ_DEEP:-}" ]; then
  echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x1"
  echo x >"${prefix}crash-4567"
  echo "SUMMARY: AddressSanitizer: heap-buffer-overflow script.cpp:10 in Step"
  stats 800 400
  exit 1
fi
echo "#1000	DONE   cov: 250 ft: 310 corp: 7/1200b lim: 4 exec/s: 500 rss: 60Mb"
echo "Done 1000 runs in 2 second(s)"
stats 1000 500
EOF
chmod +x "$work/stand_in"

stand_in_build() {
  mkdir -p "$1/fuzz"
  for source in "$source_dir"/fuzz/*_fuzz.cpp; do
    ln -s "$work/stand_in" "$1/fuzz/$(basename "$source" .cpp)"
  done
}

row_of() { grep -E "^$1 " "$work/out"; }

# A campaign whose deep bitmap run times out on a seed and whose deep script run crashes.
stand_in_build "$work/faulty"
QUORIL_FUZZ_BUILD="$work/faulty" QUORIL_FUZZ_JOBS=4 STAND_IN_FAULTS=1 bash "$fuzz_sh" 1 >"$work/out" 2>&1
code=$?
[ "$code" = 1 ] || fail "a campaign with failed runs exits with $code"
targets=("$source_dir"/fuzz/*_fuzz.cpp)
runs=$(( ${#targets[@]} + 4 ))  # and the @full and @deep runs
rows=$(grep -cE '^[a-z0-9_]+_fuzz(@full|@deep)? ' "$work/out")
[ "$rows" = "$runs" ] || fail "$rows rows for $runs runs"
grep -q '^target  *execs  *exec/s  *coverage  *findings  *slow  *result$' "$work/out" || fail "no table header"
row_of 'bmp_reader_fuzz@full' | grep -q ' 3  *0  *? *1  *0  FAILED: libFuzzer: timeout while reading its seeds (exit 70)$' ||
  fail "the time-out while reading the seeds is not named"
row_of 'script_fuzz@deep' | grep -q ' 246  *1  *0  FAILED: AddressSanitizer: heap-buffer-overflow script.cpp:10 in Step while fuzzing (exit 1)$' ||
  fail "the crash while fuzzing is not named"
row_of 'bmp_reader_fuzz' | grep -q ' 1000  *500  *250  *0  *0  ok$' || fail "the bitmap run at the fast limit is not ok"
[ "$(grep -c ' ok$' "$work/out")" = $((runs - 2)) ] || fail "other runs are not ok"
grep -q '^failed runs: bmp_reader_fuzz@full script_fuzz@deep$' "$work/out" || fail "the failed runs are not listed"

# The same campaign without faults passes, and a run's earlier log does not stand for a new one.
stand_in_build "$work/clean"
QUORIL_FUZZ_BUILD="$work/clean" QUORIL_FUZZ_JOBS=4 bash "$fuzz_sh" 1 >"$work/out" 2>&1 ||
  fail "a clean campaign exits with $?"
[ "$(grep -c ' ok$' "$work/out")" = "$runs" ] || fail "not every run of a clean campaign is ok"
! grep -q 'failed runs' "$work/out" || fail "a clean campaign lists failed runs"

# A target missing from the build is named as missing, with the build it was looked for in.
stand_in_build "$work/partial"
rm "$work/partial/fuzz/ppm_reader_fuzz"
QUORIL_FUZZ_BUILD="$work/partial" QUORIL_FUZZ_JOBS=4 bash "$fuzz_sh" 1 >"$work/out" 2>&1 &&
  fail "a campaign with a missing target passes"
row_of 'ppm_reader_fuzz' | grep -qF "FAILED: no program fuzz/ppm_reader_fuzz in the build $work/partial" ||
  fail "the missing target is not named as missing"
[ "$(grep -c ' ok$' "$work/out")" = $((runs - 1)) ] || fail "the other runs of a partial build are not ok"
QUORIL_FUZZ_BUILD="$work/partial" bash "$fuzz_sh" --check >"$work/out" 2>&1 && fail "the check passes a missing target"
grep -qF "fuzz check: no program fuzz/ppm_reader_fuzz in the build $work/partial" "$work/out" ||
  fail "the check does not name its missing target"

# The CI check names why its target stopped, and passes on seeds that reach coverage.
STAND_IN_STOP=ppm_reader_fuzz QUORIL_FUZZ_BUILD="$work/clean" bash "$fuzz_sh" --check >"$work/out" 2>&1 &&
  fail "the check passes a target that stopped"
grep -q '^fuzz check: ppm_reader_fuzz stopped reading its seeds (libFuzzer: timeout); log: ' "$work/out" ||
  fail "the check does not say why its target stopped"
[ -f "$work/clean/check-findings/timeout-0123" ] || fail "the check's finding is not kept in the build"
QUORIL_FUZZ_BUILD="$work/clean" bash "$fuzz_sh" --check >"$work/out" 2>&1 || fail "the check fails on good seeds"
grep -q '^fuzz check: ppm_reader_fuzz seeds reach coverage 246' "$work/out" || fail "the check gives no coverage"
echo "fuzz.sh campaign table: ok"
