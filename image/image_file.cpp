#include "image/image_file.hpp"

#include <filesystem>
#include <system_error>

namespace {
const std::streambuf::pos_type SEEK_FAILED{std::streambuf::off_type{-1}};
}

bool image_file_buffer::open(const char* path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return false;
    // Unbuffered: the blocks below are the only buffer, so each block is one read.
    file_.pubsetbuf(nullptr, 0);
    return file_.open(path, std::ios::in | std::ios::binary) != nullptr;
}

std::uint64_t image_file_buffer::position() const {
    if (eback() == nullptr) return next_;
    return blocks_[current_].start + static_cast<std::uint64_t>(gptr() - eback());
}

bool image_file_buffer::select(std::uint64_t position) {
    for (const std::size_t index : {current_, 1 - current_}) {
        block& cached = blocks_[index];
        if (position >= cached.start && position - cached.start < cached.size) {
            current_ = index;
            char* bytes = cached.bytes.data();
            setg(bytes, bytes + (position - cached.start), bytes + cached.size);
            return true;
        }
    }
    return false;
}

image_file_buffer::int_type image_file_buffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::uint64_t at = position();
    if (select(at)) return traits_type::to_int_type(*gptr());

    setg(nullptr, nullptr, nullptr);
    next_ = at;
    block& loaded = blocks_[1 - current_];
    loaded.size = 0;
    std::streamsize got = 0;
    try {
        if (file_.pubseekpos(static_cast<off_type>(at), std::ios::in) != SEEK_FAILED) {
            got = file_.sgetn(loaded.bytes.data(), static_cast<std::streamsize>(loaded.bytes.size()));
        }
    } catch (const std::ios::failure&) {
        // A read error leaves the bytes unavailable, as the end of the file does.
        got = 0;
    }
    if (got <= 0) return traits_type::eof();
    loaded.start = at;
    loaded.size = static_cast<std::size_t>(got);
    select(at);
    return traits_type::to_int_type(*gptr());
}

image_file_buffer::pos_type image_file_buffer::seekoff(off_type offset, std::ios::seekdir direction,
                                                       std::ios::openmode which) {
    off_type base = 0;
    if (direction == std::ios::cur) {
        base = static_cast<off_type>(position());
    } else if (direction == std::ios::end) {
        base = file_.pubseekoff(0, std::ios::end, std::ios::in);
        if (base < 0) return SEEK_FAILED;
    }
    return seekpos(base + offset, which);
}

image_file_buffer::pos_type image_file_buffer::seekpos(pos_type position, std::ios::openmode which) {
    const off_type target = position;
    if (!(which & std::ios::in) || target < 0) return SEEK_FAILED;
    if (!select(static_cast<std::uint64_t>(target))) {
        setg(nullptr, nullptr, nullptr);
        next_ = static_cast<std::uint64_t>(target);
    }
    return position;
}
