/*
 * Tests the operation catalogue, an ordered table of 85 rows whose positions carry meaning: 0 to
 * 44 convert files, 45 to 77 are tools and 78 to 84 are actions. The early tests walk the whole
 * table and check rules that rows must share, then selected rows are compared word for word with
 * their expected command templates. Later tests cover lookup by id, exact capability matching, the
 * switch to a fallback encoder, and whether a row can run with a given set of converters. The
 * helpers below fetch rows by id, so a renamed row breaks each test that mentions it. Inserting or
 * moving a row means updating the golden id list and the index bounds used here.
 */
#include "quintavel/engine/catalogue.hpp"

#include <gtest/gtest.h>

#include "quintavel/golden.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using quintavel::platform::FileKind;
using quintavel::engine::OPERATIONS;
using quintavel::engine::Ring;
using quintavel::platform::ToolKind;

namespace {

// Copies the list into owned strings so that it can be compared with a literal vector, searched
// and counted.
std::vector<std::string> texts(quintavel::engine::TextList list) { return {list.begin(), list.end()}; }

// Without a dot, find gives npos and the whole id comes back; "vid.mp4" gives "vid". The result is
// a view into the id's own storage, so it must not outlive it.
std::string_view group_of(std::string_view id) { return id.substr(0, id.find('.')); }
// "vid.mp4" gives "mp4". Without a dot, npos + 1 wraps to 0, so this too returns the whole id.
std::string_view name_of(std::string_view id) { return id.substr(id.find('.') + 1); }

// Throws on an unknown id, so a mistyped or removed row fails the test with its name instead of
// dereferencing null.
const quintavel::engine::Operation& row(std::string_view id) {
    const quintavel::engine::Operation* op = quintavel::engine::find_operation(id);
    if (op == nullptr) throw std::runtime_error("no row " + std::string(id));
    return *op;
}

// Use only with ids of job rows: job() is a pointer that is null for other kinds of row, and it is
// dereferenced here unchecked.
const quintavel::engine::JobSpec& job(std::string_view id) { return *row(id).kind.job(); }

}  // namespace

TEST(Catalogue, EveryRowInOrder) {
    // tests/golden/operations.txt: one row id a line, in the catalogue's order.
    const std::vector<std::string> ids = quintavel::testing_support::read_golden_lines("operations.txt");
    // Both sizes are asserted, not just expected, because the loop indexes the two sequences with
    // the same i and must not run past either.
    ASSERT_EQ(ids.size(), 85u);
    ASSERT_EQ(OPERATIONS.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(OPERATIONS[i].id, ids[i]) << "row " << i;
        // Index and row must round-trip: the row at position i has to report i.
        EXPECT_EQ(quintavel::engine::operation_index(OPERATIONS[i]), i);
    }
}

