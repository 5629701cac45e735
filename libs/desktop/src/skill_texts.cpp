// The texts of the built-in agent skills. Every tool, parameter, command and flag they name is one
// that `quintavel-cli mcp` and `quintavel-cli` really have (the tests check them).
#include "quintavel/desktop/skills.hpp"

namespace quintavel::desktop {

namespace {

// The raw literal starts directly at "---", because front matter has to be the first thing in a
// text; a line break after the opening parenthesis would put an empty line before it. Quotes,
// backslashes and backticks stand as they are, and only a closing parenthesis followed by SKILL
// and a quote would end the text early. This skill is the entry point: its "Choose" table names
// the eight others, so renaming one means editing this table too. The table of differing names
// holds the exceptions to the underscore rule: `shorten_pauses` follows it, while `video_height`
// becomes `--height`, not `--video-height`.
constexpr std::string_view USING = R"SKILL(---
name: quintavel
description: Choose and run the right Quintavel tool for a file job on this computer, offline. Use when the user mentions Quintavel or asks what it can do or how to use it, when a job spans several kinds of file, when the Quintavel tools are not available to you, or when a missing converter or a path error is reported.
compatibility: Requires the Quintavel app or quintavel-cli on this computer. Works offline.
---

# Using Quintavel

Quintavel converts and edits files on this computer; nothing is uploaded.

## Reach it

- When you have the tools of the `quintavel` MCP server, use them.
- Otherwise run `quintavel-cli` in a shell. It is the same engine; `quintavel-cli help COMMAND` lists a command's flags.
- With neither, tell the user to open the Quintavel app, then Settings, AI apps, and press Connect.

A tool's name splits into the command and its parameters become flags: `video_trim` with `from: 1` is
`quintavel-cli video trim FILE --from 1`. An underscore in a parameter becomes a dash (`shorten_pauses: true` is `--shorten-pauses`). The edit commands (`quintavel-cli pdf`, `video`, `audio` and `image`) also take the tool's JSON as `--params FILE.json`. Add `--json` to get the answer as JSON.

The names that differ:

| MCP server | quintavel-cli |
|---|---|
| `list_operations` | `quintavel-cli ops FILES` |
| `run_operation` | `quintavel-cli run OPERATION FILES` |
| `strip_metadata` | `quintavel-cli strip FILES` |
| `pdf_merge` | `quintavel-cli merge FILES` |
| `output_dir` | `-o DIR` |
| `compress` with `target_mb: 2` or `target_percent: 50` | `--target 2MB` or `--target 50%` |
| `video_height: 720` | `--height 720` |
| `areas` | one `--area X,Y,W,H` per area |
| `video_trim` with `exact: false` | `--fast` |
| `video_trim` with `keep_audio: false` | `--no-audio` |
| `video_speed` with `keep_pitch: false` | `--change-pitch` |
| `outputs` and `over_target` of the answer | `results[].output` and `results[].over_target` with `--json` |

## Choose

| The job | Use |
|---|---|
| Another format | the skill `quintavel-convert` |
| A smaller file | the skill `quintavel-compress` |
| Location, camera, author, tags | the skill `quintavel-strip-metadata` |
| PDF pages | the skill `quintavel-pdf` |
| Video | the skill `quintavel-video` |
| Sound | the skill `quintavel-audio` |
| Pictures | the skill `quintavel-image` |
| Several steps | the skill `quintavel-recipes` |
| Packing and unpacking | `zip`, `extract` |
| Finishing by hand in the app | `open_editor`, when the server offers it |
| Anything else | `list_operations` with the file |

## Every job

1. Pass absolute paths; relative ones are refused.
2. Call `inspect` before choosing any number: pages, sizes, times, areas.
3. In a chain, give each step the exact path the last step returned: a taken name gets a number, so never guess a result's name. Delete only what the user asks you to delete.
4. Check the result with `inspect` before reporting success.
5. Report every path made, and every file under `failed` with its reason.

Video work can take minutes. Wait for the answer: a second call starts the job again.

## When it fails

| The error says | It means | Do |
|---|---|---|
| Exit 4, or a converter (FFmpeg, Ghostscript, LibreOffice) is missing | That converter is not on this computer | `quintavel-cli tools` shows which; the app's Converters page adds it |
| Exit 3 | No such file, or no match | Check the path; pass it absolute |
| Exit 2 | A wrong command or flag | Read `quintavel-cli help COMMAND` |
| Exit 1, or entries under `failed` | Some files failed | Repeat only the failed ones, after fixing the reason |
| The format cannot go there | No conversion to that format | `list_operations` with the file lists where it can go |
)SKILL";

// Steps hand paths on through `outputs`, so their order matters. Redaction comes before
// annotation, so that later steps work on a picture already covered. MP3 conversion precedes
// `audio_bitrate`, because WAV has no bitrate to set. The crop example is worked out as 720 x 9 /
// 16 = 405 wide and (1280 - 405) / 2 = 437.5, cut to x = 437. As 405 x 720 has the same 9:16 shape
// as 1080 x 1920, the resize after it does not stretch the picture. Subtitles follow both steps,
// or the crop could cut them.
constexpr std::string_view RECIPES = R"SKILL(---
name: quintavel-recipes
description: Step-by-step Quintavel recipes for jobs that take several tools, offline. Use when the user wants to share photos privately, fit files under an email or upload limit, clean up a voice recording, make a vertical clip for social media, hide faces in a video, remove private text from a PDF, combine scans into one PDF, or prepare a screenshot.
compatibility: Requires the Quintavel app or quintavel-cli on this computer. Works offline.
---

# Quintavel recipes

Each step takes the path the step before returned (from `outputs`), never a guessed name. A recipe ends on its "Check:" line; repeat the last steps until the check passes.

## Share photos privately

1. `compress` with `files` and `max_side: 2048`.
2. `strip_metadata` with the compressed pictures.

Check: `inspect` of each result lists no GPS fields and a smaller `bytes` than the original.

## Fit under a size limit

1. `compress` with `target_mb` a little under the limit: 24 for 25 MB.
2. A result listed in `over_target` missed: try `strong: true` and lower targets; for video also `video_height: 720`, then 480.
3. When nothing fits, offer `video_split` with `parts`, and send the clips one by one.

Check: `inspect` gives every result a `bytes` under the limit.

## Clean up a voice recording

1. `audio_trim` with `auto: true` (add `shorten_pauses: true` for long pauses).
2. `audio_normalize` with `lufs: -16`.
3. Optionally `convert` with `to: "mp3"`, then `audio_bitrate` with `kbps: 64`.

Check: `inspect` gives a `duration` no longer than the original's.

## Vertical clip for social media

1. `inspect` the video: `size` is its width and height in pixels.
2. `video_trim` with `from` and `to`.
3. `video_crop` with an `area` of the full height h and the width h x 9 / 16, centred. From 1280x720 that is `{"x": 437, "y": 0, "w": 405, "h": 720}`.
4. `video_resize` with `width: 1080` and `height: 1920`.
5. Optionally `video_subtitles` with the subtitles `file`.
6. Optionally `compress`.

Check: `inspect` gives `size` 1080 x 1920.

## Hide faces or number plates in a video

1. `video_frames` with `every: 2` and look at the pictures: where are the faces, in pixels, and when?
2. `video_redact` with `blur: true` and one entry in `areas` per face: `x`, `y`, `w`, `h`, `from`, `to`.
3. `video_frames` of the result at the same moments (`at`).

Check: no face can be recognised in the new frames.

## Remove private text from a PDF

1. `inspect` the PDF: `page_sizes` gives each page's size in points.
2. `convert` it with `to: "png"` and look at the pages; note where the text is, in pixels.
3. Points = pixels x page width in points / PNG width in pixels (the same for heights).
4. `pdf_redact` with `areas`: `x`, `y`, `w`, `h` in points from the top left, and `pages`.
5. `convert` the result with `to: "png"` and with `to: "txt"`.

Check: the text is gone from the pictures and from the text. Redacted pages become pictures; bookmarks, attachments and the document information go too.

## Combine scans into one PDF

1. `convert` each picture with `to: "pdf"`.
2. `pdf_merge` with those PDFs in order.
3. `pdf_pages` with `rotate` (such as `2:90`) for pages that lie on their side.
4. `compress` the PDF.

Check: `inspect` gives as many `pages` as there were scans, all the right way up.

## Prepare a screenshot

1. `image_redact` first, over everything private.
2. `image_annotate` with `marks`: arrows, boxes, text, numbers.
3. `image_frame` with `gradient` (1 to 9) and `ratio` (such as `16:9`).

Check: look at the result; nothing private shows.
)SKILL";

