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
    // A negative count is raised to 0 before the cast, since -1 as an unsigned size would pass for
    // a huge read.
    return static_cast<std::size_t>(
        std::max<std::streamsize>(bytes_.sgetn(data, static_cast<std::streamsize>(size)), 0));
}

std::uint64_t block_cache::position() const {
    if (eback() == nullptr) return next_;
    const block& held = eback() == first_.bytes.data()       ? first_
                        : eback() == moving_[0].bytes.data() ? moving_[0]
                        : eback() == moving_[1].bytes.data() ? moving_[1]
                                                             : direct_;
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
    if (!holds(held) && position < end_ && !damaged(position, 1)) {
        held.start = in_first ? 0 : position;
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(IMAGE_BLOCK_SIZE, end_ - held.start));
        held.size = source_.read_at(held.start, held.bytes.data(), size);
        // One bad record must not cost the others near it: its block is
        // read again as the readers ask for its pieces.
        if (source_.read_failed()) {
            held.size = 0;
            damaged_.push_back({held.start, held.start + size});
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

bool block_cache::damaged(std::uint64_t position, std::uint64_t size) const {
    return std::any_of(damaged_.begin(), damaged_.end(), [&](const span& s) {
        return position < s.end && position + size > s.start;
    });
}

std::size_t block_cache::read_direct(std::uint64_t position, char* data, std::size_t size) {
    setg(nullptr, nullptr, nullptr);
    next_ = position;
    if (position >= end_) return 0;
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - position));
    const bool into_block = data == nullptr;
    if (into_block) {
        size = std::min(size, direct_.bytes.size());
        direct_.start = position;
        direct_.size = 0;
        data = direct_.bytes.data();
    }
    const std::size_t got = source_.read_at(position, data, size);
    if (source_.read_failed()) {
        ++failed_reads_;
        throw image_read_error{};
    }
    if (into_block) {
        direct_.size = got;
        setg(data, data, data + got);
    } else {
        next_ = position + got;
    }
    return got;
}

block_cache::int_type block_cache::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::uint64_t at = position();
    if (select(at)) return traits_type::to_int_type(*gptr());
    // A byte of a block that failed: read by itself, unless a longer read
    // that has met it is to be made by itself.
    if (!gathering_ && damaged(at, 1) && read_direct(at, nullptr, 1) > 0)
        return traits_type::to_int_type(*gptr());
    return traits_type::eof();
}

std::streamsize block_cache::xsgetn(char* data, std::streamsize size) {
    if (size <= 0) return 0;
    const std::uint64_t at = position();
    const auto wanted = static_cast<std::uint64_t>(size);
    if (!damaged(at, wanted)) {
        // Through the blocks; a block that fails on the way is marked, and
        // the read is made again by itself.
        gathering_ = true;
        const std::streamsize got = std::streambuf::xsgetn(data, size);
        gathering_ = false;
        if (!damaged(at, wanted)) return got;
    }
    return static_cast<std::streamsize>(read_direct(at, data, static_cast<std::size_t>(size)));
}

void block_cache::move_to(std::uint64_t position) {
    // The next read finds the block that holds the position, or reads one.
    setg(nullptr, nullptr, nullptr);
    next_ = position;
}
