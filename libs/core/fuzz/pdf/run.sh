#!/usr/bin/env bash
# Builds the PDF fuzz target (g++ with AddressSanitizer, trace-pc coverage of our own code and
# AFL++'s runtime) and runs it under afl-fuzz in persistent mode until it has done RUNS runs, on
# PARALLEL cores (one main and secondary instances). Seeds: the documents of make_seeds.cpp, plus
# PDFs made by Ghostscript and qpdf (object streams) when they are installed.
# Crashes and hangs end up in build-pdf-fuzz/fuzz-out/<instance>/{crashes,hangs}.
#   libs/core/fuzz/pdf/run.sh [RUNS] [PARALLEL]
set -euo pipefail
if ! command -v afl-fuzz >/dev/null 2>&1; then
  echo "fuzz: AFL++ is missing (scripts/setup --bench installs it)" >&2
  exit 1
fi
runs=${1:-1000000}
parallel=${2:-2}
root=$(cd "$(dirname "$0")/../../../.." && pwd)
build=$root/build-pdf-fuzz
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1
# No allocation stacks: recording one per allocation costs more than the run itself. Replay a
# crash with the target and the file as its argument to see the full report.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1:malloc_context_size=0
flags="-fsanitize=address -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address \
  -DQUINTAVEL_TESTS=OFF -DQUINTAVEL_WERROR=OFF -DQUINTAVEL_PDF_FUZZ=ON >/dev/null
ninja -C "$build" -j3 quintavel-core-fuzz-pdf quintavel-core-fuzz-pdf-seeds
seeds=$build/fuzz-seeds
rm -rf "$seeds"
"$build/libs/core/quintavel-core-fuzz-pdf-seeds" "$seeds"
if command -v gs >/dev/null 2>&1; then
  "$(command -v gs)" -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$seeds/gs.pdf" \
    -c "/Helvetica findfont 20 scalefont setfont 72 700 moveto (one) show showpage 72 700 moveto (two) show showpage" \
    >/dev/null 2>&1 || true
fi
if command -v qpdf >/dev/null 2>&1; then
  "$(command -v qpdf)" --object-streams=generate "$seeds/letter3.pdf" "$seeds/objstm.pdf" >/dev/null 2>&1 || true
fi
out=$build/fuzz-out
rm -rf "$out"
mkdir -p "$out"
per_instance=$(( (runs + parallel - 1) / parallel ))
for i in $(seq 1 "$parallel"); do
  role=-S
  [ "$i" -eq 1 ] && role=-M
  afl-fuzz -m none -t 5000 -E "$per_instance" -i "$seeds" -o "$out" $role "f$i" \
    -- "$build/libs/core/quintavel-core-fuzz-pdf" >"$out/f$i.log" 2>&1 &
done
wait
total=0
for i in $(seq 1 "$parallel"); do
  execs=$(awk -F: '/^execs_done/ {gsub(/ /, "", $2); print $2}' "$out/f$i/fuzzer_stats" 2>/dev/null || echo 0)
  crashes=$(find "$out/f$i/crashes" -type f -name 'id:*' 2>/dev/null | wc -l)
  hangs=$(find "$out/f$i/hangs" -type f -name 'id:*' 2>/dev/null | wc -l)
  echo "f$i: $execs runs, $crashes crashes, $hangs hangs"
  total=$((total + execs))
done
echo "total: $total runs"
