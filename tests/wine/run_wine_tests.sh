#!/usr/bin/env bash
# End-to-end runs of the Windows build under wine, against the COM test
# server registered as "CrystalRuntime.Application" in a private wine
# prefix. Every scenario is run twice, on POSIX and under wine, on the same
# report directory: the wine run log must equal the POSIX one byte for byte
# once the POSIX log's path separators in report paths are backslashes and
# its line ends CR LF (date and time lines masked); the console output must
# be equal once wine's CR LF is read as LF; the exit status must be equal.
#
# The POSIX side: oskaran itself for the plain scenarios and for the runs
# where the Windows tool reads the report files itself (no runtime
# registered, or /ENGINE:NATIVE), and oskaran_wine_reference (the same run
# with the test server's switches applied on POSIX) for those that need a
# misbehaving runtime, and for the runs over report files through the test
# server, which reads them from their dumps, as the reference does.
#
# Usage: run_wine_tests.sh [POSIX_BUILD_DIR [WINDOWS_BUILD_DIR]]
#   defaults: build-winref and build-win under the project root; a missing
#   build directory is configured, and both are built.
# Needs: cmake, make, a C++ compiler, g++-mingw-w64-i686-posix, wine,
# wine32, libpugixml-dev, perl.
# OSKARAN_PUGIXML_SOURCE_DIR may name a directory holding pugixml.cpp;
# otherwise Debian's pugixml source package is fetched into the Windows
# build directory (scripts/fetch-pugixml; Debian has no mingw build of it).
# Also prints, never asserted, the time of the Windows tool's own reading
# of ../shared/corpus/rpt-samples under wine against the POSIX tool's.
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

