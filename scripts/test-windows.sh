#!/usr/bin/env bash
# Builds filcabex for 64-bit Windows with MinGW-w64 (cmake/mingw-w64-x86_64.cmake)
# into build/windows, runs the whole suite under wine in a wine prefix of its
# own inside that tree, then converts the bundled sample and built stores
# with the Linux program and with the Windows one (TZ=UTC0 for both) and
# compares the tag logs and every message file byte for byte, the names on
# disk, and the console text with its line ends read as LF
# (tests/e2e/compare_runs.py). Installs the cross compiler and wine where
# they are missing. Exits non-zero on any failure or difference.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# Wine reads command lines and file names in the locale's character set.
export LC_ALL=C.UTF-8

# shellcheck source=scripts/packages.sh
. scripts/packages.sh
# Where wine's 64-bit loader is found: either package gives one of these.
wine_checks='wine64|/usr/lib/wine/wine64|/usr/lib64/wine/wine64|wine'
tools=(cmake cmake g++ c++ python3 python3 googletest /usr/src/googletest/CMakeLists.txt
       g++-mingw-w64-x86-64-posix x86_64-w64-mingw32-g++-posix wine "$wine_checks" wine64 "$wine_checks"
       libxxhash-dev /usr/include/xxhash.h)
install_missing "${tools[@]}"
stop_if_missing "${tools[@]}"

find_wine() {
  local candidate
  for candidate in "$(command -v wine64 || true)" /usr/lib/wine/wine64 /usr/lib64/wine/wine64 \
                   "$(command -v wine || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}
wine=$(find_wine)
jobs=$(nproc 2>/dev/null || echo 2)

cross=build/windows
native=build/windows-native
export WINEPREFIX="$root/$cross/wineprefix" WINEDEBUG=-all
mkdir -p "$cross"

echo "== build for Linux =="
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build "$native" -j"$jobs" --target filcabex make_e2e_stores make_name_stores

echo "== build for Windows =="
# The prefix is made once before anything runs in it (the build lists the
# tests by running the test program).
[ -e "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1 || true
cmake -S . -B "$cross" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror -DFILCABEX_WINE="$wine" \
  -DFILCABEX_TEST_JOBS=8 >/dev/null
cmake --build "$cross" -j"$jobs"
# Under wine the suite runs once, at 8 threads: the Linux suite runs it at
# 1, 2 and 8, and the same code decides at each.

echo "== test under wine =="
suite_status=0
# No test may inherit a terminal as standard input: under wine the program
# then has a console window of its own and waits for Enter at the end.
ctest --test-dir "$cross" -j"$jobs" --output-on-failure </dev/null 2>&1 | tee "$cross/ctest.log" || suite_status=$?
total=$(sed -nE 's/.*tests failed out of ([0-9]+).*/\1/p' "$cross/ctest.log" | tail -n 1)
passed=$(grep -cE 'Test +#[0-9]+: .* Passed +[0-9.]+ sec' "$cross/ctest.log" || true)
skipped=$(grep -cE 'Test +#[0-9]+: .*\*\*\*Skipped' "$cross/ctest.log" || true)
failed=$(( ${total:-0} - passed - skipped ))
[ -n "$total" ] || suite_status=1

echo "== compare the Linux and the Windows program =="
stores="$cross/stores"
rm -rf "$stores"
mkdir -p "$stores"
"$native/tests/make_e2e_stores" "$stores"
"$native/tests/make_name_stores" "$stores" >/dev/null
cp examples/sample.pfc "$stores/sample.pfc"
# A store name outside the ANSI code pages of Windows, and one with blanks
# as well, as Explorer hands over a store dropped on the program.
cp examples/sample.pfc "$stores/Ωmega.pfc"
cp examples/sample.pfc "$stores/Grüße aus Ωmega.pfc"
compare_status=0
python3 tests/e2e/compare_runs.py --first "$native/filcabex" --second "$cross/filcabex.exe" \
  --second-emulator="$wine" --work "$cross/compare" "$stores"/*.pfc | tee "$cross/compare.log" \
  || compare_status=$?
# The wine server of this prefix ends a moment after its last program.
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
[ -z "$wineserver" ] || "$wineserver" -w || true

echo "== figures =="
echo "suite under wine: ${passed} passed, ${failed} failed, ${skipped} skipped (of ${total:-?})"
tail -n 1 "$cross/compare.log"
if [ "$suite_status" -ne 0 ] || [ "$compare_status" -ne 0 ]; then
  echo "test-windows.sh: FAILED (suite status $suite_status, comparison status $compare_status)"
  exit 1
fi
echo "test-windows.sh: all green"
