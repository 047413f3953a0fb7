#!/bin/sh
# Makes the Debian package with debhelper: installs the build dependencies that are
# missing (from debian/control), runs dpkg-buildpackage -b -uc -us, and moves what it made
# (the .deb, its debug symbols, .buildinfo and .changes) from the parent folder, where
# dpkg-buildpackage puts them, into OUTPUT-DIR (this folder by default). The last line of
# output is the path of the .deb.
#   package.sh [OUTPUT-DIR]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(cd "${1:-$top}" && pwd)
cd "$top"

if ! command -v dpkg-checkbuilddeps >/dev/null 2>&1 || ! dpkg-checkbuilddeps 2>/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
        SUDO=""
    elif command -v sudo >/dev/null 2>&1; then
        SUDO="sudo"
    else
        echo "package: the build dependencies are missing and I am not root (no sudo)" >&2
        exit 1
    fi
    echo "Installing the build dependencies"
    $SUDO apt-get update -qq
    # build-dep also brings build-essential, and with it dpkg-dev.
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends ./
fi

# --post-clean leaves the tree as it was: no obj-* folder, no debian/linquo.
dpkg-buildpackage -b -uc -us --post-clean

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
changes=linquo_${version}_${arch}.changes
made=$(sed -n '/^Files:/,/^[^ ]/s/^ .* //p' "../$changes")
if [ "$out" != "$(cd .. && pwd)" ]; then
    for f in $made $changes; do
        mv -f "../$f" "$out/"
    done
fi
echo "$out/linquo_${version}_${arch}.deb"
