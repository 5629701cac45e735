#!/usr/bin/env bash
# First frames: the time from starting `quintavel` to its window's first frame on screen (the
# "+N ms: first frame" timing line), for the wheel, the settings window and an editor, under a
# virtual display (Xvfb). RUNS (default 5) runs each; prints every run and the median, against
# the goals (the wheel at most 0.4 s, the settings window and an editor at most 0.8 s). Run it on
# a quiet machine.
#
# Needs xvfb-run and a built quintavel (build/ by default, or the path in QUINTAVEL_APP).
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_app
runs="${RUNS:-5}"
bench_work
mkdir -p "$work/home" "$work/files"
# The inputs: a PDF for the wheel, a PNG for the editor (their names need the CJK faces).
printf '%%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%%%EOF\n' \
  >"$work/files/会议记录.pdf"
python3 - "$work/files/사진.png" <<'PY'
import struct, sys, zlib
w, h = 64, 48
raw = b"".join(b"\0" + b"".join(bytes([x * 4 % 256, y * 5 % 256, 128]) for x in range(w)) for y in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY

HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/home/run" \
  xvfb-run -a -s "-screen 0 1920x1080x24" python3 - "$app" "$work/files" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
app, files, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(os.environ["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
env = dict(os.environ, QUINTAVEL_TIMING="1", SDL_AUDIODRIVER="dummy")
targets = [
    ("wheel", [app, "overlay", os.path.join(files, "会议记录.pdf")], 0.4),
    ("settings", [app, "settings"], 0.8),
    ("editor", [app, "edit", "crop", os.path.join(files, "사진.png")], 0.8),
]
for name, argv, goal in targets:
    times = []
    for _ in range(runs):
        start = time.monotonic()
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        took = None
        deadline = start + 20
        for line in proc.stderr:
            if line.rstrip().endswith(": first frame"):
                took = time.monotonic() - start
                break
            if time.monotonic() > deadline:
                break
        proc.kill()
        proc.wait()
        times.append(took)
    shown = " ".join(f"{t:.3f}" if t is not None else "none" for t in times)
    got = [t for t in times if t is not None]
    median = statistics.median(got) if got else float("nan")
    verdict = "OK" if got and len(got) == len(times) and median <= goal else "OVER"
    print(f"{name:>8}: {shown} s; median {median:.3f} s (goal: at most {goal} s) {verdict}")
PY
