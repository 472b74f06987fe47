#include "image/d88_disks.hpp"

#include <algorithm>
#include <iterator>

namespace {

// Whether the header at position is one that a further disk may have. Its
// bytes before the track table are read at once, from the header's start,
// where the disk's own reads begin.
bool further_header_at(std::istream& image, std::uint64_t position) {
    unsigned char bytes[TRACK_TABLE_OFFSET];
    read_image(image, position, bytes, sizeof bytes);
    const std::uint8_t protect = bytes[WRITE_PROTECT_OFFSET];
    const std::uint8_t media = bytes[MEDIA_OFFSET];
    const std::uint32_t size = u32_le(bytes + DISK_SIZE_OFFSET);
    return (protect == WRITE_PROTECT_OFF || protect == WRITE_PROTECT_ON) &&
           std::find(std::begin(HEADER_MEDIA_BYTES), std::end(HEADER_MEDIA_BYTES), media) !=
               std::end(HEADER_MEDIA_BYTES) &&
           size >= D88_HEADER_SIZE;
}

}  // namespace

std::vector<disk_extent> find_disks(std::istream& image, std::uint64_t file_size) {
    std::vector<disk_extent> disks;
    std::uint64_t start = 0;
    for (;;) {
        unsigned char size_bytes[DISK_SIZE_FIELD_SIZE];
        read_image(image, start + DISK_SIZE_OFFSET, size_bytes, sizeof size_bytes);
        const std::uint64_t size = u32_le(size_bytes);
        const std::uint64_t next = start + size;
        const bool another = size >= D88_HEADER_SIZE && next <= file_size &&
                             file_size - next >= D88_HEADER_SIZE && further_header_at(image, next);
        if (!another) break;
        disks.push_back({start, size});
        start = next;
    }
    disks.push_back({start, file_size - start});
    return disks;
}

disk_header read_disk_header(std::istream& image) {
    unsigned char bytes[MEDIA_OFFSET + 1];
    read_image(image, DISK_NAME_OFFSET, bytes, sizeof bytes);
    disk_header header;
    const auto name_end = std::find(bytes, bytes + DISK_NAME_SIZE, 0);
    header.name.assign(bytes, name_end);
    while (!header.name.empty() && header.name.back() == ' ')
        header.name.pop_back();
    header.write_protected = bytes[WRITE_PROTECT_OFFSET] != 0;
    header.media = bytes[MEDIA_OFFSET];
    return header;
}

disk_window::int_type disk_window::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (next_ >= extent_.size) return traits_type::eof();
    if (next_ < D88_HEADER_SIZE) {
        if (!head_read_) {
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(D88_HEADER_SIZE, extent_.size));
            head_size_ =
                read_image(file_, extent_.start, reinterpret_cast<unsigned char*>(head_), wanted);
            head_read_ = true;
        }
        if (next_ >= head_size_) return traits_type::eof();
        setg(head_, head_ + next_, head_ + head_size_);
        next_ = head_size_;
        return traits_type::to_int_type(*gptr());
    }
    if (next_ < moving_start_ || next_ >= moving_start_ + moving_size_) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(BUFFER_SIZE, extent_.size - next_));
        moving_start_ = next_;
        moving_size_ = read_image(file_, extent_.start + next_,
                                  reinterpret_cast<unsigned char*>(buffer_), wanted);
    }
    // Bytes that the file does not hold end the disk there.
    if (next_ >= moving_start_ + moving_size_) return traits_type::eof();
    const std::size_t offset = static_cast<std::size_t>(next_ - moving_start_);
    setg(buffer_, buffer_ + offset, buffer_ + moving_size_);
    next_ = moving_start_ + moving_size_;
    return traits_type::to_int_type(*gptr());
}

disk_window::pos_type disk_window::seekoff(off_type offset, std::ios::seekdir direction,
                                           std::ios::openmode which) {
    if (direction == std::ios::beg) return seekpos(pos_type(offset), which);
    if (direction == std::ios::cur && offset == 0)
        return pos_type(
            static_cast<off_type>(next_ - static_cast<std::uint64_t>(egptr() - gptr())));
    return pos_type(off_type(-1));
}

disk_window::pos_type disk_window::seekpos(pos_type position, std::ios::openmode which) {
    if (!(which & std::ios::in) || off_type(position) < 0) return pos_type(off_type(-1));
    next_ = static_cast<std::uint64_t>(off_type(position));
    setg(buffer_, buffer_, buffer_);
    return position;
}

disk_stream::disk_stream(std::istream& file, std::uint64_t file_size,
                         const std::vector<disk_extent>& disks, std::size_t index)
    : file_(file),
      disks_(disks.size()),
      window_(file, disks.at(index)),
      windowed_(&window_),
      size_(disks.size() == 1 ? file_size : disks[index].size) {}