TEST(Catalogue, RingsGroupsAndLabels) {
    std::set<std::string_view> ids;
    std::size_t editors = 0, tool_jobs = 0;
    // The index, not the row's own ring field, decides which rules apply, so a row in the wrong
    // section fails even if its fields agree with each other.
    for (std::size_t i = 0; i < OPERATIONS.size(); ++i) {
        const quintavel::engine::Operation& op = OPERATIONS[i];
        SCOPED_TRACE(std::string(op.id));
        // insert returns false in second when the id is already in the set, which is how a repeat
        // is found.
        EXPECT_TRUE(ids.insert(op.id).second) << "duplicate id";
        EXPECT_FALSE(op.accepts.empty());
        EXPECT_FALSE(op.icon.empty());
        std::string_view group = group_of(op.id);
        if (i <= 44) {
            EXPECT_EQ(op.ring, Ring::Convert);
            EXPECT_TRUE((std::set<std::string_view>{"img", "vid", "aud", "pdf", "office", "doc", "sheet", "slides",
                                                    "sub"}
                             .contains(group)));
            // These three are assertions because the lines after them dereference the job, its
            // label and its extension.
            ASSERT_TRUE(op.kind.is_job());
            ASSERT_TRUE(op.label.has_value());
            ASSERT_TRUE(op.kind.job()->extension.has_value());
            EXPECT_EQ(op.kind.job()->suffix, "");
            // The label is the extension in capitals, and the extension is the id's name.
            EXPECT_EQ(*op.kind.job()->extension, name_of(op.id));
            std::string upper(name_of(op.id));
            // The cast to unsigned char is needed because toupper is undefined for negative char
            // values. For "vid.mp4" the expected label becomes "MP4".
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(*op.label, upper);
        } else if (i <= 77) {
            EXPECT_EQ(op.ring, Ring::Tools);
            EXPECT_FALSE(op.label.has_value());
            // editor() is null for rows that are not editors, so the pointer itself chooses the
            // branch; what remains in this range must be a tool job.
            if (const quintavel::engine::EditorSpec* spec = op.kind.editor()) {
                ++editors;
                EXPECT_EQ(group, "edit");
                EXPECT_EQ(spec->editor, name_of(op.id));
            } else {
                ++tool_jobs;
                EXPECT_EQ(group, "tool");
                ASSERT_TRUE(op.kind.is_job());
                // Tool jobs mirror convert jobs: they have a suffix and no extension, where a
                // convert row has an extension and an empty suffix.
                EXPECT_FALSE(op.kind.job()->extension.has_value());
                EXPECT_FALSE(op.kind.job()->suffix.empty());
            }
        } else {
            EXPECT_EQ(op.ring, Ring::Actions);
            EXPECT_EQ(group, "act");
            EXPECT_FALSE(op.label.has_value());
            ASSERT_TRUE(op.kind.action().has_value());
            // Ties the action enum's order to the row order: row 78 must hold value 0 and row 84
            // value 6. Reordering either one alone breaks this.
            EXPECT_EQ(static_cast<std::size_t>(*op.kind.action()), i - 78);
        }
    }
    // 29 editors and 4 tool jobs fill the 33 rows from 45 to 77.
    EXPECT_EQ(editors, 29u);
    EXPECT_EQ(tool_jobs, 4u);
}

TEST(Catalogue, ConvertRowsPickOneRowPerKindAndExtension) {
    // Kinds are visited by number, 0 to 9, so a kind with a higher value would go unchecked until
    // this bound is raised.
    for (int k = 0; k <= 9; ++k) {
        FileKind kind = static_cast<FileKind>(k);
        std::set<std::string_view> extensions;
        for (const quintavel::engine::Operation& op : OPERATIONS) {
            // The set is fresh for each kind, so two rows may share an extension as long as no
            // kind is accepted by both. That keeps a pair of kind and target extension down to one
            // row.
            if (op.ring != Ring::Convert || !op.accepts_kind(kind)) continue;
            EXPECT_TRUE(extensions.insert(*op.kind.job()->extension).second)
                << "two rows for " << quintavel::platform::file_kind_name(kind) << " to " << *op.kind.job()->extension;
        }
    }
    // Same extension, told apart by the accepted kind.
    EXPECT_FALSE(row("vid.mp3").accepts_kind(FileKind::Audio));
    EXPECT_TRUE(row("aud.mp3").accepts_kind(FileKind::Audio));
    EXPECT_TRUE(row("office.pdf").accepts_kind(FileKind::Presentation));
    EXPECT_FALSE(row("img.pdf").accepts_kind(FileKind::Document));
}

