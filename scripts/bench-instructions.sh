#!/usr/bin/env bash
# Instructions, not seconds: every report kind computed twice in a fresh
# process under callgrind, the second computation's count beside the first's.
# A report's time moves by a quarter from run to run with the machine's other
# work; its count by about one percent, so this is where a small
# difference between two computations shows.
#   bash scripts/bench-instructions.sh [rows ...]     (100000 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v valgrind >/dev/null; then
  echo "bench-instructions: valgrind is not installed (apt-get install valgrind)" >&2
  exit 2
fi
BUILD_DIR="${TALLORA_BUILD_DIR:-build}"
bash scripts/build.sh bench_ReportsBench
bench="$BUILD_DIR/bench/bench_ReportsBench"
kinds="expense_by_category income_and_expense expense_by_payee statistics categories_by_month payees_by_week_sheet account_balance_lines payees_by_month"
out=$(mktemp -d "${TMPDIR:-/tmp}/tallora-instructions-XXXXXX")
trap 'rm -rf "$out"' EXIT
[ $# -gt 0 ] || set -- 100000
for rows in "$@"; do
  # The benchmark's own book of that size, written on its first use.
  "$bench" --benchmark_filter="BM_FreshReportSql/kind:0/rows:$rows/" >/dev/null 2>&1
  book="/tmp/tallora-reportsbench-books/$rows-$(date +%Y%m%d)/book"
  [ -d "$book" ] || { echo "bench-instructions: no book of $rows rows" >&2; exit 1; }
  for kind in $kinds; do
    valgrind --tool=callgrind --callgrind-out-file="$out/$kind.$rows.%p" \
      "$bench" --tallora-measure="report-$kind" --tallora-book="$book" >"$out/$kind.$rows.log" 2>&1 &
  done
  wait
  for kind in $kinds; do
    first=$(ls "$out/$kind.$rows".*.1 2>/dev/null | head -1)
    again=${first%.1}.2
    if [ -z "$first" ] || [ ! -f "$again" ]; then
      echo "bench-instructions: $kind on $rows rows left no counts" >&2
      continue
    fi
    awk -v kind="$kind" -v rows="$rows" \
      -v a="$(awk '/^summary:/ {print $2; exit}' "$first")" -v b="$(awk '/^summary:/ {print $2; exit}' "$again")" \
      'BEGIN { printf "%-22s %8s rows  first %8.1fM  again %8.1fM  again/first %.4f\n", kind, rows, a / 1e6, b / 1e6, b / a }'
  done
done
