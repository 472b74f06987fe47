#include "host/storage_layers.hpp"

// The steps of a POSIX system that says no more of a file than its device
// and inode: a block device is taken to hold the bytes of its own number
// alone, a file system's files to lie on the device of its number, and no
// file system is known to pass files through or to ignore case.

namespace storage_layers {

void add_block_device(dev_t device, const reach& at, layers& into, int, int) {
    add(into, {storage_kind::block_device, device, 0}, at);
}

void add_file_system(dev_t file_system, layers& into, int depth) {
    const storage divided{storage_kind::block_device, file_system, 0};
    add_block_device(file_system, {0, NO_END, divided}, into, depth + 1, -1);
}

bool passes_files_through(int) {
    return false;
}

bool may_ignore_case(int, int, int) {
    return false;
}

}  // namespace storage_layers