TEST(Catalogue, JobFlags) {
    // Ids are gathered in table order, so the comparisons at the end check order as well as
    // membership.
    std::vector<std::string_view> multi, fallbacks;
    for (const quintavel::engine::Operation& op : OPERATIONS) {
        const quintavel::engine::JobSpec* spec = op.kind.job();
        if (spec == nullptr) continue;
        EXPECT_FALSE(spec->joins_inputs) << op.id;
        if (spec->multi_output) multi.push_back(op.id);
        if (spec->fallback) fallbacks.push_back(op.id);
        // External templates name their input and output exactly once.
        if (spec->tool == ToolKind::Ffmpeg || spec->tool == ToolKind::Ghostscript) {
            // Counting compares whole arguments: a placeholder buried inside a longer argument
            // would not be counted.
            auto args = texts(spec->args);
            EXPECT_EQ(std::ranges::count(args, "{in}"), 1) << op.id;
            EXPECT_EQ(std::ranges::count(args, "{out}"), 1) << op.id;
            // FFmpeg applies options to the file that follows them, so the output has to come
            // last. Ghostscript rows are exempt; tool.split_pdf puts its input after its output.
            if (spec->tool == ToolKind::Ffmpeg) {
                EXPECT_EQ(args.back(), "{out}") << op.id;
            }
        }
        if (spec->tool == ToolKind::LibreOffice) {
            // The one argument allowed is a conversion filter string, as in sheet.tsv; doc.odt has
            // none.
            EXPECT_LE(spec->args.size(), 1u) << op.id;
        }
        if (spec->tool == ToolKind::Builtin) {
            EXPECT_TRUE(spec->args.empty()) << op.id;
        }
        // The row's encoder is the one its template selects.
        if (spec->encoder && spec->tool == ToolKind::Ffmpeg && op.id != "img.jpg") {
            // img.jpg is left out above because its template has no -c:v argument, although the
            // row names mjpeg as its encoder.
            auto args = texts(spec->args);
            EXPECT_NE(std::ranges::find(args, std::string(*spec->encoder)), args.end()) << op.id;
        }
    }
    EXPECT_EQ(multi, (std::vector<std::string_view>{"pdf.png", "pdf.jpg", "tool.split_pdf"}));
    EXPECT_EQ(fallbacks, (std::vector<std::string_view>{"vid.mp4", "vid.mov"}));
}

