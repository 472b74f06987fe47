/*
 * Buffers an image file, or another stream buffer given to attach, in a few blocks replaced by
 * least recent use. Reads and seeks first try select, which points the get area into a block
 * already held; on a miss, reads go to load, which fills a block from the source and then calls
 * select itself. While no block is selected the position lives in next_, otherwise it follows from
 * the get area and current_. Either open or attach has to come before reading, since they set the
 * end and empty the blocks.
 */
#include "image/image_file.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {
const std::streambuf::pos_type SEEK_FAILED{std::streambuf::off_type{-1}};
}

std::filesystem::path host_path(const char* path) {
#ifdef _WIN32
    // The code page that the runtime's narrow file functions pass to Windows.
    const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int length = static_cast<int>(std::strlen(path));
    // The first call only measures. The length leaves out the terminating zero, so none ends up
    // inside the wide string.
    const int wide_length = MultiByteToWideChar(code_page, 0, path, length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(code_page, 0, path, length, wide.data(), wide_length);
    return std::filesystem::path(wide);
#else
    return std::filesystem::path(path);
#endif
}

bool image_file_buffer::open(const char* path) {
    std::error_code error;
    // With the error code given, a path that cannot be examined does not throw here; the opening
    // below then decides.
    if (std::filesystem::is_directory(host_path(path), error)) return false;
    // Unbuffered: the blocks below are the only buffer, so each block is one read.
    file_.pubsetbuf(nullptr, 0);
    if (file_.open(path, std::ios::in | std::ios::binary) == nullptr) return false;
    attach(file_);
    return true;
}

void image_file_buffer::attach(std::streambuf& source) {
    source_ = &source;
    for (block& cached : blocks_) {
        // Size 0 makes a block match no position, so bytes of an earlier source cannot be served,
        // and used 0 puts it first in line for replacement.
        cached.size = 0;
        cached.used = 0;
    }
    setg(nullptr, nullptr, nullptr);
    next_ = 0;
    const off_type size = source_->pubseekoff(0, std::ios::end, std::ios::in);
    end_ = size >= 0 ? static_cast<std::uint64_t>(size) : std::numeric_limits<std::uint64_t>::max();
}

std::uint64_t image_file_buffer::position() const {
    if (eback() == nullptr) return next_;
    return blocks_[current_].start + static_cast<std::uint64_t>(gptr() - eback());
}

bool image_file_buffer::select(std::uint64_t position) {
    for (std::size_t index = 0; index < blocks_.size(); ++index) {
        block& cached = blocks_[index];
        if (position >= cached.start && position - cached.start < cached.size) {
            // The clock only grows, so each stamp is unique and the smallest one marks the block
            // left unused the longest.
            cached.used = ++clock_;
            current_ = index;
            char* bytes = cached.bytes.data();
            setg(bytes, bytes + (position - cached.start), bytes + cached.size);
            return true;
        }
    }
    return false;
}

bool image_file_buffer::load(std::uint64_t position) {
    setg(nullptr, nullptr, nullptr);
    next_ = position;
    if (position >= end_) return false;
    block& loaded =
        *std::min_element(blocks_.begin(), blocks_.end(),
                          [](const block& a, const block& b) { return a.used < b.used; });
    // Emptied before the source writes into it: if the read fails, the block matches nothing and,
    // with used at 0, is the first to be taken again.
    loaded.size = 0;
    loaded.used = 0;
    const auto wanted =
        static_cast<std::streamsize>(std::min<std::uint64_t>(loaded.bytes.size(), end_ - position));
    std::streamsize got = 0;
    try {
        if (source_->pubseekpos(static_cast<off_type>(position), std::ios::in) != SEEK_FAILED) {
            got = source_->sgetn(loaded.bytes.data(), wanted);
        }
    } catch (const std::ios::failure&) {
        // A read error leaves the bytes unavailable, as the end of the file does.
        got = 0;
    }
    // A short or failed read shows where the file ends now.
    if (got < wanted)
        end_ = position + static_cast<std::uint64_t>(std::max<std::streamsize>(got, 0));
    if (got <= 0) return false;
    loaded.start = position;
    loaded.size = static_cast<std::size_t>(got);
    return select(position);
}

image_file_buffer::int_type image_file_buffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // Taken before load, which clears the get area that position() counts from.
    const std::uint64_t at = position();
    if (select(at) || load(at)) return traits_type::to_int_type(*gptr());
    return traits_type::eof();
}

std::streamsize image_file_buffer::xsgetn(char* data, std::streamsize size) {
    const std::uint64_t at = position();
    if (!select(at)) {
        load(at);
    } else if (egptr() - gptr() < size &&
               at + static_cast<std::uint64_t>(egptr() - gptr()) < end_) {
        // The read runs past the block: read it whole into another block rather
        // than taking its start from here and its rest from a second read.
        load(at);
    }
    // The base version copies from the get area and calls underflow for whatever is left, so it
    // also covers requests larger than a block and gives a short count at the end.
    return std::streambuf::xsgetn(data, size);
}

image_file_buffer::pos_type image_file_buffer::seekoff(off_type offset, std::ios::seekdir direction,
                                                       std::ios::openmode which) {
    off_type base = 0;
    if (direction == std::ios::cur) {
        base = static_cast<off_type>(position());
    } else if (direction == std::ios::end) {
        // The source is asked again because end_ may still be the largest possible value, when the
        // size was not known.
        base = source_->pubseekoff(0, std::ios::end, std::ios::in);
        if (base < 0) return SEEK_FAILED;
    }
    return seekpos(base + offset, which);
}

image_file_buffer::pos_type image_file_buffer::seekpos(pos_type position,
                                                       std::ios::openmode which) {
    const off_type target = position;
    if (!(which & std::ios::in) || target < 0) return SEEK_FAILED;
    // A target in a held block keeps a get area and counts as a use; otherwise nothing is read
    // until a byte is asked for.
    if (!select(static_cast<std::uint64_t>(target))) {
        setg(nullptr, nullptr, nullptr);
        next_ = static_cast<std::uint64_t>(target);
    }
    return position;
}
