#pragma once

// The host's files, as the programs use them: the image, opened for reading
// only, read through a small block cache, and whether another path names that
// same file.
//
// A run alternates between the track table at the start of the image and the
// cluster that it is copying, one 256-byte sector at a time. A plain file
// buffer drops its contents at every seek, which would cost a read system call
// for each table lookup and each cluster. This buffer keeps two blocks: the
// image's first block, which holds the header and the track table, read once
// and kept; and one block for everything else, read from the position asked
// for, so that a cluster, which is smaller than a block, costs one read at most.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <streambuf>

inline constexpr std::size_t IMAGE_BLOCK_SIZE = 8192;  // bytes per read system call

class image_file_buffer : public std::streambuf {
  public:
    image_file_buffer() = default;
    ~image_file_buffer() override;
    image_file_buffer(const image_file_buffer&) = delete;
    image_file_buffer& operator=(const image_file_buffer&) = delete;

    // False when the path cannot be opened for reading, names a folder, or is
    // something that cannot be positioned (a pipe): an image is read at
    // absolute positions, so such a source can never be one.
    bool open(const char* path);
    // Reads through another buffer instead of a file of its own: for images
    // held in memory, as the fuzzer has them. False when the source cannot
    // tell its size.
    bool attach(std::streambuf& source);

    // Whether path names the opened file, through whatever links or spellings:
    // the same file (device and inode; on Windows, volume and file index), or
    // the same device. False when nothing exists at path. True when the answer
    // cannot be found for a path that exists: writing there could destroy the
    // image.
    bool is_same_file(const char* path) const;

  protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios::seekdir direction,
                     std::ios::openmode which) override;
    pos_type seekpos(pos_type position, std::ios::openmode which) override;

  private:
    struct block {
        std::uint64_t start = 0;
        std::size_t size = 0;  // only the first size bytes hold the image
        std::array<char, IMAGE_BLOCK_SIZE> bytes;
    };

    void close();
    std::uint64_t position() const;
    bool select(std::uint64_t position);
    std::size_t read_at(std::uint64_t position, char* data, std::size_t size);

#ifdef _WIN32
    void* file_ = nullptr;  // a Windows HANDLE
#else
    int file_ = -1;
#endif
    std::streambuf* source_ = nullptr;  // when attached instead of opened
    std::uint64_t end_ = 0;             // the image's size: nothing at or past it is asked for
    block first_;                       // the image's first block, from position 0
    block moving_;                      // any other position
    std::uint64_t next_ = 0;            // the position of the next byte while no block is selected
};
