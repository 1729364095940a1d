#!/usr/bin/env bash
# Checks that the includes of src/ point one way, then builds everything and
# runs every test: the suite in a normal build, then once more under
# AddressSanitizer and UndefinedBehaviorSanitizer, once more under
# ThreadSanitizer, and the fuzzers; the normal build is also installed into
# a temporary prefix and packaged, and the installed program, the manual
# page and the packages are checked. Installs the build tools first where
# they are missing. FILCABEX_FUZZ_SECONDS (25 by default, 0 skips fuzzing)
# is how long each fuzzer runs.
#
# A failing stage does not stop the others. At the end the script lists
# every skipped test with its reason and closes with one line over all
# stages, "N passed, N failed, N skipped" (every test of a ctest run, and
# each check of the other stages, counts once); it exits non-zero when
# anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/packages.sh
. scripts/packages.sh
gtest=(libgtest-dev '/usr/include/gtest/gtest.h|/usr/src/googletest/CMakeLists.txt')
tools=(cmake cmake make make g++ c++ python3 python3)
# groff renders the manual page and lintian checks the .deb; without them
# those checks are skipped.
install_missing "${tools[@]}" "${gtest[@]}" groff-base groff lintian lintian
install_mail_clients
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
# script ends. The tally holds one line "PASSED FAILED SKIPPED" per count,
# the skips file one line per skipped test; the stages run in subshells
# and can only leave their counts there.
scratch_root=$(mktemp -d)
tally=$scratch_root/tally
skips=$scratch_root/skips
: >"$tally"
: >"$skips"

# The closing lines, however the script ends (an interrupt included).
print_summary() {
  local status=$? passed=0 failed=0 skipped=0 p f s
  while read -r p f s; do
    passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
  done <"$tally"
  echo
  echo "== summary =="
  if [ -s "$skips" ]; then cat "$skips"; fi
  rm -rf "$scratch_root"
  echo "$passed passed, $failed failed, $skipped skipped"
  if [ "$status" -eq 0 ] && [ "$failed" -gt 0 ]; then status=1; fi
  exit "$status"
}
trap print_summary EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

jobs=$(nproc 2>/dev/null || echo 2)

# passed / failed WHAT / skipped WHAT REASON: the outcome of one check of a
# stage that is not a ctest run.
passed() { echo "1 0 0" >>"$tally"; }
failed() { echo "$1: FAILED"; echo "0 1 0" >>"$tally"; }
skipped() { echo "$1 is skipped: $2"; echo "skipped ($stage_name): $1: $2" >>"$skips"; echo "0 0 1" >>"$tally"; }

# run_ctest BUILD [ENV=VALUE ...]: the suite of BUILD, every test counted,
# every skip listed with its reason (from ctest's JUnit file).
run_ctest() {
  local build=$1 junit
  shift
  junit=$scratch_root/$(basename "$build").xml
  local status=0
  env "$@" ctest --test-dir "$build" -j"$jobs" --output-on-failure --output-junit "$junit" || status=$?
  python3 scripts/ctest_report.py "$junit" "$(basename "$build")" "$tally" >>"$skips"
  return "$status"
}

# stage NAME FUNCTION: runs one stage in a subshell that stops at its first
# failing command (set -e holds there, as it is not tested by an if). A
# stage that fails without having counted a failure of its own (its build,
# say) counts as one failed test.
stage() {
  stage_name=$1
  echo "== $1 =="
  local before status
  before=$(wc -l <"$tally")
  set +e
  (set -e; "$2")
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    if ! tail -n +"$((before + 1))" "$tally" | grep -qv '^[0-9]* 0 [0-9]*$'; then
      echo "0 1 0" >>"$tally"
    fi
    echo "stage '$1' FAILED (status $status)"
  fi
}

include_direction() {
  python3 scripts/check_layers.py
  passed
}

build_and_test() {
  # Warnings fail the build: the code builds warning-free at -Wall -Wextra.
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror >/dev/null
  cmake --build build/release -j"$jobs"
  local status=0
  run_ctest build/release || status=$?
  # ctest runs each test in a process of its own; run whole, in one
  # process, the tests must pass as well (none may lean on a fresh process).
  if build/release/tests/filcabex_tests >"$scratch_root/one-process.log" 2>&1; then
    passed
  else
    grep -E '^\[  FAILED  \]|Failure' "$scratch_root/one-process.log" | head -n 20 || true
    failed "filcabex_tests as one process (log: run build/release/tests/filcabex_tests)"
    status=1
  fi
  return "$status"
}

