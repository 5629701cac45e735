// PNG of a large picture, compressed by several threads at once. The rows are cut into blocks of
// a fixed size; each block is filtered row by row (the row above is in the block's lead) and
// deflated as its own piece of one deflate stream: it starts from the last 32 KiB of the filtered
// data before it as dictionary and ends on a byte boundary (a sync flush), so the pieces put one
// after the other make a single stream, and the Adler-32 sums of the pieces combine into the
// stream's. The blocks depend only on the picture, never on the number of threads, so the same
// picture always gives the same bytes.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal.hpp"

namespace quintavel::codec::detail {

namespace {

// About this many bytes of rows to a block.
constexpr std::size_t BLOCK_BYTES = std::size_t{512} << 10;
// The deflate window; a block starts with this much of the data before it.
constexpr std::size_t WINDOW = 32768;
// The compression settings of the single-threaded writer.
constexpr int LEVEL = 3;
constexpr int MEM_LEVEL = 8;

// Cost of a filtered byte for the filter choice: its distance from zero as a signed byte.
inline std::size_t cost(std::uint8_t v) { return v < 128 ? v : 256u - v; }

inline std::uint8_t paeth(int a, int b, int c) {
    const int p = b - c;
    const int q = a - c;
    const int pa = std::abs(p);
    const int pb = std::abs(q);
    const int pc = std::abs(p + q);
    return static_cast<std::uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// The filtered byte i of a row under filter F (1 Sub, 2 Up, 3 Average, 4 Paeth); a and c are
// zero left of the first pixel.
template <int F>
inline std::uint8_t filtered(const std::uint8_t* row, const std::uint8_t* above, std::size_t i, std::size_t bpp) {
    const int x = row[i];
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = above[i];
    if constexpr (F == 1) return static_cast<std::uint8_t>(x - a);
    if constexpr (F == 2) return static_cast<std::uint8_t>(x - b);
    if constexpr (F == 3) return static_cast<std::uint8_t>(x - ((a + b) >> 1));
    const int c = i >= bpp ? above[i - bpp] : 0;
    return static_cast<std::uint8_t>(x - paeth(a, b, c));
}

#if defined(__SSE2__)
inline __m128i blend(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Sixteen filtered bytes from the pixel bytes x, the bytes left a, above b and above left c.
template <int F>
inline __m128i filtered16(__m128i x, __m128i a, __m128i b, __m128i c) {
    if constexpr (F == 1) return _mm_sub_epi8(x, a);
    if constexpr (F == 2) return _mm_sub_epi8(x, b);
    if constexpr (F == 3) {
        // _mm_avg_epu8 rounds up; the filter rounds down.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
        return _mm_sub_epi8(x, mean);
    }
    const __m128i zero = _mm_setzero_si128();
    auto predict = [&](__m128i a16, __m128i b16, __m128i c16) {
        const __m128i p = _mm_sub_epi16(b16, c16);
        const __m128i q = _mm_sub_epi16(a16, c16);
        const __m128i s = _mm_add_epi16(p, q);
        const __m128i pa = _mm_max_epi16(p, _mm_sub_epi16(zero, p));
        const __m128i pb = _mm_max_epi16(q, _mm_sub_epi16(zero, q));
        const __m128i pc = _mm_max_epi16(s, _mm_sub_epi16(zero, s));
        const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i not_b = _mm_cmpgt_epi16(pb, pc);
        return blend(not_a, blend(not_b, c16, b16), a16);
    };
    const __m128i low = predict(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i high = predict(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    return _mm_sub_epi8(x, _mm_packus_epi16(low, high));
}

// The cost of sixteen filtered bytes, added to acc (two 64-bit sums).
inline __m128i add_cost(__m128i acc, __m128i v) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_add_epi64(acc, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
}

inline std::size_t total(__m128i acc) {
    return static_cast<std::size_t>(_mm_cvtsi128_si64(acc)) +
           static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
}
#endif

// Filters a row of n bytes into out with filter F and gives the cost of the result.
template <int F>
std::size_t filter_into(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp,
                        std::uint8_t* out) {
    std::size_t sum = 0;
    std::size_t i = 0;
    for (; i < std::min(bpp, n); ++i) sum += cost(out[i] = filtered<F>(row, above, i, bpp));
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i v = filtered16<F>(load(row + i), load(row + i - bpp), load(above + i), load(above + i - bpp));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        acc = add_cost(acc, v);
    }
    sum += total(acc);
#endif
    for (; i < n; ++i) sum += cost(out[i] = filtered<F>(row, above, i, bpp));
    return sum;
}

std::size_t unfiltered_cost(const std::uint8_t* row, std::size_t n) {
    std::size_t sum = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) acc = add_cost(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)));
    sum = total(acc);
#endif
    for (; i < n; ++i) sum += cost(row[i]);
    return sum;
}

// Filters one row into out (the filter type byte, then n bytes), choosing the filter the
// single-threaded writer chooses: the least sum of the filtered bytes as signed values, the
// earlier filter on a tie. `scratch` holds 4 x n bytes.
void filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp,
                std::uint8_t* out, std::uint8_t* scratch) {
    std::size_t best = unfiltered_cost(row, n);
    int choice = 0;
    const std::size_t sums[4] = {
        filter_into<1>(row, above, n, bpp, scratch),
        filter_into<2>(row, above, n, bpp, scratch + n),
        filter_into<3>(row, above, n, bpp, scratch + 2 * n),
        filter_into<4>(row, above, n, bpp, scratch + 3 * n),
    };
    for (int f = 1; f <= 4; ++f) {
        if (sums[f - 1] < best) {
            best = sums[f - 1];
            choice = f;
        }
    }
    out[0] = static_cast<std::uint8_t>(choice);
    std::memcpy(out + 1, choice == 0 ? row : scratch + static_cast<std::size_t>(choice - 1) * n, n);
}

struct Block {
    // `lead` rows before the block's first row, then its `rows` rows, in PNG byte order.
    std::vector<std::uint8_t> raw;
    std::uint32_t first = 0;
    std::uint32_t lead = 0;
    std::uint32_t rows = 0;
    bool last = false;
    // Made by a worker: `deflated_bytes` of `deflated`.
    std::vector<std::uint8_t> deflated;
    std::size_t deflated_bytes = 0;
    uLong adler = 1;
    std::size_t filtered_bytes = 0;
    std::string error;
    std::exception_ptr failure;
    bool done = false;
};

// Buffers given back for the next blocks: large buffers new each time would cost page faults and
// zeroing on every block.
class Buffers {
public:
    // A buffer of at least n bytes.
    std::vector<std::uint8_t> take(std::size_t n) {
        std::vector<std::uint8_t> buffer;
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                buffer = std::move(free_.back());
                free_.pop_back();
            }
        }
        if (buffer.size() < n) buffer.resize(n);
        return buffer;
    }
    void give(std::vector<std::uint8_t>&& buffer) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(buffer));
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> free_;
};

