# shellcheck shell=bash
# Sourced by the scripts: finds the tools they need and installs the Debian
# packages of those that are missing.
#
# A tool is given as a package name and what shows that it is there: a
# command, or a file when it starts with /; "a|b" means either of them, e.g.
#   cmake cmake   g++ c++   libgtest-dev '/usr/include/gtest/gtest.h|/usr/src/googletest/CMakeLists.txt'

# missing_packages PACKAGE CHECK ...: prints the packages whose checks fail.
missing_packages() {
  local missing=() checks check found
  while [ $# -ge 2 ]; do
    IFS='|' read -ra checks <<<"$2"
    found=
    for check in "${checks[@]}"; do
      case $check in
        /*) [ -e "$check" ] && found=1 ;;
        *) command -v "$check" >/dev/null && found=1 ;;
      esac
    done
    [ -n "$found" ] || missing+=("$1")
    shift 2
  done
  echo "${missing[*]}"
}

# install_missing PACKAGE CHECK ...: installs the packages whose checks fail,
# with apt-get, through sudo when the user is not root. Where that cannot be
# done it says why and goes on: stop_if_missing decides what is needed.
install_missing() {
  local packages sudo=
  packages=$(missing_packages "$@")
  [ -n "$packages" ] || return 0
  if ! command -v apt-get >/dev/null; then
    echo "No apt-get here to install $packages." >&2
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Installing $packages needs root, and there is no sudo." >&2
      return 0
    fi
    sudo=sudo
  fi
  echo "Installing $packages"
  # shellcheck disable=SC2086 # one word per package
  { $sudo apt-get update -qq && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $packages; } ||
    echo "apt-get could not install $packages." >&2
}

# stop_if_missing PACKAGE CHECK ...: ends the script, naming the packages,
# when a check still fails.
stop_if_missing() {
  local packages
  packages=$(missing_packages "$@")
  [ -n "$packages" ] || return 0
  echo "$0 needs these Debian packages, which are missing: $packages. Install them and run it again." >&2
  exit 1
}