// The description in the front matter is what an agent sees when it picks a skill, hence the
// concrete pairs such as HEIC to JPG; the body matters only once the skill is chosen. `to` takes
// the bare extension, "jpg" and not ".jpg". The text sends the agent to `list_operations` instead
// of listing the possible targets, so it need not change when a format is added. Since a taken
// name gets a number, the result of photo.png may not be called photo.jpg, and the path has to be
// read from `outputs`. Successes and failures can come back in one answer, so both lists are
// reported.
constexpr std::string_view CONVERT = R"SKILL(---
name: quintavel-convert
description: Convert files on this computer between formats with Quintavel, offline. Use when the user asks to turn a picture, video, audio file, document, spreadsheet, presentation or subtitle file into another format (PNG to JPG, HEIC to JPG, WebP to PNG, MOV to MP4, video to MP3 or GIF, WAV to MP3, DOCX to PDF, XLSX to CSV, SRT to VTT...).
compatibility: Requires the Quintavel app or quintavel-cli on this computer. Works offline.
---

# Convert files with Quintavel

1. Use absolute paths; relative ones are refused.
2. Call `convert` with `files` and `to`, the extension without a dot (`to: "jpg"`). Give `output_dir` only when the user asks for another folder.
3. Report the paths in `outputs`, and each file under `failed` with its `error`.

