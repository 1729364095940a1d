#!/usr/bin/env bash
# Builds the converter and runs it on the bundled sample store. The sample is
# copied to out/ first, so the message files (out/mail_<mailbox>/) and the
# tag log (out/sample.pfc.txt) land there and not in the source tree. It
# says where the program is, lists what the run wrote and shows the header
# lines of one message file.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/packages.sh
. scripts/packages.sh
tools=(cmake cmake make make g++ c++ libxxhash-dev /usr/include/xxhash.h)
install_missing "${tools[@]}"
stop_if_missing "${tools[@]}"

# A build directory of its own: scripts/test.sh builds build/release with
# other flags, and neither rebuilds what the other built.
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFILCABEX_TESTS=OFF >/dev/null
cmake --build build/demo -j"$(nproc 2>/dev/null || echo 2)" --target filcabex
mkdir -p out
cp examples/sample.pfc out/sample.pfc
set +e
./build/demo/filcabex out/sample.pfc
status=$?
set -e
echo
echo "exit status $status"
echo "the program: $PWD/build/demo/filcabex (install it: cmake --install build/demo --prefix ~/.local --strip)"
echo "what it wrote:"
find out -type f ! -name sample.pfc | LC_ALL=C sort | sed 's/^/  /'
first=$(find out/mail_*/ -name '*.eml' | LC_ALL=C sort | head -n 1)
if [ -n "$first" ]; then
  echo "the header lines of $first:"
  # Up to the empty line that ends them (lines end in CR LF).
  sed -n '/^\r\{0,1\}$/q;p' "$first" | tr -d '\r' | sed 's/^/  /'
fi