TEST(Catalogue, SelectedRowsInDetail) {
    const quintavel::engine::JobSpec& mp4 = job("vid.mp4");
    EXPECT_EQ(mp4.tool, ToolKind::Ffmpeg);
    EXPECT_EQ(mp4.encoder, "libx264");
    // The crop rounds both sides down to even numbers, since yuv420p halves the colour resolution
    // each way: 1281x721 becomes 1280x720, cut from the right and bottom because the offset is
    // 0:0.
    EXPECT_EQ(texts(mp4.args),
              (std::vector<std::string>{"-i", "{in}", "-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0", "-c:v", "libx264", "-crf", "20", "-preset", "medium", "-pix_fmt",
                                        "yuv420p", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "{out}"}));
    ASSERT_TRUE(mp4.fallback);
    EXPECT_EQ(mp4.fallback->encoder, "h264_videotoolbox");
    // A fallback carries a complete template, not a patch. Here the -crf and -preset pair gives
    // way to a bitrate, so a change to the shared arguments must be made in both lists.
    EXPECT_EQ(texts(mp4.fallback->args),
              (std::vector<std::string>{"-i", "{in}", "-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0", "-c:v", "h264_videotoolbox", "-b:v", "6M", "-pix_fmt", "yuv420p",
                                        "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "{out}"}));
    EXPECT_EQ(texts(job("vid.mov").fallback->args),
              (std::vector<std::string>{"-i", "{in}", "-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0", "-c:v", "h264_videotoolbox", "-b:v", "6M", "-pix_fmt", "yuv420p",
                                        "-c:a", "aac", "{out}"}));

    // JPEG has no transparency, so the picture is split, one copy is painted white, and the other
    // is laid over it; clear areas come out white. A single frame is taken, so an animated input
    // gives one image.
    EXPECT_EQ(texts(job("img.jpg").args),
              (std::vector<std::string>{"-i", "{in}", "-frames:v", "1", "-vf",
                                        "split[a][b];[a]drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill[bg];[bg][b]"
                                        "overlay=shortest=1,format=rgb24",
                                        "-q:v", "2", "{out}"}));
    EXPECT_EQ(job("img.jpg").encoder, "mjpeg");
    EXPECT_EQ(row("img.pdf").icon, "document");
    EXPECT_EQ(job("img.pdf").tool, ToolKind::Builtin);
    EXPECT_EQ(texts(job("vid.avi").needs), (std::vector<std::string>{"libmp3lame", "muxer:avi"}));
    // The filter string contains spaces but must stay one argument.
    EXPECT_EQ(texts(job("sheet.tsv").args), (std::vector<std::string>{"csv:Text - txt - csv (StarCalc):9,34,76,1"}));
    EXPECT_EQ(job("sheet.tsv").tool, ToolKind::LibreOffice);
    EXPECT_TRUE(job("doc.odt").args.empty());

    const quintavel::engine::JobSpec& split = job("tool.split_pdf");
    EXPECT_EQ(split.tool, ToolKind::Ghostscript);
    EXPECT_EQ(split.suffix, " (pages)");
    // Ghostscript reads its arguments in order, so the device and output are set before the input
    // is named.
    EXPECT_EQ(texts(split.args), (std::vector<std::string>{"-sDEVICE=pdfwrite", "-o", "{out}", "{in}"}));
    EXPECT_EQ(job("tool.denoise").suffix, " (denoised)");
    EXPECT_EQ(texts(job("tool.denoise").needs), (std::vector<std::string>{"filter:afftdn"}));

    const quintavel::engine::EditorSpec& bleep = *row("edit.bleep").kind.editor();
    EXPECT_EQ(bleep.tool, ToolKind::Ffmpeg);
    EXPECT_EQ(texts(bleep.needs), (std::vector<std::string>{"filter:sine", "filter:amix"}));
    EXPECT_EQ(row("edit.compress").kind.editor()->files, quintavel::engine::FileCountRule::Any);
    EXPECT_EQ(row("edit.join").kind.editor()->files, quintavel::engine::FileCountRule::TwoOrMore);
    // An editor may name no external tool at all, which is why tool is optional here.
    EXPECT_FALSE(row("edit.merge_pdf").kind.editor()->tool.has_value());
    EXPECT_EQ(row("edit.redact_pdf").kind.editor()->tool, ToolKind::Ghostscript);
    EXPECT_EQ(row("edit.compress").accepts.size(), 4u);

    // Ten matches the number of kinds walked by the uniqueness test, while extract takes archives
    // alone.
    EXPECT_EQ(row("act.zip").accepts.size(), 10u);
    EXPECT_EQ(std::vector<FileKind>(row("act.extract").accepts.begin(), row("act.extract").accepts.end()),
              std::vector<FileKind>{FileKind::Archive});
}

TEST(Catalogue, FindOperationIsExact) {
    ASSERT_NE(quintavel::engine::find_operation("img.png"), nullptr);
    // Compares addresses: the lookup must return the table's own row, not a copy. The first and
    // last rows are both tried to cover the ends of the search.
    EXPECT_EQ(quintavel::engine::find_operation("img.png"), &OPERATIONS[0]);
    EXPECT_EQ(quintavel::engine::find_operation("act.extract"), &OPERATIONS[84]);
    // Near misses: wrong case, a cut-off id, an empty one, stray spaces on either side, and the
    // group or name alone.
    for (std::string_view id : {"IMG.PNG", "img.pn", "", "img.png ", " img.png", "img", "png"})
        EXPECT_EQ(quintavel::engine::find_operation(id), nullptr) << "'" << id << "'";
    // An id with a NUL byte after a real id is not that id.
    EXPECT_EQ(quintavel::engine::find_operation(std::string_view("img.png\0", 8)), nullptr);
}

TEST(Catalogue, FindEditorOperation) {
    // The argument is the editor's bare name, without the "edit." prefix, and the result is the
    // same row that the full id finds.
    EXPECT_EQ(quintavel::engine::find_editor_operation("crop"), quintavel::engine::find_operation("edit.crop"));
    EXPECT_EQ(quintavel::engine::find_editor_operation("organize_pdf"), quintavel::engine::find_operation("edit.organize_pdf"));
    EXPECT_EQ(quintavel::engine::find_editor_operation("rotate_cw"), nullptr);
    EXPECT_EQ(quintavel::engine::find_editor_operation("Crop"), nullptr);
}

TEST(Catalogue, HasCapabilityIsExact) {
    const std::vector<std::string> caps = {"libx264", "filter:loudnorm", "muxer:mp4"};
    EXPECT_TRUE(quintavel::tools::has_capability(caps, "libx264"));
    EXPECT_TRUE(quintavel::tools::has_capability(caps, "filter:loudnorm"));
    // The prefix is part of the token, so a filter is not found by its bare name.
    EXPECT_FALSE(quintavel::tools::has_capability(caps, "loudnorm"));
    EXPECT_FALSE(quintavel::tools::has_capability(caps, "libx26"));
    EXPECT_FALSE(quintavel::tools::has_capability(caps, "LIBX264"));
    // An empty list contains nothing, not even the empty token.
    EXPECT_FALSE(quintavel::tools::has_capability(std::vector<std::string>{}, ""));
    quintavel::tools::Converters converters;
    converters.capabilities = caps;
    EXPECT_TRUE(quintavel::tools::has_capability(converters, "muxer:mp4"));
}

TEST(Catalogue, ResolveJobSpec) {
    struct Case {
        std::string_view id;
        std::vector<std::string> caps;
        bool expect_fallback;
    };
    // The fallback is taken in one situation: the main encoder is absent and the fallback's is
    // present. With both, the main one wins; with neither, the spec stays as it was, so the result
    // can still name an encoder that is absent.
    const std::vector<Case> cases = {
        {"vid.mp4", {"libx264", "h264_videotoolbox"}, false},
        {"vid.mp4", {"h264_videotoolbox"}, true},
        {"vid.mp4", {}, false},
        {"vid.mov", {"aac", "h264_videotoolbox"}, true},
        {"vid.mov", {"libx264"}, false},
        // No fallback: unchanged even with nothing present.
        {"vid.webm", {"h264_videotoolbox"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " with " + std::to_string(c.caps.size()) + " tokens");
        const quintavel::engine::JobSpec& spec = job(c.id);
        quintavel::engine::JobSpec resolved = quintavel::engine::resolve_job_spec(spec, c.caps);
        // Switching encoders may change only the encoder, the arguments and the fallback; the
        // tool, output naming and needs carry over.
        EXPECT_EQ(resolved.tool, spec.tool);
        EXPECT_EQ(resolved.extension, spec.extension);
        EXPECT_EQ(resolved.suffix, spec.suffix);
        EXPECT_EQ(texts(resolved.needs), texts(spec.needs));
        if (c.expect_fallback) {
            EXPECT_EQ(resolved.encoder, "h264_videotoolbox");
            EXPECT_EQ(texts(resolved.args), texts(spec.fallback->args));
            // Once used, the fallback is cleared, so a resolved spec does not offer the same
            // switch again.
            EXPECT_FALSE(resolved.fallback.has_value());
        } else {
            EXPECT_EQ(resolved.encoder, spec.encoder);
            EXPECT_EQ(texts(resolved.args), texts(spec.args));
            EXPECT_EQ(resolved.fallback.has_value(), spec.fallback.has_value());
        }
    }
}

TEST(Catalogue, ToolsCanRun) {
    quintavel::tools::Converters nothing;
    quintavel::tools::Converters ffmpeg_only;
    // The expected results depend on a path being set, so placeholder paths will do.
    ffmpeg_only.ffmpeg = "/x/ffmpeg";
    quintavel::tools::Converters rich = ffmpeg_only;
    rich.gs = "/x/gs";
    rich.soffice = "/x/soffice";
    rich.capabilities = {"libx264", "libmp3lame", "mpeg4", "muxer:avi", "filter:loudnorm", "filter:afftdn", "mjpeg"};
    quintavel::tools::Converters toolbox_only = ffmpeg_only;
    toolbox_only.capabilities = {"h264_videotoolbox"};
    // This set and the next each lack one of vid.avi's two needs, which shows that having just one
    // of them is not enough.
    quintavel::tools::Converters avi_no_mp3 = ffmpeg_only;
    avi_no_mp3.capabilities = {"mpeg4", "muxer:avi"};
    quintavel::tools::Converters avi_no_muxer = ffmpeg_only;
    avi_no_muxer.capabilities = {"mpeg4", "libmp3lame"};
    // Has the filter but no program, to show that capabilities do not stand in for the tool
    // itself.
    quintavel::tools::Converters loudnorm_no_ffmpeg;
    loudnorm_no_ffmpeg.capabilities = {"filter:loudnorm"};

    struct Case {
        std::string_view id;
        // Points at the local sets above, which outlive the case list.
        const quintavel::tools::Converters* converters;
        bool can;
    };
    // Some results are less obvious. tool.split_pdf is true with nothing set although its tool is
    // Ghostscript, and img.pdf, a Builtin row, is false even with all three programs. edit.bleep
    // is false with the rich set because filter:sine and filter:amix are not in it. vid.mp4 is
    // true with h264_videotoolbox alone, through its fallback encoder.
    const std::vector<Case> cases = {
        {"tool.split_pdf", &nothing, true},
        {"tool.pdf_grayscale", &nothing, false},
        {"tool.pdf_grayscale", &rich, true},
        {"img.pdf", &rich, false},
        {"doc.md", &rich, false},
        {"sub.srt", &rich, false},
        {"sub.vtt", &rich, false},
        {"sub.txt", &rich, false},
        {"edit.crop", &nothing, true},
        {"edit.organize_pdf", &nothing, true},
        {"edit.trim_video", &nothing, false},
        {"edit.trim_video", &ffmpeg_only, true},
        {"edit.normalize", &ffmpeg_only, false},
        {"edit.normalize", &loudnorm_no_ffmpeg, false},
        {"edit.normalize", &rich, true},
        {"edit.bleep", &rich, false},
        {"edit.redact_pdf", &ffmpeg_only, false},
        {"edit.redact_pdf", &rich, true},
        {"vid.avi", &rich, true},
        {"vid.avi", &avi_no_mp3, false},
        {"vid.avi", &avi_no_muxer, false},
        {"vid.mp4", &ffmpeg_only, false},
        {"vid.mp4", &toolbox_only, true},
        {"vid.mp4", &rich, true},
        {"vid.mkv", &ffmpeg_only, true},
        {"vid.webm", &rich, false},
        {"img.jpg", &rich, true},
        {"img.png", &nothing, false},
        {"tool.denoise", &ffmpeg_only, false},
        {"tool.denoise", &rich, true},
        {"office.pdf", &ffmpeg_only, false},
        {"office.pdf", &rich, true},
        {"pdf.png", &rich, true},
    };
    for (const Case& c : cases) EXPECT_EQ(quintavel::engine::tools_can_run(row(c.id), *c.converters), c.can) << c.id;
    // Actions must be runnable with no converters at all, so the rest of the table is checked
    // against the empty set.
    for (std::size_t i = quintavel::engine::ACTIONS_RING_START; i < OPERATIONS.size(); ++i)
        EXPECT_TRUE(quintavel::engine::tools_can_run(OPERATIONS[i], nothing)) << OPERATIONS[i].id;
}