Which formats a file can go to: call `list_operations` with the file. Its entries with "tool": "convert" carry the extension in `to`.

In a shell: `quintavel-cli convert FILES --to EXT`, with `-o DIR` for another folder and `--json` for the answer as JSON.

Notes:

- The originals are never changed; each result goes next to its original under a free name (a taken name gets a number).
- A failure naming FFmpeg, LibreOffice or Ghostscript means that converter is missing: suggest adding it on the Converters page of the Quintavel app (`quintavel-cli tools` shows which are found).
)SKILL";

// The two target parameters share one flag in the shell, where the suffix tells them apart:
// `target_mb: 2` is `--target 2MB` and `target_percent: 50` is `--target 50%`. The percentage
// counts what is left, not what is saved, so 30 on a 10 MB file aims at 3 MB. `half` halves both
// sides, which leaves a quarter of the pixels: 4000 x 3000 becomes 2000 x 1500. A result above its
// target is still written and still has a path, so an agent that looks only for failures would
// report success; that is why the text points to `over_target`.
constexpr std::string_view COMPRESS = R"SKILL(---
name: quintavel-compress
description: Make pictures, videos, audio files or PDFs smaller with Quintavel, offline. Use when the user wants to compress or shrink a file, reduce its size for email or upload, or fit it under a size limit.
compatibility: Requires the Quintavel app or quintavel-cli on this computer. Works offline.
---

# Compress files with Quintavel

Call `compress` with `files`. It is balanced by default; `strong: true` makes the smallest files at a lower quality.

| The user wants | Add |
|---|---|
| A share of the original | `target_percent`, 5 to 95 |
| A size | `target_mb` |
| Pictures no larger than N pixels | `max_side: N` |
| Pictures at half the width and height | `half: true` |
| Video no higher than 1080, 720 or 480 pixels | `video_height` |

Report the paths in `outputs` (named "NAME (compressed).ext") and the sizes before and after from `inspect` (`bytes`). A result that missed its target is kept and listed in `over_target`: say so, and offer `strong: true` or a lower target.

Video and sound need FFmpeg, PDFs Ghostscript; pictures need nothing.

In a shell: `quintavel-cli compress FILES --target 2MB` (or `--target 50%`, `--strong`, `--max-side 2048`, `--half`, `--height 720`).
)SKILL";

// Two tools share this skill. `strip_metadata` takes everything out in one call, while `metadata`
// works on chosen fields and needs `inspect` first, because the field names come from the file
// itself. A name has two parts, as in file/Title, and a bare Title lacks its group. The suffix
// tells the results apart: "(no metadata)" from the first tool, "(edited)" from the second.
// Orientation gets its own sentence because many cameras store a turned photo unturned with a tag
// beside it; without that tag the copy would lie on its side. In the shell, the equals sign parts
// the field name from its new text.
constexpr std::string_view METADATA = R"SKILL(---
name: quintavel-strip-metadata
description: Remove or change hidden metadata in photos, videos, audio files and PDFs with Quintavel, offline. Use when the user wants to strip EXIF, GPS location, camera details, tags, author or title before sharing a file, clean or anonymise a file, or change a title or artist tag.
compatibility: Requires the Quintavel app or quintavel-cli on this computer. Works offline.
---

# Metadata with Quintavel

## Everything at once

