#!/usr/bin/env bash
# Runs one fixed set of conversions and edits with two builds of quintavel-cli on the same inputs
# and compares what they made, file by file. A refactoring that keeps behaviour gives the same
# bytes; a difference is printed with both checksums and the script fails.
#   bench/same-outputs.sh OLD_CLI NEW_CLI
# PDF files are compared without their creation and modification dates and document ids (cairo
# and qpdf stamp the time of the run into them); every other file byte for byte.
# Needs FFmpeg (it makes the sample picture, sound and video).
set -euo pipefail
source "$(dirname "$0")/common.sh"

if [[ $# -ne 2 ]]; then
  echo "usage: bench/same-outputs.sh OLD_CLI NEW_CLI" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
bench_need ffmpeg
bench_work

inputs="$work/inputs"
mkdir -p "$inputs"
ffmpeg -v error -f lavfi -i testsrc2=size=320x240 -frames:v 1 "$inputs/picture.png"
ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 "$inputs/tone.wav"
ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=10 -t 1 -pix_fmt yuv420p "$inputs/clip.mp4"
ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=10 -f lavfi -i sine=frequency=330:duration=1 -t 1 \
  -pix_fmt yuv420p -c:a aac "$inputs/talk.mp4"
bench_markdown "$inputs/notes.md"
{
  echo "id,city,amount,date"
  for i in $(seq 1 300); do echo "$i,City $((i % 17)),$((i * 37)).5,2024-0$((i % 9 + 1))-1$((i % 9))"; done
} >"$inputs/table.csv"
printf '1\n00:00:01,000 --> 00:00:02,500\nHello <i>there</i>\n\n2\n00:00:03,000 --> 00:00:04,000\nSecond & last\n' \
  >"$inputs/captions.srt"
printf 'Plain text with é, ü and a second line.\n\nשלום עולם and 你好 too.\n' >"$inputs/letter.txt"

# Each line: the command words after `quintavel-cli`, with INPUT standing for the input folder.
jobs=(
  "convert INPUT/picture.png --to jpg"
  "convert INPUT/picture.png --to webp"
  "convert INPUT/picture.png --to tiff"
  "convert INPUT/notes.md --to pdf"
  "convert INPUT/notes.md --to docx"
  "convert INPUT/notes.md --to odt"
  "convert INPUT/notes.md --to html"
  "convert INPUT/notes.md --to rtf"
  "convert INPUT/letter.txt --to pdf"
  "convert INPUT/table.csv --to xlsx"
  "convert INPUT/table.csv --to ods"
  "convert INPUT/table.csv --to pdf"
  "convert INPUT/captions.srt --to vtt"
  "convert INPUT/tone.wav --to flac"
  "convert INPUT/clip.mp4 --to gif"
  "video trim INPUT/talk.mp4 --from 0.2 --to 0.8"
  "video trim INPUT/talk.mp4 --from 0.2 --to 0.8 --fast"
  "video trim INPUT/talk.mp4 --from 0.2 --to 5"
  "video trim INPUT/clip.mp4 --from 0.3 --to 0.9"
  "zip INPUT/letter.txt INPUT/captions.srt"
  "strip INPUT/picture.png"
  # The PDFs made above, joined.
  "merge INPUT/notes.pdf INPUT/letter.pdf INPUT/table.pdf INPUT/letter.pdf"
  "pdf merge INPUT/letter.pdf INPUT/notes.pdf --same-width"
)

run_all() {
  local cli=$1 dir=$2 job words
  mkdir -p "$dir"
  cp -rp "$inputs"/. "$dir/"
  for job in "${jobs[@]}"; do
    words=${job//INPUT/$dir}
    # shellcheck disable=SC2086
    "$cli" $words -q >/dev/null 2>&1 || echo "failed: $job" >>"$dir.failures"
  done
  touch "$dir.failures"
}

run_all "$old" "$work/old"
run_all "$new" "$work/new"

digest() {
  case "$1" in
    *.pdf) sed -E -e 's#/(CreationDate|ModDate) *\([^)]*\)##g' -e 's#/ID *\[[^]]*\]##g' "$1" | sha256sum | cut -d' ' -f1 ;;
    *) sha256sum <"$1" | cut -d' ' -f1 ;;
  esac
}

status=0
if ! diff -u "$work/old.failures" "$work/new.failures"; then status=1; fi
count=0
while IFS= read -r name; do
  if [[ ! -e "$work/new/$name" ]]; then
    echo "only the old build made $name"
    status=1
    continue
  fi
  a=$(digest "$work/old/$name")
  b=$(digest "$work/new/$name")
  if [[ "$a" != "$b" ]]; then
    echo "differs: $name (old $a, new $b)"
    status=1
  fi
  count=$((count + 1))
done < <(cd "$work/old" && find . -type f ! -name '.*' | sort)
while IFS= read -r name; do
  [[ -e "$work/old/$name" ]] || { echo "only the new build made $name"; status=1; }
done < <(cd "$work/new" && find . -type f ! -name '.*' | sort)
if [[ $status -eq 0 ]]; then
  echo "same outputs: ${#jobs[@]} jobs ($(wc -l <"$work/old.failures") failed in both), $count files compared, none differs"
fi
exit $status
