#!/usr/bin/env bash
# Start-up time: `quintavel-cli --version` against `true` (and `ffmpeg -version` for reference),
# timed with hyperfine in several interleaved rounds; prints each command's median over the rounds,
# ours minus `true` (the goal: at most 5 ms), and the shared libraries the dynamic loader loads for
# `--version`. With valgrind installed, also the instructions executed (a figure that does not
# depend on the machine's load). With BEFORE set to another quintavel-cli, it is timed too.
#
# Needs hyperfine (scripts/setup --bench) and a built quintavel-cli (build/ by default, or the path
# in QUINTAVEL_CLI). ROUNDS (default 5) rounds of RUNS (default 100) runs each.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_cli
if ! command -v hyperfine >/dev/null 2>&1; then
  echo "hyperfine is not installed (scripts/setup --bench installs it)" >&2
  exit 1
fi
rounds="${ROUNDS:-5}"
runs="${RUNS:-100}"
before="${BEFORE:-}"

bench_work

names=(ours true)
commands=("$cli --version" "true")
if [[ -n "$before" ]]; then
  names+=(before)
  commands+=("$before --version")
fi
if command -v ffmpeg >/dev/null 2>&1; then
  names+=(ffmpeg)
  commands+=("$(command -v ffmpeg) -version")
fi

for ((round = 1; round <= rounds; round++)); do
  hyperfine -N --warmup 20 --runs "$runs" --style none --export-json "$work/round$round.json" \
    "${commands[@]}" >/dev/null 2>&1
done

# The median of each command over all runs of all rounds, in milliseconds.
python3 - "$work" "${names[@]}" <<'PY'
import json, pathlib, statistics, sys
work, names = pathlib.Path(sys.argv[1]), sys.argv[2:]
times = {n: [] for n in names}
for f in sorted(work.glob("round*.json")):
    for name, result in zip(names, json.loads(f.read_text())["results"]):
        times[name] += result["times"]
med = {n: statistics.median(t) * 1000 for n, t in times.items()}
for n in names:
    print(f"{n:>8}: {med[n]:7.2f} ms median of {len(times[n])} runs")
diff = med["ours"] - med["true"]
print(f"ours - true: {diff:.2f} ms (goal: at most 5 ms) {'OK' if diff <= 5 else 'OVER'}")
if "before" in med:
    print(f"before - true: {med['before'] - med['true']:.2f} ms")
PY

count_libraries() {
  LD_TRACE_LOADED_OBJECTS=1 "$1" | grep -vc 'linux-vdso'
}
echo "shared libraries loaded for --version: $(count_libraries "$cli")"
if [[ -n "$before" ]]; then
  echo "shared libraries loaded for --version (before): $(count_libraries "$before")"
fi
if command -v valgrind >/dev/null 2>&1; then
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      awk '/Collected/ { print $NF }'
  }
  echo "instructions for --version: $(instructions "$cli" --version) (true: $(instructions true))"
  if [[ -n "$before" ]]; then
    echo "instructions for --version (before): $(instructions "$before" --version)"
  fi
fi
uptime
