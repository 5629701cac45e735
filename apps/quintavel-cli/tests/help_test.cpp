// The help texts, compared byte for byte with the wording users see.
#include <gtest/gtest.h>
#include "quintavel/version.hpp"

#include <string>
#include <vector>

#include "cli_run.hpp"
#include "help.hpp"

namespace quintavel::cli {
namespace {

// Joins lines, each followed by a line break.
std::string lines(std::initializer_list<const char*> list) {
    std::string text;
    for (const char* line : list) {
        text += line;
        text += '\n';
    }
    return text;
}

const std::string EXPECTED_GENERAL = lines({
    "quintavel-cli: Quintavel on the command line. Converts, compresses and cleans files on this",
    "computer; nothing is uploaded. Works without a window, in scripts and over SSH.",
    "",
    "USAGE:",
    "    quintavel-cli <COMMAND> [OPTIONS] [FILES...]",
    "",
    "MAKING FILES (results go next to each file, under a new name; inputs are never changed):",
    "    convert FILES... --to EXT     Convert to another format: png, jpg, webp, mp4, mp3, pdf, docx...",
    "    compress FILES...             Make pictures, video, sound and PDFs smaller",
    "    strip FILES...                Copy without metadata (EXIF and GPS, tags, PDF document info)",
    "    merge PDFS...                 Join PDFs into one, in the order given",
    "    pdf pages PDF --pages LIST    Reorder, remove, repeat or turn pages (see `help pdf`)",
    "    pdf split PDF [--ranges LIST] Cut a PDF into parts",
    "    video EDIT VIDEOS...          trim, crop, speed, split, frames, join, redact, resize, mute, subtitles (`help video`)",
    "    audio EDIT FILES...           trim, normalize, bleep, channels, visualize, fade, bitrate (`help audio`)",
    "    image EDIT PICTURES...        crop, adjust, frame, collage, redact, annotate, resize (`help image`)",
    "    metadata FILES... OPTIONS     Change, remove or set metadata fields (`help metadata`)",
    "    zip FILES...                  Pack files and folders into one ZIP",
    "    extract ARCHIVES...           Unpack ZIP, TAR, TAR.GZ archives",
    "    run OPERATION FILES...        Run any operation by its id (see `ops`)",
    "",
    "AI APPS:",
    "    mcp                           Serve AI apps over MCP on standard input and output",
    "",
    "FINDING OUT:",
    "    ops [FILES...]                What can be done with FILES (everything, without FILES)",
    "    inspect FILES...              Pages, picture size, length: what you need to choose numbers",
    "    tools                         The converters found: FFmpeg, Ghostscript, LibreOffice",
    "    notices                       Licences of the open-source parts, FFmpeg's included",
    "",
    "OPTIONS:",
    "    -o, --out DIR        Write the results into DIR (made if needed)",
    "    -r, --recursive      Take the files inside folders",
    "    -j, --jobs N         Files to work on at once (default: what suits the converter)",
    "        --fail-fast      Stop at the first file that fails",
    "        --json           Print the result as JSON on standard output",
    "    -q, --quiet          No progress on standard error",
    "    -h, --help           Help (`quintavel-cli help COMMAND` for one command)",
    "    -V, --version        The version",
    "",
    "FILES can be paths, folders (with -r) or patterns such as `*.jpg` or `photos/**/*.png`.",
    "Standard output gets the paths of the files made, one per line (or the JSON); progress",
    "and errors go to standard error.",
    "",
    "EXIT CODES:",
    "    0  everything done",
    "    1  some files failed",
    "    2  wrong command or option",
    "    3  no such file, or no match",
    "    4  a converter is missing",
    "    130 interrupted (Ctrl+C)",
});

const std::string EXPECTED_CONVERT = lines({
    "quintavel-cli convert FILES... --to EXT [-o DIR] [-r] [-j N] [--json]",
    "",
    "Converts each file to EXT. The format each kind of file can go to is listed by",
    "`quintavel-cli ops FILE`. Examples:",
    "",
    "    quintavel-cli convert photo.heic --to jpg",
    "    quintavel-cli convert *.png --to webp -o web/",
    "    quintavel-cli convert talk.mov --to mp4",
    "    quintavel-cli convert -r scans --to pdf",
});

const std::string EXPECTED_COMPRESS = lines({
    "quintavel-cli compress FILES... [--strong] [--target SIZE] [--max-side PX | --half]",
    "                               [--height PX] [-o DIR] [-r] [-j N] [--json]",
    "",
    "Makes pictures, video, sound and PDFs smaller; each result is named `NAME (compressed).EXT`.",
    "",
    "    --strong          Smaller files, lower quality (default: balanced)",
    "    --target SIZE     What each result must fit: a share of the original (`50%`) or a size",
    "                      (`2MB`, `500KB`). Pictures search the best quality that fits; video and",
    "                      sound aim their bitrate at it; PDFs step down until one fits. A result",
    "                      over its target is kept, with a warning on standard error and",
    "                      `over_target` in --json; the exit code stays 0.",
    "    --max-side PX     Pictures: make the longest side at most PX pixels",
    "    --half            Pictures: half the width and height",
    "    --height PX       Video: at most PX pixels high (1080, 720, 480...)",
    "",
    "Video and sound need FFmpeg, PDFs need Ghostscript; pictures need nothing.",
});

const std::string EXPECTED_STRIP = lines({
    "quintavel-cli strip FILES... [-o DIR] [-r] [-j N] [--json]",
    "",
    "Writes a copy of each picture, video, sound file or PDF without its metadata (EXIF with the",
    "camera and GPS position, tags, the PDF's author and title...), named `NAME (no metadata).EXT`.",
    "A photo keeps its orientation, so it still shows the right way up.",
});

const std::string EXPECTED_MERGE = lines({
    "quintavel-cli merge PDFS... [-o DIR] [--json]",
    "",
    "Joins the PDFs into one, in the order given, named after the first: `NAME (merged).pdf`.",
});

const std::string EXPECTED_ZIP = lines({
    "quintavel-cli zip FILES... [-o DIR] [--json]",
    "",
    "Packs the files and folders into one ZIP named after the first.",
});

const std::string EXPECTED_EXTRACT = lines({
    "quintavel-cli extract ARCHIVES... [-o DIR] [-r] [-j N] [--json]",
    "",
    "Unpacks each archive into a new folder next to it (or in DIR).",
});

const std::string EXPECTED_RUN = lines({
    "quintavel-cli run OPERATION FILES... [-o DIR] [-r] [-j N] [--json]",
    "",
    "Runs one operation by its id, as `quintavel-cli ops` lists them: `img.png`, `vid.mp4`,",
    "`tool.rotate_cw`, `tool.split_pdf`, `tool.denoise`, `edit.compress`...",
});

const std::string EXPECTED_PDF = lines({
    "quintavel-cli pdf pages PDFS... [--pages LIST] [--remove LIST] [--rotate PAGE:TURN,...] [--same-width]",
    "quintavel-cli pdf split PDFS... [--ranges LIST | --every N]",
    "quintavel-cli pdf merge PDFS... [--same-width]",
    "quintavel-cli pdf redact PDFS... --area X,Y,W,H[@LIST] [--area ...] [--color #rrggbb] [--dpi 200]",
    "quintavel-cli pdf EDIT PDFS... --params FILE.json",
    "",
    "Edits PDFs without re-rendering them: pages are copied as they are. Only `redact` differs.",
    "",
    "LIST is like a print dialog: pages and ranges separated by commas, counted from 1.",
    "`5`, `2-4`, `4-2` (backwards), `7-` (to the end), `-3` (from the start); in --pages an",
    "entry can be turned clockwise with `@90`, `@180` or `@270`.",
    "",
    "pdf pages   The pages of the result, in order: `--pages 3,1-2,5-` or `--pages 1,2@90,2`.",
    "            --remove leaves pages of the input out; --rotate 2:90,5:180 turns every copy",
    "            of those pages; --same-width scales wider pages down to the narrowest one.",
    "            Result: NAME (organized).pdf",
    "pdf split   One part per range (`--ranges 1-3,4-9,10-`), a part every N pages (`--every 2`),",
    "            or one part per page. Several parts go in a folder NAME (parts).",
    "pdf merge   The same as `merge`: one PDF from all, in the order given.",
    "pdf redact  Remove areas for good. Needs Ghostscript. Areas are points from the top left of the",
    "            page as shown (72 to the inch; `quintavel-cli inspect` gives each page's size), on",
    "            the pages of @LIST, or on every page. A page with an area becomes a picture, so its",
    "            text can no longer be selected; the other pages stay as they are. Bookmarks,",
    "            attachments, the form list and document information go too.",
    "            Result: NAME (redacted).pdf",
    "",
    "--params FILE.json takes the parameters as JSON, as AI apps send them over MCP:",
    "    {\"pages\": \"3,1-2\", \"remove\": \"4\", \"rotate\": \"\", \"same_width\": false}",
});

const std::string EXPECTED_VIDEO = lines({
    "quintavel-cli video trim   VIDEOS... [--from T] [--to T] [--fast] [--no-audio]",
    "quintavel-cli video crop   VIDEOS... --area X,Y,W,H [--turn 90|180|270] [--size WxH]",
    "quintavel-cli video speed  VIDEOS... --factor 0.25..4 [--change-pitch]",
    "quintavel-cli video split  VIDEOS... --at T,T,... | --parts N",
    "quintavel-cli video frames VIDEOS... --at T,T,... | --every T",
    "quintavel-cli video join   VIDEOS...",
    "quintavel-cli video redact VIDEOS... --area X,Y,W,H[@FROM-TO] [--area ...] [--blur | --color #rrggbb]",
    "quintavel-cli video resize VIDEOS... [--width W] [--height H]",
    "quintavel-cli video mute   VIDEOS...",
    "quintavel-cli video subtitles VIDEOS... --file SUBTITLES [--size 24]",
    "quintavel-cli video EDIT   VIDEOS... --params FILE.json",
    "",
    "Needs FFmpeg. Times are seconds or clock times: 90, 1:30, 0:01:30.5. Areas are pixels of the",
    "picture as it is shown (`quintavel-cli inspect` gives its size), from the top left corner.",
    "",
    "trim     Keep FROM..TO (the end when --to is left out). Re-encoded to MP4 for an exact cut;",
    "         --fast copies the streams, cut at key frames. Result: NAME (trimmed).mp4",
    "crop     Keep the area, then turn it clockwise. Result: NAME (cropped).mp4",
    "speed    2 plays twice as fast; voices keep their pitch unless --change-pitch.",
    "split    Cut at the times given, or into N equal clips: a folder NAME (clips).",
    "frames   PNG pictures at the times given, or one every T seconds: a folder NAME (frames).",
    "join     One video after another, each fitted to the first one's size: NAME (joined).mp4",
    "redact   Cover areas, each for a time (all of it without @FROM-TO), black or blurred.",
    "resize   Keep the proportions; with both --width and --height it fits inside them.",
    "         Result: NAME (resized).mp4",
    "mute     Leave the sound out, without encoding the picture again: NAME (no sound).EXT",
    "subtitles  Draw an SRT, VTT, ASS or SSA file (UTF-8) into the picture: NAME (subtitled).mp4.",
    "         Needs an FFmpeg with libass; `quintavel-cli tools` says whether this one has it.",
});

const std::string EXPECTED_AUDIO = lines({
    "quintavel-cli audio trim      FILES... [--from T] [--to T] [--auto] [--shorten-pauses]",
    "quintavel-cli audio normalize FILES... [--lufs -16] [--lra 11] [--peak -1.5]",
    "quintavel-cli audio bleep     FILES... --at FROM-TO,FROM-TO,...",
    "quintavel-cli audio channels  FILES... --mono | --stereo [--left 1] [--right 1]",
    "quintavel-cli audio visualize FILES... [--still] [--shape landscape|portrait|square] [--color #rrggbb]",
    "quintavel-cli audio fade      FILES... [--fade-in T] [--fade-out T]",
    "quintavel-cli audio bitrate   FILES... --kbps 128",
    "quintavel-cli audio EDIT      FILES... --params FILE.json",
    "",
    "Needs FFmpeg. Works on sound files and on the sound of videos. Results keep the input's format.",
    "",
    "trim       Keep FROM..TO; --auto cuts the silence at both ends instead; --shorten-pauses",
    "           makes pauses inside half a second long.",
    "normalize  Even out the loudness to --lufs (-16: podcasts and online video, -14: music).",
    "bleep      Replace each section with a beep.",
    "channels   Make it mono or stereo, with a volume (0 to 2) for each side.",
    "visualize  The waveform as bars: an MP4 with the sound that lights them as it plays, or a",
    "           PNG with --still; landscape 1920x1080, portrait 1080x1920 or square.",
    "fade       Bring the sound up at the start and down at the end, over the times given.",
    "bitrate    Encode again at this many kilobits per second (8 to 512), in the same format;",
    "           WAV, FLAC and AIFF have no bitrate.",
});

const std::string EXPECTED_IMAGE = lines({
    "quintavel-cli image crop     PICTURES... --area X,Y,W,H [--turn 90|180|270] [--flip-h] [--flip-v] [--size WxH]",
    "quintavel-cli image adjust   PICTURES... [--exposure -3..3] [--contrast -100..100] ...",
    "quintavel-cli image frame    PICTURES... [--gradient 1..9 | --color #rrggbb | --image FILE]",
    "                                        [--padding 8] [--corners 2] [--shadow 2] [--blur 3] [--ratio 4:5]",
    "quintavel-cli image collage  PICTURES... [--layout grid|row|column|featured] [--columns N]",
    "                                        [--ratio 1:1] [--width 2048] [--whole] [--spacing 16]",
    "                                        [--corners 0] [--background #ffffff]",
    "quintavel-cli image redact   PICTURES... --area X,Y,W,H[@ellipse | @U,V;U,V;U,V] [--area ...]",
    "                                        [--blur | --color #rrggbb]",
    "quintavel-cli image annotate PICTURES... --params marks.json",
    "quintavel-cli image resize   PICTURES... [--width W] [--height H] | --percent 50",
    "quintavel-cli image EDIT     PICTURES... --params FILE.json",
    "",
    "Pixels of the picture as it is (`quintavel-cli inspect` gives its size), from the top left.",
    "Results keep the picture's format when it can be written, PNG otherwise.",
    "",
    "crop     Turn and mirror first, then keep the area (in the turned picture); --size resizes the",
    "         result exactly, e.g. 1080x1350 for an Instagram portrait post.",
    "adjust   The Photo window's sliders: --exposure, --brightness, --contrast, --highlights,",
    "         --shadows, --whites, --blacks, --gamma, --temperature, --tint, --saturation,",
    "         --vibrance, --hue (-180..180), --clarity, --dehaze (-100..100), --sharpness,",
    "         --noise-reduction, --grain (0..100).",
    "frame    The picture on a new canvas; padding, corners, shadow and blur are percent of its",
    "         longer side.",
    "collage  The pictures in one JPEG, in the order given.",
    "redact   Cover areas: a box, the ellipse in it, or a free outline of points 0..1 in the box.",
    "annotate Marks as JSON, for example:",
    "           {\"marks\": [{\"shape\": \"arrow\", \"from\": [10, 10], \"to\": [200, 120]},",
    "                      {\"shape\": \"text\", \"at\": [20, 300], \"text\": \"Here\", \"size\": 48,",
    "                       \"color\": \"#ffffff\"}]}",
    "         Shapes: arrow, rectangle, ellipse, pen, highlight, text, callout, number,",
    "         magnifier, picture (with a path).",
    "resize   Keep the proportions; with both --width and --height it fits inside them.",
});

const std::string EXPECTED_METADATA = lines({
    "quintavel-cli metadata FILES... [--remove-all] [--remove-camera] [--remove FIELD]... [--set FIELD=VALUE]...",
    "",
    "Writes a copy with the metadata changed, named NAME (edited).EXT. Fields are named GROUP/KEY,",
    "as `quintavel-cli inspect FILE` lists them: file/Title, exif/Model, gps/GPSLatitude,",
    "track1-audio/title... Only text fields can be set; any field can be removed. A photo keeps its",
    "orientation. (`quintavel-cli strip FILES` is the quick way to remove everything.)",
});

const std::string EXPECTED_OPS = lines({
    "quintavel-cli ops [FILES...] [--json]",
    "",
    "Lists what can be done with all of FILES together, with the command for each. Without FILES,",
    "lists every operation and the kinds of file it takes. Operations marked interactive open an",
    "editor window of the Quintavel app.",
});

const std::string EXPECTED_INSPECT = lines({
    "quintavel-cli inspect FILES... [--json]",
    "",
    "Shows what an edit needs to know about each file: its kind and size, a PDF's number of pages,",
    "a picture's or video's width and height, a video's or sound's length. Changes nothing.",
});

const std::string EXPECTED_MCP = lines({
    "quintavel-cli mcp [--open-editor]",
    "",
    "Serves AI apps on this computer (Claude, ChatGPT/Codex, Cursor, VS Code...) over the Model",
    "Context Protocol on standard input and output. An AI app starts it; there is no network",
    "listener. Settings, AI apps in the Quintavel app writes the configuration for you, or add:",
    "",
    "    { \"mcpServers\": { \"quintavel\": { \"command\": \"/path/to/quintavel-cli\", \"args\": [\"mcp\"] } } }",
    "",
    "Tools: list_operations, inspect, convert, run_operation, compress, strip_metadata, metadata,",
    "one per edit (pdf_pages, video_trim, audio_normalize, image_crop... as `quintavel-cli ops`",
    "lists them), zip and extract.",
    "--open-editor adds open_editor, which opens an editor window of the Quintavel app.",
});

using test::Outcome;
using test::run;

Outcome printed(const std::string& text) { return Outcome{0, text, ""}; }

TEST(Help, GeneralTextForHelpAndForNoCommand) {
    EXPECT_EQ(run({}), printed(EXPECTED_GENERAL));
    EXPECT_EQ(run({"help"}), printed(EXPECTED_GENERAL));
    EXPECT_EQ(run({"--help"}), printed(EXPECTED_GENERAL));
    EXPECT_EQ(run({"-h"}), printed(EXPECTED_GENERAL));
    // Options alone still mean "no command".
    EXPECT_EQ(run({"--json"}), printed(EXPECTED_GENERAL));
    EXPECT_EQ(run({"-q", "--json"}), printed(EXPECTED_GENERAL));
    // Help runs skip the option checks.
    EXPECT_EQ(run({"help", "--to", "png", "-o", "x"}), printed(EXPECTED_GENERAL));
}

struct CommandHelp {
    const char* word;
    const std::string* text;
};

const std::vector<CommandHelp> COMMAND_HELP{
    {"convert", &EXPECTED_CONVERT}, {"compress", &EXPECTED_COMPRESS}, {"strip", &EXPECTED_STRIP},
    {"merge", &EXPECTED_MERGE},     {"zip", &EXPECTED_ZIP},           {"extract", &EXPECTED_EXTRACT},
    {"run", &EXPECTED_RUN},         {"pdf", &EXPECTED_PDF},           {"video", &EXPECTED_VIDEO},
    {"audio", &EXPECTED_AUDIO},     {"image", &EXPECTED_IMAGE},       {"metadata", &EXPECTED_METADATA},
    {"ops", &EXPECTED_OPS},         {"inspect", &EXPECTED_INSPECT},   {"mcp", &EXPECTED_MCP},
    // No text of their own: the general one.
    {"tools", &EXPECTED_GENERAL},   {"notices", &EXPECTED_GENERAL},   {"help", &EXPECTED_GENERAL},
    {"version", &EXPECTED_GENERAL},
};

TEST(Help, EveryCommandByHelpTopicAndByHelpOption) {
    for (const auto& c : COMMAND_HELP) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(run({"help", c.word}), printed(*c.text));
        // Further positional arguments of `help` are ignored.
        EXPECT_EQ(run({"help", c.word, "more", "words"}), printed(*c.text));
        if (std::string(c.word) == "help") continue;
        EXPECT_EQ(run({c.word, "--help"}), printed(*c.text));
        EXPECT_EQ(run({"-h", c.word}), printed(*c.text));
    }
}

TEST(Help, HelpOptionSkipsTheChecksOfTheCommand) {
    // No edit word, no file: the video help all the same.
    EXPECT_EQ(run({"video", "--help"}), printed(EXPECTED_VIDEO));
    // An option that would be refused for `strip` does not matter either.
    EXPECT_EQ(run({"strip", "--to", "png", "-h"}), printed(EXPECTED_STRIP));
    // Aliases give the help of their command.
    EXPECT_EQ(run({"help", "picture"}), printed(EXPECTED_IMAGE));
    EXPECT_EQ(run({"unzip", "--help"}), printed(EXPECTED_EXTRACT));
    EXPECT_EQ(run({"help", "licences"}), printed(EXPECTED_GENERAL));
}

TEST(Help, EveryTextEndsWithExactlyOneLineBreak) {
    for (std::size_t i = 0; i <= static_cast<std::size_t>(CliCommand::version); ++i) {
        std::string_view text = command_help_text(static_cast<CliCommand>(i));
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.back(), '\n');
        EXPECT_NE(text[text.size() - 2], '\n');
    }
}