# The installed program runs (with no argument it prints its usage line and
# exits with 2), converts the sample store, is stripped, and its manual page
# renders without a warning; the package rules make a .tar.gz with the
# program, the manual page and the README, and a .deb that lintian finds
# no error in.
install_and_packages() {
  local prefix=$scratch_root/prefix status usage
  cmake --install build/release --prefix "$prefix" --strip >/dev/null
  status=0
  usage=$("$prefix/bin/filcabex") || status=$?
  if [ "$status" -ne 2 ] || [ "$usage" != "FILCABEX pfc-file" ]; then
    echo "installed filcabex: status $status, output '$usage'"
    failed "the installed program"; return 1
  fi
  mkdir "$scratch_root/run" && cp examples/sample.pfc "$scratch_root/run/"
  "$prefix/bin/filcabex" "$scratch_root/run/sample.pfc" >/dev/null ||
    { failed "the installed program's conversion of the sample store"; return 1; }
  passed
  # Listings are taken whole before they are searched: with pipefail, a
  # grep -q that stops at its first match would fail the listing program.
  if grep -q '\.symtab' <<<"$(readelf -S "$prefix/bin/filcabex")"; then
    failed "cmake --install --strip (the program keeps its symbol table)"; return 1
  fi
  passed
  local manual=$prefix/share/man/man1/filcabex.1.gz warnings
  [ -f "$manual" ] || { failed "the manual page installed as $manual"; return 1; }
  if [ -n "$(missing_packages groff-base groff)" ]; then
    skipped "the manual page check" "groff cannot be had here (Debian package groff-base)"
  else
    warnings=$(gzip -dc "$manual" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || { echo "$warnings"; failed "the manual page (renders with warnings)"; return 1; }
    passed
  fi
  (cd build/release && cpack -B "$scratch_root/package" >"$scratch_root/cpack.log" 2>&1) ||
    { cat "$scratch_root/cpack.log"; failed "cpack"; return 1; }
  local tarball wanted listing
  tarball=$(ls "$scratch_root"/package/filcabex-*.tar.gz)
  listing=$(tar -tzf "$tarball")
  for wanted in bin/filcabex share/man/man1/filcabex.1.gz share/doc/filcabex/README.md share/doc/filcabex/copyright; do
    grep -q "/$wanted\$" <<<"$listing" || { failed "$(basename "$tarball") (lacks $wanted)"; return 1; }
  done
  passed
  local deb findings
  deb=$(ls "$scratch_root"/package/filcabex_*.deb 2>/dev/null || true)
  if [ -z "$deb" ]; then
    skipped "the .deb and lintian" "dpkg-deb cannot be had here"
  elif [ -n "$(missing_packages lintian lintian)" ]; then
    skipped "lintian on the .deb" "lintian cannot be had here (Debian package lintian)"
  else
    echo "lintian $(basename "$deb"):"
    # Every tag, information included, is shown; only an error fails.
    status=0
    findings=$(lintian --fail-on error --display-info "$deb" 2>&1) || status=$?
    grep -v 'running with root privileges' <<<"$findings" || echo "(no tags)"
    [ "$status" -eq 0 ] || { failed "lintian (errors in the .deb)"; return 1; }
    passed
  fi
  echo "installed program, manual page and packages are fine"
}

sanitizers() {
  cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DFILCABEX_SANITIZE=ON "-DFILCABEX_TEST_JOBS=1;8" >/dev/null
  cmake --build build/sanitize -j"$jobs"
  run_ctest build/sanitize ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
}

# Message files are written by threads of their own: the whole suite, the
# end-to-end runs of the program included, under ThreadSanitizer.
thread_sanitizer() {
  cmake -S . -B build/threads -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFILCABEX_SANITIZE_THREAD=ON "-DFILCABEX_TEST_JOBS=2;8" >/dev/null
  cmake --build build/threads -j"$jobs"
  run_ctest build/threads TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
}

# Fuzzing: every target of fuzz/ for a bounded time, from its seed corpus.
# New inputs go to a temporary directory so that the corpus in the
# repository stays as it is; any crash, sanitizer report, leak, time-out or
# out-of-memory ends the fuzzer with a non-zero status, and the target
# fails.
fuzz_targets=(conversion quoted_printable base64 header_encoding body_rewrite)
fuzz() {
  local target reason=
  if [ "$fuzz_seconds" -eq 0 ]; then
    # libFuzzer would read 0 as no limit at all.
    reason="FILCABEX_FUZZ_SECONDS=0"
  elif ! command -v clang++ >/dev/null; then
    reason="clang++ not found"
  fi
  if [ -n "$reason" ]; then
    for target in "${fuzz_targets[@]}"; do skipped "${target}_fuzzer" "$reason"; done
    return 0
  fi
  cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS=-Werror -DFILCABEX_FUZZ=ON -DFILCABEX_TESTS=OFF >/dev/null
  cmake --build build/fuzz -j"$jobs" --target fuzzers
  local artifacts=build/fuzz/artifacts scratch status dict any_failed=0
  mkdir -p "$artifacts"
  for target in "${fuzz_targets[@]}"; do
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
      echo "log build/fuzz/${target}.log, input $artifacts/${target}-*"
      failed "${target}_fuzzer (status $status)"
      any_failed=1
    else
      passed
    fi
  done
  return "$any_failed"
}

# The suite once more on LLVM's C++ library (libc++, the standard library of
# macOS), so that nothing leans on libstdc++ alone. GoogleTest is built from
# its source with the same flags (the packaged one is built for libstdc++).
libcxx_works() {
  local probe
  probe=$(mktemp -d)
  printf '#include <string>\nint main() { return std::string("x").size() == 1 ? 0 : 1; }\n' >"$probe/p.cc"
  command -v clang++ >/dev/null && clang++ -stdlib=libc++ "$probe/p.cc" -o "$probe/p" 2>/dev/null && "$probe/p"
  local status=$?
  rm -rf "$probe"
  return $status
}
libcxx() {
  if ! libcxx_works; then
    local libcxx_packages=(libc++-dev libc++abi-dev)
    command -v clang++ >/dev/null || libcxx_packages+=(clang)
    install_packages "${libcxx_packages[@]}"
  fi
  if ! libcxx_works; then
    skipped "the suite on libc++" "clang++ with libc++ cannot be had here (packages clang, libc++-dev, libc++abi-dev)"
    return 0
  fi
  cmake -S . -B build/libcxx -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_CXX_FLAGS=-stdlib=libc++ -Werror" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DFILCABEX_TEST_JOBS=8 >/dev/null
  cmake --build build/libcxx -j"$jobs"
  run_ctest build/libcxx
}

stage "include direction" include_direction
stage "build and test" build_and_test
stage "install and packages" install_and_packages
stage "build and test under the sanitizers" sanitizers
stage "build and test under the thread sanitizer" thread_sanitizer
stage "fuzz" fuzz
stage "build and test with clang++ and libc++" libcxx
