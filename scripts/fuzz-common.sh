# The steps every fuzz script shares: sourced by the run.sh beside each fuzz target, never run.
# They build with g++, AddressSanitizer and AFL++'s trace-pc coverage in a build folder of their
# own, then run afl-fuzz in persistent mode. AFL++ comes from `scripts/setup --bench`.

fuzz_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if ! command -v afl-fuzz >/dev/null 2>&1; then
  echo "fuzz: AFL++ is missing; scripts/setup --bench installs it" >&2
  exit 1
fi

export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1
# No allocation stacks: recording one per allocation costs more than the run itself. Replay a
# crash with the target and the file as its argument to see the full report.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1:malloc_context_size=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1

# fuzz_configure BUILD OPTION [SANITIZERS]: configures BUILD with the CMake option OPTION on.
fuzz_configure() {
  local build=$1 option=$2 sanitizers=${3:-address}
  local flags="-fsanitize=$sanitizers -fno-omit-frame-pointer"
  [[ $sanitizers == *undefined* ]] && flags+=" -fno-sanitize-recover=undefined"
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$fuzz_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitizers" \
    -DQUINTAVEL_TESTS=OFF -DQUINTAVEL_WERROR=OFF "-D$option=ON" >/dev/null
}

# fuzz_summary NAME DIR: one line of what the afl-fuzz instance writing to DIR did.
fuzz_summary() {
  local name=$1 dir=$2 crashes hangs execs
  crashes=$(find "$dir/crashes" -type f -name 'id:*' 2>/dev/null | wc -l)
  hangs=$(find "$dir/hangs" -type f -name 'id:*' 2>/dev/null | wc -l)
  execs=$(awk -F: '/^execs_done/ {gsub(/ /, "", $2); print $2}' "$dir/fuzzer_stats" 2>/dev/null || echo 0)
  echo "$name: ${execs:-0} runs, $crashes crashes, $hangs hangs"
}

# fuzz_one NAME PROGRAM SEEDS OUT [afl-fuzz options...]: fuzzes PROGRAM from SEEDS into OUT
# (emptied first) and prints its summary line.
fuzz_one() {
  local name=$1 program=$2 seeds=$3 out=$4
  shift 4
  rm -rf "$out"
  afl-fuzz -m none "$@" -i "$seeds" -o "$out" -- "$program" >"$out.log" 2>&1 || true
  fuzz_summary "$name" "$out/default"
}

# fuzz_each PARALLEL PROGRAM_PREFIX SEEDS OUT NAMES... -- [afl-fuzz options...]: fuzzes
# PROGRAM_PREFIX-NAME from SEEDS/NAME into OUT/NAME for every name, PARALLEL at a time.
fuzz_each() {
  local parallel=$1 prefix=$2 seeds=$3 out=$4
  shift 4
  local names=()
  while [[ $# -gt 0 && $1 != -- ]]; do names+=("$1"); shift; done
  [[ $# -gt 0 ]] && shift
  mkdir -p "$out"
  local name running=0
  for name in "${names[@]}"; do
    fuzz_one "$name" "$prefix-$name" "$seeds/$name" "$out/$name" "$@" &
    running=$((running + 1))
    if (( running >= parallel )); then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait
}
