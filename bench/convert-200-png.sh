#!/usr/bin/env bash
# Converts 200 small PNG pictures to JPEG twice, once with `quintavel-cli convert` and once with
# ImageMagick's `mogrify`, then to WebP (quality 90) the same way, and prints the medians of the
# wall-clock times (and the CPU seconds) of RUNS runs (default 5), the two sides taking turns.
# With BEFORE set to another quintavel-cli, its times are shown too.
#
# Needs FFmpeg (to make the pictures) and a built quintavel-cli (build/ by default, or the path in
# QUINTAVEL_CLI), and ImageMagick's `mogrify` (`scripts/setup --bench` installs it).
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_cli
bench_need ffmpeg mogrify
count=200
runs="${RUNS:-5}"
bench_work
mkdir "$work/pictures"

# 200 different 320x240 frames of FFmpeg's test pattern.
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v "$count" "$work/pictures/picture-%03d.png"

# timed DIR COMMAND...: "wall user+system" seconds of COMMAND (children included), run from DIR.
timed() {
  local dir="$1" TIMEFORMAT='%R %U %S'
  shift
  { time (cd "$dir" && "$@" >/dev/null 2>&1); } 2>&1 | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# fresh SIDE: a folder of the side with a new copy of the pictures and nothing else.
fresh() {
  rm -rf "${work:?}/$1" && mkdir "$work/$1" && cp "$work"/pictures/*.png "$work/$1/"
}

# The pictures' names, as both sides get them (relative to the folder they run in).
names=()
for file in "$work"/pictures/*.png; do names+=("./$(basename "$file")"); done

echo "$count PNG pictures (320x240) on $(nproc) cores, median of $runs runs in turns; load: $(uptime)"
for target in jpg webp; do
  # The same encoder settings on both sides: quality 90; for JPEG also 4:2:0 chroma (mogrify keeps
  # full chroma from quality 90 up, which is more work and bigger files); for WebP both go through
  # libwebp's lossy encoder at its default method 4, and make the same bytes (checked below).
  mogrify_args=(-format "$target" -quality 90)
  [[ "$target" == jpg ]] && mogrify_args+=(-sampling-factor 4:2:0)
  # One conversion first, so that the converter cache exists and is not part of the timing.
  (cd "$work/pictures" && "$cli" convert picture-001.png --to "$target" -q >/dev/null && rm -f "picture-001.$target")

  q_wall=() q_cpu=() m_wall=() m_cpu=() b_wall=()
  for ((run = 0; run < runs; run++)); do
    fresh quintavel
    fresh mogrify
    [[ -n "${BEFORE:-}" ]] && fresh before
    # Turns: the side that goes first changes every run.
    if ((run % 2 == 0)); then
      read -r w c < <(timed "$work/quintavel" "$cli" convert "${names[@]}" --to "$target" -q)
      q_wall+=("$w") q_cpu+=("$c")
      read -r w c < <(timed "$work/mogrify" mogrify "${mogrify_args[@]}" "${names[@]}")
      m_wall+=("$w") m_cpu+=("$c")
    else
      read -r w c < <(timed "$work/mogrify" mogrify "${mogrify_args[@]}" "${names[@]}")
      m_wall+=("$w") m_cpu+=("$c")
      read -r w c < <(timed "$work/quintavel" "$cli" convert "${names[@]}" --to "$target" -q)
      q_wall+=("$w") q_cpu+=("$c")
    fi
    if [[ -n "${BEFORE:-}" ]]; then
      read -r w c < <(timed "$work/before" "$BEFORE" convert "${names[@]}" --to "$target" -q)
      b_wall+=("$w")
    fi
  done

  made_q=$(find "$work/quintavel" -name "*.$target" | wc -l)
  made_m=$(find "$work/mogrify" -name "*.$target" | wc -l)
  if [[ "$made_q" -ne "$count" || "$made_m" -ne "$count" ]]; then
    echo "expected $count $target files each, got $made_q (quintavel-cli) and $made_m (mogrify)" >&2
    exit 1
  fi
  # The WebP files of both sides should be the same bytes (the same encoder and settings).
  same=""
  if [[ "$target" == webp ]]; then
    identical=0
    for file in "$work"/quintavel/*.webp; do
      if cmp -s "$file" "$work/mogrify/$(basename "$file")"; then identical=$((identical + 1)); fi
    done
    same="; $identical of $count files byte-identical"
  fi
  qw=$(median "${q_wall[@]}") qc=$(median "${q_cpu[@]}") mw=$(median "${m_wall[@]}") mc=$(median "${m_cpu[@]}")
  echo "  to $target: quintavel-cli convert ${qw} s (CPU ${qc} s), mogrify (ImageMagick) ${mw} s (CPU ${mc} s)," \
    "ratio $(awk -v a="$qw" -v b="$mw" 'BEGIN { printf "%.3f", a / b }')$same${BEFORE:+; before $(median "${b_wall[@]}") s}"
done
