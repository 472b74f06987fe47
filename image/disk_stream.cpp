/*
 * Each read seeks the file's buffer to the disk's start plus next_ before taking bytes, since that
 * buffer is shared and keeps no place for this window.
 */
#include "image/disk_stream.hpp"

#include <algorithm>
#include <limits>

void disk_window::show(disk_extent extent) {
    extent_ = extent;
    next_ = 0;
}

bool disk_window::at_next() {
    if (next_ >= extent_.size) return false;
    const std::uint64_t position = extent_.start + next_;
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_type>::max())) return false;
    return file_.pubseekpos(static_cast<off_type>(position), std::ios::in) != SEEK_FAILED;
}

disk_window::int_type disk_window::underflow() {
    return at_next() ? file_.sgetc() : traits_type::eof();
}

disk_window::int_type disk_window::uflow() {
    if (!at_next()) return traits_type::eof();
    const int_type c = file_.sbumpc();
    // At the file's end next_ stays where it is, so it counts just the bytes handed out.
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++next_;
    return c;
}

std::streamsize disk_window::xsgetn(char* data, std::streamsize size) {
    if (size <= 0 || !at_next()) return 0;
    // The request is cut at the disk's end: with 100 bytes left, 256 wanted become 100.
    const auto wanted = static_cast<std::streamsize>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), extent_.size - next_));
    const std::streamsize got = std::max<std::streamsize>(file_.sgetn(data, wanted), 0);
    next_ += static_cast<std::uint64_t>(got);
    return got;
}

void disk_window::move_to(std::uint64_t position) {
    next_ = position;
}
