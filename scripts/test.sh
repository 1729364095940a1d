#!/usr/bin/env bash
# Builds everything and runs every test: the suite in a normal build, then
# once more under AddressSanitizer and UndefinedBehaviorSanitizer, the tests
# that write files under ThreadSanitizer, and the fuzzers.
# Installs the build tools first where they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v c++ >/dev/null || need+=(g++)
command -v python3 >/dev/null || need+=(python3)
[ -e /usr/include/gtest/gtest.h ] || [ -e /usr/src/googletest/CMakeLists.txt ] || need+=(libgtest-dev)
if [ ${#need[@]} -gt 0 ] && command -v apt-get >/dev/null; then
  echo "Installing ${need[*]}"
  apt-get update -qq && apt-get install -y -qq "${need[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)

echo "== build and test =="
# Warnings fail the build: the code builds warning-free at -Wall -Wextra.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release -j"$jobs" --output-on-failure

echo "== build and test under the sanitizers =="
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DFILCABEX_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/sanitize -j"$jobs" --output-on-failure

# Message files are written by a thread of their own: the tests that write
# to disk, and the end-to-end runs of the program, under ThreadSanitizer.
echo "== build and test under the thread sanitizer =="
cmake -S . -B build/threads -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFILCABEX_SANITIZE_THREAD=ON >/dev/null
cmake --build build/threads -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/threads -j"$jobs" --output-on-failure \
  -R 'WriteBehind|OrderedConsole|DiskFileSystem|OnDisk|EndToEnd'

# Fuzzing: every target of fuzz/ for a bounded time, from its seed corpus.
# New inputs go to a temporary directory so that the corpus in the
# repository stays as it is; any crash, sanitizer report, leak, time-out or
# out-of-memory ends the fuzzer with a non-zero status, and the script fails.
echo "== fuzz =="
if command -v clang++ >/dev/null; then
  fuzz_seconds=${FILCABEX_FUZZ_SECONDS:-25}
  cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS=-Werror -DFILCABEX_FUZZ=ON -DFILCABEX_TESTS=OFF >/dev/null
  cmake --build build/fuzz -j"$jobs" --target fuzzers
  artifacts=build/fuzz/artifacts
  mkdir -p "$artifacts"
  for target in conversion quoted_printable base64 header_encoding body_rewrite; do
    echo "-- ${target}_fuzzer for ${fuzz_seconds} s"
    scratch=$(mktemp -d)
    status=0
    dict=()
    [ -e "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "build/fuzz/fuzz/${target}_fuzzer" ${dict[@]+"${dict[@]}"} -max_total_time="$fuzz_seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/${target}-" \
      "$scratch" "fuzz/corpus/$target" 2>"build/fuzz/${target}.log" || status=$?
    rm -rf "$scratch"
    grep -E "^(Done|stat::number_of_executed_units|stat::peak_rss_mb)" "build/fuzz/${target}.log" || true
    if [ "$status" -ne 0 ]; then
      tail -n 60 "build/fuzz/${target}.log"
      echo "${target}_fuzzer failed (status $status); log build/fuzz/${target}.log, input $artifacts/${target}-*"
      exit 1
    fi
  done
else
  echo "clang++ not found: fuzzing is skipped"
fi

# The suite once more on LLVM's C++ library (libc++, the standard library of
# macOS), so that nothing leans on libstdc++ alone. GoogleTest is built from
# its source with the same flags (the packaged one is built for libstdc++).
echo "== build and test with clang++ and libc++ =="
libcxx_works() {
  local probe
  probe=$(mktemp -d)
  printf '#include <string>\nint main() { return std::string("x").size() == 1 ? 0 : 1; }\n' >"$probe/p.cc"
  command -v clang++ >/dev/null && clang++ -stdlib=libc++ "$probe/p.cc" -o "$probe/p" 2>/dev/null && "$probe/p"
  local status=$?
  rm -rf "$probe"
  return $status
}
if ! libcxx_works && command -v apt-get >/dev/null; then
  libcxx_packages=(libc++-dev libc++abi-dev)
  command -v clang++ >/dev/null || libcxx_packages+=(clang)
  echo "Installing ${libcxx_packages[*]}"
  { apt-get update -qq && apt-get install -y -qq "${libcxx_packages[@]}"; } || true
fi
if libcxx_works; then
  cmake -S . -B build/libcxx -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_CXX_FLAGS=-stdlib=libc++ -Werror" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
  cmake --build build/libcxx -j"$jobs"
  ctest --test-dir build/libcxx -j"$jobs" --output-on-failure
else
  echo "clang++ with libc++ cannot be had here (packages clang, libc++-dev, libc++abi-dev): the libc++ build is skipped"
fi
