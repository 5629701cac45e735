#!/usr/bin/env bash
# Packs and unpacks a folder of 2,000 small files and 20 large ones with `quintavel-cli zip` and
# `quintavel-cli extract`, side by side with Info-ZIP's `zip -r`/`unzip` and with `bsdtar`, and
# prints the wall-clock times and the archive sizes.
#
# Needs a built quintavel-cli (build/ by default, or the path in QUINTAVEL_CLI), `zip`, `unzip`
# and `bsdtar`. LARGE_MB sets the size of each large file (default 20).
set -euo pipefail
source "$(dirname "$0")/common.sh"

bench_cli
bench_need zip unzip bsdtar python3
zip_bin="$(command -v zip)"; unzip_bin="$(command -v unzip)"; bsdtar_bin="$(command -v bsdtar)"
large_mb="${LARGE_MB:-20}"

bench_work
mkdir -p "$work/data" "$work/out-q" "$work/out-zip" "$work/out-bsdtar"

# 2,000 small text files (1-8 KiB, compressible) in 20 folders, and 20 large files: half
# compressible text, half random bytes named .jpg (stored without compression by quintavel).
python3 - "$work/data" "$large_mb" <<'PY'
import os, random, sys
root, large_mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
words = [b"archive", b"folder", b"quintavel", b"holiday", b"photo", b"report", b"music", b"budget"]
for i in range(2000):
    folder = os.path.join(root, "small", "set-%02d" % (i % 20))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(1024, 8192)
    text = b" ".join(rng.choice(words) for _ in range(size // 6))[:size]
    open(os.path.join(folder, "note-%04d.txt" % i), "wb").write(text)
os.makedirs(os.path.join(root, "large"), exist_ok=True)
block = b" ".join(rng.choice(words) for _ in range(200000))
for i in range(20):
    path = os.path.join(root, "large", ("big-%02d.log" if i % 2 == 0 else "big-%02d.jpg") % i)
    with open(path, "wb") as f:
        left = large_mb << 20
        while left > 0:
            chunk = block if i % 2 == 0 else os.urandom(1 << 20)
            f.write(chunk[:left])
            left -= min(left, len(chunk))
PY
echo "data: $(du -sh "$work/data" | cut -f1) in $(find "$work/data" -type f | wc -l) files"

now() { date +%s.%N; }
timed() {  # label, then the command
  local label="$1"; shift
  local start end
  start=$(now)
  "$@" >/dev/null 2>&1
  end=$(now)
  printf '%-28s %7.2f s\n' "$label" "$(echo "$end - $start" | bc)"
}

timed "quintavel-cli zip"       "$cli" zip "$work/data" -o "$work/out-q"
timed "zip -r"                  /usr/bin/env -C "$work" "$zip_bin" -qr "$work/out-zip/data.zip" data
timed "bsdtar (zip format)"     "$bsdtar_bin" -C "$work" --format zip -cf "$work/out-bsdtar/data.zip" data
ls -l "$work/out-q/data.zip" "$work/out-zip/data.zip" "$work/out-bsdtar/data.zip" | awk '{printf "  %-40s %12d bytes\n", $9, $5}' | sed "s|$work/||"

mkdir "$work/x-q" "$work/x-unzip" "$work/x-bsdtar"
timed "quintavel-cli extract"   "$cli" extract "$work/out-zip/data.zip" -o "$work/x-q"
timed "unzip"                   "$unzip_bin" -q "$work/out-zip/data.zip" -d "$work/x-unzip"
timed "bsdtar -x"               "$bsdtar_bin" -C "$work/x-bsdtar" -xf "$work/out-zip/data.zip"

# Both ways round trip: the unpacked trees equal the data.
diff -r "$work/data" "$work/x-q/data" >/dev/null && echo "quintavel round trip: identical"
"$unzip_bin" -tqq "$work/out-q/data.zip" && echo "unzip -t of quintavel's archive: no errors"
