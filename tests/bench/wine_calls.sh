#!/usr/bin/env bash
# Not a test (it asserts nothing): what the Windows tool's own reading
# costs per report file under wine, against the POSIX tool and against a
# program that only finds, opens and reads each file (oskaran_read_files).
# Prints, over ../shared/corpus/rpt-samples copied COPIES times:
# - the wall time of each, best of three, and the ratio Windows/POSIX
#   beside its bound (12);
# - the host's system calls per file of the program's own thread
#   (strace -c, the tool with /JOBS:0 so that it reads on that thread), the
#   wine server's requests per file of the program (WINEDEBUG=+server) and
#   the Win32 calls per file that cross a DLL's boundary (WINEDEBUG=+relay,
#   those of the program's own process: the wine services started beside
#   it trace theirs to the same stream), over one copy, each less what a run over one file makes, so that the
#   process's start is left out.
#
# Usage: tests/bench/wine_calls.sh [POSIX_BUILD_DIR [WINDOWS_BUILD_DIR [COPIES]]]
#   defaults: build-winref, build-win and 10; both built already
#   (tests/wine/run_wine_tests.sh builds them). Needs wine and strace.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
posix_build=$(realpath -m "${1:-$root/build-winref}")
win_build=$(realpath -m "${2:-$root/build-win}")
copies=${3:-10}
posix_oskaran=$posix_build/oskaran
win_oskaran=$win_build/oskaran.exe
win_reader=$win_build/tests/wine/oskaran_read_files.exe
samples=$root/../shared/corpus/rpt-samples
for f in "$posix_oskaran" "$win_oskaran" "$win_reader"; do
  [ -f "$f" ] || { echo "wine_calls.sh: missing $f" >&2; exit 1; }
done
[ -d "$samples" ] || { echo "wine_calls.sh: $samples is absent" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/oskaran-wine-calls.XXXXXX")
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
wineboot -i >/dev/null 2>&1 || { echo "wine_calls.sh: wineboot failed" >&2; exit 1; }
wineserver -w

# copy_samples DIR N: every folder of rpt-samples, N times.
copy_samples() {
  local i folder
  for i in $(seq 1 "$2"); do
    for folder in "$samples"/*/; do
      mkdir -p "$1/reports/$i-$(basename "$folder")"
      cp "$folder"*.rpt "$1/reports/$i-$(basename "$folder")/"
    done
  done
}
copy_samples "$work/many" "$copies"
copy_samples "$work/one" 1
mkdir -p "$work/single/reports"
cp "$(find "$work/one/reports" -name '*.rpt' | sort | head -n 1)" "$work/single/reports/"
for dir in many one single; do
  cp "$win_oskaran" "$work/$dir/oskaran.exe"
  cp "$win_reader" "$work/$dir/read_files.exe"
done
count() { find "$1/reports" -name '*.rpt' | wc -l; }

tool() { "$@" /DIR:reports /OUT:run.log /RECURSE >/dev/null 2>&1; }
posix_run() { tool "$posix_oskaran"; }
win_run() { tool wine oskaran.exe /ENGINE:NATIVE; }
reader_run() { wine read_files.exe reports >/dev/null 2>&1; }

best_ms() {
  local dir=$1 best=0 run start end ms
  shift
  for run in 1 2 3; do
    start=$(date +%s%N)
    (cd "$dir" && "$@")
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    { [ "$best" -eq 0 ] || [ "$ms" -lt "$best" ]; } && best=$ms
  done
  echo "$best"
}
files=$(count "$work/many")
posix_ms=$(best_ms "$work/many" posix_run)
win_ms=$(best_ms "$work/many" win_run)
reader_ms=$(best_ms "$work/many" reader_run)
echo "wall time over $files report files: POSIX ${posix_ms} ms, Windows tool under wine ${win_ms} ms" \
  "(ratio $(awk -v w="$win_ms" -v p="$posix_ms" 'BEGIN { printf "%.1f", (p > 0 ? w / p : 0) }'), bound 12)," \
  "reading alone under wine ${reader_ms} ms"

# syscalls DIR COMMAND...: the host's system calls of the run's first
# thread (the 32-bit and the 64-bit tables added).
syscalls() {
  local dir=$1
  shift
  (cd "$dir" && strace -c -o "$dir/strace.out" "$@" >/dev/null 2>&1)
  awk '$NF == "total" { calls += $4 } END { print calls }' "$dir/strace.out"
}
# requests DIR COMMAND...: the wine server's requests of the run's
# program, the first process the server met.
requests() {
  local dir=$1
  shift
  wineserver -w
  (cd "$dir" && WINEDEBUG=+server "$@" >/dev/null 2>"$dir/server.out")
  wineserver -w
  local first
  first=$(grep -m 1 -oP '^[0-9a-f]{4}(?=: init_first_thread\()' "$dir/server.out")
  grep -cP "^$first: [a-z_]+\\(" "$dir/server.out"
}
# relay DIR COMMAND...: the Win32 calls that cross a DLL's boundary, in
# the process that names the reports folder most.
relay() {
  local dir=$1
  shift
  (cd "$dir" && WINEDEBUG=+pid,+relay "$@" >/dev/null 2>"$dir/relay.out")
  local process
  process=$(grep -oP '^[0-9a-f]{4}(?=:[0-9a-f]{4}:Call .*reports)' "$dir/relay.out" | sort | uniq -c | sort -rn |
    awk 'NR == 1 { print $2 }')
  grep -c "^$process:[0-9a-f]*:Call " "$dir/relay.out"
}
per_file() {  # per_file MEASURE COMMAND...
  local measure=$1 n whole single
  shift
  n=$(count "$work/one")
  whole=$($measure "$work/one" "$@")
  single=$($measure "$work/single" "$@")
  awk -v w="$whole" -v s="$single" -v n="$n" 'BEGIN { printf "%.0f", (w - s) / (n - 1) }'
}
tool_args=(oskaran.exe /DIR:reports /OUT:run.log /RECURSE /ENGINE:NATIVE /JOBS:0)
echo "host system calls per file (strace -c): Windows tool $(per_file syscalls wine "${tool_args[@]}")," \
  "reading alone $(per_file syscalls wine read_files.exe reports)"
echo "wine server requests per file (WINEDEBUG=+server, the program's first thread):" \
  "Windows tool $(per_file requests wine "${tool_args[@]}"), reading alone $(per_file requests wine read_files.exe reports)"
echo "Win32 calls per file (WINEDEBUG=+relay): Windows tool $(per_file relay wine "${tool_args[@]}")," \
  "reading alone $(per_file relay wine read_files.exe reports)"
