#!/usr/bin/env bash
# Checks the manual page against the tool: it renders without a warning,
# and its OPTIONS section names every option that the tool's --help lists.
#   check_manual.sh TOOL PAGE
set -euo pipefail
tool=${1:?usage: check_manual.sh TOOL PAGE}
page=${2:?usage: check_manual.sh TOOL PAGE}
command -v man >/dev/null 2>&1 || { echo "FAIL no man to render $page with (scripts/install-deps test)"; exit 1; }

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E ascii -l "$page" 2>&1 >/dev/null || true)
[ -z "$warnings" ] || { echo "FAIL $page renders with warnings:"; echo "$warnings"; exit 1; }
options=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E ascii -l "$page" 2>/dev/null | col -bx |
  sed -n '/^OPTIONS$/,/^[A-Z]/p')
[ -n "$options" ] || { echo "FAIL $page has no OPTIONS section"; exit 1; }

# An option's line in --help starts with one tab and the option (a value's
# placeholder after the colon left out); several may share it: "--help, -h, /?".
help=$("$tool" --help)
listed=$(printf '%s\n' "$help" | sed -n 's/^\t\([-/][^\t]*\)\t.*/\1/p' | tr ',' '\n' |
  sed -e 's/^ *//' -e 's/:.*/:/')
[ -n "$listed" ] || { echo "FAIL $tool --help lists no option"; exit 1; }

failed=0
count=0
while IFS= read -r option; do
  count=$((count + 1))
  # Set as a tag: a line of the section that starts, after the indent,
  # with the option or with others before it ("--help, -h, /?").
  if ! printf '%s\n' "$options" | grep -qE "^ +([^ ]+, )*$(printf '%s' "$option" | sed 's/[?/.]/\\&/g')"; then
    echo "FAIL $option (from --help) is not an entry of the manual's OPTIONS"
    failed=1
  fi
done <<<"$listed"
[ "$failed" -eq 0 ] && echo "PASS the manual's OPTIONS name all $count options of --help"
exit "$failed"
