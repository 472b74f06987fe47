#pragma once

// The disks of a D88 file: a file may hold several disks one after the
// other, each with its own header, whose disk size says where the next one
// begins; and a disk's header facts that say which disk it is.

#include <cstdint>
#include <ios>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "image/d88_image.hpp"

inline constexpr std::uint64_t DISK_NAME_OFFSET = 0x00;
inline constexpr std::uint64_t DISK_NAME_SIZE = 17;          // up to the first 0x00 byte
inline constexpr std::uint64_t WRITE_PROTECT_OFFSET = 0x1A;  // not 0: write-protected
static_assert(DISK_NAME_OFFSET + DISK_NAME_SIZE < WRITE_PROTECT_OFFSET &&
                  WRITE_PROTECT_OFFSET + 1 == MEDIA_OFFSET,
              "the name, reserved bytes, the write-protect byte, then the media byte");
// The write-protect bytes and media bytes that a further disk's header may
// hold: where another byte stands, the bytes are no header.
inline constexpr std::uint8_t WRITE_PROTECT_OFF = 0x00;
inline constexpr std::uint8_t WRITE_PROTECT_ON = 0x10;
inline constexpr std::uint8_t HEADER_MEDIA_BYTES[] = {0x00, 0x10, 0x20, 0x30, 0x40};

// Where a disk lies in its file.
struct disk_extent {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
};

// The disks of the file in image, which holds file_size bytes: the first at
// byte 0; another where the previous one's header size ends, when that size
// is at least a header's, a header's bytes remain there, and that header's
// write-protect byte, media byte and size are those of a header. The last
// disk runs to the end of the file. Each step moves on by a header at
// least, so the walk ends.
std::vector<disk_extent> find_disks(std::istream& image, std::uint64_t file_size);

// What a disk's header says of it.
struct disk_header {
    std::string name;  // bytes 0-16 up to the first 0x00, without trailing spaces
    std::uint8_t media = 0;
    bool write_protected = false;
};

// The header of the disk in image (counted from the disk's own start).
disk_header read_disk_header(std::istream& image);

// One disk of a file as a stream of its own: positions count from its start,
// and nothing at or past its end is read (those bytes read as missing).
class disk_window : public std::streambuf {
  public:
    disk_window(std::istream& file, disk_extent extent) : file_(file), extent_(extent) {}
    disk_window(const disk_window&) = delete;
    disk_window& operator=(const disk_window&) = delete;

  protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios::seekdir direction,
                     std::ios::openmode which) override;
    pos_type seekpos(pos_type position, std::ios::openmode which) override;

  private:
    // A run goes back and forth between the header's track table and the
    // track it reads: the header is read once and kept, as the block cache
    // keeps the file's first block, and one buffer moves.
    static constexpr std::size_t BUFFER_SIZE = 4096;

    std::istream& file_;
    const disk_extent extent_;
    std::uint64_t next_ = 0;     // the disk position of the byte after the buffer in use
    std::size_t head_size_ = 0;  // the header's bytes held in head_, once read
    bool head_read_ = false;
    char head_[D88_HEADER_SIZE];
    std::uint64_t moving_start_ = 0;
    std::size_t moving_size_ = 0;
    char buffer_[BUFFER_SIZE];
};

// One disk of a file to read: the file's own stream when the file holds one
// disk, so that such a file is read exactly as a single disk is; otherwise a
// window on the disk's bytes.
class disk_stream {
  public:
    disk_stream(std::istream& file, std::uint64_t file_size, const std::vector<disk_extent>& disks,
                std::size_t index);
    disk_stream(const disk_stream&) = delete;
    disk_stream& operator=(const disk_stream&) = delete;

    std::istream& stream() { return disks_ == 1 ? file_ : windowed_; }
    std::uint64_t size() const { return size_; }

  private:
    std::istream& file_;
    std::size_t disks_;
    disk_window window_;
    std::istream windowed_;
    std::uint64_t size_;
};
