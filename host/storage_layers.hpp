#pragma once

// What holds an open file's bytes on a POSIX system, the model that the
// identity (host_identity.hpp) is decided by there.
//
// Each open file is followed down to everything that holds its bytes, and
// to which of each one's bytes hold them. A step down leads to a range of
// the storage below: a loop device reads its file from an offset on, up to a
// size limit or to the end; a partition is a range of its disk. Other steps
// lead to bytes somewhere in the storage below, as one of the parts that it
// is divided into, none of which shares a byte with another: a file is one
// of its file system's files, a mapped device one of those mapped onto the
// device below it. Two open files share storage when any storage holds
// bytes of both in ranges that overlap, unless both are there as two parts
// of one division (two files of one file system; two loop devices over two
// files of one file system).
//
// The model and the steps every POSIX system takes are in
// storage_layers.cpp; the steps below a device and a file system, and what
// a file system says of itself, are the system's own: Linux's
// (host_identity_linux.cpp), or those of a system that says nothing more
// than a file's device and inode (host_identity_posix.cpp), chosen by the
// build.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace storage_layers {

enum class storage_kind { file, block_device, character_device };

// A piece of storage: a file, by the device that holds it and its inode, or
// a device, by its number.
struct storage {
    storage_kind kind;
    dev_t device;
    ino_t inode;
};

inline bool operator==(const storage& a, const storage& b) {
    return a.kind == b.kind && a.device == b.device && a.inode == b.inode;
}

inline constexpr std::uint64_t NO_END = UINT64_MAX;  // a range that runs on to the storage's end

// Where an open file's bytes lie in one piece of storage: within the bytes
// [start, end) of it, all of them, or when part_of is set, some of them, as
// one of the parts that part_of is divided into.
struct reach {
    std::uint64_t start = 0;
    std::uint64_t end = NO_END;
    std::optional<storage> part_of;
};

inline bool operator==(const reach& a, const reach& b) {
    return a.start == b.start && a.end == b.end && a.part_of == b.part_of;
}

// The bytes of a piece that the next piece down holds from offset on, at
// most limit of them (NO_END: to its end), as they lie in that next piece.
reach shifted(const reach& at, std::uint64_t offset, std::uint64_t limit);

struct holding {
    storage piece;
    reach at;
};

// Steps down from one device to the next, far more than any real stack has:
// past it the answer is unknown.
inline constexpr int MOST_LAYERS = 32;

// What holds an open file's bytes: the file itself and all below it.
struct layers {
    std::vector<holding> holders;
    bool known = true;
};

// False when the piece is held so already: a step taken twice leads to
// nothing new.
bool add(layers& into, const storage& piece, const reach& at);

// A file of any kind, and all below it. opened is the file when the caller
// has it open, or -1.
void add_file(const struct stat& status, const reach& at, layers& into, int depth, int opened);

// The system's own steps.

// A block device, and what holds its bytes below it. opened is the device
// when the caller has it open, or -1.
void add_block_device(dev_t device, const reach& at, layers& into, int depth, int opened);

// The device that holds a file system's files, where it has one: each file
// is one of its parts.
void add_file_system(dev_t file_system, layers& into, int depth);

// Whether the open file lies on a layer that shows another file system's
// files as its own, under another device but with their own inode numbers.
bool passes_files_through(int file);

// Whether the file system of the open image or of the open output, or the
// open folder that holds the output, may take two names that differ only in
// case for one file.
bool may_ignore_case(int image, int output, int folder);

}  // namespace storage_layers
