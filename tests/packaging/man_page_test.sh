#!/usr/bin/env bash
# One manual page as man shows it: no warning from the formatter (as lintian
# checks it), and every long option the program's own --help lists, so the
# page keeps up with the program.
#
#   man_page_test.sh PAGE [PROGRAM]
#
# Exit status 77 (skipped) when neither man nor groff is installed.
set -euo pipefail

page=$1 program=${2:-}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if command -v man >/dev/null; then
  render=(man --warnings -E UTF-8 -l -Tutf8 -Z "$page")
elif command -v groff >/dev/null; then
  render=(groff -man -ww -Tutf8 -z "$page")
else
  echo "neither man nor groff is installed" >&2
  exit 77
fi
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 "${render[@]}" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "$page: the formatter warns: $warnings"
grep -q '^\.SH NAME$' "$page" || fail "$page has no NAME section"

if [[ -n $program ]]; then
  # In roff a hyphen of an option is written "\-".
  while IFS= read -r option; do
    grep -qF -- "${option//-/\\-}" "$page" || fail "$page does not name $option"
  done < <("$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
fi
[[ $failures -eq 0 ]]
