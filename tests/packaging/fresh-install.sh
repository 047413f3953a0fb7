#!/bin/bash
# The package on fresh Debian 12 machines, each a chroot made by fresh-debian in a network
# namespace with only loopback (needs root; takes a few minutes):
#   1. a clone of the committed tree: the README's package command builds the .deb, which
#      `apt install` installs with its recommended packages, then `apt remove` leaves no
#      file of it behind;
#   2. a second fresh root, given only that .deb: `apt install --no-install-recommends`,
#      an ordinary user starts the installed Linquo on a virtual display (Xvfb) and its
#      lobby appears, then `apt purge` leaves no file of it behind.
#   fresh-install.sh [TREE]   TREE: a git checkout, by default this one (its HEAD)
# FRESH_DEBIAN names the tool; by default shared/tools/fresh-debian in the nearest folder
# above the tree that has one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "${1:-$here/../..}" && pwd)
fresh=${FRESH_DEBIAN:-}
if [ -z "$fresh" ]; then
    up=$tree
    while [ "$up" != / ] && [ -z "$fresh" ]; do
        up=$(dirname "$up")
        [ -x "$up/shared/tools/fresh-debian" ] && fresh=$up/shared/tools/fresh-debian
    done
fi
[ -x "$fresh" ] || { echo "fresh-install: no shared/tools/fresh-debian found (set FRESH_DEBIAN)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/lq-fresh-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== 1. build, install with recommended packages, remove"
start=$SECONDS
"$fresh" "$tree" 'bash tests/packaging/in-fresh-root.sh build' >"$work/build.out"
name=$(sed -n 's/^-----BEGIN LINQUO DEB \(.*\)-----$/\1/p' "$work/build.out")
[ -n "$name" ] || { echo "fresh-install: no package came out of the first root" >&2; exit 1; }
mkdir "$work/second"
sed -n '/^-----BEGIN LINQUO DEB/,/^-----END LINQUO DEB/{/^-----/d;p}' "$work/build.out" |
    base64 -d >"$work/second/$name"
echo "   ($((SECONDS - start)) s; $name, $(stat -c %s "$work/second/$name") bytes)"

echo "== 2. install without recommended packages, start as an ordinary user, purge"
start=$SECONDS
# Not a git checkout, so fresh-debian copies the folder as it is.
cp "$here/in-fresh-root.sh" "$work/second/"
"$fresh" "$work/second" "bash in-fresh-root.sh run $name"
echo "   ($((SECONDS - start)) s)"
echo "fresh-install: passed"
