// Reading legacy XLS workbooks (BIFF) through FreeXL.
#include <freexl.h>

#include <charconv>
#include <cmath>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "quintavel/platform/utf8.hpp"
#include "quintavel/sheet/sheet_internal.hpp"

namespace quintavel::sheet::detail {

namespace {

// Reads a legacy workbook twice and merges the results. FreeXL supplies sheet names, dimensions
// and ordinary cells, while workbook_extras opens the compound file itself, extracts the Workbook
// stream, splits it into records and gathers formula results, booleans and errors by sheet name
// and cell position. read_xls_file joins the two for each sheet, the record values taking
// precedence, and passes the cells to a SheetBuilder. If the second reading fails, the import goes
// on with a warning; a failing FreeXL call for a sheet's name, selection or size ends it.
std::string freexl_message(int code) {
    switch (code) {
        case FREEXL_FILE_NOT_FOUND: return "the XLS file cannot be opened";
        case FREEXL_INSUFFICIENT_MEMORY: return "out of memory";
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE: return "not an XLS workbook";
        default: return "the XLS workbook is damaged (FreeXL error " + std::to_string(code) + ")";
    }
}

// Days from 1899-12-30 to the civil date.
double days_from_civil(int y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe within 0 to 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days; 719468 moves the origin to 1970-01-01, and 25569 is
    // that day's serial. For 1970-01-01 itself, era is 4 and doe 135080, so 584388 + 135080 -
    // 719468 + 25569 = 25569.
    return static_cast<double>(era) * 146097.0 + static_cast<double>(doe) - 719468.0 + 25569.0;
}

// Takes exactly DIGITS characters off the front of TEXT. A conversion that stops early fails, so
// "1:" does not pass as a two-character number, and TEXT moves on only on success.
bool read_number(std::string_view& text, std::size_t digits, int& value) {
    if (text.size() < digits) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + digits, value);
    if (ec != std::errc() || end != text.data() + digits) return false;
    text.remove_prefix(digits);
    return true;
}

}  // namespace