// What a worker keeps from block to block.
struct Workspace {
    std::vector<std::uint8_t> filtered;
    std::vector<std::uint8_t> scratch;
    std::vector<std::uint8_t> zeros;
    z_stream z{};
    bool started = false;
    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace() {
        if (started) deflateEnd(&z);
    }
};

void compress_block(Block& block, std::size_t row_bytes, std::size_t bpp, Workspace& ws, Buffers& buffers) {
    const std::size_t line = row_bytes + 1;
    if (ws.scratch.size() < 4 * row_bytes) ws.scratch.resize(4 * row_bytes);
    if (ws.zeros.size() < row_bytes) ws.zeros.resize(row_bytes);
    // Rows filtered for the dictionary: all of the lead but a first row that serves only as the
    // row above.
    const std::uint32_t from = block.first == block.lead ? 0 : 1;
    const std::uint32_t count = block.lead + block.rows - from;
    if (ws.filtered.size() < std::size_t{count} * line) ws.filtered.resize(std::size_t{count} * line);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t r = from + i;
        const std::uint8_t* row = block.raw.data() + std::size_t{r} * row_bytes;
        const std::uint8_t* above = r == 0 ? ws.zeros.data() : row - row_bytes;
        filter_row(row, above, row_bytes, bpp, ws.filtered.data() + std::size_t{i} * line, ws.scratch.data());
    }
    buffers.give(std::move(block.raw));
    const std::size_t dictionary = std::size_t{block.lead - from} * line;
    const std::uint8_t* data = ws.filtered.data() + dictionary;
    block.filtered_bytes = std::size_t{block.rows} * line;
    block.adler = adler32_z(adler32_z(0, nullptr, 0), data, block.filtered_bytes);

    z_stream& z = ws.z;
    if (!ws.started) {
        if (deflateInit2(&z, LEVEL, Z_DEFLATED, -15, MEM_LEVEL, Z_FILTERED) != Z_OK) {
            block.error = "cannot start the compressor";
            return;
        }
        ws.started = true;
    } else if (deflateReset(&z) != Z_OK) {
        block.error = "cannot start the compressor";
        return;
    }
    if (dictionary > 0) {
        const std::size_t take = std::min(dictionary, WINDOW);
        if (deflateSetDictionary(&z, data - take, static_cast<uInt>(take)) != Z_OK) {
            block.error = "cannot set the compressor's dictionary";
            return;
        }
    }
    block.deflated = buffers.take(deflateBound(&z, block.filtered_bytes) + 64);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(block.filtered_bytes);
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        z.next_out = block.deflated.data() + z.total_out;
        z.avail_out = static_cast<uInt>(block.deflated.size() - z.total_out);
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_END || (flush == Z_SYNC_FLUSH && rc == Z_OK && z.avail_out > 0)) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            block.error = "compression failed";
            return;
        }
        block.deflated.resize(block.deflated.size() * 2);
    }
    block.deflated_bytes = z.total_out;
}

