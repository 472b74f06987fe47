#pragma once

// The host's files, the one place where the programs open any: the image,
// opened for reading only and read at absolute positions, and the output,
// which is never the image. One source per system is chosen by the build.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "host/host_identity.hpp"
#include "host/native_file.hpp"
#include "host/system_reason.hpp"
#include "image/block_cache.hpp"

class image_file : public image_source {
  public:
    image_file() = default;
    ~image_file() override;
    image_file(const image_file&) = delete;
    image_file& operator=(const image_file&) = delete;

    // Opens path for reading only. False when it cannot be, names a folder,
    // or is something that cannot be positioned (a pipe): an image is read at
    // absolute positions, so such a source can never be one.
    bool open(const char* path);
    // Closes the file, keeping what was found of it: its path, its size and
    // its identity, found now where it was not yet. A run over many images
    // holds each open only while it reads it, so that no limit of open files
    // refuses the later ones.
    void close();
    // Opens it again by its path; false when it cannot be (failure says why)
    // or the path now names another file than the one first opened (then
    // changed).
    bool reopen();
    // The size when it was opened.
    std::uint64_t size() const { return size_; }
    // Whether it is a file on a disk, whose size is its bytes': not a device
    // (whose size, 0 say, tells nothing of what it gives).
    bool regular() const { return regular_; }
    std::size_t read_at(std::uint64_t position, char* data, std::size_t size) override;
    // Whether the last read failed with an error (EIO, say), not at the end,
    // or found the end before the size at open: what is missing then is no
    // end of the image, but bytes that another program cut off meanwhile.
    bool read_failed() const override { return read_failed_; }
    // Whether a read found the end before the size at open.
    bool changed() const { return changed_; }
    // Why open failed, or the read that failed, as the system said.
    system_reason failure() const { return failure_; }

    native_file handle() const { return file_; }
    // Its storage's identity, found the first time it is asked for and kept
    // while the image is open: a run compares it with each folder it makes.
    // like: another file's identity, which may save asking again what holds
    // a file system that both lie on (open_identity).
    const open_identity& identity(const open_identity* like = nullptr) const;
    // The path it was opened by.
    const std::string& path() const { return path_; }

  private:
    // What a read at position of size bytes, of which got were there before
    // the end, gives: got, and a failed read when that end lies before the
    // size at open. Each system's read_at ends by it where it finds the end.
    std::size_t ended(std::uint64_t position, std::size_t got, std::size_t size);

    native_file file_ = NO_FILE;
    bool read_failed_ = false;
    bool changed_ = false;
    system_reason failure_ = NO_REASON;
    std::uint64_t size_ = 0;
    bool regular_ = false;
    std::string path_;
    mutable std::unique_ptr<open_identity> identity_;
};

// Opens each standard stream that is closed (descriptor 0, 1 or 2) on the
// null device (where a namespace has none, on an end of a pipe of its own),
// before the program opens anything: a file opened later would
// take the closed one's number, and an image so opened would be standard
// output too, or an output file standard error. Each is opened the other
// way round from its use (standard output for reading), so that using it
// fails as it would closed: a listing with nowhere to go is lost, and said.
void keep_standard_streams_open();

// Whether the program's standard output (or standard error) is the opened
// image, by the rules by which an output is (host_identity.hpp), or may be:
// then nothing may be written there. A closed stream is not.
enum class standard_stream { output, error };
bool standard_stream_is(standard_stream stream, const image_file& image);

inline constexpr std::size_t OUTPUT_BUFFER_SIZE = 64 * 1024;  // bytes per write system call
// A piece written at once of this size or more (a file's listing or text)
// goes to the system as it is, after what is buffered: not copied through
// the buffer first.
inline constexpr std::size_t DIRECT_WRITE_SIZE = 8 * 1024;