`strip_metadata` with `files` writes a copy without metadata (EXIF with the camera and the GPS position, tags, a PDF's author and title), named "NAME (no metadata).ext". A photo keeps its orientation, so it still shows the right way up.

In a shell: `quintavel-cli strip FILES`.

## Only some fields

1. `inspect` the file: `fields` lists every field with its `name` (GROUP/KEY, such as file/Title or gps/GPSLatitude), its `value` and whether it is `editable`.
2. Call `metadata` with any of:
   - `remove`: a list of field names to remove;
   - `set`: an object from field name to the new text, such as `{"file/Title": "Holiday"}`; only text fields can be set;
   - `remove_camera: true`: the camera and its settings, the GPS position and the dates;
   - `remove_all: true`: everything that can be removed.
3. The result is named "NAME (edited).ext"; check it with `inspect`.

When a picture's format cannot be written, `convert` it to JPG or PNG first.

In a shell: `quintavel-cli metadata FILES --remove gps/GPSLatitude --set file/Title=Holiday` (also `--remove-camera` and `--remove-all`).
)SKILL";

// Page lists give order as well as choice. On a PDF of 6 pages, `3,1-2,5-` yields pages 3, 1, 2,
// 5, 6 and drops page 4, while `1,2@90,2` yields three pages, the second turned and the third the
// same page unturned. `rotate` writes the angle after a colon instead, as in `2:90`, and in the
// shell's `--area` the at sign is followed by a list, not an angle. With `1-3,4-9,10-`, a PDF of
// 12 pages splits into parts of 3, 6 and 3 pages. Redaction areas count from the top left,
// although PDF's own coordinates start at the bottom left.
constexpr std::string_view PDF = R"SKILL(---
name: quintavel-pdf
description: Work with PDF files using Quintavel, offline - merge PDFs, split a PDF by page ranges, reorder, delete, repeat or rotate pages, turn pages into PNG or JPG images, extract the text, make it grayscale, compress it, or turn pictures and documents into PDF. Use when the user wants to change a PDF on this computer.
compatibility: Requires the Quintavel app or quintavel-cli on this computer. Works offline.
---

# PDFs with Quintavel

Pages count from 1. Page lists work like a print dialog: `5`, `2-4`, `4-2` (backwards), `7-` (to the end), `-3` (from the start), separated by commas. In `pdf_pages` an entry can be turned clockwise with `@90`, `@180` or `@270`.

| Task | Call |
|---|---|
| Merge PDFs | `pdf_merge` with `files` in order |
| Reorder, remove, repeat or rotate pages | `pdf_pages` with `pages` (`3,1-2,5-` or `1,2@90,2`), `remove` (`4,7-9`), `rotate` (`2:90,5:180`) |
| Split by page ranges | `pdf_split` with `ranges` (`1-3,4-9,10-`) or `every` |
| One file per page | `pdf_split` without `ranges` and `every` |
| Pages as pictures | `convert` with `to: "png"` or `to: "jpg"` |
| The text only | `convert` with `to: "txt"` |
| Grayscale | `run_operation` with `operation: "tool.pdf_grayscale"` |
| A smaller file | `compress` |
| Pictures or documents to PDF | `convert` with `to: "pdf"` |
| Author and title | `inspect` for the field names, then `metadata` with `set` |
| Remove text for good | `pdf_redact` with `areas`: `x`, `y`, `w`, `h` in points from the top left (`inspect` gives `page_sizes`), and `pages` |

Pages as pictures or text, smaller PDFs and redaction need Ghostscript. Redacted pages become pictures, so their text can no longer be selected; bookmarks, attachments, the form list and the document information go too. Never hide text by drawing over it: it stays in the file.

Several results come back as one folder path, such as "NAME (parts)" from `pdf_split`.

In a shell: `quintavel-cli pdf pages FILE --pages 3,1-2`, `quintavel-cli pdf split FILE --ranges 1-3,4-`, `quintavel-cli merge FILES`, `quintavel-cli pdf redact FILE --area X,Y,W,H@LIST`, `quintavel-cli run tool.pdf_grayscale FILE` (see `quintavel-cli help pdf`).
)SKILL";