// Worker threads that compress the blocks given to them, in the order given.
class Compressors {
public:
    Compressors(unsigned count, std::size_t row_bytes, std::size_t bpp) : row_bytes_(row_bytes), bpp_(bpp) {
        try {
            for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
        } catch (...) {
            close();
            throw;
        }
    }
    ~Compressors() { close(); }
    Compressors(const Compressors&) = delete;
    Compressors& operator=(const Compressors&) = delete;

    Buffers& buffers() { return buffers_; }

    void give(std::shared_ptr<Block> block) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(block));
        }
        changed_.notify_all();
    }

    void wait(const Block& block) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return block.done; });
    }

private:
    void work() {
        Workspace ws;
        for (;;) {
            std::shared_ptr<Block> block;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
                if (closing_) return;
                block = std::move(jobs_.front());
                jobs_.pop_front();
            }
            try {
                compress_block(*block, row_bytes_, bpp_, ws, buffers_);
            } catch (...) {
                block->failure = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                block->done = true;
            }
            changed_.notify_all();
        }
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

    const std::size_t row_bytes_;
    const std::size_t bpp_;
    Buffers buffers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Block>> jobs_;
    bool closing_ = false;
};

void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// A chunk of the given type made of the pieces one after the other.
void put_chunk(const PngOut& out, const char (&type)[5], std::initializer_list<std::span<const std::uint8_t>> parts) {
    std::size_t length = 0;
    for (auto part : parts) length += part.size();
    std::uint8_t head[8];
    put32(head, static_cast<std::uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    out(head, 8);
    uLong crc = crc32_z(crc32_z(0, nullptr, 0), head + 4, 4);
    for (auto part : parts) {
        if (part.empty()) continue;
        out(part.data(), part.size());
        crc = crc32_z(crc, part.data(), part.size());
    }
    std::uint8_t tail[4];
    put32(tail, static_cast<std::uint32_t>(crc));
    out(tail, 4);
}

}  // namespace

bool png_in_blocks(const RowFeed& rows) {
    // A block holds at least a row, and zlib takes at most 4 GiB at a time.
    return std::uint64_t{rows.width} * rows.height >= PNG_BLOCKS_FROM_PIXELS && rows.row_bytes() < (std::size_t{1} << 30);
}

