#pragma once

// Whether two open files are one storage: whether writing the one can change
// the other's bytes. A file and its other names and links, two nodes of one
// device, a block device and the files of the file system it holds, the
// devices stacked on one another (a partition on its disk, a loop device on
// the file it reads, a mapped device on the devices below it), and what the
// layers that pass another file system's files through show of them. One
// source per system is chosen by the build.

#include "host/native_file.hpp"

enum class sameness {
    different,
    same,
    unknown,  // the system cannot tell: taken as the same wherever a write is at stake
};

// Whether the two open files share storage.
sameness compare_open_files(native_file a, native_file b);

// Whether the output, opened by output_path, may be the image, opened by
// image_path, under another case: both names in one folder, equal but for
// case, on a file system that may take them for one file while giving them
// two identities (a FUSE file system, FAT, exFAT, NTFS, SMB, a folder of ext4
// that ignores case).
bool same_name_but_for_case(const char* image_path, native_file image, const char* output_path,
                            native_file output);
