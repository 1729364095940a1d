#!/usr/bin/env bash
# Makes the standalone Windows release: cross-builds filcabex.exe with
# MinGW-w64 (cmake/mingw-w64-x86_64.cmake; the compiler's runtime is linked
# in statically, so the program needs nothing but the system's own DLLs)
# and packs it with a README for Windows users and the manual page as text
# into dist/filcabex-VERSION-win64.zip. Installs the cross compiler where it is
# missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# shellcheck source=scripts/packages.sh
. scripts/packages.sh
tools=(cmake cmake g++-mingw-w64-x86-64-posix x86_64-w64-mingw32-g++-posix zip zip groff-base groff
       libxxhash-dev /usr/include/xxhash.h)
install_missing "${tools[@]}"
stop_if_missing "${tools[@]}"

build=build/windows-release
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DFILCABEX_TESTS=OFF -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target filcabex
version=$(sed -nE 's/^project\(filcabex VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
x86_64-w64-mingw32-strip "$build/filcabex.exe" 2>/dev/null || true

# The DLLs the program imports must all be the system's own.
imports=$(x86_64-w64-mingw32-objdump -p "$build/filcabex.exe" | sed -nE 's/^\s*DLL Name: (.*)$/\1/p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $imports; do
  case "$dll" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | shell32.dll | api-ms-win-*) ;;
    *) echo "filcabex.exe needs $dll, which Windows does not bring along" >&2; exit 1 ;;
  esac
done

name=filcabex-$version-win64
stage=$build/$name
rm -rf "$stage"
mkdir -p "$stage" dist
cp "$build/filcabex.exe" "$stage/"
# Text files with the line ends Windows editors expect: the user's README
# (packaging/windows-readme.txt, ASCII) and the manual page as plain text
# in UTF-8, with the byte order mark by which Notepad knows it.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' packaging/windows-readme.txt >"$stage/README.txt"
{
  printf '\357\273\277'
  groff -man -Tutf8 -P-c -P-b -P-u docs/filcabex.1 | sed 's/$/\r/'
} >"$stage/filcabex.txt"
rm -f "dist/$name.zip"
(cd "$build" && zip -qr "$root/dist/$name.zip" "$name")
echo "dist/$name.zip:"
unzip -l "dist/$name.zip"
