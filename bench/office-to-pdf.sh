#!/usr/bin/env bash
# Converts the same DOCX (120 paragraphs, a table and a picture), XLSX (2,000 rows of 5 columns)
# and PPTX (20 slides) to PDF through the office worker (`quintavel-cli --office-worker`) and
# through LibreOffice (`soffice --headless --convert-to pdf`, with a profile of its own that is
# made once before the runs, so its first-start cost is not counted), and prints the mean
# wall-clock time of each (hyperfine, RUNS runs after one warm-up) with the processor time beside it.
#   bench/office-to-pdf.sh [RUNS]
# Needs a built quintavel-cli (build/ by default, or the path in QUINTAVEL_CLI), LibreOffice,
# python3-docx, python3-openpyxl, python3-odf and hyperfine (scripts/setup --bench).
set -euo pipefail
source "$(dirname "$0")/common.sh"

runs=${1:-5}
bench_cli
bench_need soffice hyperfine
soffice=$(command -v soffice)

bench_work

/usr/bin/python3 - "$work" <<'PY'
import sys, struct, zlib, docx, openpyxl
from docx.shared import Inches
folder = sys.argv[1]
def png(w, h):
    raw = b''.join(b'\x00' + bytes(sum(([(x * 7) % 256, (y * 5) % 256, 120] for x in range(w)), [])) for y in range(h))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open(folder + '/picture.png', 'wb').write(png(400, 200))
d = docx.Document()
d.add_heading('Harbour report', 1)
for i in range(120):
    p = d.add_paragraph(f'Paragraph {i}: the harbour report has plain text that runs on for a while, as a real '
                        f'document does, with numbers like {i * 37} and {i * 101}. ')
    p.add_run('Bold words.').bold = True
    if i == 40:
        d.add_picture(folder + '/picture.png', width=Inches(4))
    if i == 80:
        t = d.add_table(rows=10, cols=4)
        for r in range(10):
            for c in range(4):
                t.cell(r, c).text = f'r{r}c{c}'
d.save(folder + '/report.docx')
wb = openpyxl.Workbook()
ws = wb.active
ws.append(['Item', 'Region', 'Units', 'Price', 'Note'])
for i in range(2000):
    ws.append([f'item {i}', ['North', 'South', 'East'][i % 3], i * 3, i * 1.25, 'fine'])
wb.save(folder + '/book.xlsx')
from odf.opendocument import OpenDocumentPresentation
from odf.style import MasterPage, PageLayout, PageLayoutProperties
from odf.draw import Page, Frame, TextBox
from odf.text import P
doc = OpenDocumentPresentation()
pl = PageLayout(name='PL')
pl.addElement(PageLayoutProperties(pagewidth='28cm', pageheight='15.75cm', printorientation='landscape'))
doc.automaticstyles.addElement(pl)
mp = MasterPage(name='Default', pagelayoutname=pl)
doc.masterstyles.addElement(mp)
for i in range(20):
    page = Page(masterpagename=mp)
    for y, text in ((1, f'Slide {i + 1}'), (5, 'A body text frame with a few lines of words that wrap inside it, ' * 3)):
        f = Frame(width='24cm', height='3cm', x='2cm', y=f'{y}cm')
        tb = TextBox()
        tb.addElement(P(text=text))
        f.addElement(tb)
        page.addElement(f)
    doc.presentation.addElement(page)
doc.save(folder + '/deck.odp')
PY
profile="file://$work/profile"
"$soffice" "-env:UserInstallation=$profile" --headless --convert-to pptx --outdir "$work" "$work/deck.odp" >/dev/null 2>&1

echo "Office documents to PDF on $(nproc) cores, mean of $runs runs:"
for input in report.docx book.xlsx deck.pptx; do
  stem=${input%.*}
  hyperfine --style none --runs "$runs" --warmup 1 --export-json "$work/$stem.json" \
    -n "worker $input" "$cli --office-worker $work/$input $work/worker-$stem.pdf" \
    -n "soffice $input" "$soffice -env:UserInstallation=$profile --headless --convert-to pdf --outdir $work/lo $work/$input" \
    >/dev/null
  python3 - "$work/$stem.json" "$input" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, theirs = results[0], results[1]
def line(name, r):
    return f"{name:<8} {r['mean'] * 1000:8.1f} ms (cpu {(r['user'] + r['system']) * 1000:7.1f} ms)"
print(f"  {sys.argv[2]:<12} {line('worker', ours)}   {line('soffice', theirs)}   {theirs['mean'] / ours['mean']:.1f}x faster")
PY
done
