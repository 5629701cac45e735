#!/usr/bin/env bash
# Builds the metadata readers' fuzz targets (g++ with AddressSanitizer and trace-pc coverage,
# AFL++'s runtime) and runs each under afl-fuzz in persistent mode, for a time or until a number
# of runs. Seeds: small JPEG, PNG and WebP pictures made by ImageMagick and tagged by ExifTool
# (EXIF with GPS, XMP, IPTC, comments, text chunks), when those programs are installed.
# Crashes and hangs end up in build-metadata-fuzz/fuzz-out/<reader>/default/{crashes,hangs}.
#   libs/core/fuzz/metadata/run.sh [SECONDS_PER_TARGET] [PARALLEL] [RUNS_PER_TARGET]
set -euo pipefail
if ! command -v afl-fuzz >/dev/null 2>&1; then
  echo "fuzz: AFL++ is missing; scripts/setup --bench installs it" >&2
  exit 1
fi
seconds=${1:-600}
parallel=${2:-4}
runs=${3:-1000000}
root=$(cd "$(dirname "$0")/../../../.." && pwd)
build=$root/build-metadata-fuzz
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1:malloc_context_size=0
flags="-fsanitize=address -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address \
  -DQUINTAVEL_TESTS=OFF -DQUINTAVEL_WERROR=OFF -DQUINTAVEL_METADATA_FUZZ=ON >/dev/null
readers=(jpeg png webp exif)
targets=(quintavel-metadata-fuzz-seeds)
for r in "${readers[@]}"; do targets+=("quintavel-metadata-fuzz-$r"); done
ninja -C "$build" -j"$parallel" "${targets[@]}"

pictures=$build/seed-pictures
rm -rf "$pictures" "$build/fuzz-seeds"
mkdir -p "$pictures"
if command -v convert >/dev/null 2>&1; then
  convert -size 16x12 gradient:red-blue "$pictures/a.jpg"
  convert -size 16x12 gradient:red-blue -interlace JPEG "$pictures/progressive.jpg"
  convert -size 16x12 gradient:red-blue "$pictures/a.png"
  convert -size 16x12 gradient:red-blue -define webp:lossless=true "$pictures/lossless.webp"
  convert -size 16x12 gradient:red-blue -quality 50 "$pictures/lossy.webp"
  if command -v exiftool >/dev/null 2>&1; then
    for f in "$pictures"/*; do
      b=$(basename "$f")
      exiftool -q -q -n -o "$pictures/tagged-$b" -Make=Canon -Model=M -Orientation=6 -GPSLatitude=1 \
        -GPSLatitudeRef=N -XMP-dc:Creator=C -IPTC:Keywords=k -Comment=c "$f" || true
    done
    exiftool -q -q -overwrite_original -ExifByteOrder=II -Artist=A "$pictures/tagged-a.jpg" || true
  fi
fi
"$build/libs/core/quintavel-metadata-fuzz-seeds" "$build/fuzz-seeds" "$pictures"/*
for r in "${readers[@]}"; do
  mkdir -p "$build/fuzz-seeds/$r"
  [ -n "$(ls -A "$build/fuzz-seeds/$r")" ] || printf 'seed' >"$build/fuzz-seeds/$r/empty"
done
mkdir -p "$build/fuzz-out"
run_one() {
  local r=$1
  rm -rf "$build/fuzz-out/$r"
  afl-fuzz -m none -t 2000 -V "$seconds" -E "$runs" -i "$build/fuzz-seeds/$r" -o "$build/fuzz-out/$r" \
    -- "$build/libs/core/quintavel-metadata-fuzz-$r" >"$build/fuzz-out/$r.log" 2>&1 || true
  local crashes hangs execs
  crashes=$(find "$build/fuzz-out/$r/default/crashes" -type f -name 'id:*' 2>/dev/null | wc -l)
  hangs=$(find "$build/fuzz-out/$r/default/hangs" -type f -name 'id:*' 2>/dev/null | wc -l)
  execs=$(awk -F: '/^execs_done/ {gsub(/ /, "", $2); print $2}' "$build/fuzz-out/$r/default/fuzzer_stats" 2>/dev/null || echo 0)
  echo "$r: $execs runs, $crashes crashes, $hangs hangs"
}
export -f run_one
export build seconds runs
printf '%s\n' "${readers[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'