// "YYYY-MM-DD", optionally followed by "T" or a blank and "HH:MM:SS" with or without a decimal
// fraction of a second; "HH:MM:SS" alone when DATE is false. Anything else gives nothing.
std::optional<double> iso_serial(std::string_view text, bool date) {
    double serial = 0.0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // A time is required when no date is asked for; after a date it becomes required once a
    // separator has been seen, so "2024-03-01T" gives nothing.
    bool time = !date;
    if (date) {
        if (!read_number(text, 4, y) || !text.starts_with('-')) return std::nullopt;
        text.remove_prefix(1);
        if (!read_number(text, 2, mo) || !text.starts_with('-')) return std::nullopt;
        text.remove_prefix(1);
        if (!read_number(text, 2, d) || mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
        serial = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
        if (!text.empty()) {
            if (!text.starts_with(' ') && !text.starts_with('T')) return std::nullopt;
            text.remove_prefix(1);
            time = true;
        }
    }
    if (time) {
        if (!read_number(text, 2, h) || !text.starts_with(':')) return std::nullopt;
        text.remove_prefix(1);
        if (!read_number(text, 2, mi) || !text.starts_with(':')) return std::nullopt;
        text.remove_prefix(1);
        if (!read_number(text, 2, s) || h > 24 || mi > 59 || s > 60) return std::nullopt;
        double fraction = 0.0;
        // Accepts a point followed by 1 to 15 digits. Other text is left in place and makes the
        // emptiness check below fail.
        if (text.starts_with('.') && text.size() > 1 && text.size() <= 16 &&
            text.find_first_not_of("0123456789", 1) == std::string_view::npos) {
            const std::string digits = "0" + std::string(text);
            std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
            text = {};
        }
        if (!text.empty()) return std::nullopt;
        // The time is added as a part of a day: "2024-03-01 12:00:00" gives 45352 + 43200 / 86400
        // = 45352.5.
        serial += (h * 3600.0 + mi * 60.0 + s + fraction) / 86400.0;
    }
    return serial;
}

namespace {


// --- What FreeXL leaves out ---------------------------------------------------------------------
// FreeXL gives no value for formula cells (their stored results), TRUE/FALSE cells and error
// cells. Those records are read here from the workbook stream of the compound file.

std::uint16_t le16(std::string_view b, std::size_t at) {
    // Without the casts to unsigned char, a byte from 0x80 up could be sign-extended and spoil the
    // high bits. The index is not checked here, so callers must make sure that both bytes exist.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;

// The sectors of the compound file, padded to whole sectors, and its allocation table.
class CompoundFile {
public:
    bool open(std::string bytes) {
        // The length check comes first because the fixed header offsets read below, the last of
        // them the 109 table entries ending at byte 512, rely on it.
        if (bytes.size() < 512 || std::string_view(bytes).substr(0, 8) != "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")
            return false;
        const unsigned shift = le16(bytes, 0x1E);
        // The second test fixes the mini sector size at 2 to the power 6, the 64 bytes that
        // stream() uses as a constant.
        if ((shift != 9 && shift != 12) || le16(bytes, 0x20) != 6) return false;
        size_ = std::size_t{1} << shift;
        file_ = std::move(bytes);
        // Padding lets sector() return a full sector for every id below sectors_, even when the
        // file ends early. With 512-byte sectors, 1300 bytes grow to 1536, which makes two
        // sectors.
        file_.resize(512 + (file_.size() - 512 + size_ - 1) / size_ * size_, '\0');
        sectors_ = (file_.size() - 512) / size_;
        // The table's own sectors: 109 named in the header, the rest in a chain of lists.
        std::vector<std::uint32_t> table_sectors;
        for (std::size_t i = 0; i < 109; ++i) table_sectors.push_back(le32(file_, 0x4C + 4 * i));
        std::uint32_t next = le32(file_, 0x44);
        // A next id outside the file ends the list, which covers the end marker as well. The count
        // stops a list that loops back on itself.
        for (std::size_t n = 0; next < sectors_ && n <= sectors_; ++n) {
            const std::string_view list = sector(next);
            // The last four bytes of a list sector are not an entry but the id of the next list
            // sector, so the loop stops before them.
            for (std::size_t i = 0; i + 4 < size_; i += 4) table_sectors.push_back(le32(list, i));
            next = le32(list, size_ - 4);
        }
        for (std::uint32_t id : table_sectors) {
            // Unused slots hold ids beyond the last sector and are passed over. The order of the
            // remaining ones matters, because fat_ is indexed directly by sector number.
            if (id >= sectors_) continue;
            const std::string_view part = sector(id);
            for (std::size_t i = 0; i < size_; i += 4) fat_.push_back(le32(part, i));
        }
        return true;
    }

    // The bytes of the chain from START (SIZE bytes, all of it when SIZE is none).
    std::optional<std::string> chain(std::uint32_t start, std::optional<std::uint64_t> size) const {
        std::string out;
        std::uint32_t id = start;
        for (std::size_t n = 0; id != END_OF_CHAIN; ++n) {
            // Each sector should occur once, so a chain longer than the number of sectors must be
            // a loop. A broken link gives nothing rather than a partial result.
            if (id >= sectors_ || id >= fat_.size() || n > sectors_) return std::nullopt;
            out.append(sector(id));
            // With a known size the walk ends as soon as enough bytes are there, and the links
            // after that are not looked at. A stream of 5000 bytes in 512-byte sectors takes ten
            // of them, 5120 bytes, and is cut back below.
            if (size && out.size() >= *size) break;
            id = fat_[id];
        }
        if (size) {
            if (out.size() < *size) return std::nullopt;
            out.resize(*size);
        }
        return out;
    }

    // The stream named NAME (ASCII, any case) in the root storage.
    std::optional<std::string> stream(std::string_view name) const {
        auto directory = chain(le32(file_, 0x30), std::nullopt);
        if (!directory || directory->size() < 128) return std::nullopt;
        const std::string_view dir = *directory;
        // Directory entries are 128 bytes each. The first matching stream decides the outcome: if
        // its data cannot be read, no later entry is tried.
        for (std::size_t at = 0; at + 128 <= dir.size(); at += 128) {
            if (dir[at + 0x42] != 2) continue;
            const std::size_t length = le16(dir, at + 0x40);
            // The stored length is in bytes of UTF-16 and includes the terminating zero, so
            // "Workbook" needs 2 * (8 + 1) = 18.
            if (length != 2 * (name.size() + 1)) continue;
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i) {
                const std::uint16_t c = le16(dir, at + 2 * i);
                // The range test precedes tolower, whose argument must fit an unsigned char.
                same = c < 128 && std::tolower(c) == std::tolower(static_cast<unsigned char>(name[i]));
            }
            if (!same) continue;
            const std::uint32_t start = le32(dir, at + 0x74);
            const std::uint64_t size = le32(dir, at + 0x78);
            // Refuses an impossible size before buffers are built for it.
            if (size > file_.size()) return std::nullopt;
            // The header's cutoff at 0x38 separates streams held in ordinary sectors from those
            // held in the mini stream.
            if (size >= le32(file_, 0x38)) return chain(start, size);
            // A small stream lives in the mini stream, whose chain starts at the root entry.
            auto mini = chain(le32(dir, 0x74), std::nullopt);
            auto mini_table = chain(le32(file_, 0x3C), std::nullopt);
            if (!mini || !mini_table) return std::nullopt;
            std::string out;
            std::uint32_t id = start;
            const std::size_t count = mini_table->size() / 4;
            for (std::size_t n = 0; out.size() < size; ++n) {
                // Checks the link, the loop count and the 64 bytes about to be copied before they
                // are used. A stream of 100 bytes takes two mini sectors, 128 bytes, and is cut to
                // 100 afterwards.
                if (id >= count || n > count || (std::size_t{id} + 1) * 64 > mini->size()) return std::nullopt;
                out.append(*mini, std::size_t{id} * 64, 64);
                id = le32(*mini_table, std::size_t{id} * 4);
            }
            out.resize(size);
            return out;
        }
        return std::nullopt;
    }

private:
    std::string_view sector(std::uint32_t id) const { return std::string_view(file_).substr(512 + id * size_, size_); }
    std::string file_;
    std::size_t size_ = 512, sectors_ = 0;
    std::vector<std::uint32_t> fat_;
};

using platform::append_utf8;

// Characters of a BIFF8 string: one byte each, or UTF-16 when WIDE; taken from DATA at AT while
// they last. Lone surrogates become U+FFFD.
struct BiffText {
    std::string text;
    std::uint32_t high = 0;  // a high surrogate waiting for its pair
    // Returns how many characters were actually there, so the caller can subtract them and go on
    // in the next record. A waiting high surrogate is kept between calls, which lets a pair be
    // split across two records of differing width.
    std::size_t take(std::string_view data, std::size_t at, std::size_t count, bool wide) {
        std::size_t taken = 0;
        for (; taken < count; ++taken) {
            if (!wide) {
                if (at >= data.size()) break;
                put(static_cast<unsigned char>(data[at++]));
            } else {
                if (at + 2 > data.size()) break;
                put(le16(data, at));
                at += 2;
            }
        }
        return taken;
    }
    // Takes one UTF-16 unit at a time. A high surrogate is held back until the next unit shows
    // whether it has a partner.
    void put(std::uint32_t c) {
        if (c >= 0xD800 && c < 0xDC00) {
            if (high != 0) platform::append_utf8(text, 0xFFFD);
            high = c;
            return;
        }
        if (c >= 0xDC00 && c < 0xE000 && high != 0) {
            // For D83D followed by DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            platform::append_utf8(text, 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
            high = 0;
            return;
        }
        if (high != 0) platform::append_utf8(text, 0xFFFD);
        high = 0;
        platform::append_utf8(text, c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
    }
    // Must be called after the last take, since a high surrogate still waiting is turned into
    // U+FFFD only here. The text is moved out, so the object is not for further use.
    std::string done() {
        if (high != 0) platform::append_utf8(text, 0xFFFD);
        high = 0;
        return std::move(text);
    }
};

// The data is a view into the workbook stream, which therefore has to outlive the records.
struct BiffRecord {
    std::uint16_t type;
    std::string_view data;
};

// The records of the stream from AT to the end of its substream (the EOF record), nested
// substreams (charts on a sheet) included.
std::vector<BiffRecord> substream(std::string_view stream, std::size_t at) {
    std::vector<BiffRecord> records;
    int depth = 0;
    while (at + 4 <= stream.size()) {
        const std::uint16_t type = le16(stream, at);
        const std::size_t length = le16(stream, at + 2);
        // A record that claims more bytes than remain ends the list; those before it are kept.
        if (at + 4 + length > stream.size()) break;
        records.push_back({type, stream.substr(at + 4, length)});
        at += 4 + length;
        if (type == 0x0809) ++depth;
        // For a sheet with one chart the depth runs 1, 2, 1, 0, and the list ends at the second
        // EOF. An EOF without a BOF before it also ends it.
        if (type == 0x000A && --depth <= 0) break;
    }
    return records;
}

std::optional<std::string_view> error_name(unsigned code) {
    switch (code) {
        case 0x00: return "#NULL!";
        case 0x07: return "#DIV/0!";
        case 0x0F: return "#VALUE!";
        case 0x17: return "#REF!";
        case 0x1D: return "#NAME?";
        case 0x24: return "#NUM!";
        case 0x2A: return "#N/A";
        case 0x2B: return "#GETTING_DATA";
        default: return std::nullopt;
    }
}

using CellPlace = std::pair<std::uint32_t, std::uint32_t>;
// A SheetEmpty in the map is not the same as no entry: it tells read_xls_file to leave the cell
// empty without asking FreeXL.
struct SheetExtras {
    std::map<CellPlace, SheetCell> cells;
    std::uint64_t unreadable = 0;
};

// The values of one sheet's formula, boolean and error records.
SheetExtras sheet_extras(const std::vector<BiffRecord>& records) {
    SheetExtras extras;
    std::optional<CellPlace> awaiting;  // a formula whose text result follows in a STRING record
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& [type, data] = records[i];
        if (type == 0x0006) {
            // A new formula while a text is still awaited means that the text never came. The
            // earlier cell keeps its SheetEmpty and is counted.
            if (awaiting) ++extras.unreadable;
            awaiting.reset();
            if (data.size() < 14) {
                ++extras.unreadable;
                continue;
            }
            const CellPlace place{le16(data, 0), le16(data, 2)};
            // The eight result bytes start at offset 6. A top half-word of 0xFFFF would make the
            // double a NaN, and the format uses that pattern to mark a result that is not a
            // number.
            if (le16(data, 12) != 0xFFFF) {
                double value = 0.0;
                // Putting the bits together arithmetically keeps the result independent of the
                // byte order of the machine.
                std::uint64_t bits = static_cast<std::uint64_t>(le32(data, 6)) | static_cast<std::uint64_t>(le32(data, 10)) << 32;
                std::memcpy(&value, &bits, sizeof value);
                if (std::isfinite(value)) {
                    extras.cells[place] = value;
                } else {
                    extras.cells[place] = SheetEmpty{};
                    ++extras.unreadable;
                }
                continue;
            }
            // For such a result, byte 6 gives the kind and byte 8 the boolean or error code.
            switch (static_cast<unsigned char>(data[6])) {
                case 0:
                    awaiting = place;
                    extras.cells[place] = SheetEmpty{};  // until its text comes
                    break;
                case 1: extras.cells[place] = data[8] != 0; break;
                case 2:
                    if (auto name = error_name(static_cast<unsigned char>(data[8]))) {
                        extras.cells[place] = error_cell_text(*name);
                    } else {
                        extras.cells[place] = SheetEmpty{};
                        ++extras.unreadable;
                    }
                    break;
                case 3: extras.cells[place] = SheetEmpty{}; break;  // an empty text
                default: ++extras.unreadable; break;
            }
        } else if (type == 0x0205) {
            if (data.size() < 8) {
                ++extras.unreadable;
                continue;
            }
            const CellPlace place{le16(data, 0), le16(data, 2)};
            const auto value = static_cast<unsigned char>(data[6]);
            // Byte 7 tells whether byte 6 is a boolean or an error code.
            if (data[7] == 0)
                extras.cells[place] = value != 0;
            else if (auto name = error_name(value))
                extras.cells[place] = error_cell_text(*name);
            else {
                extras.cells[place] = SheetEmpty{};
                ++extras.unreadable;
            }
        } else if (type == 0x0207 && awaiting) {
            // The text result of the formula before; a long one goes on in CONTINUE records,
            // each starting with its own width flag.
            if (data.size() < 3) {
                ++extras.unreadable;
                awaiting.reset();
                continue;
            }
            std::size_t left = le16(data, 0);
            BiffText text;
            left -= text.take(data, 3, left, (data[2] & 1) != 0);
            // Looks ahead without moving I. The main loop meets these CONTINUE records again, but
            // by then nothing is awaited and they are passed over.
            for (std::size_t j = i + 1; left > 0 && j < records.size() && records[j].type == 0x003C; ++j) {
                const std::string_view more = records[j].data;
                if (more.empty()) break;
                left -= text.take(more, 1, left, (more[0] & 1) != 0);
            }
            // Characters still missing mean a cut-off text, which is counted and dropped rather
            // than stored in part. A complete but empty text just leaves the SheetEmpty set
            // earlier.
            if (left > 0) {
                ++extras.unreadable;
            } else if (std::string value = text.done(); !value.empty()) {
                extras.cells[*awaiting] = std::move(value);
            }
            awaiting.reset();
        } else if (type == 0x000A) {
            break;
        } else if (awaiting && type != 0x04BC && type != 0x0221 && type != 0x0236 && type != 0x003C) {
            // Only the formula's shared, array or table record may come between it and its text.
            ++extras.unreadable;
            awaiting.reset();
        }
    }
    if (awaiting) ++extras.unreadable;
    return extras;
}

// Each worksheet's extra values by its name, or nothing when the workbook stream cannot be read
// (not BIFF8 or not a sound compound file).
std::optional<std::vector<std::pair<std::string, SheetExtras>>> workbook_extras(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return std::nullopt;
    CompoundFile file;
    if (!file.open(std::move(*bytes))) return std::nullopt;
    auto stream = file.stream("Workbook");
    if (!stream) return std::nullopt;
    const auto globals = substream(*stream, 0);
    // The stream has to start with a BOF record of version 0x0600, because the offsets used in the
    // record readers are those of BIFF8.
    if (globals.empty() || globals[0].type != 0x0809 || globals[0].data.size() < 2 || le16(globals[0].data, 0) != 0x0600)
        return std::nullopt;
    std::vector<std::pair<std::string, SheetExtras>> sheets;
    for (const auto& [type, data] : globals) {
        if (type != 0x0085 || data.size() < 8) continue;
        BiffText name;
        // The name's length in characters is in byte 6, its width flag in byte 7, and the
        // characters start at byte 8.
        name.take(data, 8, static_cast<unsigned char>(data[6]), (data[7] & 1) != 0);
        // The first four bytes give the position of the sheet's own substream. A position past the
        // end yields no records and so no extra values.
        const auto records = substream(*stream, le32(data, 0));
        sheets.emplace_back(name.done(), sheet_extras(records));
    }
    return sheets;
}

// Closes the workbook on every return from read_xls_file, the early error returns included.
struct Handle {
    const void* xls = nullptr;
    ~Handle() {
        if (xls != nullptr) freexl_close(xls);
    }
};

}  // namespace

SheetResult<std::vector<Sheet>> read_xls_file(const std::filesystem::path& path, bool& opened,
                                              std::vector<std::string>* warnings) {
    // Tells the caller where a failure happened: false means that FreeXL could not open the file,
    // true that a later step went wrong.
    opened = false;
    Handle handle;
    if (int code = freexl_open(path.c_str(), &handle.xls); code != FREEXL_OK) {
        // A failed open may still leave a handle behind. It is closed here and set to null so that
        // the destructor does not close it again.
        if (handle.xls != nullptr) {
            freexl_close(handle.xls);
            handle.xls = nullptr;
        }
        return std::unexpected(freexl_message(code));
    }
    opened = true;
    unsigned count = 0;
    if (int code = freexl_get_info(handle.xls, FREEXL_BIFF_SHEET_COUNT, &count); code != FREEXL_OK)
        return std::unexpected(freexl_message(code));
    auto extras = workbook_extras(path);
    std::uint64_t unreadable = 0;
    if (!extras) {
        // An empty list lets the loop below run unchanged, with no extra values found for any
        // sheet.
        extras.emplace();
        if (warnings != nullptr)
            warnings->push_back("the results of formulas, TRUE/FALSE and error values of this XLS file could not be "
                                "read; their cells are left empty");
    }
    std::vector<Sheet> sheets;
    // The upper limit keeps the cast to unsigned short from wrapping round to an earlier sheet.
    for (unsigned index = 0; index < count && index <= 0xFFFF; ++index) {
        const auto sheet_index = static_cast<unsigned short>(index);
        const char* name = nullptr;
        if (int code = freexl_get_worksheet_name(handle.xls, sheet_index, &name); code != FREEXL_OK)
            return std::unexpected(freexl_message(code));
        // FreeXL's dimension and cell calls work on the active worksheet, so the selection has to
        // come before them.
        if (int code = freexl_select_active_worksheet(handle.xls, sheet_index); code != FREEXL_OK)
            return std::unexpected(freexl_message(code));
        unsigned rows = 0;
        unsigned short columns = 0;
        if (int code = freexl_worksheet_dimensions(handle.xls, &rows, &columns); code != FREEXL_OK)
            return std::unexpected(freexl_message(code));
        SheetBuilder builder;
        // The sheet's formula, boolean and error values, found by its name.
        SheetExtras sheet_extras;
        const std::string_view sheet_name = name != nullptr ? name : "";
        for (auto& [extra_name, values] : *extras) {
            if (extra_name != sheet_name) continue;
            sheet_extras = std::move(values);
            // Once its values are moved out, the entry must not match again; a second sheet of the
            // same name then takes the next entry.
            extra_name.assign("\x01");  // taken
            break;
        }
        unreadable += sheet_extras.unreadable;
        // The dimensions may count the last row and column or stand on them; a position past
        // the sheet answers with an error and is skipped.
        for (std::uint64_t r = 0; r <= rows; ++r) {
            for (std::uint64_t c = 0; c <= columns; ++c) {
                // What the records say of formula, boolean and error cells counts over FreeXL.
                if (auto extra = sheet_extras.cells.find({static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)});
                    extra != sheet_extras.cells.end()) {
                    SheetCell cell = std::move(extra->second);
                    // Removing each entry as it is used leaves in the map only the cells outside
                    // FreeXL's dimensions, which are added after the loop.
                    sheet_extras.cells.erase(extra);
                    if (cell.index() != 0 && !builder.add(r, c, std::move(cell)))
                        return std::unexpected(std::string(TOO_LARGE));
                    continue;
                }
                FreeXL_CellValue value{};
                if (freexl_get_cell_value(handle.xls, static_cast<unsigned>(r), static_cast<unsigned short>(c), &value) != FREEXL_OK)
                    continue;
                SheetCell cell = SheetEmpty{};
                switch (value.type) {
                    case FREEXL_CELL_INT: cell = static_cast<double>(value.value.int_value); break;
                    case FREEXL_CELL_DOUBLE:
                        // An infinity or NaN leaves the cell empty, and it is not counted among
                        // the unreadable ones.
                        if (std::isfinite(value.value.double_value)) cell = value.value.double_value;
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                        if (value.value.text_value != nullptr && *value.value.text_value != '\0')
                            cell = std::string(value.value.text_value);
                        break;
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME: {
                        if (value.value.text_value == nullptr) break;
                        const std::string_view text = value.value.text_value;
                        // The time flag comes from the serial, not from the text: 45352.5 has a
                        // time, while a date and time at midnight becomes a plain date. Text that
                        // iso_serial rejects is kept as a text cell.
                        if (auto serial = iso_serial(text, value.type != FREEXL_CELL_TIME))
                            cell = SheetDate{*serial, *serial - std::trunc(*serial) != 0.0};
                        else if (!text.empty())
                            cell = std::string(text);
                        break;
                    }
                    default: break;
                }
                if (cell.index() == 0) continue;
                if (!builder.add(r, c, std::move(cell))) return std::unexpected(std::string(TOO_LARGE));
            }
        }
        // Formula, boolean and error cells that lie beyond the dimensions reported by FreeXL would
        // be lost without this pass.
        for (auto& [place, cell] : sheet_extras.cells)
            if (cell.index() != 0 && !builder.add(place.first, place.second, std::move(cell))) return std::unexpected(std::string(TOO_LARGE));
        auto built = builder.rows();
        if (!built) return std::unexpected(built.error());
        sheets.push_back(Sheet{name != nullptr ? std::string(name) : std::string(), std::move(*built)});
    }
    // The count covers all sheets, so one warning is given for the whole workbook.
    if (unreadable > 0 && warnings != nullptr)
        warnings->push_back(std::to_string(unreadable) + (unreadable == 1 ? " cell" : " cells") +
                            " of this XLS file could not be read and " + (unreadable == 1 ? "is" : "are") +
                            " left empty");
    return sheets;
}

}  // namespace quintavel::sheet::detail
