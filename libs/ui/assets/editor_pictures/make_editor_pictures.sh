#!/usr/bin/env bash
# Draws the editor pictures (make_editor_pictures.cpp, with cairo and libjpeg) into this folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
c++ -std=c++20 -O2 -Wall -Wextra "$here/make_editor_pictures.cpp" -o "$work/make_editor_pictures" \
  $(pkg-config --cflags --libs cairo libjpeg)
"$work/make_editor_pictures" "$here"
