#!/usr/bin/env bash
# PDF pages to PNG: `quintavel-cli convert x.pdf --to png` against plain Ghostscript started with
# exactly the arguments quintavel-cli gave it (caught once by a stand-in gs that records them and
# printed), both timed in one hyperfine run, and the ratio of ours to Ghostscript's. What is left
# above 1 is what quintavel-cli spends before and after Ghostscript. The pages of both sides are
# compared byte for byte first.
#
# Needs Ghostscript, hyperfine and a built quintavel-cli (build/ by default, or the path in
# QUINTAVEL_CLI). PAGES sets the page count of the input (default 10).
# Then both are run again by turns (ours, gs; gs, ours; ...) and the medians compared.
#   bench/pdf-pages.sh [RUNS]
set -euo pipefail
source "$(dirname "$0")/common.sh"

runs=${1:-10}
pages=${PAGES:-10}
bench_cli
bench_need gs hyperfine
gs_bin=$(command -v gs)

bench_work
mkdir "$work/home" "$work/spy" "$work/ours" "$work/plain"
export HOME="$work/home"

# Pages with text, a filled shape and a line drawing each.
"$gs_bin" -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$work/doc.pdf" -c "
  1 1 $pages {
    /n exch def
    /Helvetica findfont 28 scalefont setfont
    72 700 moveto (page ) show n 10 string cvs show
    0.2 0.4 0.8 setrgbcolor 72 400 n 2 mod 100 mul 100 add 150 rectfill
    0 setgray 72 72 moveto 540 n 300 mod lineto stroke
    showpage
  } for"

# The stand-in: records its arguments (NUL-separated) and runs the real Ghostscript.
cat >"$work/spy/gs" <<SPY
#!/bin/sh
printf '%s\0' "\$@" >"$work/spy/call.\$\$"
exec "$gs_bin" "\$@"
SPY
chmod +x "$work/spy/gs"
(cd "$work/ours" && PATH="$work/spy:$PATH" "$cli" convert "$work/doc.pdf" --to png -o "$work/ours" -q >/dev/null)
calls=("$work"/spy/call.*)
if [[ ${#calls[@]} -ne 1 || ! -e "${calls[0]}" ]]; then
  echo "expected one Ghostscript run, saw ${#calls[@]}" >&2
  exit 1
fi
mapfile -d '' args <"${calls[0]}"
# The output pattern goes to the plain side's own folder.
for i in "${!args[@]}"; do
  if [[ "${args[$i]}" == *%03d* ]]; then args[$i]="$work/plain/${args[$i]##*/}"; fi
done
echo "Ghostscript's arguments:"
printf '  %q\n' "$gs_bin" "${args[@]}"

# Same pages from both sides.
"$gs_bin" "${args[@]}" >/dev/null
ours_pages=$(find "$work/ours" -name '*.png' | sort)
plain_pages=$(find "$work/plain" -name '*.png' | sort)
[[ $(wc -l <<<"$ours_pages") -eq $pages && $(wc -l <<<"$plain_pages") -eq $pages ]] ||
  { echo "page counts differ from $pages" >&2; exit 1; }
paste -d ' ' <(sed 's/.*/"&"/' <<<"$ours_pages") <(sed 's/.*/"&"/' <<<"$plain_pages") |
  xargs -n 2 cmp >/dev/null || { echo "the pages differ" >&2; exit 1; }
echo "$pages pages, the same bytes on both sides"

printf -v ours_cmd '%q ' "$cli" convert "$work/doc.pdf" --to png -o "$work/ours" -q
printf -v plain_cmd '%q ' "$gs_bin" "${args[@]}"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  --prepare "rm -rf $(printf '%q' "$work/ours")/*" -n quintavel "$ours_cmd" \
  --prepare "rm -rf $(printf '%q' "$work/plain")/*" -n gs "$plain_cmd"

python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
q, g = r["quintavel"], r["gs"]
print(f"quintavel mean {q['mean'] * 1000:.1f} ms (best {q['min'] * 1000:.1f}), "
      f"gs mean {g['mean'] * 1000:.1f} ms (best {g['min'] * 1000:.1f}): "
      f"ours / gs = {q['mean'] / g['mean']:.3f}x (best {q['min'] / g['min']:.3f}x)")
PY

# The same two commands once more, taking turns run by run, so that a change in the machine's load
# falls on both alike; medians of wall time and of processor time (user + system, Ghostscript
# included, as a child of ours).
bench_by_turns "$runs" quintavel "$work/ours" "$ours_cmd" gs "$work/plain" "$plain_cmd"