CodecResult<void> write_png_blocks(RowFeed& rows, const PngOut& out, const std::function<bool()>& failed) {
    const std::size_t bps = bytes_per_sample(rows.layout);
    const std::size_t bpp = bytes_per_pixel(rows.layout);
    const std::size_t row_bytes = rows.row_bytes();
    const std::size_t line = row_bytes + 1;
    const bool swap = bps == 2 && std::endian::native == std::endian::little;
    const std::uint32_t block_rows =
        static_cast<std::uint32_t>(std::clamp<std::size_t>(BLOCK_BYTES / row_bytes, 1, rows.height));
    // Rows before a block that give its dictionary, and the row above the first of them.
    const std::uint32_t dictionary_rows = static_cast<std::uint32_t>((WINDOW + line - 1) / line);
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
    const std::size_t in_flight = std::size_t{threads} * 2;

    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out(signature, sizeof signature);
    std::uint8_t header[13];
    put32(header, rows.width);
    put32(header + 4, rows.height);
    header[8] = static_cast<std::uint8_t>(bps * 8);
    switch (channel_count(rows.layout)) {
    case 1: header[9] = 0; break;   // grey
    case 2: header[9] = 4; break;   // grey and alpha
    case 3: header[9] = 2; break;   // colour
    default: header[9] = 6; break;  // colour and alpha
    }
    header[10] = header[11] = header[12] = 0;
    put_chunk(out, "IHDR", {header});

    Compressors workers(threads, row_bytes, bpp);
    std::deque<std::shared_ptr<Block>> pending;
    uLong adler = adler32_z(0, nullptr, 0);
    bool first_out = true;
    // Writes the oldest block out; false on failure (`error` says what).
    std::string error;
    auto write_oldest = [&]() -> bool {
        std::shared_ptr<Block> block = std::move(pending.front());
        pending.pop_front();
        workers.wait(*block);
        if (block->failure) std::rethrow_exception(block->failure);
        if (!block->error.empty()) {
            error = block->error;
            return false;
        }
        adler = adler32_combine(adler, block->adler, static_cast<z_off_t>(block->filtered_bytes));
        // The zlib header of level 3 (a 32 KiB window, "fast" compression) before the first piece.
        static constexpr std::uint8_t zlib_header[2] = {0x78, 0x5e};
        std::uint8_t check[4];
        put32(check, static_cast<std::uint32_t>(adler));
        put_chunk(out, "IDAT",
                  {first_out ? std::span<const std::uint8_t>(zlib_header) : std::span<const std::uint8_t>(),
                   std::span<const std::uint8_t>(block->deflated.data(), block->deflated_bytes), block->last ? std::span<const std::uint8_t>(check) : std::span<const std::uint8_t>()});
        first_out = false;
        workers.buffers().give(std::move(block->deflated));
        return !failed();
    };

    // The last rows of the block before, for the next block's lead.
    std::vector<std::uint8_t> tail;
    for (std::uint32_t first = 0; first < rows.height; first += block_rows) {
        auto block = std::make_shared<Block>();
        block->first = first;
        block->rows = std::min(block_rows, rows.height - first);
        block->lead = std::min(first, dictionary_rows + 1);
        block->last = first + block->rows == rows.height;
        const std::size_t raw_bytes = std::size_t{block->lead + block->rows} * row_bytes;
        block->raw = workers.buffers().take(raw_bytes);
        if (block->lead > 0) {
            const std::size_t lead_bytes = std::size_t{block->lead} * row_bytes;
            std::memcpy(block->raw.data(), tail.data() + tail.size() - lead_bytes, lead_bytes);
        }
        std::uint8_t* to = block->raw.data() + std::size_t{block->lead} * row_bytes;
        for (std::uint32_t i = 0; i < block->rows; ++i, to += row_bytes) {
            const std::uint8_t* row = rows.next_row();
            if (row == nullptr) return std::unexpected(rows_refused());
            if (swap) {
                for (std::size_t b = 0; b < row_bytes; b += 2) {
                    to[b] = row[b + 1];
                    to[b + 1] = row[b];
                }
            } else {
                std::memcpy(to, row, row_bytes);
            }
        }
        if (pending.size() >= in_flight && !write_oldest()) break;
        if (!block->last) {
            // The worker gives the rows back once filtered: the next block's lead is copied first.
            const std::size_t keep = std::min<std::size_t>(dictionary_rows + 1, block->lead + block->rows) * row_bytes;
            tail.assign(block->raw.data() + raw_bytes - keep, block->raw.data() + raw_bytes);
        }
        pending.push_back(block);
        workers.give(std::move(block));
    }
    while (error.empty() && !pending.empty() && !failed()) {
        if (!write_oldest()) break;
    }
    if (!error.empty()) return std::unexpected(encode_error("PNG", error));
    if (!pending.empty()) return {};  // the output failed; its owner reports that
    put_chunk(out, "IEND", {});
    return {};
}

}  // namespace quintavel::codec::detail