// Times are written differently on the two routes: the shell example's `--from 1:30 --to 2:00` is
// `from: 90` and `to: 120` for the tool, a clip of 30 seconds. `factor` multiplies the speed, so
// 60 seconds become 15 at 4 and 240 at 0.25. With `exact: false` the cut falls on key frames, so
// the clip may not start at the moment asked for. Areas refer to the picture as shown, which
// matters for phone videos stored turned: a saved frame gives the right numbers, hence the advice
// to look at one first. The loudness row ends in a sound file, not in a video.
constexpr std::string_view VIDEO = R"SKILL(---
name: quintavel-video
description: Edit videos with Quintavel, offline - trim, cut into clips, crop or rotate, speed up or slow down, join clips, blur or cover faces and areas, save frames as pictures, extract the sound, make a GIF. Use when the user wants to change a video file on this computer.
compatibility: Requires the Quintavel app or quintavel-cli on this computer. Works offline.
---

# Video with Quintavel

Call `inspect` first: `duration` is the length in seconds, `size` the width and height in pixels. Times are seconds; areas are pixels from the top left of the picture as it is shown. Video work needs FFmpeg and can take minutes.

| Task | Call |
|---|---|
| Keep one section | `video_trim` with `from` and `to`; `exact: false` cuts faster, at key frames; `keep_audio: false` leaves the sound out |
| Cut into clips | `video_split` with `at` (the times) or `parts` |
| Crop or rotate | `video_crop` with `area` (`x`, `y`, `w`, `h`), `turn` (90, 180 or 270) and optionally `size` |
| Faster or slower | `video_speed` with `factor`, 0.25 to 4 |
| Join clips | `video_join` with `files` in order |
| Blur or cover faces and areas | `video_redact` with `areas` (each `x`, `y`, `w`, `h`, `from`, `to`) and `blur: true` or a `color` |
| Another size | `video_resize` with `width`, `height` or both |
| Remove the sound | `video_mute` |
| Burn in subtitles | `video_subtitles` with `file` (SRT, VTT, ASS or SSA); needs FFmpeg with libass (`quintavel-cli tools` says) |
| Save frames as pictures | `video_frames` with `at` or `every` |
| Extract the sound, make a GIF | `convert` with `to: "mp3"` or `to: "gif"` |
| A smaller file | `compress`, with `video_height` |
| Even out the loudness | `convert` the sound out with `to: "mp3"`, then `audio_normalize` on it (the sound tools take sound files, not videos) |

Save a frame with `video_frames` and look at it before choosing an area.

In a shell: `quintavel-cli video trim FILE --from 1:30 --to 2:00` (see `quintavel-cli help video`).
)SKILL";

// The description also mentions the sound of a video, so that such requests reach this skill; the
// body then has the agent convert the video first, since the tools accept sound files only. LUFS
// values are negative, and nearer to zero is louder: -14 for music is 2 dB above -16 for speech. A
// bitrate fixes the size by length: 64 kbps takes about 480 kB a minute and 128 kbps about 960 kB.
// Because results keep their format, a WAV has to go through `convert` before `audio_bitrate` has
// something to set. Going through wav spares the extra lossy step of mp3.
constexpr std::string_view AUDIO = R"SKILL(---
name: quintavel-audio
description: Edit audio with Quintavel, offline - trim or cut silence, shorten pauses, even out loudness, bleep words, make mono or stereo and balance the channels, turn sound into a waveform video or picture, convert between MP3, WAV, FLAC, M4A, OGG. Use when the user wants to change a sound file (or the sound of a video) on this computer.
compatibility: Requires the Quintavel app or quintavel-cli on this computer. Works offline.
---

# Audio with Quintavel

Results keep the file's format. Times are seconds. Sound work needs FFmpeg. These tools take sound files: for the sound of a video, first `convert` the video with `to: "mp3"` (or wav, for no loss).

| Task | Call |
|---|---|
| Keep one section | `audio_trim` with `from` and `to` |
| Cut the silence at both ends | `audio_trim` with `auto: true` |
| Shorten pauses | `audio_trim` with `shorten_pauses: true` |
| Even out the loudness | `audio_normalize` with `lufs`: -16 for speech and video, -14 for music |
| Bleep words | `audio_bleep` with `at`, a list of sections with `from` and `to` |
| Mono or stereo, balance | `audio_channels` with `mono`, and `left` and `right` from 0 to 2 |
| A waveform video or picture | `audio_visualize`; `still: true` for a PNG, `shape` landscape, portrait or square, `color` |
| Fade in and out | `audio_fade` with `fade_in` and `fade_out` in seconds |
| Another bitrate | `audio_bitrate` with `kbps`: 64 for speech, 128 for music, 320 the most for MP3; WAV, FLAC and AIFF have none |
| Another format | `convert` with `to: "mp3"` (or wav, flac, m4a, ogg...) |
| A smaller file | `compress` |

