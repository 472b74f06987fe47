#include "image/block_cache.hpp"

#include <algorithm>

std::optional<std::uint64_t> streambuf_source::size() const {
    const std::streambuf::off_type end = bytes_.pubseekoff(0, std::ios::end, std::ios::in);
    if (end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

std::size_t streambuf_source::read_at(std::uint64_t position, char* data, std::size_t size) {
    const auto at = static_cast<std::streambuf::off_type>(position);
    if (bytes_.pubseekpos(at, std::ios::in) == SEEK_FAILED) return 0;
    return static_cast<std::size_t>(
        std::max<std::streamsize>(bytes_.sgetn(data, static_cast<std::streamsize>(size)), 0));
}

std::uint64_t block_cache::position() const {
    if (eback() == nullptr) return next_;
    const block& held = eback() == first_.bytes.data()       ? first_
                        : eback() == moving_[0].bytes.data() ? moving_[0]
                                                             : moving_[1];
    return held.start + static_cast<std::uint64_t>(gptr() - eback());
}

bool block_cache::select(std::uint64_t position) {
    const auto holds = [position](const block& b) {
        return position >= b.start && position - b.start < b.size;
    };
    // The first block always starts at 0, so the track table, looked up before
    // every cluster, never leaves it.
    const bool in_first = position < IMAGE_BLOCK_SIZE;
    if (!in_first) {
        // The block that holds it, or else the one used longer ago.
        if (holds(moving_[0])) {
            last_used_ = 0;
        } else if (holds(moving_[1])) {
            last_used_ = 1;
        } else {
            last_used_ = 1 - last_used_;
        }
    }
    block& held = in_first ? first_ : moving_[last_used_];
    if (!holds(held) && position < end_) {
        held.start = in_first ? 0 : position;
        held.size = source_.read_at(
            held.start, held.bytes.data(),
            static_cast<std::size_t>(std::min<std::uint64_t>(IMAGE_BLOCK_SIZE, end_ - held.start)));
        if (source_.read_failed()) {
            held.size = 0;
            setg(nullptr, nullptr, nullptr);
            throw image_read_error{};
        }
    }
    if (!holds(held)) {
        setg(nullptr, nullptr, nullptr);
        next_ = position;
        return false;
    }
    char* bytes = held.bytes.data();
    setg(bytes, bytes + (position - held.start), bytes + held.size);
    return true;
}

block_cache::int_type block_cache::underflow() {
    if (gptr() < egptr() || select(position())) return traits_type::to_int_type(*gptr());
    return traits_type::eof();
}

void block_cache::move_to(std::uint64_t position) {
    // The next read finds the block that holds the position, or reads one.
    setg(nullptr, nullptr, nullptr);
    next_ = position;
}
