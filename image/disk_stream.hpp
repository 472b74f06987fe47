#pragma once

// One disk of a D88 file read as a stream of its own, its positions counted
// from its header. Its reads go straight to the file's stream buffer (the
// file's one block cache), moved by the disk's start and cut at its end: no
// second cache is stacked on the first.

#include <cstdint>
#include <ios>
#include <istream>
#include <streambuf>

#include "image/absolute_buffer.hpp"
#include "image/d88_disks.hpp"

class disk_window : public absolute_buffer {
  public:
    disk_window(std::streambuf& file, disk_extent extent) : file_(file), extent_(extent) {}
    disk_window(const disk_window&) = delete;
    disk_window& operator=(const disk_window&) = delete;

    // Another disk of the same file: reads start again from its position 0.
    void show(disk_extent extent);
    std::uint64_t size() const { return extent_.size; }

  protected:
    // No get area is kept: each read is handed on to the file's buffer,
    // which holds the bytes.
    int_type underflow() override;
    int_type uflow() override;
    std::streamsize xsgetn(char* data, std::streamsize size) override;

  private:
    // Every read of a disk is at an absolute position, as the file's are.
    void move_to(std::uint64_t position) override;
    // Whether the file's buffer stands at next_, inside the disk.
    bool at_next();

    std::streambuf& file_;
    disk_extent extent_;
    std::uint64_t next_ = 0;  // the disk's next byte, counted from its start
};

// A disk's window and the stream over it.
class disk_stream {
  public:
    disk_stream(std::streambuf& file, disk_extent extent)
        : window_(file, extent), stream_(&window_) {}
    disk_stream(const disk_stream&) = delete;
    disk_stream& operator=(const disk_stream&) = delete;

    void show(disk_extent extent) {
        window_.show(extent);
        stream_.clear();
    }
    std::istream& stream() { return stream_; }
    std::uint64_t size() const { return window_.size(); }

  private:
    disk_window window_;
    std::istream stream_;
};
