#!/usr/bin/env bash
# Makes icons.ttf, the small icon font the windows embed: the 66 pictograms they draw, cut out of
# the "FluentSystemIcons-Resizable" font of the MIT-licensed npm package @fluentui/react-icons
# (https://github.com/microsoft/fluentui-system-icons). Needs npm and python3-fonttools.
#
#   libs/ui/assets/make_icon_font.sh [VERSION]     (default: the version the committed font came from)
#
# The package is fetched into a temporary folder, never into the source tree.
set -euo pipefail
version="${1:-2.0.347}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The code points, in the order of the windows' Icon enumeration (the fallback repeats U+E6E9).
codepoints=(
  EA52 F4FB EC90 E6E9 F1F1 F0C7 E51C E11D EF67 E143 E145 E8D9 E49A E5E9 E86D F113 F109 E897
  E3C2 E617 F0F7 F107 F121 EC3E E4C0 E90B F5CD E5D7 E8F1 E91D E087 E460 F561 E8DB EE8D ED5B
  EED7 ECAC E00D E66D F42F E1AD F133 E494 ED67 EA27 F60F ECDA E581 E1A5 E131 EE11 EFBD E883
  E9FF EF1F E60D E233 EA54 EB4E E803 E9C1 EF8F E57B EAE9 EFD7
)
unicodes="$(printf 'U+%s,' "${codepoints[@]}")"

(cd "$work" && npm pack --silent "@fluentui/react-icons@${version}" >/dev/null && tar xzf ./*.tgz)
source_font="$work/package/lib/utils/fonts/FluentSystemIcons-Resizable.ttf"

/usr/bin/python3 -m fontTools.subset "$source_font" \
  --unicodes="${unicodes%,}" \
  --output-file="$here/icons.ttf" \
  --layout-features='' --no-hinting --desubroutinize \
  --name-IDs='*' --name-languages='*' --drop-tables+=GSUB,GPOS,GDEF,DSIG

# Every code point must have a glyph in the result.
/usr/bin/python3 - "$here/icons.ttf" "${codepoints[@]}" <<'PY'
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
cmap = font.getBestCmap()
missing = [cp for cp in sys.argv[2:] if int(cp, 16) not in cmap]
if missing:
    sys.exit("icons.ttf lacks glyphs for: " + " ".join(missing))
print(f"icons.ttf: {len(font.getGlyphOrder())} glyphs, {len(set(sys.argv[2:]))} code points, all present")
PY
