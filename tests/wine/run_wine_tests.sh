#!/usr/bin/env bash
# End-to-end runs of the Windows build under wine, against the COM test
# server registered as "CrystalRuntime.Application" in a private wine
# prefix. Every scenario is run twice, on POSIX and under wine, on the same
# report directory: the wine run log must equal the POSIX one byte for byte
# once the POSIX log's path separators in report paths are backslashes and
# its line ends CR LF (date and time lines masked); the console output must
# be equal once wine's CR LF is read as LF; the exit status must be equal.
#
# The POSIX side: oskaran itself for the plain scenarios, and
# oskaran_wine_reference (the same run with the test server's switches
# applied on POSIX) for those that need a misbehaving runtime, and for the
# runs over report files: oskaran reads .rpt files natively, the Windows
# side (the test server) from their dumps, as the reference does.
#
# Usage: run_wine_tests.sh [POSIX_BUILD_DIR [WINDOWS_BUILD_DIR]]
#   defaults: build-winref and build-win under the project root; a missing
#   build directory is configured, and both are built.
# Needs: cmake, make, a C++ compiler, g++-mingw-w64-i686-posix, wine,
# wine32, libpugixml-dev, perl.
# OSKARAN_PUGIXML_SOURCE_DIR may name a directory holding pugixml.cpp;
# otherwise Debian's pugixml source package is fetched into the Windows
# build directory (Debian has no mingw build of it).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
posix_build=$(realpath -m "${1:-$root/build-winref}")
win_build=$(realpath -m "${2:-$root/build-win}")

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; }
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
  exit $?
}
build_log=$(mktemp "${TMPDIR:-/tmp}/oskaran-wine-build.XXXXXX")
trap 'rm -f "$build_log"' EXIT
die() {
  echo "run_wine_tests.sh: $*" >&2
  tail -n 30 "$build_log" >&2
  fail "setup"
  finish
}

# --- pugixml source for the cross build -------------------------------------
# Fetched with apt-get from the source counterparts of the machine's own
# Debian sources, in a private apt state so that the system's lists stay as
# they are.
fetch_pugixml() {
  local dest=$1
  local found
  found=$(find "$dest" -name pugixml.cpp -path '*/src/*' 2>/dev/null | head -n 1)
  if [ -n "$found" ]; then
    dirname "$found"
    return 0
  fi
  local apt="$dest/apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
  : >"$apt/sources.list"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && grep '^deb ' "$f" | sed 's/^deb /deb-src /' >>"$apt/sources.list"
  done
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root")
  apt-get "${opts[@]}" -qq update >&2 || return 1
  (cd "$dest" && apt-get "${opts[@]}" -qq source --download-only pugixml >&2) || return 1
  local tarball
  tarball=$(ls "$dest"/pugixml_*.orig.tar.* 2>/dev/null | head -n 1)
  [ -n "$tarball" ] || return 1
  tar -xf "$tarball" -C "$dest" || return 1
  found=$(find "$dest" -name pugixml.cpp -path '*/src/*' | head -n 1)
  [ -n "$found" ] || return 1
  dirname "$found"
}

