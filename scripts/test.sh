#!/usr/bin/env bash
# Checks that the includes of src/ point one way, then builds everything and
# runs every test: the suite in a normal build, then once more under
# AddressSanitizer and UndefinedBehaviorSanitizer, once more under
# ThreadSanitizer, and the fuzzers; the normal build is also installed into
# a temporary prefix and packaged, and the installed program and manual page
# are checked. Installs the build tools first where they are missing.
# FILCABEX_FUZZ_SECONDS (25 by default, 0 skips fuzzing) is how long each
# fuzzer runs.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/packages.sh
. scripts/packages.sh
gtest=(libgtest-dev '/usr/include/gtest/gtest.h|/usr/src/googletest/CMakeLists.txt')
tools=(cmake cmake make make g++ c++ python3 python3 libxxhash-dev /usr/include/xxhash.h)
# groff renders the manual page; without it that check is skipped.
install_missing "${tools[@]}" "${gtest[@]}" groff-base groff
stop_if_missing "${tools[@]}"
if [ -n "$(missing_packages "${gtest[@]}")" ]; then
  echo "GoogleTest is missing and could not be installed (Debian package libgtest-dev); the tests cannot be built without it." >&2
  exit 1
fi

fuzz_seconds=${FILCABEX_FUZZ_SECONDS:-25}
if ! [[ $fuzz_seconds =~ ^[0-9]+$ ]]; then
  echo "FILCABEX_FUZZ_SECONDS must be a whole number of seconds, not '$fuzz_seconds'" >&2
  exit 1
fi

# Scratch directories live in one temporary directory, removed however the
# script ends.
scratch_root=$(mktemp -d)
trap 'rm -rf "$scratch_root"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

jobs=$(nproc 2>/dev/null || echo 2)

echo "== include direction =="
python3 scripts/check_layers.py

echo "== build and test =="
# Warnings fail the build: the code builds warning-free at -Wall -Wextra.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release -j"$jobs" --output-on-failure

# The installed program runs (with no argument it prints its usage line and
# exits with 2), converts the sample store, and its manual page renders
# without a warning; the package rules make an archive of the same files.
echo "== install =="
prefix=$scratch_root/prefix
cmake --install build/release --prefix "$prefix" >/dev/null
status=0
usage=$("$prefix/bin/filcabex") || status=$?
if [ "$status" -ne 2 ] || [ "$usage" != "FILCABEX pfc-file" ]; then
  echo "installed filcabex: status $status, output '$usage'"
  exit 1
fi
mkdir "$scratch_root/run" && cp examples/sample.pfc "$scratch_root/run/"
"$prefix/bin/filcabex" "$scratch_root/run/sample.pfc" >/dev/null ||
  { echo "the installed filcabex could not convert the sample store"; exit 1; }
if [ -n "$(missing_packages groff-base groff)" ]; then
  echo "groff not found: the manual page check is skipped"
else
  warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/filcabex.1" 2>&1)
  [ -z "$warnings" ] || { echo "$warnings"; echo "the manual page renders with warnings"; exit 1; }
fi
(cd build/release && cpack -G TGZ -B "$scratch_root/package" >/dev/null)
tar -tzf "$scratch_root"/package/filcabex-*.tar.gz | grep 'share/man/man1/filcabex.1$' >/dev/null ||
  { echo "the package lacks the manual page"; exit 1; }
echo "installed program, manual page and package are fine"

echo "== build and test under the sanitizers =="
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DFILCABEX_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/sanitize -j"$jobs" --output-on-failure

# Message files are written by a thread of their own: the whole suite, the
# end-to-end runs of the program included, under ThreadSanitizer.
echo "== build and test under the thread sanitizer =="
cmake -S . -B build/threads -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFILCABEX_SANITIZE_THREAD=ON >/dev/null
cmake --build build/threads -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/threads -j"$jobs" --output-on-failure

# Fuzzing: every target of fuzz/ for a bounded time, from its seed corpus.
# New inputs go to a temporary directory so that the corpus in the
# repository stays as it is; any crash, sanitizer report, leak, time-out or
# out-of-memory ends the fuzzer with a non-zero status, and the script fails.
echo "== fuzz =="
if [ "$fuzz_seconds" -eq 0 ]; then
  # libFuzzer would read 0 as no limit at all.
  echo "FILCABEX_FUZZ_SECONDS=0: fuzzing is skipped"
elif command -v clang++ >/dev/null; then
  cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS=-Werror -DFILCABEX_FUZZ=ON -DFILCABEX_TESTS=OFF >/dev/null
  cmake --build build/fuzz -j"$jobs" --target fuzzers
  artifacts=build/fuzz/artifacts
  mkdir -p "$artifacts"
  for target in conversion quoted_printable base64 header_encoding body_rewrite; do
    echo "-- ${target}_fuzzer for ${fuzz_seconds} s"
    scratch=$(mktemp -d -p "$scratch_root")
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
if ! libcxx_works; then
  libcxx_packages=(libc++-dev libc++abi-dev)
  command -v clang++ >/dev/null || libcxx_packages+=(clang)
  install_packages "${libcxx_packages[@]}"
fi
if libcxx_works; then
  cmake -S . -B build/libcxx -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_CXX_FLAGS=-stdlib=libc++ -Werror" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
  cmake --build build/libcxx -j"$jobs"
  ctest --test-dir build/libcxx -j"$jobs" --output-on-failure
else
  echo "clang++ with libc++ cannot be had here (packages clang, libc++-dev, libc++abi-dev): the libc++ build is skipped"
fi
