// Reading a workbook by its extension and converting it to the target format.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <unistd.h>

#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/progress.hpp"
#include "quintavel/platform/warnings.hpp"
#include "quintavel/sheet/sheet_internal.hpp"

namespace quintavel::sheet {

namespace detail {

// Readers of the other files (sheet_xls_reader.cpp, sheet_package_reader.cpp).
SheetResult<std::vector<Sheet>> read_xls_file(const std::filesystem::path& path, bool& opened,
                                              std::vector<std::string>* warnings);
SheetResult<std::vector<Sheet>> read_xlsx_file(const std::filesystem::path& path, bool& opened);
SheetResult<std::vector<Sheet>> read_ods_file(const std::filesystem::path& path, bool& opened);

// Works out the used range as it would be with the new block in it and compares its cost with the
// limit; nothing is stored. LAST_ROW must not be below ROW. While nothing has been counted, the
// bounds come from the block alone.
bool SheetBuilder::fits(std::uint64_t row, std::uint64_t last_row, std::uint64_t last_column) const {
    const std::uint64_t first = std::min(first_row_, row);
    const std::uint64_t last = std::max(count_ == 0 ? 0 : last_row_, last_row);
    const std::uint64_t column = std::max(count_ == 0 ? 0 : last_column_, last_column);
    // Testing the bounds by themselves first keeps the additions of 1 below from wrapping around.
    if (last >= limit_ || column >= limit_ || count_ >= limit_) return false;
    // The cost is the rectangle of the used range plus one unit for each row from row 0 to the
    // last, which charges for the empty rows in front as well. One value at row 9, column 3 costs
    // 1 * 4 + 10 = 14. The 128-bit type holds the product whatever limit the builder was given.
    const unsigned __int128 cells = static_cast<unsigned __int128>(last - first + 1) * (column + 1) + last + 1;
    return cells <= limit_;
}

// Values go straight into their rows (in any order; of two values at one position the later one
// counts), so a sheet costs its cells and nothing more.
void SheetBuilder::note(std::uint64_t row, std::uint64_t last_row, std::uint64_t last_column, std::uint64_t cells) {
    // Moves the bounds that fits() works from but leaves rows_ alone. rows() indexes rows_ up to
    // last_row_, so it belongs to builders filled by add().
    first_row_ = std::min(first_row_, row);
    last_row_ = std::max(last_row_, last_row);
    last_column_ = std::max(last_column_, last_column);
    // The count stops at the maximum instead of wrapping, so a huge total cannot fall back under
    // the limit.
    count_ = count_ > UINT64_MAX - cells ? UINT64_MAX : count_ + cells;
}

bool SheetBuilder::add(std::uint64_t row, std::uint64_t column, SheetCell cell) {
    // One refusal is final: later values are turned away even if they would fit by themselves, and
    // rows() then reports TOO_LARGE instead of returning part of a sheet.
    if (too_large_) return false;
    if (!fits(row, row, column)) {
        too_large_ = true;
        return false;
    }
    // Must come after fits(), which bounds the row number and with it this allocation. Rows
    // skipped over start out with no cells.
    if (row >= rows_.size()) rows_.resize(row + 1);
    SheetRow& cells = rows_[row];
    if (column >= cells.size()) {
        // The first value of a row reserves the width of the widest row so far, so that sheets
        // with rows of similar length do not regrow each row cell by cell.
        if (cells.empty()) cells.reserve(std::max<std::size_t>(width_hint_, column + 1));
        // Cells skipped over become SheetEmpty, the first alternative of the variant.
        cells.resize(column + 1);
        width_hint_ = std::max<std::size_t>(width_hint_, cells.size());
    }
    cells[column] = std::move(cell);
    first_row_ = std::min(first_row_, row);
    last_row_ = std::max(last_row_, row);
    last_column_ = std::max(last_column_, column);
    // Counts values added, not positions filled: a second value at the same place replaces the
    // first but is counted again.
    ++count_;
    return true;
}

// Hands the collected rows over and leaves the builder without them while its bounds and count
// stay, so it is to be called once per sheet.
SheetResult<std::vector<SheetRow>> SheetBuilder::rows() {
    if (too_large_) return std::unexpected(std::string(TOO_LARGE));
    std::vector<SheetRow> rows = std::move(rows_);
    rows_.clear();
    if (count_ == 0) return std::vector<SheetRow>();
    // Rows inside the used range, even those that got no value, are filled up to the last column,
    // while those before it stay empty. Values at (2,1) and (3,4) give two empty rows and then two
    // rows of five cells.
    for (std::uint64_t r = first_row_; r <= last_row_; ++r) rows[r].resize(last_column_ + 1);
    return rows;
}

std::string error_cell_text(std::string_view error) {
    static constexpr std::pair<std::string_view, std::string_view> NAMES[] = {
        {"#DIV/0!", "#Div0"}, {"#N/A", "#NA"},       {"#NAME?", "#Name"},   {"#NULL!", "#Null"},
        {"#NUM!", "#Num"},    {"#REF!", "#Ref"},     {"#VALUE!", "#Value"}, {"#GETTING_DATA", "#GettingData"},
    };
    // The comparison is exact, so a different letter case or added spaces leave the text as it
    // came.
    for (const auto& [shown, name] : NAMES)
        if (error == shown) return std::string(name);
    return std::string(error);
}

}  // namespace detail

// Writes everything the producer gives to the sink into OUTPUT (created or emptied); OUTPUT is
// removed again when the producer fails.
SheetResult<void> detail::write_through(const std::filesystem::path& output,
                                        const std::function<SheetResult<void>(const package::ZipWriter::Sink&)>& produce,
                                        const platform::CancelFlag* cancel) {
    // Looked at before the file is opened, because opening truncates: a conversion already
    // cancelled leaves an existing output as it was.
    if (cancel != nullptr && cancel->is_cancelled()) return std::unexpected(std::string(SHEET_CANCELLED));
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    int write_error = 0;
    bool stopped = false;
    const package::ZipWriter::Sink sink = [&](std::string_view bytes) {
        if (cancel != nullptr && cancel->is_cancelled()) {
            stopped = true;
            return false;
        }
        // write() may take only part of the bytes, so the rest is offered again until none are
        // left. A call interrupted by a signal is repeated and does not count as a failure.
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                write_error = errno;
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    };
    SheetResult<void> produced = produce(sink);
    // The system's error replaces the producer's own message, which can only say that the sink
    // refused. Cancellation is tested after this and so wins over both.
    if (write_error != 0) produced = std::unexpected(std::string(std::strerror(write_error)));
    // The second half catches a flag set after the last bytes went out: a complete file is then
    // still reported as cancelled and removed.
    if (stopped || (produced && cancel != nullptr && cancel->is_cancelled()))
        produced = std::unexpected(std::string(SHEET_CANCELLED));
    // Closing can bring up a write error that was held back until then, so it can still fail the
    // conversion, but it does not hide an earlier error.
    if (::close(fd) != 0 && produced) produced = std::unexpected(std::string(std::strerror(errno)));
    // What was written of a failed conversion is no file anyone can use.
    if (!produced) ::unlink(output.c_str());
    return produced;
}

namespace {

constexpr std::string_view UNKNOWN_FORMAT = "Cannot detect file format";
constexpr std::string_view XLSB_UNSUPPORTED = "XLSB workbooks cannot be read";

SheetResult<void> write_all(const std::filesystem::path& output, std::string_view bytes,
                            const platform::CancelFlag* cancel = nullptr) {
    return detail::write_through(output, [&](const package::ZipWriter::Sink& sink) -> SheetResult<void> {
        // This text does not reach the caller: the sink refuses only after noting a write error or
        // a cancellation, and write_through puts that in its place.
        if (!sink(bytes)) return std::unexpected(std::string("could not write the file"));
        return {};
    }, cancel);
}

}  // namespace

SheetResult<std::vector<Sheet>> read_workbook(const std::filesystem::path& path, std::vector<std::string>* warnings) {
    // Separated text is recognised by the lower-cased extension, the workbook formats below by the
    // extension as written. A file ending in ".XLSX" therefore goes to the last branch, where the
    // readers are tried in turn.
    const std::string extension = platform::extension_lowercase(path);
    if (extension == "csv" || extension == "tsv" || extension == "txt") {
        auto sheet = read_delimited_sheet(path, extension, warnings);
        if (!sheet) return std::unexpected(sheet.error());
        std::vector<Sheet> sheets;
        // Moved in with push_back because an initializer list would copy the whole sheet.
        sheets.push_back(std::move(*sheet));
        return sheets;
    }
    // The format by the extension as written; any other extension tries each reader in turn.
    const std::string written = path.extension().string();
    SheetResult<std::vector<Sheet>> read = std::unexpected(std::string(UNKNOWN_FORMAT));
    bool opened = false;
    if (written == ".xls" || written == ".xla") {
        read = detail::read_xls_file(path, opened, warnings);
    } else if (written == ".xlsx" || written == ".xlsm" || written == ".xlam") {
        read = detail::read_xlsx_file(path, opened);
    } else if (written == ".xlsb") {
        read = std::unexpected(std::string(XLSB_UNSUPPORTED));
    } else if (written == ".ods") {
        read = detail::read_ods_file(path, opened);
    } else {
        // XLS is tried first, then XLSX, then ODS. The first reader that reports the file as
        // opened ends the search, and its result stands even if it is an error. When none opens
        // it, the last reader's error gives way to UNKNOWN_FORMAT.
        read = detail::read_xls_file(path, opened, warnings);
        for (auto reader : {&detail::read_xlsx_file, &detail::read_ods_file}) {
            if (opened) break;
            read = reader(path, opened);
        }
        if (!opened) return std::unexpected(std::string(UNKNOWN_FORMAT));
    }
    if (!read) return read;
    // Turning an empty list into an error is what lets convert_sheet take front() without a check.
    if (read->empty()) return std::unexpected(std::string(detail::NO_SHEETS));
    return read;
}

SheetResult<void> write_ods_file(std::span<const Sheet> sheets, const std::filesystem::path& output) {
    // The package is built in memory before the output is opened, so a failure here leaves an
    // existing file untouched.
    auto package = ods_package(sheets);
    if (!package) return std::unexpected(package.error());
    return write_all(output, *package);
}

namespace {

// The same three extensions are tested in read_workbook; a new one has to be added in both places.
bool is_delimited_extension(std::string_view extension) {
    return extension == "csv" || extension == "tsv" || extension == "txt";
}

// Separated text goes field by field straight into the target, with no cells built in between.
SheetResult<void> convert_delimited(const std::filesystem::path& input, std::string_view extension,
                                    const std::filesystem::path& output, SheetTarget target,
                                    const platform::CancelFlag* cancel, bool& windows1252) {
    // The input is read before write_through empties the output. The text and field views below
    // point into this object, so it has to outlive the producers, which run before write_through
    // returns.
    auto source = detail::read_delimited_source(input);
    if (!source) return std::unexpected(source.error());
    windows1252 = source->windows1252;
    const std::string_view text = source->text();
    const char separator = detail::delimited_separator(text, extension);
    // Carries an error out of the row callbacks, since scan_delimited returns nothing. It starts
    // as success, so a true value means that no write has failed yet.
    SheetResult<void> failed;
    double number = 0.0;
    switch (target) {
        case SheetTarget::Xlsx: {
            return detail::write_through(output, [&](const package::ZipWriter::Sink& sink) -> SheetResult<void> {
                detail::XlsxWriter writer(sink);
                // A cell with a value takes at least one byte of the text.
                if (auto ok = writer.open(1, text.size() + 1, text.size()); !ok) return ok;
                if (auto ok = writer.begin_sheet(source->name); !ok) return ok;
                std::size_t row = 0;
                detail::scan_delimited(text, separator, [&](std::span<const detail::DelimitedField> fields) {
                    for (std::size_t column = 0; column < fields.size() && failed; ++column) {
                        switch (detail::classify_field(fields[column].text, fields[column].quoted, number)) {
                            case detail::FieldKind::Empty: failed = writer.empty(row, column); break;
                            case detail::FieldKind::Number: failed = writer.number(row, column, number); break;
                            case detail::FieldKind::Text:
                                failed = writer.text(row, column, fields[column].text);
                                break;
                        }
                    }
                    // Advances for rows without any value too, because XLSX cells carry their own
                    // position and later rows must keep theirs.
                    ++row;
                    return failed.has_value();
                });
                // Without this check a scan stopped halfway would be closed as if it were a
                // complete workbook.
                if (!failed) return failed;
                return writer.close();
            }, cancel);
        }
        case SheetTarget::Ods: {
            return detail::write_through(output, [&](const package::ZipWriter::Sink& sink) -> SheetResult<void> {
                detail::OdsWriter writer(sink);
                if (auto ok = writer.start(); !ok) return ok;
                writer.begin_sheet(source->name);
                std::string& out = writer.content();
                detail::scan_delimited(text, separator, [&](std::span<const detail::DelimitedField> fields) {
                    writer.begin_row();
                    // Cells are written without a position, so an Empty field still needs its
                    // element: leaving it out would shift the rest of the row to the left.
                    for (const detail::DelimitedField& field : fields) {
                        switch (detail::classify_field(field.text, field.quoted, number)) {
                            case detail::FieldKind::Empty: detail::append_ods_empty_cell(out); break;
                            case detail::FieldKind::Number: detail::append_ods_number_cell(out, number); break;
                            case detail::FieldKind::Text: detail::append_ods_text_cell(out, field.text); break;
                        }
                    }
                    failed = writer.end_row();
                    return failed.has_value();
                });
                if (!failed) return failed;
                writer.end_sheet();
                return writer.finish();
            }, cancel);
        }
        case SheetTarget::Csv:
        case SheetTarget::Tsv: {
            const char to = target == SheetTarget::Csv ? ',' : '\t';
            return detail::write_through(output, [&](const package::ZipWriter::Sink& sink) -> SheetResult<void> {
                detail::TextOut out(sink);
                detail::scan_delimited(text, separator, [&](std::span<const detail::DelimitedField> fields) {
                    // Trailing empty fields are dropped by their text alone, quoted or not. Fields
                    // "a", "", "b", "", "" leave three in use and give "a,,b" for CSV.
                    std::size_t used = fields.size();
                    while (used > 0 && fields[used - 1].text.empty()) --used;
                    for (std::size_t i = 0; i < used; ++i) {
                        if (i > 0) out.text += to;
                        const detail::DelimitedField& field = fields[i];
                        switch (detail::classify_field(field.text, field.quoted, number)) {
                            case detail::FieldKind::Empty: break;
                            // A number is written anew from its value by the rules of number_text,
                            // so its digits may differ from those in the input.
                            case detail::FieldKind::Number: append_number_text(out.text, number); break;
                            case detail::FieldKind::Text: detail::append_csv_field(out.text, field.text, to); break;
                        }
                    }
                    out.text += "\r\n";
                    return out.pass_on(false);
                });
                // Sends what is left below the piece size. If the sink refused during the scan,
                // the buffer is already empty and this passes, but write_through still fails the
                // conversion from its own record of the refusal.
                if (!out.pass_on(true)) return std::unexpected(std::string("could not write the file"));
                return {};
            }, cancel);
        }
    }
    // Each named target returns above; this answers a format byte outside the enum.
    return std::unexpected(std::string("unknown spreadsheet target"));
}

}  // namespace

SheetResult<void> convert_sheet(const std::filesystem::path& input, const std::filesystem::path& output,
                                SheetTarget target, const platform::CancelFlag* cancel, std::vector<std::string>* warnings) {
    if (const std::string extension = platform::extension_lowercase(input); is_delimited_extension(extension)) {
        bool windows1252 = false;
        auto converted = convert_delimited(input, extension, output, target, cancel, windows1252);
        // Added only once the conversion has succeeded.
        if (converted && windows1252 && warnings != nullptr) warnings->emplace_back(platform::NOT_UTF8_WARNING);
        return converted;
    }
    // To separated text, ODS and XLSX files go row by row; an XLSX sheet whose cells do not come
    // in order is read whole after all.
    if (target == SheetTarget::Csv || target == SheetTarget::Tsv) {
        const char separator = target == SheetTarget::Csv ? ',' : '\t';
        const std::string written = input.extension().string();
        // Compared as written, like in read_workbook; other spellings such as ".ODS" take the
        // whole-file path below.
        if (written == ".ods") {
            return detail::write_through(output, [&](const package::ZipWriter::Sink& sink) {
                detail::TextOut out(sink);
                return detail::ods_file_to_text(input, out, separator);
            }, cancel);
        }
        if (written == ".xlsx" || written == ".xlsm" || written == ".xlam") {
            auto streamed = detail::write_through(output, [&](const package::ZipWriter::Sink& sink) {
                detail::TextOut out(sink);
                return detail::xlsx_file_to_text(input, out, separator);
            }, cancel);
            // Other errors, cancellation among them, are final. For cells out of order,
            // write_through has already removed the partial output, and the code below reads the
            // file again and creates the output afresh.
            if (streamed || streamed.error() != detail::CELLS_OUT_OF_ORDER) return streamed;
        }
    }
    // Collected apart from the caller's list, so that a failed read adds nothing to it.
    std::vector<std::string> read_warnings;
    auto sheets = read_workbook(input, &read_warnings);
    if (!sheets) return std::unexpected(sheets.error());
    if (warnings != nullptr) {
        for (std::string& warning : read_warnings) warnings->push_back(std::move(warning));
    }
    switch (target) {
        case SheetTarget::Xlsx: return write_xlsx_file(*sheets, output, cancel);
        case SheetTarget::Ods: {
            return detail::write_through(output, [&](const package::ZipWriter::Sink& sink) {
                // Gives the rows back while writing, which uses up the sheets, so the producer can
                // run only once; write_through calls it a single time.
                return detail::write_ods_releasing(*sheets, sink);
            }, cancel);
        }
        case SheetTarget::Csv:
        case SheetTarget::Tsv: {
            // Separated text has room for one sheet, so the first is written and the others are
            // left out.
            std::string text = csv_text(sheets->front().rows, target == SheetTarget::Csv ? ',' : '\t');
            // Frees the cells before writing, so that they and the finished text are not both held
            // during the output. It has to follow csv_text, which reads the rows through a span.
            sheets->clear();
            return write_all(output, text, cancel);
        }
    }
    return std::unexpected(std::string("unknown spreadsheet target"));
}

}  // namespace quintavel::sheet
