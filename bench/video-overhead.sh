#!/usr/bin/env bash
# What quintavel-cli adds to FFmpeg's own time: `video trim` and `convert --to mp4` of one clip,
# each timed against plain ffmpeg started with exactly the arguments quintavel-cli gave it (caught
# once by a stand-in ffmpeg that records its arguments). Then the same for conversions: a 60 s MP3
# to WAV, a 60 s 720p MP4 to MP3 and a 10 s MP4 to WebM.
#
# Each job is judged against plain ffmpeg by its best times: a job plain ffmpeg does in under a
# second by the difference (quintavel-cli's best minus ffmpeg's best, at most 15 ms), a job of
# seconds by the ratio (at most 1.03). The table gives both for every job, and which one judges it.
# With BEFORE set to another quintavel-cli, its best time is shown too.
#
# Both sides run the same way: from the same kind of subshell, output on the same file system,
# standard output to /dev/null, timed by the shell's own clock (no timing program started inside
# the measured span), in turns that swap which side goes first. The start-up of quintavel-cli
# alone (`--version`) is timed in the same turns, so the note can say how much of the difference
# is start-up. `video trim` reads the clip's facts (its length, its sound) with FFmpeg's
# libraries in its own process; plain ffmpeg does not, so that row includes it.
#
# Besides wall-clock time, each side's processor time (user + system, of the program and all it
# waited for, as the shell counts its children) is taken in the same turns; each row gives the
# median of ours minus the median of ffmpeg's and their ratio.
#
# A third side shows the least any program built like quintavel-cli can add: a few lines of C++,
# linked to the same shared C++ runtime, that start the same FFmpeg with the same arguments
# (writing to a temporary name), read its progress, wait for it and rename the result. Its row
# (difference and ratio the same way) is the reference for quintavel-cli's on this computer.
#
# Besides the best times, each row gives the median of the per-turn differences (quintavel-cli
# minus ffmpeg, timed back to back), which drifting machine load disturbs less.
#
# Needs FFmpeg, g++ and a built quintavel-cli (build/ by default, or the path in QUINTAVEL_CLI).
# RUNS sets the number of timed runs of each side (default 5); SECONDS_LONG the clip's length
# (at least 3 s; the trim keeps from 1 s to 11 s, or to a second before the end of a shorter clip);
# JOBS a part of the names of the jobs to run (all by default; "trim" runs the trim alone).
set -euo pipefail
# Clock readings and `times` with a point for decimals, whatever the locale.
export LC_ALL=C
source "$(dirname "$0")/common.sh"

bench_cli
bench_need ffmpeg g++
ffmpeg_bin="$(command -v ffmpeg)"
runs="${RUNS:-5}"
before="${BEFORE:-}"
length="${SECONDS_LONG:-20}"
if ((length < 3)); then
  echo "SECONDS_LONG must be at least 3" >&2
  exit 1
fi
trim_to=$((length > 12 ? 11 : length - 1))

bench_work
mkdir -p "$work/home" "$work/spy" "$work/out" "$work/plain" "$work/floor"
export HOME="$work/home"

