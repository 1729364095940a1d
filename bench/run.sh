#!/usr/bin/env bash
# Builds the converter and the benchmarks in a Release build and runs them
# all: the micro-benchmarks of the encoders, the end-to-end runs on two
# large generated stores (timed against cp -r of their output), and the
# linear-time checks on adversarial stores. Not part of the test suite.
#
#   bash bench/run.sh [--quick] [options of conversion_bench]
#
# --quick uses 30 MB stores and 5,000/10,000 elements. The build directory is
# build/bench (BENCH_BUILD_DIR overrides it); stores and output trees go to a
# temporary directory inside it and are removed as the runs finish. The
# report is also saved as bench-report.txt in the build directory. Missed
# targets are reported as FAIL; they do not change the exit status, which is
# not 0 only when something could not be built or run.
set -uo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/packages.sh
. scripts/packages.sh
tools=(cmake cmake make make g++ c++ libbenchmark-dev /usr/include/benchmark/benchmark.h libxxhash-dev /usr/include/xxhash.h)
install_missing "${tools[@]}"
stop_if_missing "${tools[@]}"

build=${BENCH_BUILD_DIR:-build/bench}
micro=()
driver=()
for arg in "$@"; do
  if [ "$arg" = --quick ]; then
    micro+=(--benchmark_min_time=0.1)
    driver+=(--mb 30 --sizes 5000,10000)
  else
    driver+=("$arg")
  fi
done

configure=(-DCMAKE_BUILD_TYPE=Release -DFILCABEX_BENCH=ON)
# A fresh build directory needs no test suite; an existing one keeps its own
# choice.
[ -e "$build/CMakeCache.txt" ] || configure+=(-DFILCABEX_TESTS=OFF)
cmake -S . -B "$build" "${configure[@]}" >/dev/null || exit 1
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" \
  --target filcabex make_bench_store conversion_bench micro_bench >/dev/null || exit 1

report="$build/bench-report.txt"
{
  status=0
  echo "FILCABEX benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), nproc $(nproc 2>/dev/null || echo '?')"
  echo
  echo "== Micro-benchmarks =="
  "$build/bench/micro_bench" "${micro[@]}" || status=1
  echo
  "$build/bench/conversion_bench" --filcabex "$build/filcabex" --work "$build" "${driver[@]}" || status=1
  exit $status
} 2>&1 | tee "$report"
status=${PIPESTATUS[0]}
echo "report saved in $report"
exit "$status"

