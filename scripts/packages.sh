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

# as_root COMMAND ...: runs the command as root: as it is for root, through
# sudo for other users. Fails, saying why, where there is no sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "$1 needs root, and there is no sudo." >&2
    return 1
  fi
}

# install_packages PACKAGE ...: installs the packages with apt-get. Where
# that cannot be done it says why and goes on: stop_if_missing decides
# what is needed.
install_packages() {
  if ! command -v apt-get >/dev/null; then
    echo "No apt-get here to install $*." >&2
    return 0
  fi
  echo "Installing $*"
  { as_root apt-get update -qq && as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"; } ||
    echo "apt-get could not install $*." >&2
}

# install_missing PACKAGE CHECK ...: installs the packages whose checks fail.
install_missing() {
  local packages
  packages=$(missing_packages "$@")
  [ -n "$packages" ] || return 0
  # shellcheck disable=SC2086 # one word per package
  install_packages $packages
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

# install_mail_clients: the mail programs that read the mbox and Maildir
# output back in tests/e2e/check_clients.py (Dovecot's doveadm, mutt, mu,
# notmuch) and those that take it to an IMAP server in
# tests/e2e/check_sync.py (Dovecot's IMAP server, mbsync, offlineimap);
# tests/e2e/check_second_runs.py lets mbsync and mutt rename and rewrite it.
# The checks run them with configuration of their own, a server on
# 127.0.0.1 only;
# installing dovecot-core may start the Dovecot service where the system
# starts services on installation.
install_mail_clients() {
  install_missing dovecot-core doveadm dovecot-imapd /usr/lib/dovecot/imap isync mbsync \
    offlineimap3 offlineimap mutt 'mutt|neomutt' maildir-utils mu notmuch notmuch
}