# The floor launcher: launcher FFMPEG ARGS... OUTPUT.
cat >"$work/launcher.cpp" <<'EOF'
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string output = argv[argc - 1];
    // A hidden name in the same folder, keeping the extension FFmpeg picks the format by.
    const std::size_t slash = output.rfind('/');
    std::string partial = output.substr(0, slash + 1) + ".part-" + output.substr(slash + 1);
    std::vector<char*> args(argv + 1, argv + argc);
    args.back() = partial.data();
    args.push_back(nullptr);
    int progress[2];
    if (pipe2(progress, O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, progress[1], 1);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[1], &actions, nullptr, args.data(), environ) != 0) return 1;
    close(progress[1]);
    char buffer[8192];
    while (read(progress[0], buffer, sizeof buffer) > 0) {
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    if (std::rename(partial.c_str(), output.c_str()) != 0) return 1;
    const std::string line = output + "\n";
    return write(1, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}
EOF
g++ -O2 -std=c++17 -o "$work/launcher" "$work/launcher.cpp"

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

# timed DIR COMMAND...: runs COMMAND from DIR with its output dropped and sets `took` to its
# wall-clock seconds and `used` to the processor seconds (user + system) of it and everything it
# waited for. Both are read by the shell itself (its clock and its children's times), so no
# program is started inside the measured span but the command's own subshell.
took=0
used=0
timed() {
  local dir="$1" start end before after
  shift
  times >"$work/times.before"
  start=${EPOCHREALTIME/./}
  (cd "$dir" && "$@" >/dev/null)
  end=${EPOCHREALTIME/./}
  times >"$work/times.after"
  took=$(micros_text $((end - start)))
  before=$(children_millis "$work/times.before")
  after=$(children_millis "$work/times.after")
  used=$(micros_text $(((after - before) * 1000)))
}
# micros_text N: N microseconds as seconds with six decimals.
micros_text() { printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)); }
# children_millis FILE: the children's user + system milliseconds in the output of `times`.
children_millis() {
  local line=""
  { read -r _ && read -r line; } <"$1" || true
  if [[ $line =~ ^([0-9]+)m([0-9]+)\.([0-9]{3})s\ ([0-9]+)m([0-9]+)\.([0-9]{3})s$ ]]; then
    local r=("${BASH_REMATCH[@]}")
    echo $(((r[1] * 60 + 10#${r[2]}) * 1000 + 10#${r[3]} + (r[4] * 60 + 10#${r[5]}) * 1000 + 10#${r[6]}))
  else
    echo 0
  fi
}
least() { printf '%s\n' "$@" | sort -n | head -1; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# bench NAME CLI-ARGS...: catches the job's FFmpeg arguments, then times both sides in turn.
bench() {
  local name="$1"
  shift
  wanted "$name" || return 0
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

  # The floor launcher writes the same output under its own folder.
  local -a floor_args=("${args[@]}")
  floor_args[$last]="$work/floor/result.$extension"

  # Once more each, untimed: the converter cache and the file cache are warm for every side.
  rm -rf "$work/out"/* "$work/plain"/* "$work/floor"/*
  (cd "$work/out" && "$cli" "$@" -o "$work/out" -q >/dev/null)
  "$ffmpeg_bin" "${args[@]}" >/dev/null
  "$work/launcher" "$ffmpeg_bin" "${floor_args[@]}" >/dev/null

  local -a ours theirs floors ours_extra floor_extra older starts ours_cpu theirs_cpu floors_cpu
  local i side q f l
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out"/* "$work/plain"/* "$work/floor"/*
    # The three sides in turn, each turn starting with another one.
    for side in 0 1 2; do
      case $(((i + side) % 3)) in
        0)
          timed "$work/out" "$cli" "$@" -o "$work/out" -q
          q=$took
          ours_cpu+=("$used")
          ;;
        1)
          timed "$work/plain" "$ffmpeg_bin" "${args[@]}"
          f=$took
          theirs_cpu+=("$used")
          ;;
        2)
          timed "$work/floor" "$work/launcher" "$ffmpeg_bin" "${floor_args[@]}"
          l=$took
          floors_cpu+=("$used")
          ;;
      esac
    done
    ours+=("$q")
    theirs+=("$f")
    floors+=("$l")
    ours_extra+=("$(awk -v a="$q" -v b="$f" 'BEGIN { printf "%.4f", a - b }')")
    floor_extra+=("$(awk -v a="$l" -v b="$f" 'BEGIN { printf "%.4f", a - b }')")
    timed "$work/out" "$cli" --version
    starts+=("$took")
    if [[ -n "$before" ]]; then
      rm -rf "$work/out"/*
      timed "$work/out" "$before" "$@" -o "$work/out" -q
      older+=("$took")
    fi
  done
  local s d dl qb fb lb qc fc lc
  qb=$(least "${ours[@]}")
  fb=$(least "${theirs[@]}")
  lb=$(least "${floors[@]}")
  s=$(median "${starts[@]}")
  d=$(median "${ours_extra[@]}")
  dl=$(median "${floor_extra[@]}")
  qc=$(median "${ours_cpu[@]}")
  fc=$(median "${theirs_cpu[@]}")
  lc=$(median "${floors_cpu[@]}")
  # A job of under a second is judged by the difference of best times, a longer one by their ratio.
  local by verdict
  if awk -v f="$fb" 'BEGIN { exit !(f < 1) }'; then
    by="difference <= 15 ms"
    verdict=$(awk -v a="$qb" -v b="$fb" 'BEGIN { print (a - b <= 0.015) ? "met" : "MISSED" }')
  else
    by="ratio <= 1.03"
    verdict=$(awk -v a="$qb" -v b="$fb" 'BEGIN { print (a / b <= 1.03) ? "met" : "MISSED" }')
  fi
  row() {  # side, best, paired median difference, median processor time
    awk -v n="$name" -v side="$1" -v a="$2" -v b="$fb" -v p="$3" -v s="$s" -v c="$4" -v fc="$fc" \
      'BEGIN { printf "  %-28s %-13s %8.3f %8.3f %+9.1f %7.3f %+9.1f %8.3f %+9.1f %7.3f", n, side, a, b, (a - b) * 1000,
               a / b, p * 1000, s, (c - fc) * 1000, (fc > 0) ? c / fc : 0 }'
  }
  row quintavel-cli "$qb" "$d" "$qc"
  printf '   %-20s %s' "$by" "$verdict"
  if [[ -n "$before" ]]; then
    local b
    b=$(least "${older[@]}")
    printf '   before %.3f s (%+.1f ms, ratio %.3f)' "$b" "$(awk -v a="$b" -v b="$fb" 'BEGIN { print (a - b) * 1000 }')" \
      "$(awk -v a="$b" -v b="$fb" 'BEGIN { print a / b }')"
  fi
  echo
  row "floor" "$lb" "$dl" "$lc"
  echo "   (reference)"
}

header() {
  printf '  %-28s %-13s %8s %8s %9s %7s %9s %8s %9s %7s   %-20s %s\n' job side "best s" "ffmpeg" "diff ms" ratio \
    "paired" "start-up" "cpu ms" "cpu x" "judged by" goal
}

# wanted NAME: whether the job NAME is among those asked for (JOBS, a part of their names; all by
# default).
wanted() { [[ -z "${JOBS:-}" || "$1" == *"$JOBS"* ]]; }

echo "Load: $(uptime)"
echo "Best of $runs runs on $(nproc) cores; diff = best minus ffmpeg's best, paired = median per-turn difference (ms);"
echo "cpu = median processor time (user + system) minus ffmpeg's median (ms), and their ratio."
echo "A ${length} s 1280x720 MOV clip with sound:"
header
bench "video trim --from 1 --to $trim_to" video trim "$work/clip.mov" --from 1 --to "$trim_to"
bench "convert --to mp4" convert "$work/clip.mov" --to mp4

# Conversions: 60 s of sound as MP3, a 60 s 720p MP4 and a 10 s one.
if ! wanted "60 s MP3 to WAV" && ! wanted "60 s 720p MP4 to MP3" && ! wanted "10 s MP4 to WebM"; then exit 0; fi
"$ffmpeg_bin" -nostdin -loglevel error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" \
  -c:a libmp3lame -b:a 192k "$work/tone.mp3"
"$ffmpeg_bin" -nostdin -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=60" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$work/long.mp4"
"$ffmpeg_bin" -nostdin -loglevel error -f lavfi -i "testsrc2=size=640x360:rate=30:duration=10" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=10" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$work/short.mp4"
echo "Conversions:"
header
bench "60 s MP3 to WAV" convert "$work/tone.mp3" --to wav
bench "60 s 720p MP4 to MP3" convert "$work/long.mp4" --to mp3
bench "10 s MP4 to WebM" convert "$work/short.mp4" --to webm