In a shell: `quintavel-cli audio normalize FILE --lufs -16` (see `quintavel-cli help audio`).
)SKILL";

// Shapes are described in two ways that must not be mixed. Crop and redaction areas take a corner
// with width and height, while a rectangle mark takes two corners: in the example, [300, 180] to
// [620, 300] makes a box 320 wide and 120 high, and the arrow ends on its top left corner. Some
// names change meaning with the tool: `size` is an object with `w` and `h` in `image_crop` but a
// single number in a text mark, and `width` is the picture's width in `image_resize` but the
// line's thickness in a mark. The JSON example is a complete parameter file, outer object
// included.
constexpr std::string_view IMAGE = R"SKILL(---
name: quintavel-image
description: Edit pictures with Quintavel, offline - crop, rotate, mirror or resize (also to social media sizes), adjust exposure and colours, put a photo on a background, make a collage, blur or cover faces and areas, draw arrows, boxes, text and numbers on a screenshot. Use when the user wants to change a picture on this computer.
compatibility: Requires the Quintavel app or quintavel-cli on this computer. Works offline.
---

# Pictures with Quintavel

Positions are pixels from the top left; `inspect` gives the picture's `size`. Results keep the picture's format when it can be written, PNG otherwise.

| Task | Call |
|---|---|
| Crop, rotate, mirror | `image_crop` with `area` (`x`, `y`, `w`, `h`), `turn`, `flip_h`, `flip_v`, and `size` for an exact result, such as `{"w": 1080, "h": 1350}` for an Instagram portrait post |
| Another size | `image_resize` with `width`, `height` or `percent` |
| Exposure and colours | `image_adjust` with `exposure` (-3 to 3), `brightness`, `contrast`, `saturation`, `temperature` and the others (-100 to 100), `sharpness` (0 to 100) |
| A photo on a background | `image_frame` with `gradient` (1 to 9), `color` or `image`, and `padding`, `corners`, `shadow`, `ratio` |
| A collage | `image_collage` with `files` in order, `layout` (grid, row, column or featured), `ratio`, `width` |
| Blur or cover faces and areas | `image_redact` with `areas` (`x`, `y`, `w`, `h`, and `outline` rect, ellipse or free) and `blur: true` or a `color` |
| Arrows, boxes, text, numbers | `image_annotate` with `marks` |
| Another format | `convert` |
| A smaller file | `compress` with `max_side` or `half: true` |

The shapes of `image_annotate`, with their fields: arrow (`from`, `to`), rectangle and ellipse (corners `a` and `b`), pen and highlight (`points`), text (`at`, `text`, `size`), callout (`at`, `tip`, `text`, `size`), number (`at`, `n`, `size`), magnifier (`center`, `radius`, `zoom`), picture (`a`, `b`, `path`). Every mark may also have a `color` and a line `width`. Points are `[x, y]` in pixels. For example:

```json
{"marks": [{"shape": "arrow", "from": [40, 40], "to": [300, 180], "color": "#ef4444"},
           {"shape": "rectangle", "a": [300, 180], "b": [620, 300], "width": 6},
           {"shape": "text", "at": [40, 320], "text": "Click here", "size": 48},
           {"shape": "number", "at": [660, 240], "n": 1, "size": 40}]}
```

In a shell: `quintavel-cli image annotate FILE --params marks.json` with that JSON (see `quintavel-cli help image`).
)SKILL";

}  // namespace

// Pairs each skill's name with its text. The name stands here and again in the `name:` line of the
// front matter, and nothing in this file compares the two, so a rename has to touch both, along
// with the texts that refer to that skill. SKILL_COUNT must grow with the list: an entry too many
// does not compile, but an entry too few does, and leaves an empty one at the end. The outer
// braces belong to std::array and the inner ones to the array it holds. The texts are literals
// that live as long as the program, so views of them stay valid.
const std::array<Skill, SKILL_COUNT> SKILLS = {{
    {"quintavel", USING},
    {"quintavel-recipes", RECIPES},
    {"quintavel-convert", CONVERT},
    {"quintavel-compress", COMPRESS},
    {"quintavel-strip-metadata", METADATA},
    {"quintavel-pdf", PDF},
    {"quintavel-video", VIDEO},
    {"quintavel-audio", AUDIO},
    {"quintavel-image", IMAGE},
}};

}  // namespace quintavel::desktop
