#pragma once

// The steps that every program takes first, written once: reading its
// command line, and opening an image exactly as given, for reading only,
// never the program's own standard output, read through one block cache.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/command_shape.hpp"
#include "host/host_file.hpp"
#include "image/block_cache.hpp"

// What the command line asks for, read in one pass by the program's
// command_shape. --help and --version are every program's; "--" ends the
// options, and a lone "-" is an operand.
struct command_line {
    std::vector<const char*> operands;
    std::vector<bool> exact;  // of each operand, whether the system gave it exactly
    // The first argument that decides the run before any image is read:
    // --help, --version, or one that makes the command line a usage error
    // (an unknown option, an option without its value, an operand past the
    // most taken, or none at all).
    enum class action { none, help, version, usage } first = action::none;

    // Sets first to what, unless something came before.
    void decide(action what) {
        if (first == action::none) first = what;
    }
    // Whether the flag was given (a name of the shape's flags).
    bool flag(std::string_view name) const;
    // The value given to the option (a name of the shape's valued options),
    // the last where it is given twice; null where it is not given.
    const char* value(std::string_view name) const;

    std::vector<std::string_view> flags_given;
    std::vector<std::pair<std::string_view, const char*>> values_given;
};

// argv read by shape; exact as for the programs' entries (empty: every
// argument given exactly).
command_line read_command_line(int argc, const char* const argv[], const std::vector<bool>& exact,
                               const command_shape& shape);

// An image as the programs read it.
class image_input {
  public:
    enum class opening {
        opened,
        cannot_open,  // not given exactly, or the system will not open it as an image
    };
    // like: an image opened before, whose file system this one may share.
    opening open(const char* path, bool exact, const image_input* like = nullptr);
    bool opened() const { return cache_.has_value(); }
    // A run over many images holds each open only while it reads it: closed
    // once it is opened and checked, opened again by its path when its turn
    // comes (and then not opened when the path names another file now).
    void release() { file_.close(); }
    void reacquire() {
        if (cache_ && !file_.reopen()) cache_.reset();
    }
    // Why it could not be opened, or a read failed, as the system said.
    system_reason failure() const { return exact_ ? file_.failure() : inexact_argument_reason(); }

    const image_file& file() const { return file_; }
    std::uint64_t size() const { return file_.size(); }
    // Whether a standard stream is the image: nothing may be written there.
    bool is_standard_output() const { return is_output_; }
    bool is_standard_error() const { return is_error_; }
    // Whether a read of the image that a reader asked for failed: what it
    // gave is no image's. A block's read that failed is read again in the
    // pieces asked for (image/block_cache.hpp): only these count.
    bool read_failed() const { return failed_reads() > 0; }
    std::size_t failed_reads() const { return cache_ ? cache_->failed_reads() : 0; }
    // Whether a read found the image shorter than it was when opened: then
    // no byte of it past there is the image's, nor any read since the rest.
    bool changed() const { return file_.changed(); }
    // Why a read failed, as a message ends with it: the image changed
    // while it was read, or the system's reason.
    std::string read_failure() const;
    // The image's bytes, through its one block cache, and a stream over them.
    std::streambuf& bytes() { return *cache_; }
    std::istream& stream() { return stream_; }

  private:
    image_file file_;
    std::optional<block_cache> cache_;
    std::istream stream_{nullptr};
    bool is_output_ = false;
    bool is_error_ = false;
    bool exact_ = true;
};

// Which standard streams are images of the run, and what is said of it:
// before anything is written, each program refuses a stream that is one of
// its images, says so on the other stream where that one is no image, and
// ends. prefix names the image ("IMAGE: "), or is empty.
struct standard_streams {
    bool output_is_image = false;
    bool error_is_image = false;
    std::string prefix;  // of the first image found to be one
    bool clear() const { return !output_is_image && !error_is_image; }
};
// Says what was found, on the stream that is no image.
void say_standard_streams(const standard_streams& found);

// Every image of the command line, opened at once before anything is
// written, as fddir and fdunpack open theirs: an image's folder must lie on
// the storage of none of them, and no line may go to a standard stream that
// is one. named: the images are named in what is said of them.
struct run_images {
    std::deque<image_input> inputs;  // an image for each operand, opened or not
    standard_streams streams;
};
run_images open_images(const command_line& line, bool named);