# --- builds -----------------------------------------------------------------
if [ ! -f "$posix_build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$posix_build" -DCMAKE_BUILD_TYPE=Release -DOSKARAN_TESTS=OFF -DOSKARAN_WINE_TESTS=ON >>"$build_log" 2>&1 ||
    die "POSIX configure failed"
else
  # A build directory of its own may lack the reference program.
  cmake -S "$root" -B "$posix_build" -DOSKARAN_WINE_TESTS=ON >>"$build_log" 2>&1 || die "POSIX configure failed"
fi
cmake --build "$posix_build" -j"${OSKARAN_JOBS:-$(nproc)}" --target oskaran oskaran_wine_reference oskaran_wine_bad_files >>"$build_log" 2>&1 || die "POSIX build failed"

if [ ! -f "$win_build/CMakeCache.txt" ]; then
  mkdir -p "$win_build"
  pugixml_dir=${OSKARAN_PUGIXML_SOURCE_DIR:-}
  if [ -z "$pugixml_dir" ]; then
    pugixml_dir=$("$root/scripts/fetch-pugixml" "$win_build/_pugixml" 2>>"$build_log") ||
      die "cannot fetch Debian's pugixml source"
  fi
  cmake -S "$root" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DOSKARAN_TESTS=OFF -DOSKARAN_WINE_TESTS=ON -DOSKARAN_WERROR=ON \
    -DOSKARAN_PUGIXML_SOURCE_DIR="$pugixml_dir" >>"$build_log" 2>&1 || die "Windows configure failed"
else
  # The Windows build compiles with warnings as errors.
  cmake -S "$root" -B "$win_build" -DOSKARAN_WINE_TESTS=ON -DOSKARAN_WERROR=ON >>"$build_log" 2>&1 ||
    die "Windows configure failed"
fi
cmake --build "$win_build" -j"${OSKARAN_JOBS:-$(nproc)}" >>"$build_log" 2>&1 || die "Windows build failed"

posix_oskaran=$posix_build/oskaran
posix_reference=$posix_build/tests/wine/oskaran_wine_reference
posix_bad_files=$posix_build/tests/wine/oskaran_wine_bad_files
win_oskaran=$win_build/oskaran.exe
win_mta=$win_build/tests/wine/oskaran_mta.exe
win_server=$win_build/tests/wine/oskaran_test_server.dll
win_com_test=$win_build/tests/wine/oskaran_com_object_test.exe
for f in "$posix_oskaran" "$posix_reference" "$posix_bad_files" "$win_oskaran" "$win_mta" "$win_server" "$win_com_test"; do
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
# run_scenario NAME REPORTS_DIR REFERENCE_PROGRAM WINDOWS_PROGRAM CONTROL_TEXT EXPECTED_TEXT [ARGUMENT...]
# Runs the tool with /DIR:reports /OUT:run.log and the ARGUMENTs in two
# directories that each hold a link to REPORTS_DIR and the control file,
# and compares. The POSIX run gets as its own name the one wine hands the
# Windows program, so that the command header lines can be compared as they
# are. EXPECTED_TEXT, when not empty, must appear in the wine run log (the
# scenario did reach what it is about). The Windows tool's standard error
# must say that it reads the report files itself exactly when $natively is
# 1 (set by the caller); where its reasons for a processing error differ
# from the POSIX tool's, they are printed (NOTE lines) when $notes is 1.
natively=0
notes=0
fallback_line='oskaran: the report runtime cannot be created: the report files are read natively'
run_scenario() {
  local name=$1 reports=$2 reference=$3 program=$4 control=$5 expected=$6
  shift 6
  local arguments=("$@")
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

  (cd "$dir/posix" && exec -a "$argv0" "$reference" /DIR:reports /OUT:run.log "${arguments[@]}" \
    >"$dir/posix.console" 2>"$dir/posix.stderr")
  local posix_status=$?
  (cd "$dir/win" && wine oskaran.exe /DIR:reports /OUT:run.log "${arguments[@]}" \
    >"$dir/win.console.raw" 2>"$dir/win.stderr")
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
  local said
  said=$(tr -d '\r' <"$dir/win.stderr" | grep -cxF -- "$fallback_line")
  [ "$said" -eq "$natively" ] || problems+=("standard error says $said times that it reads natively")
  [ "$notes" -eq 1 ] && note_reasons "$dir"
  if [ ${#problems[@]} -eq 0 ]; then
    pass "$name (exit status $win_status)"
  else
    fail "$name: ${problems[*]}"
    diff <(od -c "$dir/expected.log") <(od -c "$dir/actual.log") | head -n 20
    diff "$dir/expected.console" "$dir/win.console" | head -n 10
    sed 's/^/  wine stderr: /' "$dir/win.stderr" | head -n 5
  fi
}

# note_reasons DIR: the reasons of the processing errors that differ
# between the POSIX and the Windows tool (on standard error), one NOTE line
# each. The words of the library that could not open a compound file are
# its own on each side, and left out.
note_reasons() {
  local dir=$1
  local keep='s{\r}{}; s{reports/}{reports\\}g; s{(not a readable compound file) \(.*\)$}{$1}; print if /^oskaran: reports\\/'
  perl -ne "$keep" "$dir/posix.stderr" | sort >"$dir/posix.reasons"
  perl -ne "$keep" "$dir/win.stderr" | sort >"$dir/win.reasons"
  diff "$dir/posix.reasons" "$dir/win.reasons" | sed -n 's/^< /NOTE   POSIX: /p; s/^> /NOTE   wine:  /p'
}

fixtures=$root/tests/wine/reports
examples=$root/examples
corpus=$root/../shared/corpus/boyum
samples=$root/../shared/corpus/rpt-samples
legacy=$root/../shared/corpus/wider/legacy

# Nothing registered yet: /ENGINE:RUNTIME cannot create the runtime
# (error 2). The POSIX side stands in for that with a refused creation.
run_scenario unregistered "$fixtures" "$posix_reference" "$win_oskaran" "create=refuse" \
  "[SERROR] {pStartRDC: CreateDispatch}" /ENGINE:RUNTIME

# By default the Windows tool then reads the report files itself, and its
# run is the POSIX tool's: over the fixtures, the examples, the corpus and
# the native reader's refusal table.
natively=1
run_scenario native-fixtures "$fixtures" "$posix_oskaran" "$win_oskaran" "" "[SERROR] {processing report}"
if ls "$examples"/*.rpt >/dev/null 2>&1; then
  run_scenario native-examples "$examples" "$posix_oskaran" "$win_oskaran" "" \
    '[ERREUR] "LIVRAISONS.DATE" non plac'
else
  echo "SKIP native-examples: no report in $examples"
fi
corpus_folders=()
if [ -d "$corpus" ] && [ -d "$samples" ]; then
  corpus_folders+=("corpus-boyum:$(realpath "$corpus")")
  for folder in "$samples"/*/; do
    folder=$(realpath "$folder")
    corpus_folders+=("rpt-samples-$(basename "$folder"):$folder")
  done
  # Versions 7 and 8 and the two variants, read by the system's structured
  # storage (files that end inside a sector among them).
  [ -d "$legacy" ] && corpus_folders+=("wider-legacy:$(realpath "$legacy")")
elif [ "${CI:-}" = true ]; then
  fail "native corpus: $corpus or $samples is absent, and CI=true requires them"
else
  echo "SKIP native corpus: $corpus or $samples is absent"
fi
for entry in "${corpus_folders[@]}"; do
  run_scenario "native-${entry%%:*}" "${entry#*:}" "$posix_oskaran" "$win_oskaran" "" ""
done
bad_files=$work/bad-files
if "$posix_bad_files" "$bad_files/table" && "$posix_bad_files" "$bad_files/flips" --flips; then
  notes=1
  run_scenario native-bad-files "$bad_files/table" "$posix_oskaran" "$win_oskaran" "" "[SERROR] {processing report}"
  notes=0
else
  fail "native-bad-files: the files could not be written"
fi

# A byte flipped all over a good file: each one an error or a good read,
# never a crash, and the run goes on to its end. The two libraries do not
# take the same bytes for damage: each file read one way on POSIX and the
# other under wine is printed (NOTE), not failed.
flip_check() {
  local dir=$work/scenarios/native-flips
  mkdir -p "$dir/posix" "$dir/win"
  ln -s "$bad_files/flips" "$dir/posix/reports"
  ln -s "$bad_files/flips" "$dir/win/reports"
  cp "$win_oskaran" "$dir/win/oskaran.exe"
  (cd "$dir/posix" && "$posix_oskaran" /DIR:reports /OUT:run.log >/dev/null 2>"$dir/posix.stderr")
  local posix_status=$?
  (cd "$dir/win" && wine oskaran.exe /DIR:reports /OUT:run.log >/dev/null 2>"$dir/win.stderr")
  local win_status=$?
  local count
  count=$(ls "$bad_files/flips" | wc -l)
  outcomes() {
    perl -ne 's{\r}{}; if (/^- (\S+\.rpt)/) { $f = $1; $o{$f} = "read" } elsif (/^\[SERROR\]/ && $f) { $o{$f} = "error" }
      END { print "$_ $o{$_}\n" for sort keys %o }' "$1"
  }
  outcomes "$dir/posix/run.log" >"$dir/posix.outcomes"
  outcomes "$dir/win/run.log" >"$dir/win.outcomes"
  if [ "$win_status" -eq 0 ] && [ "$posix_status" -eq 0 ] && [ "$(wc -l <"$dir/win.outcomes")" -eq "$count" ] &&
    tr -d '\r' <"$dir/win/run.log" | grep -q "sur un total de $count "; then
    pass "native-flips: $count files, each an error or a good read, the run whole"
  else
    fail "native-flips: exit status $win_status, $(wc -l <"$dir/win.outcomes") of $count files in the run log"
  fi
  join "$dir/posix.outcomes" "$dir/win.outcomes" | awk '$2 != $3 { print "NOTE   " $1 ": POSIX " $2 ", wine " $3 }'
  note_reasons "$dir" | grep -F -f <(join "$dir/posix.outcomes" "$dir/win.outcomes" | awk '$2 != $3 { print $1 }') || true
}
flip_check

# The benchmark (printed, never asserted): the Windows tool's own reading
# of rpt-samples (every folder, copied 10 times) under wine against the
# POSIX tool's on the same files; best of three runs each.
bench_native() {
  [ -d "$samples" ] || { echo "SKIP benchmark: $samples is absent"; return 0; }
  local dir=$work/bench
  mkdir -p "$dir/reports"
  local i folder
  for i in $(seq 1 10); do
    for folder in "$samples"/*/; do
      mkdir -p "$dir/reports/$i-$(basename "$folder")"
      cp "$folder"*.rpt "$dir/reports/$i-$(basename "$folder")/"
    done
  done
  cp "$win_oskaran" "$dir/oskaran.exe"
  best() {
    local best_ms=0 run start end ms
    for run in 1 2 3; do
      start=$(date +%s%N)
      (cd "$dir" && "$@" /DIR:reports /OUT:bench.log /RECURSE >/dev/null 2>&1)
      end=$(date +%s%N)
      ms=$(((end - start) / 1000000))
      { [ "$best_ms" -eq 0 ] || [ "$ms" -lt "$best_ms" ]; } && best_ms=$ms
    done
    echo "$best_ms"
  }
  local posix_ms win_ms
  posix_ms=$(best "$posix_oskaran")
  win_ms=$(best wine oskaran.exe /ENGINE:NATIVE)
  local files
  files=$(find "$dir/reports" -name '*.rpt' | wc -l)
  local ratio
  ratio=$(awk -v w="$win_ms" -v p="$posix_ms" 'BEGIN { printf "%.2f", (p > 0 ? w / p : 0) }')
  echo "BENCH native audit of rpt-samples x10 ($files files): POSIX ${posix_ms} ms, Win32 under wine ${win_ms} ms," \
    "ratio $ratio (bound 12; wine's own start included)"
  # What a run costs per report file under wine whatever reads it: as many
  # copies of a small dump.
  mkdir -p "$dir/dumps/reports"
  for i in $(seq 1 "$files"); do cp "$examples/Clean.rpt" "$dir/dumps/reports/C$i.rpt"; done
  cp "$win_oskaran" "$dir/dumps/oskaran.exe"
  dir=$dir/dumps
  posix_ms=$(best "$posix_oskaran")
  win_ms=$(best wine oskaran.exe /ENGINE:NATIVE)
  ratio=$(awk -v w="$win_ms" -v p="$posix_ms" 'BEGIN { printf "%.2f", (p > 0 ? w / p : 0) }')
  echo "BENCH the same run over $files copies of a small dump: POSIX ${posix_ms} ms, Win32 under wine ${win_ms} ms," \
    "ratio $ratio"
}
bench_native
natively=0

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
  "[SERROR] {pStartRDC: CreateDispatch}" /ENGINE:RUNTIME
# A runtime that refuses creation: by default the tool reads the files
# itself; /ENGINE:NATIVE never asks the runtime (Livraisons.rpt has no dump
# that the test server could serve: only the tool's own reading audits it).
natively=1
run_scenario refused-reads-natively "$fixtures" "$posix_oskaran" "$win_oskaran" "create=refuse" ""
natively=0
if ls "$examples"/*.rpt >/dev/null 2>&1; then
  run_scenario engine-native-registered "$examples" "$posix_oskaran" "$win_oskaran" "" \
    '[ERREUR] "LIVRAISONS.DATE" non plac' /ENGINE:NATIVE
fi
# Group names in the designers' languages and a text object that embeds
# formatted fields, read by the Windows tool itself (the test server,
# registered by now, would read dumps): its run log, console and JSON are
# the POSIX tool's.
groups=$root/../shared/corpus/wider/groups
if [ -d "$groups" ]; then
  run_scenario native-wider-groups "$(realpath "$groups")" "$posix_oskaran" "$win_oskaran" "" \
    '[groupe:Navn p' /ENGINE:NATIVE /JSON:run.json
  json_mask='s{"time":"[^"]*"}{"time":"T"}; s{\r\n}{\n}g'
  groups_json=$work/scenarios/native-wider-groups
  if [ -s "$groups_json/posix/run.json" ] && cmp -s <(perl -pe "$json_mask" "$groups_json/posix/run.json") \
    <(perl -pe "$json_mask" "$groups_json/win/run.json"); then
    pass "native-wider-groups: the same JSON"
  else
    fail "native-wider-groups: the JSON outputs differ"
    diff <(perl -pe "$json_mask" "$groups_json/posix/run.json" | tr ',' '\n') \
      <(perl -pe "$json_mask" "$groups_json/win/run.json" | tr ',' '\n') | head -n 10
  fi
elif [ "${CI:-}" = true ]; then
  fail "native-wider-groups: $groups is absent, and CI=true requires it"
else
  echo "SKIP native-wider-groups: $groups is absent"
fi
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

# The same findings give the same SARIF fingerprints on both systems: a
# tree of reports, /RECURSE, the fingerprints of both logs compared. The
# Windows tool reads the files itself: the test server, registered by now,
# would read them from their dumps.
fingerprint_check() {
  local dir=$work/fingerprints
  mkdir -p "$dir/posix/tree/sub" "$dir/win"
  cp "$examples"/* "$dir/posix/tree/sub/"
  cp -r "$dir/posix/tree" "$dir/win/tree"
  cp "$win_oskaran" "$dir/win/oskaran.exe"
  (cd "$dir/posix" && "$posix_oskaran" /DIR:tree /OUT:run.log /RECURSE /ENGINE:NATIVE /SARIF:run.sarif >/dev/null 2>&1)
  (cd "$dir/win" && wine oskaran.exe /DIR:tree /OUT:run.log /RECURSE /ENGINE:NATIVE /SARIF:run.sarif >/dev/null 2>&1)
  local prints='import json, sys
for result in json.load(open(sys.argv[1], encoding="utf-8"))["runs"][0]["results"]:
    for name, value in sorted(result.get("partialFingerprints", {}).items()):
        print(name + " " + value)'
  local posix_prints win_prints
  posix_prints=$(python3 -c "$prints" "$dir/posix/run.sarif" 2>&1)
  win_prints=$(python3 -c "$prints" "$dir/win/run.sarif" 2>&1)
  if [ -n "$posix_prints" ] && [ "$posix_prints" = "$win_prints" ] && grep -q 'sub/' <<<"$posix_prints"; then
    pass "SARIF fingerprints equal on both systems ($(wc -l <<<"$posix_prints") results)"
  else
    fail "SARIF fingerprints differ"
    diff <(echo "$posix_prints") <(echo "$win_prints") | head -n 10
  fi
}
fingerprint_check

# A baseline the Windows tool wrote itself (its paths with '\\' between
# folders) and one the POSIX tool wrote: against either, every finding of
# the same tree is unchanged.
baseline_check() {
  local dir=$work/fingerprints problems=""
  (cd "$dir/posix" && "$posix_oskaran" /DIR:tree /OUT:base.log /RECURSE /ENGINE:NATIVE /JSON:posix-base.json >/dev/null 2>&1)
  cp "$dir/posix/posix-base.json" "$dir/win/posix-base.json"
  (cd "$dir/win" && wine oskaran.exe /DIR:tree /OUT:base.log /RECURSE /ENGINE:NATIVE /JSON:win-base.json >/dev/null 2>&1)
  local states='import json, sys
print(" ".join(sorted({r.get("baselineState", "none") for r in json.load(open(sys.argv[1], encoding="utf-8"))["runs"][0]["results"]})))'
  local base states_of
  for base in win-base posix-base; do
    (cd "$dir/win" && wine oskaran.exe /DIR:tree /OUT:against.log /RECURSE /ENGINE:NATIVE "/BASELINE:$base.json" \
      "/SARIF:$base.sarif" >/dev/null 2>&1)
    states_of=$(python3 -c "$states" "$dir/win/$base.sarif" 2>&1)
    [ "$states_of" = "unchanged" ] || problems+=" against $base.json: $states_of"
  done
  grep -q 'sub\\\\' "$dir/win/win-base.json" || problems+=" no subfolder path in win-base.json"
  if [ -z "$problems" ]; then
    pass "baselines written on either system: every finding of the tree unchanged"
  else
    fail "baselines:$problems"
  fi
}
baseline_check

# The legacy files read natively give the same JSON findings on both
# systems: every file's report results and errors (kinds and reasons, with
# the path separators made alike).
legacy_json_check() {
  [ -d "$legacy" ] || { echo "SKIP legacy JSON: $legacy is absent"; return 0; }
  local dir=$work/legacy-json
  mkdir -p "$dir/posix" "$dir/win"
  ln -s "$(realpath "$legacy")" "$dir/posix/reports"
  ln -s "$(realpath "$legacy")" "$dir/win/reports"
  cp "$win_oskaran" "$dir/win/oskaran.exe"
  (cd "$dir/posix" && "$posix_oskaran" /DIR:reports /OUT:run.log /ENGINE:NATIVE /JSON:run.json >/dev/null 2>&1)
  (cd "$dir/win" && wine oskaran.exe /DIR:reports /OUT:run.log /ENGINE:NATIVE /JSON:run.json >/dev/null 2>&1)
  local files='import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
print(json.dumps([doc["files"], doc["totals"], doc["exitStatus"]], sort_keys=True).replace("\\\\", "/"))'
  local posix_files win_files
  posix_files=$(python3 -c "$files" "$dir/posix/run.json" 2>&1)
  win_files=$(python3 -c "$files" "$dir/win/run.json" 2>&1)
  if [ -n "$posix_files" ] && [ "$posix_files" = "$win_files" ] && grep -q 'unsupported format' <<<"$posix_files"; then
    pass "legacy files: the same JSON findings on both systems"
  else
    fail "legacy files: the JSON findings differ"
    diff <(tr ',' '\n' <<<"$posix_files") <(tr ',' '\n' <<<"$win_files") | head -n 10
  fi
}
legacy_json_check

# Names with accents, one outside Windows-1252 and one in Cyrillic: the
# Windows tool reads every file, and its JSON and SARIF are the POSIX
# tool's (the same paths, URIs and fingerprints); its run log is the
# POSIX one (what Windows-1252 cannot hold is '?' in both).
names_check() {
  local small=$samples/synthetic/underlay_span_nested.rpt
  [ -f "$small" ] || { echo "SKIP names: $small is absent"; return 0; }
  local dir=$work/names side name
  for side in posix win; do
    mkdir -p "$dir/$side/reports"
    for name in 'été.rpt' 'Rapport é.rpt' 'Rapport è.rpt' 'Rapport ő.rpt' 'Отчёт.rpt'; do
      cp "$small" "$dir/$side/reports/$name"
    done
  done
  cp "$win_oskaran" "$dir/win/oskaran.exe"
  local outputs=(/DIR:reports /OUT:run.log /ENGINE:NATIVE /JSON:run.json /SARIF:run.sarif)
  # The POSIX run under the name wine gives the Windows one, as in run_scenario.
  local argv0
  argv0=$(winpath "$dir/win/oskaran.exe")
  (cd "$dir/posix" && exec -a "$argv0" "$posix_oskaran" "${outputs[@]}" >/dev/null 2>"$dir/posix.stderr")
  local posix_status=$?
  (cd "$dir/win" && wine oskaran.exe "${outputs[@]}" >/dev/null 2>"$dir/win.stderr")
  local win_status=$?
  local mask='s{^(Date {16}: )\d\d/\d\d/\d+}{$1DD/MM/YYYY}; s{^(Heure {15}: )\d\d:\d\d:\d\d}{$1HH:MM:SS}'
  perl -pe 's{\breports/}{reports\\}g; s{\n}{\r\n}; '"$mask" "$dir/posix/run.log" >"$dir/expected.log"
  perl -pe "$mask" "$dir/win/run.log" >"$dir/actual.log"
  local same='import json, sys
def load(side):
    with open(sys.argv[1] + "/" + side + "/run.json", encoding="utf-8") as f:
        document = json.load(f)
    with open(sys.argv[1] + "/" + side + "/run.sarif", encoding="utf-8") as f:
        sarif = json.load(f)
    files = sorted(json.dumps(f, sort_keys=True) for f in document["files"])
    results = sorted(json.dumps([r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
                                 r["partialFingerprints"]]) for r in sarif["runs"][0]["results"])
    return document, files, results
posix, posix_files, posix_results = load("posix")
win, win_files, win_results = load("win")
problems = []
if len(posix["files"]) != 5 or any(f["outcome"] != "checked" for f in posix["files"] + win["files"]):
    problems.append("not every file read")
if posix_files != win_files:
    problems.append("JSON files differ: " + str(sorted(set(win_files) - set(posix_files)))[:300])
if posix_results != win_results or not posix_results:
    problems.append("SARIF URIs or fingerprints differ: " + str(sorted(set(win_results) - set(posix_results)))[:300])
print("; ".join(problems))'
  local problems
  problems=$(python3 -c "$same" "$dir" 2>&1)
  [ "$posix_status" -eq "$win_status" ] || problems+=" exit status: POSIX $posix_status, wine $win_status"
  cmp -s "$dir/expected.log" "$dir/actual.log" || problems+=" run logs differ"
  if [ -z "$problems" ]; then
    pass "names: 5 files with accents, ő and Cyrillic, the same JSON, SARIF and run log on both systems"
  else
    fail "names:$problems"
    diff <(od -c "$dir/expected.log") <(od -c "$dir/actual.log") | head -n 20
    sed 's/^/  wine stderr: /' "$dir/win.stderr" | head -n 5
  fi
}
names_check

finish
