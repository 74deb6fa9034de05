#!/usr/bin/env bash
# What `cmake --install` puts in place, and the toolkit's Debian package built
# by CPack, unpacked into a scratch root with dpkg -x, whose vxpublish runs.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/vxpublish bin/vxpatch bin/vxcompress bin/vxmkexe \
    lib/vxupdate/vxupdate lib/vxupdate/vxm2stub lib/vxupdate/Patchw32.dll \
    share/man/man1/vxpublish.1 share/man/man1/vxpatch.1 share/man/man1/vxcompress.1 \
    share/man/man1/vxmkexe.1 share/man/man1/vxupdate.1 \
    share/doc/vxupdate-toolkit/README.md \
    share/doc/vxupdate-toolkit/examples/release.toml \
    share/doc/vxupdate-toolkit/examples/nginx-vexmoor2.conf \
    share/doc/vxupdate-toolkit/examples/vsftpd.conf \
    share/doc/vxupdate-toolkit/examples/vxpublish-version.service \
    share/doc/vxupdate-toolkit/examples/switch-release.sh; do
  [[ -s "$work/prefix/$file" ]] || fail "cmake --install did not put $file in place"
done
[[ -x "$work/prefix/share/doc/vxupdate-toolkit/examples/switch-release.sh" ]] ||
  fail "switch-release.sh is not executable"
grep -q '^\.SH SYNOPSIS' "$work/prefix/share/man/man1/vxpublish.1" || fail "vxpublish.1 has no synopsis"
grep -q 'vxpublish serve' "$work/prefix/share/man/man1/vxpublish.1" || fail "vxpublish.1 lacks serve"
grep -q '^sites = ' "$work/prefix/share/doc/vxupdate-toolkit/examples/release.toml" ||
  fail "release.toml is not the README's example"

cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$(ls "$work"/deb/vxupdate-toolkit_*.deb)"
dpkg-deb -f "$deb" Package | grep -qx vxupdate-toolkit || fail "wrong package name"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "no dependencies computed: $(dpkg-deb -f "$deb" Depends)"
ls "$work"/deb/vxupdate-files_*.deb >/dev/null || fail "no vxupdate-files package"
dpkg -x "$deb" "$work/root"
[[ -f "$work/root/usr/share/man/man1/vxpublish.1" ]] || fail "the package has no man page"
[[ ! -e "$work/root/usr/lib/vxupdate" ]] || fail "the toolkit package holds the updater's files"
got="$("$work/root/usr/bin/vxpublish" --version)"
[[ "$got" == "vxpublish $version" ]] || fail "vxpublish --version says \"$got\""
echo "installed and packaged"
