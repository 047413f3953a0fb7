#!/bin/bash
# Runs as root inside a fresh Debian 12 root (see fresh-install.sh), in a network namespace
# that has only loopback.
#   in-fresh-root.sh build    in a clone of the project: the README's package command, then
#                             apt install with recommended packages, apt remove, apt purge;
#                             the .deb goes to stdout in base64 between two marker lines
#   in-fresh-root.sh run DEB  apt install --no-install-recommends, the lobby of the installed
#                             Linquo started by an ordinary user on a virtual display, then
#                             apt purge
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
say() { echo "== $*" >&2; }
fail() { echo "FAILED: $*" >&2; exit 1; }

# Takes the package away with each apt command given (remove, purge); after each one no
# file of it may be left. With no configuration file to keep, dpkg forgets the package on
# remove already, and apt then knows nothing to purge.
uninstall() {
    local listed=/tmp/linquo-files
    dpkg-query -L linquo >"$listed"
    for step in "$@"; do
        if ! dpkg-query -W linquo >/dev/null 2>&1; then
            say "apt $step: nothing left to do, dpkg no longer knows linquo"
            continue
        fi
        apt-get "$step" -y -qq linquo >/dev/null
        while read -r path; do
            # Folders such as /usr/share/man/man1 are shared; the package's own are below.
            [ -d "$path" ] && [ ! -L "$path" ] && continue
            if [ -e "$path" ] || [ -L "$path" ]; then
                fail "apt $step left $path behind"
            fi
        done <"$listed"
        say "apt $step: no file of the package left"
    done
    for dir in /usr/lib/linquo /usr/share/linquo /usr/share/doc/linquo; do
        [ ! -e "$dir" ] || fail "$dir is still there"
    done
    ! dpkg-query -W -f='${Status}\n' linquo 2>/dev/null | grep -q . ||
        fail "dpkg still knows linquo: $(dpkg-query -W -f='${Status}' linquo)"
}

# The command line works for an ordinary user without a display.
check_version() {
    local out
    out=$(setpriv --reuid=lquser --regid=lquser --init-groups env -i HOME=/home/lquser \
        PATH=/usr/bin:/bin linquo --version)
    grep -q "^Linquo $1\$" <<<"$out" || fail "linquo --version said: $out"
    say "linquo --version: $(head -n 1 <<<"$out")"
}

case "${1:-}" in
build)
    # The README's package command, as it stands there.
    command=$(sed -n 's/^\(scripts\/package.sh\)\( *#.*\)*$/\1/p' README.md | head -n 1)
    [ -n "$command" ] || fail "no package command found in README.md"
    say "package command: $command"
    $command >/tmp/package.log 2>&1 || { tail -n 60 /tmp/package.log >&2; fail "$command"; }
    deb=$(tail -n 1 /tmp/package.log)
    say "built $(basename "$deb") ($(stat -c %s "$deb") bytes)"
    apt-get install -y -qq "./$(basename "$deb")" >/tmp/install.log 2>&1 ||
        { cat /tmp/install.log >&2; fail "apt install ./$(basename "$deb")"; }
    for p in fonts-noto-cjk qt6-wayland qt6-translations-l10n; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' ||
            fail "recommended $p was not installed"
    done
    say "apt install with recommended packages: installed"
    useradd -m lquser
    check_version "$(dpkg-parsechangelog -S Version)"
    uninstall remove purge
    echo "-----BEGIN LINQUO DEB $(basename "$deb")-----"
    base64 "$deb"
    echo "-----END LINQUO DEB-----"
    ;;
run)
    deb=$2
    apt-get install -y -qq --no-install-recommends "./$deb" >/tmp/install.log 2>&1 ||
        { cat /tmp/install.log >&2; fail "apt install --no-install-recommends ./$deb"; }
    for p in fonts-noto-cjk fonts-wqy-microhei qt6-wayland qt6-translations-l10n; do
        ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' ||
            fail "$p was installed although recommended packages were not asked for"
    done
    say "apt install --no-install-recommends: installed"
    useradd -m lquser
    version=$(dpkg-query -W -f='${Version}' linquo)
    check_version "$version"

    # Only now the tools of the check itself, so that they cannot hide a missing dependency.
    apt-get install -y -qq --no-install-recommends xvfb xdotool >/dev/null
    Xvfb :7 -ac -nolisten tcp -screen 0 1280x800x24 >/tmp/xvfb.log 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -e /tmp/.X11-unix/X7 ] && break; sleep 0.1; done
    [ -e /tmp/.X11-unix/X7 ] || fail "Xvfb did not start: $(cat /tmp/xvfb.log)"

    # A profile made before, so that the lobby opens without the first-start dialog.
    home=/home/lquser
    install -d -o lquser -g lquser -m 700 "$home/.config" "$home/.config/linquo" /tmp/lqrun
    printf '[People]\r\nNick=tester\r\nSex=BOY\r\n' >"$home/.config/linquo/Setup.ini"
    chown lquser:lquser "$home/.config/linquo/Setup.ini"
    setpriv --reuid=lquser --regid=lquser --init-groups env -i HOME="$home" LANG=C.UTF-8 \
        PATH=/usr/bin:/bin DISPLAY=:7 XDG_RUNTIME_DIR=/tmp/lqrun linquo >/tmp/linquo.log 2>&1 &
    linquo=$!
    lobby=""
    for _ in $(seq 600); do
        lobby=$(DISPLAY=:7 xdotool search --onlyvisible --name '^Linquo {16}$' 2>/dev/null || true)
        [ -n "$lobby" ] && break
        kill -0 "$linquo" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$lobby" ] || { cat /tmp/linquo.log >&2; fail "the lobby did not appear"; }
    say "the lobby appeared: window $lobby, \"$(DISPLAY=:7 xdotool getwindowname "$lobby")\"," \
        "$(DISPLAY=:7 xdotool getwindowgeometry "$lobby" | sed -n 's/.*Geometry: //p')"
    # A session end: the program saves and ends.
    kill -TERM "$linquo"
    wait "$linquo" || fail "Linquo ended with status $? after SIGTERM"
    grep -q '^Nick=tester' "$home/.config/linquo/Setup.ini" || fail "the profile was not kept"
    say "Linquo ended after SIGTERM with status 0"
    kill "$xvfb" 2>/dev/null || true
    uninstall purge
    ;;
*)
    echo "usage: in-fresh-root.sh build | run DEB" >&2
    exit 2
    ;;
esac