// The file a copy is written to, written through a buffer of its own.
class output_file : public std::streambuf {
  public:
    output_file();
    ~output_file() override;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Opens path for writing, created if absent, and empties it; a device is
    // written as it is. False when it cannot be opened, or when it is the
    // image itself, by whatever path, or may be: then nothing is emptied,
    // and a file that this call created is removed again, where it was made
    // (at the target of a symbolic link to nothing, say).
    bool open(const char* path, const image_file& image);
    // What creating a file under a name found (output_folder::create_new).
    enum class creation {
        created,
        exists,  // a file of that name is there, or one the file system takes for it
        failed,
    };
    // Writes what is buffered and closes the file. False when any write failed.
    bool close();
    // Why the file could not be opened, created (output_folder::create_new),
    // written or closed, as the system said; NO_REASON where it was refused
    // here (the image itself, a device where a file was to be made).
    system_reason failure() const { return failure_; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

  private:
    friend class output_folder;

    bool flush();
    // The system's part: write all of data, and close.
    bool write_out(const char* data, std::size_t size);
    bool close_file();

    native_file file_ = NO_FILE;
    bool failed_ = false;
    system_reason failure_ = NO_REASON;
    char buffer_[OUTPUT_BUFFER_SIZE];
};

// A folder that fdunpack writes an image's files into.
enum class folder_state {
    made,         // made by this call
    empty,        // a folder of that name that holds nothing
    holds_files,  // a folder that holds anything, or a file or link of that name
    entered,      // a folder that holds files, taken to fill in what is missing
    failed,       // none of these: it cannot be made, or may hold an image's bytes
};

// What a folder that is there already may hold to be taken: nothing, or
// anything (fdunpack -n fills in what is missing; it never overwrites).
enum class folder_use { empty_only, fill_in };

// Whether writing into the open folder may change the bytes of any of
// images, by the rules by which an output is the image (host_identity.hpp):
// the part of output_folder that every system shares.
bool may_hold_any_image(native_file folder, const std::vector<const image_file*>& images);

// A folder that fdunpack writes into, held open from the moment it is made
// or found: every file and folder in it is created through it, by its name
// in it, and never by a path through the folders above, so that another
// program that renames the folder away and puts a link to another folder in
// its place moves nothing written into that other folder. On Windows the
// folder is held without sharing its deletion, so that no other Windows
// program can rename it away in the meantime.
class output_folder {
  public:
    output_folder() = default;
    ~output_folder();
    output_folder(const output_folder&) = delete;
    output_folder& operator=(const output_folder&) = delete;

    // Makes path a folder, or takes the empty folder there, never through a
    // symbolic link (nor a junction), and holds it. failed when writing files
    // into it may change the bytes of any of images, by the rules by which an
    // output is the image (host_identity.hpp): it lies on a file system that
    // one of them, or a device over one of them, holds; a folder that this
    // call made is then removed again. With folder_use::fill_in a folder
    // that holds files is taken too, by the same rules: entered.
    folder_state make(const char* path, const std::vector<const image_file*>& images,
                      folder_use use = folder_use::empty_only);
    // Holds the folder that path names, as it is (through links, as the
    // user gave it), to make folders in: opened, or why not, as far as the
    // system tells (a file there is no folder; anything else, none).
    enum class opening { opened, missing, not_a_folder };
    opening open(const char* path);
    // The same for the folder name inside this one, held by subfolder.
    folder_state make_subfolder(const char* name, output_folder& subfolder,
                                const std::vector<const image_file*>& images,
                                folder_use use = folder_use::empty_only) const;
    // Why make (or make_subfolder, of the subfolder) failed, as the system
    // said; NO_REASON where the folder was refused here, as one into which
    // writing may change an image's bytes.
    system_reason failure() const { return failure_; }
    // Creates name in this folder as a new file for writing, into file:
    // never a file that is there, never through a symbolic link (nor a
    // link's target), and never a device (on Windows, where a name may be
    // one). exists when a file of that name is there, or one whose name the
    // file system takes for it (another case of it, where case is ignored).
    output_file::creation create_new(const char* name, output_file& file) const;

  private:
    native_file folder_ = NO_FILE;
    // Its path, as given and made: Windows under Wine tells a link from a
    // folder only by a path.
    std::string path_;
    system_reason failure_ = NO_REASON;
};
