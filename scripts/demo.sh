#!/usr/bin/env bash
# Builds the converter and runs it on the bundled sample store. The sample is
# copied to out/ first, so the message files (out/mail_<mailbox>/) and the
# tag log (out/sample.pfc.txt) land there and not in the source tree. The
# program is build/demo/filcabex.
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
echo "tag log: out/sample.pfc.txt"
for dir in out/mail_*/; do
  echo "message files in $dir:"
  ls -l "$dir"
done
