#!/usr/bin/env bash
# What quintavel-cli adds to FFmpeg's own time: `video trim` and `convert --to mp4` of one clip,
# each timed against plain ffmpeg started with exactly the arguments quintavel-cli gave it (caught
# once by a stand-in ffmpeg that records its arguments). Then the same for conversions: a 60 s MP3
# to WAV, a 60 s 720p MP4 to MP3 and a 10 s MP4 to WebM. Prints the medians and their ratio; the
# goal is at most 1.03. With BEFORE set to another quintavel-cli, its median is shown too.
#
# Both sides run the same way: from the same kind of subshell, output on the same file system,
# standard output to /dev/null, timed by the shell's own clock (no timing program started inside
# the measured span), in turns that swap which side goes first. The start-up of quintavel-cli
# alone (`--version`) is timed in the same turns, so the note can say how much of the difference
# is start-up. `video trim` checks the range against the clip's length first (one more FFmpeg
# run that lists the file); plain ffmpeg does not, so that row includes it.
#
# Needs FFmpeg and a built quintavel-cli (build/ by default, or the path in QUINTAVEL_CLI).
# RUNS sets the number of timed runs of each side (default 5); SECONDS_LONG the clip's length.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_cli
bench_need ffmpeg
ffmpeg_bin="$(command -v ffmpeg)"
runs="${RUNS:-5}"
before="${BEFORE:-}"
length="${SECONDS_LONG:-20}"

bench_work
mkdir -p "$work/home" "$work/spy" "$work/out" "$work/plain"
export HOME="$work/home"

# The clip: 1280x720 at 30 frames a second with a tone, in a MOV.
"$ffmpeg_bin" -nostdin -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$length" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$length" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac "$work/clip.mov"

# The stand-in: records each call's arguments (NUL-separated) and runs the real FFmpeg.
cat >"$work/spy/ffmpeg" <<EOF
#!/bin/sh
printf '%s\0' "\$@" >"$work/spy/call.\$\$"
exec "$ffmpeg_bin" "\$@"
EOF
chmod +x "$work/spy/ffmpeg"

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }
# timed DIR COMMAND...: the seconds COMMAND takes, run from DIR with its output dropped.
timed() {
  local dir="$1" start end
  shift
  start=$(now)
  (cd "$dir" && "$@" >/dev/null)
  end=$(now)
  elapsed "$start" "$end"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# bench NAME CLI-ARGS...: catches the job's FFmpeg arguments, then times both sides in turn.
bench() {
  local name="$1"
  shift
  rm -f "$work"/spy/call.*
  (cd "$work/out" && PATH="$work/spy:$PATH" "$cli" "$@" -o "$work/out" -q >/dev/null)
  # The job is the call with a progress report; the others are the probe and the capability listing.
  local call="" file
  for file in "$work"/spy/call.*; do
    if tr '\0' '\n' <"$file" | grep -qx -- '-progress'; then call="$file"; fi
  done
  if [[ -z "$call" ]]; then
    echo "$name: quintavel-cli ran no FFmpeg job" >&2
    exit 1
  fi
  local -a args
  mapfile -d '' args <"$call"
  local last=$((${#args[@]} - 1))
  local extension="${args[$last]##*.}"
  args[$last]="$work/plain/result.$extension"

  # Once more each, untimed: the converter cache and the file cache are warm for both sides.
  rm -rf "$work/out"/* "$work/plain"/*
  (cd "$work/out" && "$cli" "$@" -o "$work/out" -q >/dev/null)
  "$ffmpeg_bin" "${args[@]}" >/dev/null

  local -a ours theirs older starts
  local i
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out"/* "$work/plain"/*
    if ((i % 2 == 0)); then
      ours+=("$(timed "$work/out" "$cli" "$@" -o "$work/out" -q)")
      theirs+=("$(timed "$work/plain" "$ffmpeg_bin" "${args[@]}")")
    else
      theirs+=("$(timed "$work/plain" "$ffmpeg_bin" "${args[@]}")")
      ours+=("$(timed "$work/out" "$cli" "$@" -o "$work/out" -q)")
    fi
    starts+=("$(timed "$work/out" "$cli" --version)")
    if [[ -n "$before" ]]; then
      rm -rf "$work/out"/*
      older+=("$(timed "$work/out" "$before" "$@" -o "$work/out" -q)")
    fi
  done
  local q f s
  q=$(median "${ours[@]}")
  f=$(median "${theirs[@]}")
  s=$(median "${starts[@]}")
  printf '  %-28s quintavel-cli %7.3f s   ffmpeg %7.3f s   ratio %.3f   (start-up %.3f s; ratio without it %.3f)' \
    "$name" "$q" "$f" "$(awk -v a="$q" -v b="$f" 'BEGIN { print a / b }')" "$s" \
    "$(awk -v a="$q" -v b="$f" -v s="$s" 'BEGIN { print (a - s) / b }')"
  if [[ -n "$before" ]]; then
    local b
    b=$(median "${older[@]}")
    printf '   before %7.3f s (ratio %.3f)' "$b" "$(awk -v a="$b" -v b="$f" 'BEGIN { print a / b }')"
  fi
  echo
}

echo "Load: $(uptime)"
echo "A ${length} s 1280x720 MOV clip with sound, median of $runs runs on $(nproc) cores:"
bench "video trim --from 1 --to 11" video trim "$work/clip.mov" --from 1 --to 11
bench "convert --to mp4" convert "$work/clip.mov" --to mp4

# Conversions: 60 s of sound as MP3, a 60 s 720p MP4 and a 10 s one.
"$ffmpeg_bin" -nostdin -loglevel error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" \
  -c:a libmp3lame -b:a 192k "$work/tone.mp3"
"$ffmpeg_bin" -nostdin -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=60" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$work/long.mp4"
"$ffmpeg_bin" -nostdin -loglevel error -f lavfi -i "testsrc2=size=640x360:rate=30:duration=10" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$work/short.mp4"
echo "Conversions, median of $runs runs:"
bench "60 s MP3 to WAV" convert "$work/tone.mp3" --to wav
bench "60 s 720p MP4 to MP3" convert "$work/long.mp4" --to mp3
bench "10 s MP4 to WebM" convert "$work/short.mp4" --to webm
