// The work of a batch, as the command line asks for it.
#include <string>
#include <string_view>

#include "quintavel/engine/catalogue.hpp"

#include "batch.hpp"
#include "ops_views.hpp"

namespace quintavel::cli {

namespace {

std::string ticked(std::string_view text) { return "`" + std::string(text) + "`"; }

}  // namespace

// Unfolds the compact request into the separate fields of the edit. A field is set only when the
// request asks for it; the others keep the defaults of ops::Compress.
ops::Compress compress_edit(const CompressRequest& request) {
    ops::Compress edit;
    edit.strong = request.strong;
    // The one `target_value` is megabytes or a percentage depending on `target_kind`. With
    // TARGET_NONE neither field is set, whatever the value holds.
    if (request.target_kind == TARGET_MEGABYTES) edit.target_mb = request.target_value;
    if (request.target_kind == TARGET_PERCENT) edit.target_percent = request.target_value;
    // `size_rule` carries two meanings in one number: 0 leaves the size alone, 1 asks for half,
    // and from 2 up it is the longest side itself. So 1920 gives max_side 1920 with half false,
    // and 1 gives half true with no max_side.
    if (request.size_rule >= 2) edit.max_side = request.size_rule;
    edit.half = request.size_rule == 1;
    if (request.video_height != 0) edit.video_height = request.video_height;
    return edit;
}

// Only one payload of the work belongs to each kind: `compress` to Compress, `edit` to Edit and
// `operation` to Operation. The reader has to look at `kind` first, since the other payloads keep
// their defaults. Commands that cannot become a batch come back as usage errors.
std::expected<BatchWork, CliError> batch_work_for(const CliArgs& args) {
    BatchWork work;
    switch (args.command) {
        case CliCommand::convert:
            work.kind = BatchWork::Kind::Convert;
            return work;
        case CliCommand::compress: {
            work.kind = BatchWork::Kind::Compress;
            switch (args.target.kind) {
                case Target::Kind::none: work.compress.target_kind = TARGET_NONE; break;
                case Target::Kind::share: work.compress.target_kind = TARGET_PERCENT; break;
                case Target::Kind::megabytes: work.compress.target_kind = TARGET_MEGABYTES; break;
            }
            // Copied even when no target was given; compress_edit then ignores it because of the
            // kind set above.
            work.compress.target_value = args.target.value;
            work.compress.size_rule = args.picture_size;
            work.compress.video_height = args.height;
            work.compress.strong = args.strong;
            return work;
        }
        case CliCommand::strip:
            work.kind = BatchWork::Kind::Edit;
            work.edit = ops::StripMetadata{};
            return work;
        case CliCommand::zip:
            work.kind = BatchWork::Kind::Zip;
            return work;
        case CliCommand::extract:
            work.kind = BatchWork::Kind::Extract;
            return work;
        case CliCommand::merge:
        case CliCommand::pdf:
        case CliCommand::video:
        case CliCommand::audio:
        case CliCommand::image:
        case CliCommand::metadata:
            // Merge and the edit commands share this path: their edit was decoded with the command
            // line, and without one there is nothing to copy.
            if (!args.edit) return std::unexpected(usage("no edit given"));
            work.kind = BatchWork::Kind::Edit;
            work.edit = *args.edit;
            return work;
        // An operation id is looked up in the catalogue and then sorted by its command-line form.
        // Forms that have a command of their own become the same kind of work as that command, so
        // `run` on a Strip form ends up with the same edit as `strip`.
        case CliCommand::run: {
            const std::string id = args.word.value_or("");
            const engine::Operation* row = engine::find_operation(id);
            if (row == nullptr) return std::unexpected(usage("no operation " + ticked(id) + "; `quintavel-cli ops` lists them"));
            const CommandForm form = operation_command_line(*row);
            switch (form.kind) {
                case CommandForm::Kind::Job:
                    work.kind = BatchWork::Kind::Operation;
                    // Keeps a pointer to the catalogue row, not a copy, so the row has to outlive
                    // the batch.
                    work.operation = row;
                    return work;
                case CommandForm::Kind::Compress:
                    // Leaves `work.compress` at its defaults: the target, size, height and
                    // strength options of the `compress` command are not read on this path.
                    work.kind = BatchWork::Kind::Compress;
                    return work;
                case CommandForm::Kind::Strip:
                    work.kind = BatchWork::Kind::Edit;
                    work.edit = ops::StripMetadata{};
                    return work;
                case CommandForm::Kind::Merge:
                    work.kind = BatchWork::Kind::Edit;
                    work.edit = ops::PdfMerge{};
                    return work;
                case CommandForm::Kind::Edit: {
                    const std::string words(form.words);
                    // The help topic is the first word of the form, so words that begin with `pdf
                    // ` give the topic `pdf`. Without a space, find gives npos and substr keeps
                    // the whole text.
                    const std::string topic = words.substr(0, words.find(' '));
                    return std::unexpected(usage(ticked(id) + " takes parameters: quintavel-cli " + words +
                                                 " FILE ... (see `quintavel-cli help " + topic + "`)"));
                }
                case CommandForm::Kind::Zip:
                    work.kind = BatchWork::Kind::Zip;
                    return work;
                case CommandForm::Kind::Extract:
                    work.kind = BatchWork::Kind::Extract;
                    return work;
                case CommandForm::Kind::AppOnly:
                    return std::unexpected(usage(ticked(id) +
                                                 " is an editor where you choose what to do; open it in the "
                                                 "Quintavel app: quintavel edit " +
                                                 std::string(row->kind.editor()->editor) + " FILE"));
                case CommandForm::Kind::NotOffered:
                    return std::unexpected(
                        usage(ticked(id) + " is for the wheel; a terminal does it with its own commands"));
            }
            // Reached only when the form's kind matches none of the cases above, as each of them
            // returns.
            return std::unexpected(usage("no operation " + ticked(id) + "; `quintavel-cli ops` lists them"));
        }
        // These are spelled out instead of caught by a default label, so a compiler that checks
        // switches can point here when a command is added to the enum.
        case CliCommand::ops:
        case CliCommand::inspect:
        case CliCommand::mcp:
        case CliCommand::tools:
        case CliCommand::notices:
        case CliCommand::help:
        case CliCommand::version:
            break;
    }
    return std::unexpected(usage(ticked(command_name(args.command)) + " makes no files"));
}

}  // namespace quintavel::cli
