// Buffered reading and writing of picture files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "internal.hpp"

namespace quintavel::codec::detail {

// ---------------------------------------------------------------------------------------------
// ByteSource

std::size_t ByteSource::read(void* dst, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(dst);
    std::size_t done = 0;
    // One pass copies what the window holds, so a read longer than the window takes several
    // refills. A count below n means that refill() gave nothing more, whether at the end or on a
    // failure.
    while (done < n) {
        if (cur_ == end_ && !refill()) break;
        std::size_t take = std::min<std::size_t>(n - done, static_cast<std::size_t>(end_ - cur_));
        std::memcpy(out + done, cur_, take);
        cur_ += take;
        done += take;
    }
    return done;
}

bool ByteSource::skip(std::uint64_t n) {
    std::uint64_t target = tell() + n;
    // The first test catches a sum that wraps past 64 bits, the second a target past the end.
    // Either way the source is left at its end.
    if (target < tell() || target > size()) {
        seek(size());
        return false;
    }
    return seek(target);
}

bool ByteSource::seek(std::uint64_t pos) {
    if (pos > size()) return false;
    // A position inside the window only moves cur_. The end counts as inside: with base_ 4096 and
    // 100 bytes held, 4196 gives cur_ == end_, and the next read refills.
    if (pos >= base_ && pos <= base_ + static_cast<std::uint64_t>(end_ - begin_)) {
        cur_ = begin_ + (pos - base_);
        return true;
    }
    if (pos == size()) {
        // Nothing can be loaded at the end, so the window becomes empty and base_ alone carries
        // the position.
        begin_ = cur_ = end_ = nullptr;
        base_ = pos;
        return true;
    }
    return fill(pos);
}

bool ByteSource::u8(std::uint8_t& v) {
    int c = get();
    if (c < 0) return false;
    v = static_cast<std::uint8_t>(c);
    return true;
}

bool ByteSource::le16(std::uint16_t& v) {
    std::uint8_t b[2];
    // On a short read v keeps its old value, but the bytes that were there are used up.
    if (!read_exact(b, 2)) return false;
    v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool ByteSource::le32(std::uint32_t& v) {
    std::uint8_t b[4];
    if (!read_exact(b, 4)) return false;
    // Each byte is widened before the shift, because a plain byte promotes to int and 0x80 << 24
    // does not fit there.
    v = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
    return true;
}

bool ByteSource::be16(std::uint16_t& v) {
    std::uint8_t b[2];
    if (!read_exact(b, 2)) return false;
    v = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    return true;
}

bool ByteSource::be32(std::uint32_t& v) {
    std::uint8_t b[4];
    if (!read_exact(b, 4)) return false;
    v = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    return true;
}

MemorySource::MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
    begin_ = cur_ = bytes_.data();
    end_ = bytes_.data() + bytes_.size();
    base_ = 0;
}

// The window is the whole span, so base_ stays 0 and only cur_ depends on pos.
bool MemorySource::fill(std::uint64_t pos) {
    if (pos >= bytes_.size()) return false;
    begin_ = bytes_.data();
    end_ = begin_ + bytes_.size();
    cur_ = begin_ + pos;
    base_ = 0;
    return true;
}

// The constructor doesn't throw on a failed open: the reason goes into open_error_. The size is
// taken once, so later growth of the file is not seen.
FileSource::FileSource(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        open_error_ = last_errno();
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        open_error_ = last_errno();
        return;
    }
    // Opening a directory for reading succeeds, so it is turned down here and not at the first
    // read.
    if (S_ISDIR(st.st_mode)) {
        open_error_ = std::error_code(EISDIR, std::system_category());
        return;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileSource::fill(std::uint64_t pos) {
    // error_ is sticky: after one failed or cancelled fill, later ones fail too.
    if (fd_ < 0 || error_ || pos >= size_) return false;
    if (stop_requested(stop_)) {
        error_ = std::make_error_code(std::errc::operation_canceled);
        return false;
    }
    for (;;) {
        // pread takes its own offset, so the descriptor's position plays no part. A short result
        // is fine, as the window is made just as long as what came.
        ssize_t got = ::pread(fd_, buffer_, IO_BUFFER, static_cast<off_t>(pos));
        if (got < 0) {
            if (errno == EINTR) continue;
            error_ = last_errno();
            return false;
        }
        if (got == 0) return false;  // the file shrank
        begin_ = cur_ = buffer_;
        end_ = buffer_ + got;
        base_ = pos;
        return true;
    }
}

std::optional<std::vector<std::uint8_t>> read_all(ByteSource& source, std::uint64_t limit) {
    std::uint64_t pos = source.tell();
    std::uint64_t total = source.size();
    // With size 1000, position 200 and limit 500, left is 800 and the answer is nullopt, before
    // any memory is taken.
    std::uint64_t left = total > pos ? total - pos : 0;
    if (left > limit) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(left));
    std::size_t got = source.read(bytes.data(), bytes.size());
    // A source that ends early gives a shorter vector, not nullopt.
    bytes.resize(got);
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// FileSink

FileSink::FileSink(const std::filesystem::path& path, StopCheck stop) : stop_(stop) {
    // O_TRUNC empties an existing file at once, before the first write.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) error_ = last_errno();
}

// This only closes: bytes still in buffer_ are dropped and errors go unreported, so call finish()
// first.
FileSink::~FileSink() {
    if (fd_ >= 0) ::close(fd_);
}

// True for any recorded error, not just a stop, and the first error is kept. That also keeps
// flush_buffer() from using a descriptor that failed to open.
bool FileSink::stop_asked() {
    if (!error_ && stop_requested(stop_)) error_ = std::make_error_code(std::errc::operation_canceled);
    return static_cast<bool>(error_);
}

void FileSink::flush_buffer() {
    if (stop_asked()) {
        used_ = 0;
        return;
    }
    std::size_t done = 0;
    while (done < used_) {
        // written_ is the file offset of buffer_[0]. If 1000 of 4096 bytes go out, the next turn
        // starts at buffer_ + 1000 and written_ + 1000.
        ssize_t n = ::pwrite(fd_, buffer_ + done, used_ - done, static_cast<off_t>(written_ + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = last_errno();
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += used_;
    used_ = 0;
}

void FileSink::write(const void* data, std::size_t n) {
    if (error_) return;
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (n >= IO_BUFFER) {
        // Large blocks skip the buffer, so the bytes already waiting must go out first to keep the
        // order and bring written_ up to date.
        flush_buffer();
        std::size_t done = 0;
        while (!error_ && done < n) {
            ssize_t w = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(written_ + done));
            if (w < 0) {
                if (errno == EINTR) continue;
                error_ = last_errno();
                break;
            }
            done += static_cast<std::size_t>(w);
        }
        written_ += n;
        return;
    }
    while (n > 0) {
        // With 10 bytes of room and n = 30, 10 are copied, the buffer is flushed and 20 start it
        // afresh. A failed flush also sets used_ to 0, so the loop still ends.
        if (used_ == IO_BUFFER) flush_buffer();
        std::size_t take = std::min(n, IO_BUFFER - used_);
        std::memcpy(buffer_ + used_, p, take);
        used_ += take;
        p += take;
        n -= take;
    }
}

void FileSink::le16(std::uint16_t v) {
    std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    write(b, 2);
}

void FileSink::le32(std::uint32_t v) {
    std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                         static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    write(b, 4);
}

bool FileSink::seek(std::uint64_t pos) {
    // Waiting bytes belong at the old offset, so they are written before written_ changes.
    flush_buffer();
    if (error_) return false;
    written_ = pos;
    return true;
}

std::uint64_t FileSink::size() {
    // Flushing first lets fstat count the waiting bytes. The result is the file's length, not the
    // write position.
    flush_buffer();
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

CodecResult<void> FileSink::finish() {
    flush_buffer();
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && !error_) error_ = last_errno();
        // Keeps the destructor from closing the descriptor a second time.
        fd_ = -1;
    }
    if (error_) return std::unexpected(CodecError::io(error_));
    return {};
}

}  // namespace quintavel::codec::detail
