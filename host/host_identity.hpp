#pragma once

// Whether two open files are one storage: whether writing the one can change
// the other's bytes. A file and its other names and links, two nodes of one
// device, a block device and the files of the file system it holds, the
// devices stacked on one another (a partition on its disk, a loop device on
// the file it reads, a mapped device on the devices below it), and what the
// layers that pass another file system's files through show of them. One
// source per system is chosen by the build.

#include <memory>

#include "host/native_file.hpp"

enum class sameness {
    different,
    same,
    unknown,  // the system cannot tell: taken as the same wherever a write is at stake
};

// What the system says of an open file's storage, found once: every call
// that the comparison needs is made here, so that comparing one file with
// many others (a folder with every image of a run) makes no more calls, and
// the cost of a run grows with its files, not with their pairs.
class open_identity {
  public:
    // like, when given, is the identity of another file that may lie on the
    // same file system: where it does, what lies below that file system is
    // taken from it rather than asked of the system again.
    explicit open_identity(native_file file, const open_identity* like = nullptr);
    ~open_identity();
    open_identity(const open_identity&) = delete;
    open_identity& operator=(const open_identity&) = delete;

    struct found;  // the system's own facts
    const found& facts() const { return *found_; }

  private:
    std::unique_ptr<found> found_;
};

// Whether the two files, identified while open, share storage.
sameness compare_identities(const open_identity& a, const open_identity& b);

// Whether the two open files share storage.
sameness compare_open_files(native_file a, native_file b);

// Whether the output, opened by output_path, may be the image, opened by
// image_path, under another case: both names in one folder, equal but for
// case, on a file system that may take them for one file while giving them
// two identities (a FUSE file system, FAT, exFAT, NTFS, SMB, a folder of ext4
// that ignores case).
bool same_name_but_for_case(const char* image_path, native_file image, const char* output_path,
                            native_file output);
