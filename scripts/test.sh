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
tools=(cmake cmake make make g++ c++ python3 python3)
# groff renders the manual page; without it that check is skipped.
# lintian checks the .deb; without it that check is skipped.
install_missing "${tools[@]}" "${gtest[@]}" groff-base groff lintian lintian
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
# exits with 2), converts the sample store, is stripped, and its manual page
# renders without a warning; the package rules make a .tar.gz with the
# program, the manual page and the README, and a .deb that lintian finds
# no error in.
echo "== install and packages =="
prefix=$scratch_root/prefix
cmake --install build/release --prefix "$prefix" --strip >/dev/null
status=0
usage=$("$prefix/bin/filcabex") || status=$?
if [ "$status" -ne 2 ] || [ "$usage" != "FILCABEX pfc-file" ]; then
  echo "installed filcabex: status $status, output '$usage'"
  exit 1
fi
mkdir "$scratch_root/run" && cp examples/sample.pfc "$scratch_root/run/"
"$prefix/bin/filcabex" "$scratch_root/run/sample.pfc" >/dev/null ||
  { echo "the installed filcabex could not convert the sample store"; exit 1; }
if readelf -S "$prefix/bin/filcabex" | grep -q '\.symtab'; then
  echo "cmake --install --strip installed a program with its symbol table"; exit 1
fi
manual=$prefix/share/man/man1/filcabex.1.gz
[ -f "$manual" ] || { echo "the manual page is not installed as $manual"; exit 1; }
if [ -n "$(missing_packages groff-base groff)" ]; then
  echo "groff not found: the manual page check is skipped"
else
  warnings=$(gzip -dc "$manual" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || { echo "$warnings"; echo "the manual page renders with warnings"; exit 1; }
fi
(cd build/release && cpack -B "$scratch_root/package" >"$scratch_root/cpack.log" 2>&1) ||
  { cat "$scratch_root/cpack.log"; echo "cpack could not make the packages"; exit 1; }
tarball=$(ls "$scratch_root"/package/filcabex-*.tar.gz)
for wanted in bin/filcabex share/man/man1/filcabex.1.gz share/doc/filcabex/README.md share/doc/filcabex/copyright; do
  tar -tzf "$tarball" | grep -q "/$wanted\$" || { echo "$(basename "$tarball") lacks $wanted"; exit 1; }
done
deb=$(ls "$scratch_root"/package/filcabex_*.deb 2>/dev/null || true)
if [ -z "$deb" ]; then
  echo "dpkg-deb not found: no .deb, and lintian is skipped"
elif [ -n "$(missing_packages lintian lintian)" ]; then
  echo "lintian cannot be had here (Debian package lintian): the .deb check is skipped"
else
  echo "lintian $(basename "$deb"):"
  # Every tag, information included, is shown; only an error fails.
  status=0
  findings=$(lintian --fail-on error --display-info "$deb" 2>&1) || status=$?
  grep -v 'running with root privileges' <<<"$findings" || echo "(no tags)"
  [ "$status" -eq 0 ] || { echo "lintian found errors in the .deb"; exit 1; }
fi
echo "installed program, manual page and packages are fine"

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
