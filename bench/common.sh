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
