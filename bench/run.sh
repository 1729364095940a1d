#!/usr/bin/env bash
# Builds the converter and the benchmarks in a Release build and runs them
# all: the micro-benchmarks of the encoders, the end-to-end runs on two
# large generated stores (timed against cp -r of their output, and once
# with the console on a terminal), the linear-time checks on adversarial
# stores, and the end-to-end runs once more held to two cores. Not part of
# the test suite.
#
#   bash bench/run.sh [--quick] [--baseline-rev REV] [options of conversion_bench]
#
# --quick uses 30 MB stores and 5,000/10,000 elements. --baseline-rev builds
# the converter of the commit REV (a branch, a tag, HEAD~1 ...) beside this
# one and measures both in the same runs, taking turns; its source is a git
# worktree in build/bench-base, built there in build/bench-base/build. The
# build directory is build/bench (BENCH_BUILD_DIR overrides it); stores and
# output trees go to a temporary directory inside it and are removed as the
# runs finish. The report is also saved as bench-report.txt in the build
# directory. Missed targets are reported as FAIL; they do not change the
# exit status, which is not 0 only when something could not be built or run.
set -uo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/packages.sh
. scripts/packages.sh
tools=(cmake cmake make make g++ c++ git git libbenchmark-dev /usr/include/benchmark/benchmark.h libxxhash-dev /usr/include/xxhash.h)
install_missing "${tools[@]}"
stop_if_missing "${tools[@]}"

usage() {
  echo "usage: bash bench/run.sh [--quick] [--baseline-rev REV] [options of conversion_bench]" >&2
  exit 2
}

build=${BENCH_BUILD_DIR:-build/bench}
base=build/bench-base
baseline_rev=
pinned_pass=1 # the second end-to-end pass, held to two cores
micro=()
driver=()
while [ $# -gt 0 ]; do
  case $1 in
    --quick)
      micro+=(--benchmark_min_time=0.1)
      driver+=(--mb 30 --sizes 5000,10000 --rss-mails 1000,4000)
      ;;
    --baseline-rev)
      [ $# -ge 2 ] || usage
      baseline_rev=$2
      shift
      ;;
    --cores | --only)
      # Cores of one's own, or the adversarial shapes only: no second pass.
      [ $# -ge 2 ] || usage
      [ "$1 $2" = "--only e2e" ] || pinned_pass=
      driver+=("$1" "$2")
      shift
      ;;
    *) driver+=("$1") ;;
  esac
  shift
done

# The machine is shared: at most 8 build jobs.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8

configure=(-DCMAKE_BUILD_TYPE=Release -DFILCABEX_BENCH=ON)
# A fresh build directory needs no test suite; an existing one keeps its own
# choice.
[ -e "$build/CMakeCache.txt" ] || configure+=(-DFILCABEX_TESTS=OFF)
cmake -S . -B "$build" "${configure[@]}" >/dev/null || exit 1
cmake --build "$build" -j"$jobs" \
  --target filcabex make_bench_store conversion_bench creation_floor micro_bench >/dev/null || exit 1

# build_baseline REV: checks REV out into the worktree $base (made on first
# use) and builds its converter there.
build_baseline() {
  local commit
  commit=$(git rev-parse --verify --quiet "$1^{commit}") || {
    echo "--baseline-rev $1: no such commit" >&2
    return 1
  }
  if ! { [ -e "$base/.git" ] && git -C "$base" checkout --quiet --detach --force "$commit"; }; then
    # None yet, or one git no longer knows: made anew (--force takes over
    # the name of a worktree whose directory is gone).
    rm -rf "$base"
    git worktree add --quiet --force --detach "$base" "$commit" || return 1
  fi
  cmake -S "$base" -B "$base/build" -DCMAKE_BUILD_TYPE=Release -DFILCABEX_TESTS=OFF -DFILCABEX_BENCH=OFF \
    >/dev/null || return 1
  cmake --build "$base/build" -j"$jobs" --target filcabex >/dev/null || return 1
  git -C "$base" log -1 --format='%h %s' | cut -c1-72 >"$base/build/revision.txt"
}

if [ -n "$baseline_rev" ]; then
  build_baseline "$baseline_rev" || {
    echo "the converter of $baseline_rev could not be built in $base" >&2
    exit 1
  }
  driver+=(--baseline "$base/build/filcabex")
fi

# The first two cores this process may run on, as "A,B".
two_cores() {
  local list item core cores=()
  list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status 2>/dev/null)
  IFS=, read -ra items <<<"${list:-0-1}"
  for item in "${items[@]}"; do
    for ((core = ${item%-*}; core <= ${item#*-} && ${#cores[@]} < 2; core++)); do cores+=("$core"); done
  done
  local IFS=,
  echo "${cores[*]}"
}

report="$build/bench-report.txt"
{
  status=0
  echo "FILCABEX benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), nproc $(nproc 2>/dev/null || echo '?')"
  echo "new: $(git log -1 --format='%h %s' | cut -c1-72)$(git diff --quiet HEAD 2>/dev/null || echo ' (with changes)')"
  [ -z "$baseline_rev" ] || echo "previous: $baseline_rev = $(cat "$base/build/revision.txt")"
  echo
  echo "== Micro-benchmarks =="
  "$build/bench/micro_bench" "${micro[@]}" || status=1
  echo
  "$build/bench/conversion_bench" --filcabex "$build/filcabex" --floor "$build/bench/creation_floor" \
    --work "$build" "${driver[@]}" || status=1
  if [ -n "$pinned_pass" ]; then
    if [ "$(nproc 2>/dev/null || echo 1)" -ge 2 ]; then
      pair=$(two_cores)
      echo "== The end-to-end runs again, held to two cores ($pair) =="
      "$build/bench/conversion_bench" --filcabex "$build/filcabex" --floor "$build/bench/creation_floor" \
        --work "$build" "${driver[@]}" --only e2e --cores "$pair" || status=1
    else
      echo "== The end-to-end runs held to two cores are skipped: this machine lets the benchmark use only one CPU =="
    fi
  fi
  exit $status
} 2>&1 | tee "$report"
status=${PIPESTATUS[0]}
echo "report saved in $report"
exit "$status"