TEST(Help, UnknownTopicIsAUsageError) {
    EXPECT_EQ(run({"help", "nothing"}),
              test::usage_outcome("no command `nothing`; see `quintavel-cli --help`"));
    EXPECT_EQ(run({"help", "Convert"}),
              test::usage_outcome("no command `Convert`; see `quintavel-cli --help`"));
}

TEST(Version, PrintsTheVersionLineOnly) {
    const Outcome version{0, "quintavel-cli " QUINTAVEL_VERSION_TEXT "\n", ""};
    EXPECT_EQ(run({"--version"}), version);
    EXPECT_EQ(run({"-V"}), version);
    EXPECT_EQ(run({"version"}), version);
    EXPECT_EQ(run({"-q", "-V"}), version);
    // The words after -V are its positional arguments, not a command.
    EXPECT_EQ(run({"-V", "convert"}), version);
}

TEST(Version, AfterACommandWordTheOptionIsIgnored) {
    // The command runs: here it stops at its missing input.
    Outcome o = run({"convert", "no-such-input.png", "--to", "jpg", "-V"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "quintavel-cli: no-such-input.png: no such file\n");
}

TEST(Version, VersionIsCheckedLikeAnyCommand) {
    EXPECT_EQ(run({"version", "--to", "png"}), test::usage_outcome("`--to` does not apply to `version`"));
    EXPECT_EQ(run({"-V", "-o", "x"}), test::usage_outcome("`-o, -r, -j and --fail-fast` does not apply to `version`"));
}

}  // namespace
}  // namespace quintavel::cli
