#!/usr/bin/env bash
# Converter discovery on a first run: `quintavel-cli tools` with an empty home folder (a fresh one
# before every run, so `tools.cache` is never there and FFmpeg is asked for its listings), timed
# with hyperfine; the goal is at most 1 s. `ffmpeg -hide_banner -encoders` (the longest single
# listing) is timed beside it as the floor. With BEFORE set to another quintavel-cli, it is timed
# too, interleaved in the same run. Also times a second run (cache present) for reference.
#
# Needs hyperfine and ffmpeg, and a built quintavel-cli (build/ or QUINTAVEL_CLI). RUNS (default 10).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_cli
bench_need hyperfine ffmpeg
bench_work
runs="${RUNS:-10}"
before="${BEFORE:-}"
home="$work/home"
fresh="rm -rf '$home' && mkdir '$home'"
in_home="env HOME='$home' XDG_CACHE_HOME='$home/.cache'"

commands=("$in_home '$cli' tools")
if [[ -n "$before" ]]; then commands+=("$in_home '$(realpath "$before")' tools"); fi
commands+=("$(command -v ffmpeg) -hide_banner -encoders")

echo "first run (empty home each time):"
hyperfine --warmup 1 --runs "$runs" --prepare "$fresh" --export-markdown "$work/first.md" "${commands[@]}" >/dev/null
cat "$work/first.md"

echo
echo "later runs (cache present):"
eval "$fresh"
hyperfine --warmup 2 --runs "$runs" --export-markdown "$work/cached.md" "$in_home '$cli' tools" >/dev/null
cat "$work/cached.md"
uptime
