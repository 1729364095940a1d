#!/usr/bin/env bash
# Builds the converter and runs it on the bundled sample store. The sample is
# copied to out/ first, so the message files (out/mail_<mailbox>/) and the
# tag log (out/sample.pfc.txt) land there and not in the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v c++ >/dev/null || need+=(g++)
if [ ${#need[@]} -gt 0 ] && command -v apt-get >/dev/null; then
  apt-get update -qq && apt-get install -y -qq "${need[@]}"
fi

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc 2>/dev/null || echo 2)" --target filcabex
mkdir -p out
cp examples/sample.pfc out/sample.pfc
set +e
./build/release/filcabex out/sample.pfc
status=$?
set -e
echo
echo "exit status $status"
echo "tag log: out/sample.pfc.txt"
for dir in out/mail_*/; do
  echo "message files in $dir:"
  ls -l "$dir"
done
