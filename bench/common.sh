# What the bench scripts share: sourced by them, never run. It moves to the top of the tree, and
# gives them the built program, checks for the peers and a work folder removed at the end.

cd "$(dirname "${BASH_SOURCE[0]}")/.."

# bench_cli: sets `cli` to the built quintavel-cli (build/ by default, or QUINTAVEL_CLI), as an
# absolute path.
bench_cli() {
  cli="${QUINTAVEL_CLI:-$PWD/build/apps/quintavel-cli/quintavel-cli}"
  if [[ ! -x "$cli" ]]; then
    echo "no quintavel-cli at $cli; run scripts/build first or set QUINTAVEL_CLI" >&2
    exit 1
  fi
  cli=$(realpath "$cli")
}

# bench_app: sets `app` to the built quintavel (build/ by default, or QUINTAVEL_APP), as an
# absolute path.
bench_app() {
  app="${QUINTAVEL_APP:-$PWD/build/apps/quintavel/quintavel}"
  if [[ ! -x "$app" ]]; then
    echo "no quintavel at $app; run scripts/build first or set QUINTAVEL_APP" >&2
    exit 1
  fi
  app=$(realpath "$app")
}

# bench_need PROGRAM...: stops unless every program is on PATH.
bench_need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$tool is missing; run scripts/setup --bench first" >&2
      exit 1
    fi
  done
}

# bench_work: sets `work` to a new folder that is removed when the script ends.
bench_work() {
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
}

# bench_markdown FILE: 200 sections, each a heading, two paragraphs with emphasis, a list and a
# small table.
bench_markdown() {
  local i
  for i in $(seq 1 200); do
    echo "# Section $i"
    echo
    echo "The harbour report for week $i has **bold figures**, *slanted remarks* and plain text that runs on"
    echo "for a while, as a real document's paragraphs do, with numbers like $((i * 37)) and $((i * 101))."
    echo
    echo "A second paragraph of section $i holds a ***strong emphasis*** and an escaped \\* star."
    echo
    echo "- first point of $i"
    echo "- second point of $i"
    echo "1. numbered step"
    echo
    echo "| Name | Value | Note |"
    echo "|---|---:|:-:|"
    echo "| alpha $i | $((i * 3)) | fine |"
    echo "| beta $i | $((i * 5)) | **check** |"
    echo
  done >"$1"
}

# bench_by_turns RUNS NAME OUTPUT COMMAND [NAME OUTPUT COMMAND]...: runs the commands once more,
# taking turns run by run (the order reversed every other round), so that a change in the
# machine's load falls on all of them alike. OUTPUT is removed before each run (a folder is
# emptied). Prints the medians of wall time and of processor time (user + system, children
# included), the median over groups of three runs of each group's best ("best of three": a run
# slowed by another program's burst drops out), and the first command's ratios to each other one.
# The first round warms the caches.
bench_by_turns() {
  python3 - "$@" <<'PY'
import os, shlex, shutil, statistics, subprocess, sys, time
runs, rest = int(sys.argv[1]), sys.argv[2:]
jobs = [tuple(rest[i:i + 3]) for i in range(0, len(rest), 3)]
wall, cpu = {j[0]: [] for j in jobs}, {j[0]: [] for j in jobs}
for i in range(runs + 1):
    for name, output, command in (jobs if i % 2 == 0 else jobs[::-1]):
        if os.path.isdir(output):
            for entry in os.listdir(output):
                path = os.path.join(output, entry)
                shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)
        elif os.path.lexists(output):
            os.remove(output)
        start = time.perf_counter()
        child = subprocess.Popen(shlex.split(command), stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        if status != 0:
            sys.exit(f"{name} failed")
        if i > 0:
            wall[name].append(time.perf_counter() - start)
            cpu[name].append(usage.ru_utime + usage.ru_stime)
def best_of_three(times):
    whole = len(times) - len(times) % 3 or len(times)  # the runs in whole groups; fewer than three: one group
    return statistics.median(min(times[k:k + 3]) for k in range(0, whole, 3))
w = {n: statistics.median(v) for n, v in wall.items()}
b3 = {n: best_of_three(v) for n, v in wall.items()}
c = {n: statistics.median(v) for n, v in cpu.items()}
width = max(len(n) for n in w)
for n in w:
    print(f"by turns {n:{width}s} wall {w[n] * 1000:7.1f} ms (best of three {b3[n] * 1000:7.1f}, "
          f"best {min(wall[n]) * 1000:7.1f}), processor {c[n] * 1000:7.1f} ms")
first = jobs[0][0]
for other, _, _ in jobs[1:]:
    print(f"by turns {first} / {other}: wall {w[first] / w[other]:.3f}x "
          f"(best of three {b3[first] / b3[other]:.3f}x, best {min(wall[first]) / min(wall[other]):.3f}x), "
          f"processor {c[first] / c[other]:.3f}x")
PY
}

# bench_check_pdfs OURS [PEER...]: `qpdf --check` on every result (ours must pass cleanly; a peer's
# warnings, exit status 3, are printed and tolerated), then each one's page count and size.
# Needs `qpdf` and `pdfinfo` in the variables of those names.
bench_check_pdfs() {
  local f status
  "$qpdf" --check "$1" >/dev/null
  for f in "$@"; do
    status=0
    "$qpdf" --check "$f" >/dev/null 2>"$work/check.txt" || status=$?
    if [[ $status -ne 0 && $status -ne 3 ]]; then cat "$work/check.txt" >&2; exit 1; fi
    [[ $status -eq 3 ]] && echo "$(basename "$f"): qpdf --check warns: $(head -1 "$work/check.txt")"
    printf '%-24s %4s pages %9s bytes\n' "$(basename "$f")" "$("$pdfinfo" "$f" | awk '/^Pages:/ {print $2}')" \
      "$(stat -c %s "$f")"
  done
}

# bench_merge_timings RUNS OURS_OUTPUT OURS_COMMAND UNITE_OUTPUT UNITE_COMMAND QPDF_OUTPUT QPDF_COMMAND:
# times a merge of ours against `pdfunite` and `qpdf --empty --pages`: each several times by
# hyperfine (every output removed before each run), then the three by turns (see bench_by_turns);
# prints the means and the bests, and ours against pdfunite and against the faster peer.
bench_merge_timings() {
  local runs=$1 made=$2 ours_cmd=$3 unite_out=$4 unite_cmd=$5 qpdf_out=$6 qpdf_cmd=$7
  hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" \
    --prepare "rm -f $(printf '%q' "$made")" -n quintavel "$ours_cmd" \
    --prepare "rm -f $(printf '%q' "$unite_out")" -n pdfunite "$unite_cmd" \
    --prepare "rm -f $(printf '%q' "$qpdf_out")" -n "qpdf --pages" "$qpdf_cmd"
  bench_by_turns "$runs" quintavel "$made" "$ours_cmd" pdfunite "$unite_out" "$unite_cmd" \
    "qpdf --pages" "$qpdf_out" "$qpdf_cmd"
  python3 - "$work/times.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
mean = {n: r["mean"] for n, r in results.items()}
best = {n: min(r["times"]) for n, r in results.items()}
for label, t in (("mean", mean), ("best of runs", best)):
    ours, unite, qpdf = t["quintavel"], t["pdfunite"], t["qpdf --pages"]
    print(f"{label}: quintavel {ours * 1000:.1f} ms, pdfunite {unite * 1000:.1f} ms, qpdf {qpdf * 1000:.1f} ms: "
          f"ours / pdfunite = {ours / unite:.2f}x, ours / faster peer = {ours / min(unite, qpdf):.2f}x")
PY
}
