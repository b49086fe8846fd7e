#!/usr/bin/env bash
# Runs one test program (CTest calls this for every shard).
#
# Run as root, the tests of read-only files and folders could not fail, since permissions
# do not bind the superuser. So a root caller runs the program as the unprivileged user
# `nobody`, with a private home folder, whenever that user can reach the program; where it
# cannot (setpriv missing, the build inside a folder others cannot enter), the program runs
# as it is and those tests skip.
set -u
program="$1"
shift

if [ "$(id -u)" -ne 0 ] || [ "${DRAVIK_TEST_KEEP_ROOT:-0}" = 1 ] || ! command -v setpriv >/dev/null; then
    exec "$program" "$@"
fi
user_id="$(id -u nobody 2>/dev/null)" || exec "$program" "$@"
group_id="$(id -g nobody 2>/dev/null)" || exec "$program" "$@"
drop=(setpriv --reuid="$user_id" --regid="$group_id" --clear-groups)
data="${DRAVIK_TEST_DATA:-}"
[ -e "$data" ] || data=/
if ! "${drop[@]}" sh -c 'test -x "$1" && test -r "$1" && test -r "$2"' sh "$program" "$data" 2>/dev/null; then
    exec "$program" "$@"
fi

home="$(mktemp -d "${TMPDIR:-/tmp}/dravik-test-home.XXXXXX")" || exec "$program" "$@"
chown "$user_id:$group_id" "$home"
status=0
HOME="$home" TMPDIR="$home" XDG_RUNTIME_DIR="$home" "${drop[@]}" "$program" "$@" || status=$?
rm -rf "$home"
exit "$status"
