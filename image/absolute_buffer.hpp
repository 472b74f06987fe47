#pragma once

// A stream buffer that is read at absolute positions only, as every read of
// an image is: a seek from the start, for reading, moves its next read; any
// other seek fails. The image's block cache and a disk's window are such
// buffers, and say only how to move.

#include <cstdint>
#include <ios>
#include <streambuf>

// What a stream buffer's seek gives when it fails.
inline const std::streambuf::pos_type SEEK_FAILED{std::streambuf::off_type{-1}};

class absolute_buffer : public std::streambuf {
  protected:
    pos_type seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode which) final;
    pos_type seekpos(pos_type position, std::ios::openmode which) final;

  private:
    // The next read starts at position, counted from the start.
    virtual void move_to(std::uint64_t position) = 0;
};
