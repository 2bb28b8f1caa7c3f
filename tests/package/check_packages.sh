#!/usr/bin/env bash
# Checks what scripts/package made in dist/: the Debian package holds the
# tool, its manual page, its documentation and the findings schema, lintian
# finds no error in it, and the tool, installed from the package into a
# scratch root, audits examples/ into the golden run log; the zip holds the
# Win32 executable beside its texts and the schema, and the executable,
# unzipped and started under a fresh wine prefix with nothing else
# installed (no runtime: it reads the files itself), audits examples/ into
# the same run log with CR LF line ends.
#   check_packages.sh [DIST_DIR, default dist]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(realpath "${1:-$root/dist}")
version=$(sed -n 's/^project(oskaran VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "check_packages.sh: no project version in CMakeLists.txt" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/oskaran-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL $1"; failed=1; }

deb=$(ls "$dist"/oskaran_"$version"_*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
  fail "no Debian package oskaran_${version}_*.deb in $dist"
else
  [ "$(dpkg-deb -f "$deb" Package)" = oskaran ] || fail "$deb: package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: version"
  dpkg-deb -f "$deb" Depends | grep -q libgsf || fail "$deb: no dependency on libgsf"
  dpkg-deb -x "$deb" "$work/root"
  for file in usr/bin/oskaran usr/share/man/man1/oskaran.1.gz usr/share/doc/oskaran/copyright \
    usr/share/doc/oskaran/README usr/share/doc/oskaran/changelog.gz \
    usr/share/oskaran/schemas/findings-1.schema.json usr/share/oskaran/schemas/findings-2.schema.json; do
    [ -f "$work/root/$file" ] || fail "$deb: no $file"
  done
  if [ -f "$work/root/usr/share/man/man1/oskaran.1.gz" ]; then
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$work/root/usr/share/man/man1/oskaran.1.gz" 2>/dev/null | grep -q '^SYNOPSIS' ||
      fail "$deb: its manual page does not render"
  fi
  # Errors fail; warnings and the rest are shown.
  if ! command -v lintian >/dev/null 2>&1; then
    fail "no lintian to check $deb with (scripts/install-deps test)"
  elif ! lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1; then
    cat "$work/lintian.txt"
    fail "$deb: lintian reports errors"
  else
    sed 's/^/  lintian: /' "$work/lintian.txt"
    echo "PASS $(basename "$deb"): lintian reports no error"
  fi
  tool=$work/root/usr/bin/oskaran
  # pugixml is linked in where Debian ships its static library; a tool
  # that loads it needs the package.
  if [ -x "$tool" ] && objdump -p "$tool" | grep -q 'NEEDED.*libpugixml'; then
    dpkg-deb -f "$deb" Depends | grep -q libpugixml || fail "$deb: no dependency on pugixml"
  fi
  if [ ! -x "$tool" ]; then
    fail "$deb: no usr/bin/oskaran"
  else
    status=0
    (cd "$work" && "$tool" /DIR:"$root/examples" /OUT:examples.log >console.txt 2>errors.txt) || status=$?
    [ "$status" -eq 0 ] || fail "installed tool on examples/: exit status $status"
    sed -E '2s/^(Commande {12}: ).*/\1<command line>/; 3s/^(Date {16}: ).*/\1<DD\/MM\/YYYY>/; 4s/^(Heure {15}: ).*/\1<HH:MM:SS>/' \
      "$work/examples.log" >"$work/masked.log" 2>/dev/null || true
    cmp -s "$work/masked.log" "$root/tests/golden/examples.log" ||
      fail "installed tool on examples/: the run log is not tests/golden/examples.log"
  fi
  [ "$failed" -eq 0 ] && echo "PASS $(basename "$deb"): installed tool audits examples/"
fi

# The unzipped tool under a fresh wine prefix, on examples/.
check_zip_tool() {
  local exe=$1
  if ! command -v wine >/dev/null 2>&1; then
    fail "no wine to start $exe with"
    return
  fi
  local status=0
  (
    export WINEPREFIX=$work/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    unset DISPLAY WAYLAND_DISPLAY
    wineboot -i >/dev/null 2>&1 && wineserver -w
    cd "$work" && wine "$exe" "/DIR:$(winepath -w "$root/examples" 2>/dev/null | tr -d '\r')" /OUT:win.log \
      >win-console.txt 2>win-errors.txt
    status=$?
    wineserver -k >/dev/null 2>&1
    exit $status
  ) || status=$?
  [ "$status" -eq 0 ] || { fail "unzipped tool under wine on examples/: exit status $status"; return; }
  tr -d '\r' <"$work/win.log" | sed -E '2s/^(Commande {12}: ).*/\1<command line>/; 3s/^(Date {16}: ).*/\1<DD\/MM\/YYYY>/; 4s/^(Heure {15}: ).*/\1<HH:MM:SS>/' \
    >"$work/win-masked.log" 2>/dev/null || true
  if cmp -s "$work/win-masked.log" "$root/tests/golden/examples.log" && grep -q $'\r$' "$work/win.log"; then
    echo "PASS $(basename "$zip"): the unzipped tool audits examples/ under a fresh wine prefix"
  else
    fail "unzipped tool under wine on examples/: the run log is not tests/golden/examples.log with CR LF"
  fi
}

zip=$dist/oskaran-$version-win32.zip
if [ ! -f "$zip" ]; then
  fail "no zip oskaran-$version-win32.zip in $dist"
else
  mkdir "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "$zip")
  top=$work/zip/oskaran-$version-win32
  expected=$(printf '%s\n' LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt oskaran.exe schemas/findings-1.schema.json \
    schemas/findings-2.schema.json)
  held=$( (cd "$top" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort) || true)
  [ "$held" = "$expected" ] || fail "$zip: holds $(echo $held), not $(echo $expected)"
  grep -q $'\r$' "$top/README.txt" 2>/dev/null || fail "$zip: README.txt has no CR LF line ends"
  exe=$top/oskaran.exe
  if [ -f "$exe" ] && [ "$(head -c 2 "$exe")" = MZ ]; then
    [ "$held" = "$expected" ] && echo "PASS $(basename "$zip"): holds oskaran.exe, its texts and the schema"
    check_zip_tool "$exe"
  else
    fail "$zip: no Windows executable oskaran.exe"
  fi
fi
exit "$failed"
