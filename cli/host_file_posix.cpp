#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/host_file.hpp"

#ifdef __linux__
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#endif

namespace {

// A file as the identity check knows it: the file itself, and for a device
// the device it is a node of.
struct identity {
    dev_t device;
    ino_t inode;
    bool is_device;
    dev_t device_number;
};

struct backing_file {
    dev_t device;
    ino_t inode;
};

// The file that a loop device reads and writes, where the device is one: its
// writes go to that file, so it is the same file as the device.
bool loop_backing(int file, const struct stat& status, backing_file& backing) {
#ifdef __linux__
    constexpr unsigned LOOP_MAJOR = 7;
    struct loop_info64 info {};
    if (!S_ISBLK(status.st_mode) || major(status.st_rdev) != LOOP_MAJOR ||
        ioctl(file, LOOP_GET_STATUS64, &info) != 0) {
        return false;
    }
    backing = {static_cast<dev_t>(info.lo_device), static_cast<ino_t>(info.lo_inode)};
    return true;
#else
    (void)file;
    (void)status;
    (void)backing;
    return false;
#endif
}

bool is_device(const struct stat& status) {
    return S_ISBLK(status.st_mode) || S_ISCHR(status.st_mode);
}

// Whether two open files are one: the same device and inode; two nodes of the
// same device; a block device and a file on it; or a loop device and the file
// it reads (or two loop devices over one file). known is false when the
// system cannot say.
bool same_open_file(int a, int b, bool& known) {
    struct stat first;
    struct stat second;
    known = fstat(a, &first) == 0 && fstat(b, &second) == 0;
    if (!known) return false;
    if (first.st_dev == second.st_dev && first.st_ino == second.st_ino) return true;
    if (is_device(first) && is_device(second) &&
        (first.st_mode & S_IFMT) == (second.st_mode & S_IFMT) && first.st_rdev == second.st_rdev) {
        return true;
    }
    // A file of a file system that lives on a block device: writing the one
    // writes the other.
    const auto lives_on = [](const struct stat& file, const struct stat& device) {
        return S_ISBLK(device.st_mode) && file.st_dev == device.st_rdev;
    };
    if (lives_on(first, second) || lives_on(second, first)) return true;
    backing_file behind_first{};
    backing_file behind_second{};
    const bool first_loop = loop_backing(a, first, behind_first);
    const bool second_loop = loop_backing(b, second, behind_second);
    const auto is = [](const backing_file& backing, const struct stat& status) {
        return backing.device == status.st_dev && backing.inode == status.st_ino;
    };
    if (first_loop && is(behind_first, second)) return true;
    if (second_loop && is(behind_second, first)) return true;
    return first_loop && second_loop && behind_first.device == behind_second.device &&
           behind_first.inode == behind_second.inode;
}

}  // namespace

image_file::~image_file() {
    if (file_ != NO_FILE) ::close(file_);
}

bool image_file::open(const char* path) {
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    struct stat status;
    // A pipe or FIFO cannot be positioned: lseek fails on it. A folder opens,
    // but holds no image.
    const off_t size = lseek(file, 0, SEEK_END);
    if (size < 0 || fstat(file, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(file);
        return false;
    }
    if (file_ != NO_FILE) ::close(file_);
    file_ = file;
    size_ = static_cast<std::uint64_t>(size);
    return true;
}

std::size_t image_file::read_at(std::uint64_t position, char* data, std::size_t size) {
    // A read error leaves the rest unavailable, as the end of the file does.
    std::size_t got = 0;
    while (got < size) {
        const ssize_t part =
            pread(file_, data + got, size - got, static_cast<off_t>(position + got));
        if (part > 0) {
            got += static_cast<std::size_t>(part);
        } else if (part == 0 || errno != EINTR) {
            break;
        }
    }
    return got;
}

bool output_file::open(const char* path, const image_file& image) {
    // Created here, or there before: only a file this run created may be
    // removed again. Nothing is emptied before it is known not to be the image.
    bool created = true;
    int file = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0 && errno == EEXIST) {
        created = false;
        file = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    }
    if (file < 0) return false;
    bool known = false;
    if (same_open_file(image.handle(), file, known) || !known) {
        ::close(file);
        if (created) unlink(path);
        return false;
    }
    struct stat status;
    if (fstat(file, &status) != 0 || (S_ISREG(status.st_mode) && ftruncate(file, 0) != 0)) {
        ::close(file);
        return false;
    }
    file_ = file;
    failed_ = false;
    return true;
}

bool output_file::write_out(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t part = ::write(file_, data, size);
        if (part > 0) {
            data += part;
            size -= static_cast<std::size_t>(part);
        } else if (part == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool output_file::close_file() {
    const bool closed = ::close(file_) == 0;
    file_ = NO_FILE;
    return closed;
}