# --- builds -----------------------------------------------------------------
if [ ! -f "$posix_build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$posix_build" -DCMAKE_BUILD_TYPE=Release -DOSKARAN_TESTS=OFF -DOSKARAN_WINE_TESTS=ON >>"$build_log" 2>&1 ||
    die "POSIX configure failed"
else
  # A build directory of its own may lack the reference program.
  cmake -S "$root" -B "$posix_build" -DOSKARAN_WINE_TESTS=ON >>"$build_log" 2>&1 || die "POSIX configure failed"
fi
cmake --build "$posix_build" -j"${OSKARAN_JOBS:-$(nproc)}" --target oskaran oskaran_wine_reference >>"$build_log" 2>&1 || die "POSIX build failed"

if [ ! -f "$win_build/CMakeCache.txt" ]; then
  mkdir -p "$win_build"
  pugixml_dir=${OSKARAN_PUGIXML_SOURCE_DIR:-}
  if [ -z "$pugixml_dir" ]; then
    pugixml_dir=$(fetch_pugixml "$win_build/_pugixml") || die "cannot fetch Debian's pugixml source"
  fi
  cmake -S "$root" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DOSKARAN_TESTS=OFF -DOSKARAN_WINE_TESTS=ON \
    -DOSKARAN_PUGIXML_SOURCE_DIR="$pugixml_dir" >>"$build_log" 2>&1 || die "Windows configure failed"
fi
cmake --build "$win_build" -j"${OSKARAN_JOBS:-$(nproc)}" >>"$build_log" 2>&1 || die "Windows build failed"

posix_oskaran=$posix_build/oskaran
posix_reference=$posix_build/tests/wine/oskaran_wine_reference
win_oskaran=$win_build/oskaran.exe
win_mta=$win_build/tests/wine/oskaran_mta.exe
win_server=$win_build/tests/wine/oskaran_test_server.dll
win_com_test=$win_build/tests/wine/oskaran_com_object_test.exe
for f in "$posix_oskaran" "$posix_reference" "$win_oskaran" "$win_mta" "$win_server" "$win_com_test"; do
  [ -f "$f" ] || die "missing $f"
done

# --- wine prefix ------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/oskaran-wine.XXXXXX")
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The ANSI code page is then Windows-1252, the one the run log is in.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
# OSKARAN_WINE_KEEP=1 keeps the scenarios' directories for a look after.
cleanup() {
  wineserver -k >/dev/null 2>&1
  if [ "${OSKARAN_WINE_KEEP:-0}" = 1 ]; then
    echo "kept $work"
  else
    rm -rf "$work"
  fi
  rm -f "$build_log"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1 || die "wineboot failed"
wineserver -w

winpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# --- one scenario -----------------------------------------------------------
# run_scenario NAME REPORTS_DIR REFERENCE_PROGRAM WINDOWS_PROGRAM CONTROL_TEXT EXPECTED_TEXT
# Runs the tool with /DIR:reports /OUT:run.log in two directories that each
# hold a link to REPORTS_DIR and the control file, and compares. The POSIX
# run gets as its own name the one wine hands the Windows program, so that
# the command header lines can be compared as they are. EXPECTED_TEXT, when
# not empty, must appear in the wine run log (the scenario did reach what
# it is about).
run_scenario() {
  local name=$1 reports=$2 reference=$3 program=$4 control=$5 expected=$6
  local dir=$work/scenarios/$name
  mkdir -p "$dir/posix" "$dir/win"
  local side
  for side in posix win; do
    # A reports directory that does not exist is left out: a dangling link
    # is another error on Windows.
    [ -e "$reports" ] && ln -s "$reports" "$dir/$side/reports"
    [ -n "$control" ] && printf '%s\n' "$control" >"$dir/$side/oskaran-test-server.ini"
  done
  cp "$program" "$dir/win/oskaran.exe"
  local argv0
  argv0=$(winpath "$dir/win/oskaran.exe")

  (cd "$dir/posix" && exec -a "$argv0" "$reference" /DIR:reports /OUT:run.log >"$dir/posix.console" 2>"$dir/posix.stderr")
  local posix_status=$?
  (cd "$dir/win" && wine oskaran.exe /DIR:reports /OUT:run.log >"$dir/win.console.raw" 2>"$dir/win.stderr")
  local win_status=$?

  # Expected: the POSIX output with backslashes in the report paths (the
  # only paths the tool writes are reports/NAME) and, in the log, CR LF.
  perl -pe 's{\breports/}{reports\\}g' "$dir/posix.console" >"$dir/expected.console"
  tr -d '\r' <"$dir/win.console.raw" >"$dir/win.console"
  local mask='s{^(Date {16}: )\d\d/\d\d/\d+}{$1DD/MM/YYYY}; s{^(Heure {15}: )\d\d:\d\d:\d\d}{$1HH:MM:SS}'
  if [ -f "$dir/posix/run.log" ]; then
    perl -pe 's{\breports/}{reports\\}g; s{\n}{\r\n}; '"$mask" "$dir/posix/run.log" >"$dir/expected.log"
  else
    : >"$dir/expected.log"
  fi
  if [ -f "$dir/win/run.log" ]; then
    perl -pe "$mask" "$dir/win/run.log" >"$dir/actual.log"
  else
    : >"$dir/actual.log"
  fi

  local problems=()
  [ "$posix_status" -eq "$win_status" ] || problems+=("exit status: POSIX $posix_status, wine $win_status")
  cmp -s "$dir/expected.log" "$dir/actual.log" || problems+=("run logs differ")
  cmp -s "$dir/expected.console" "$dir/win.console" || problems+=("console output differs")
  [ -s "$dir/actual.log" ] || problems+=("no run log")
  if [ -n "$expected" ] && ! grep -qF -- "$expected" "$dir/actual.log"; then
    problems+=("run log lacks: $expected")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    pass "$name (exit status $win_status)"
  else
    fail "$name: ${problems[*]}"
    diff <(od -c "$dir/expected.log") <(od -c "$dir/actual.log") | head -n 20
    diff "$dir/expected.console" "$dir/win.console" | head -n 10
    sed 's/^/  wine stderr: /' "$dir/win.stderr" | head -n 5
  fi
}

fixtures=$root/tests/wine/reports
examples=$root/examples
corpus=$root/../shared/corpus/boyum

# Nothing registered yet: the runtime cannot be created (error 2). The
# POSIX side stands in for that with a refused creation.
run_scenario unregistered "$fixtures" "$posix_reference" "$win_oskaran" "create=refuse" \
  "[SERROR] {pStartRDC: CreateDispatch}"

wine regsvr32 /s "$(winpath "$win_server")" >/dev/null 2>&1
wineserver -w
if wine reg query 'HKCR\CrystalRuntime.Application\CLSID' >/dev/null 2>&1; then
  pass "test server registered"
else
  fail "test server registered"
fi

# The COM provider on its own.
if (cd "$work" && wine "$win_com_test" >"$work/com_object_test.out" 2>&1) &&
  tr -d '\r' <"$work/com_object_test.out" | grep -q ' passed, 0 failed$'; then
  pass "COM provider: $(tr -d '\r' <"$work/com_object_test.out" | tail -n 1)"
else
  fail "COM provider"
  tr -d '\r' <"$work/com_object_test.out"
fi

run_scenario fixtures "$fixtures" "$posix_reference" "$win_oskaran" "" "[SERROR] {processing report}"
if ls "$examples"/*.rpt >/dev/null 2>&1; then
  run_scenario examples "$examples" "$posix_reference" "$win_oskaran" "" ""
else
  echo "SKIP examples: no report in $examples"
fi
if [ -d "$corpus" ]; then
  run_scenario corpus-boyum "$(realpath "$corpus")" "$posix_reference" "$win_oskaran" "" ""
elif [ "${CI:-}" = true ]; then
  fail "corpus-boyum: $corpus is absent, and CI=true requires it"
else
  echo "SKIP corpus-boyum: $corpus is absent"
fi

# The Win32 file search against the POSIX one: a directory that does not
# exist (code 15, path not found), one without a match (code 15, file not
# found), and one whose only match is X.RPT, which the search finds
# without regard to case and the scan then passes over.
mkdir -p "$work/dirs/empty" "$work/dirs/upper-case"
: >"$work/dirs/upper-case/X.RPT"
run_scenario code15-no-directory "$work/dirs/missing" "$posix_oskaran" "$win_oskaran" "" \
  "[SERROR] FindFirstFile : code=3."
run_scenario code15-no-match "$work/dirs/empty" "$posix_oskaran" "$win_oskaran" "" \
  "[SERROR] FindFirstFile : code=2."
run_scenario upper-case-only "$work/dirs/upper-case" "$posix_reference" "$win_oskaran" "" \
  "Etats non valides    = 0 sur un total de 0"

# Codes 1 to 4 through COM.
run_scenario code1-changed-mode "$fixtures" "$posix_reference" "$win_mta" "coinit=changed-mode" \
  "[SERROR] {pStartRDC: CoInitializeEx(NULL,COINIT_APARTMENTTHREADED | COINIT_SPEED_OVER_MEMORY)}"
run_scenario code2-refused "$fixtures" "$posix_reference" "$win_oskaran" "create=refuse" \
  "[SERROR] {pStartRDC: CreateDispatch}"
run_scenario code3-canclose-fails "$fixtures" "$posix_reference" "$win_oskaran" "canclose=fail" "[SERROR] {pStopRDC}"
run_scenario canclose-false-twice "$fixtures" "$posix_reference" "$win_oskaran" "canclose-false=2" \
  "Erreur de traitement = 1"
run_scenario code3-never-closable "$fixtures" "$posix_reference" "$win_oskaran" "canclose-false=31" \
  "[SERROR] {pStopRDC}"
run_scenario code4-openreport-fails "$fixtures" "$posix_reference" "$win_oskaran" "fail-dispid=288" \
  "[SERROR] {processing report}"
run_scenario code4-sections-fail "$fixtures" "$posix_reference" "$win_oskaran" "fail-dispid=167" \
  "[SERROR] {processing report}"

# The run log on Windows: a log that is a report of the run is refused and
# left as it was; a log that a running audit holds (its share mode admits
# readers only) is refused to a second run, which leaves it alone.
log_checks() {
  local dir=$work/log-checks
  mkdir -p "$dir/reports"
  cp "$fixtures"/*.rpt "$dir/reports/"
  cp "$win_oskaran" "$dir/oskaran.exe"
  local status console
  (cd "$dir" && wine oskaran.exe /DIR:reports '/OUT:reports\Alpha.rpt' >"$dir/report.console" 2>/dev/null)
  status=$?
  console=$(tr -d '\r' <"$dir/report.console")
  if [ "$status" -eq 5 ] &&
    [ "$console" = $'\nProcess begins...\n[SERROR] Impossible to open/create reports\\Alpha.rpt file.' ] &&
    cmp -s "$fixtures/Alpha.rpt" "$dir/reports/Alpha.rpt"; then
    pass "log that is a report refused, report untouched"
  else
    fail "log that is a report: status $status, $console"
  fi

  mkdir -p "$dir/many"
  local i
  for i in $(seq 1000 1999); do cp "$fixtures/Alpha.rpt" "$dir/many/R$i.rpt"; done
  (cd "$dir" && wine oskaran.exe /DIR:many /OUT:held.log >"$dir/first.console" 2>/dev/null) &
  local first=$!
  for i in $(seq 1 600); do
    [ -s "$dir/held.log" ] && break
    sleep 0.05
  done
  (cd "$dir" && wine oskaran.exe /DIR:many /OUT:held.log >"$dir/second.console" 2>/dev/null)
  status=$?
  console=$(tr -d '\r' <"$dir/second.console")
  local still_running=no
  kill -0 "$first" 2>/dev/null && still_running=yes
  wait "$first"
  local first_status=$?
  if [ "$still_running" = no ]; then
    fail "held log: the first run ended before the second started"
  elif [ "$status" -eq 5 ] && [ "$console" = $'\nProcess begins...\n[SERROR] Impossible to open/create held.log file.' ] &&
    [ "$first_status" -eq 0 ] && tr -d '\r' <"$dir/held.log" | grep -q ' sur un total de 1000 '; then
    pass "held log refused to a second run, the first one whole"
  else
    fail "held log: second run status $status, said: $console; first run status $first_status"
  fi
}
log_checks

finish
