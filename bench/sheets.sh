#!/usr/bin/env bash
# A 100,000-row, 10-column CSV converted to XLSX and to ODS, and each result back to CSV, by
# `quintavel-cli convert` and by LibreOffice (`soffice --headless --convert-to`), one step at a
# time. Prints each step's wall-clock time, processor time (user + system, which a busy machine
# disturbs less) and peak memory (maximum resident set size) side by side, with the CSV's size
# for the memory goal.
#
# Needs a built quintavel-cli (build/ by default, or the path in QUINTAVEL_CLI), LibreOffice and
# GNU time (/usr/bin/time); scripts/setup installs them.
#   bench/sheets.sh [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."

cli="${QUINTAVEL_CLI:-$PWD/build/apps/quintavel-cli/quintavel-cli}"
soffice="$(command -v soffice || true)"
for need in "$cli" "$soffice" /usr/bin/time; do
  if [[ -z "$need" || ! -x "$need" ]]; then
    echo "sheets bench: missing ${need:-soffice}; build quintavel-cli and run scripts/setup" >&2
    exit 1
  fi
done

rows=${1:-100000}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/q" "$work/lo" "$work/profile"

# Ten columns: an id, integers, decimals, short and longer texts, a quoted text with a comma,
# a negative number, a date-like text, a flag and a percentage-like decimal.
awk -v rows="$rows" 'BEGIN {
  srand(42);
  print "id,count,price,name,comment,place,delta,day,flag,ratio";
  for (i = 1; i <= rows; i++) {
    printf "%d,%d,%.2f,item%d,some words about %d,\"Town, %c\",%d,2024-%02d-%02d,%s,%.4f\n",
      i, int(rand() * 100000), rand() * 1000, i % 977, i, 65 + i % 26, -int(rand() * 500),
      1 + i % 12, 1 + i % 28, (i % 2 ? "yes" : "no"), rand();
  }
}' > "$work/table.csv"
cp "$work/table.csv" "$work/q/"
cp "$work/table.csv" "$work/lo/"
csv_bytes=$(stat -c %s "$work/table.csv")

# Runs a command under GNU time; prints "SECONDS CPU-SECONDS KILOBYTES".
measure() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
  awk '{ print $1, $2 + $3, $4 }' "$work/time.txt" > "$work/time2.txt"
  mv "$work/time2.txt" "$work/time.txt"
  cat "$work/time.txt"
}
lo() {
  measure "$soffice" "-env:UserInstallation=file://$work/profile" --headless --norestore --convert-to "$1" \
    --outdir "$2" "$3"
}
# LibreOffice's first start creates its profile; keep that out of the timing.
lo csv "$work/profile/warm" "$work/table.csv" >/dev/null

printf '%s rows x 10 columns, CSV %s bytes (%.1f MB); memory goal under %.0f MB\n' "$rows" "$csv_bytes" \
  "$(awk -v b="$csv_bytes" 'BEGIN { print b / 1e6 }')" "$(awk -v b="$csv_bytes" 'BEGIN { print 10 * b / 1e6 }')"
printf '%-12s | %-27s | %-27s | %s\n' "" "quintavel-cli" "soffice" "faster"
printf '%-12s | %8s %8s %9s | %8s %8s %9s | %6s %6s\n' step "wall s" "cpu s" "peak MB" "wall s" "cpu s" "peak MB" wall cpu
report() {
  awk -v n="$1" -v q="$2" -v l="$3" 'BEGIN {
    split(q, a, " "); split(l, b, " ");
    printf "%-12s | %8.2f %8.2f %9.1f | %8.2f %8.2f %9.1f | %5.1fx %5.1fx\n", n, a[1], a[2], a[3] / 1024,
      b[1], b[2], b[3] / 1024, (a[1] > 0 ? b[1] / a[1] : 0), (a[2] > 0 ? b[2] / a[2] : 0) }'
}
mkdir -p "$work/q/x" "$work/q/o" "$work/lo/x" "$work/lo/o"

q=$(measure "$cli" convert "$work/q/table.csv" --to xlsx -q)
l=$(lo xlsx "$work/lo" "$work/lo/table.csv")
report "CSV to XLSX" "$q" "$l"
q=$(measure "$cli" convert "$work/q/table.csv" --to ods -q)
l=$(lo ods "$work/lo" "$work/lo/table.csv")
report "CSV to ODS" "$q" "$l"
mv "$work/q/table.xlsx" "$work/q/x/"
mv "$work/q/table.ods" "$work/q/o/"
q=$(measure "$cli" convert "$work/q/x/table.xlsx" --to csv -q)
l=$(lo csv "$work/lo/x" "$work/lo/table.xlsx")
report "XLSX to CSV" "$q" "$l"
q=$(measure "$cli" convert "$work/q/o/table.ods" --to csv -q)
l=$(lo csv "$work/lo/o" "$work/lo/table.ods")
report "ODS to CSV" "$q" "$l"

# Both ways round give back the table.
for f in "$work/q/x/table.csv" "$work/q/o/table.csv" "$work/lo/x/table.csv" "$work/lo/o/table.csv"; do
  lines=$(wc -l < "$f")
  if [[ "$lines" -ne $((rows + 1)) ]]; then
    echo "sheets bench: $f has $lines lines, expected $((rows + 1))" >&2
    exit 1
  fi
done
printf 'result sizes: XLSX %s / %s bytes, ODS %s / %s bytes (quintavel / soffice)\n' \
  "$(stat -c %s "$work/q/x/table.xlsx")" "$(stat -c %s "$work/lo/table.xlsx")" \
  "$(stat -c %s "$work/q/o/table.ods")" "$(stat -c %s "$work/lo/table.ods")"
