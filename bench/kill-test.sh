#!/usr/bin/env bash
# Kills `quintavel-cli convert` with SIGKILL at a random moment, RUNS times on a video (FFmpeg) and
# RUNS times on a large picture (in-process), and counts what each killed run left in the result
# folder: files under a final name (a visible partial result: must be 0) and hidden temporaries
# (".quintavel-*", left for the clean-up of a later run). A run that finished before its kill must
# have left one whole, non-empty result.
#
# The programs a killed run started are killed with it (the process is stopped first, so the list
# of its children is complete): a kill of the whole work, as when the machine goes down.
#
# Needs FFmpeg (to make the inputs) and a built quintavel-cli (build/ by default, or the path in
# QUINTAVEL_CLI). RUNS defaults to 100.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_cli
runs="${RUNS:-100}"
ffmpeg_bin="$(command -v ffmpeg || true)"
if [[ -z "$ffmpeg_bin" ]]; then
  echo "FFmpeg is needed to make the inputs" >&2
  exit 1
fi

bench_work
export HOME="$work/home"
mkdir -p "$HOME" "$work/video" "$work/picture"

"$ffmpeg_bin" -loglevel error -f lavfi -i testsrc=size=640x360:rate=30 -t 6 -c:v mpeg4 -q:v 3 "$work/video/clip.mov"
"$ffmpeg_bin" -loglevel error -f lavfi -i testsrc=size=5000x4000 -frames:v 1 "$work/picture/large.png"

now() { date +%s.%N; }

# Seconds one whole conversion takes (also fills the converter cache before the kills).
full_time() {
  local folder=$1 input=$2 target=$3 start end
  start=$(now)
  (cd "$folder" && "$cli" convert "$input" --to "$target" -q >/dev/null)
  end=$(now)
  rm -f "$folder/${input%.*}.$target"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

# Runs the kills for one input; prints "killed finished visible hidden".
kill_runs() {
  local folder=$1 input=$2 target=$3 total=$4
  local killed=0 finished=0 visible=0 hidden=0 i delay pid kids status name
  for ((i = 0; i < runs; i++)); do
    # A random moment from the start to a little past the usual end.
    delay=$(awk -v t="$total" -v r="$RANDOM" 'BEGIN { printf "%.3f", t * 1.1 * r / 32767 }')
    (cd "$folder" && exec "$cli" convert "$input" --to "$target" -q >/dev/null 2>&1) &
    pid=$!
    sleep "$delay"
    status=0
    if kill -STOP "$pid" 2>/dev/null; then
      kids=$(pgrep -P "$pid" || true)
      kill -KILL "$pid" 2>/dev/null || true
      for kid in $kids; do kill -KILL "$kid" 2>/dev/null || true; done
    fi
    wait "$pid" || status=$?
    for name in "$folder"/* "$folder"/.quintavel-*; do
      [[ -e "$name" || -L "$name" ]] || continue
      case "$(basename "$name")" in
        "$input") ;;
        .quintavel-*) ;;
        *)
          if [[ "$status" -eq 0 && -s "$name" ]]; then
            rm -f "$name"
          else
            visible=$((visible + 1))
            echo "run $i (status $status): left $(basename "$name") ($(stat -c %s "$name") bytes)" >&2
            rm -rf "$name"
          fi
          ;;
      esac
    done
    if [[ "$status" -eq 0 ]]; then finished=$((finished + 1)); else killed=$((killed + 1)); fi
  done
  hidden=$(find "$folder" -maxdepth 1 -name '.quintavel-*' | wc -l)
  echo "$killed $finished $visible $hidden"
}

video_time=$(full_time "$work/video" clip.mov mp4)
picture_time=$(full_time "$work/picture" large.png jpg)
read -r vk vf vv vh < <(kill_runs "$work/video" clip.mov mp4 "$video_time")
read -r pk pf pv ph < <(kill_runs "$work/picture" large.png jpg "$picture_time")

echo "kill -9 at a random moment, $runs runs each:"
echo "  video (6 s 640x360 MOV to MP4, whole run ${video_time} s): $vk killed, $vf finished first;" \
     "files under a final name left: $vv; hidden temporaries left: $vh"
echo "  picture (5000x4000 PNG to JPG, whole run ${picture_time} s): $pk killed, $pf finished first;" \
     "files under a final name left: $pv; hidden temporaries left: $ph"
[[ "$vv" -eq 0 && "$pv" -eq 0 ]]
