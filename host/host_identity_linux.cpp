#include "host/storage_layers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

// Linux's own steps. Those below a block device are read from sysfs
// (/sys/dev/block/MAJ:MIN): its disk and its start and size when it is a
// partition, the devices below a device-mapper or md device; a loop device
// tells the file it reads and the range itself (LOOP_GET_STATUS64), which
// sysfs is checked against. A file system with no block device of its own
// (btrfs, whose files carry a device number of their own) names the device
// it was mounted from in the mount table. What cannot be read leaves the
// answer unknown. The type of a file system (statfs) tells the layers that
// pass files through and the file systems that may ignore case.

namespace storage_layers {

namespace {

constexpr unsigned LOOP_MAJOR = 7;
constexpr std::uint64_t SYSFS_SECTOR = 512;  // the unit of a partition's start and size in sysfs
constexpr const char* DEVICE_TABLE = "/sys/dev/block";
constexpr const char* DEVICE_NODES = "/dev/";
constexpr const char* MOUNT_TABLE = "/proc/self/mountinfo";
constexpr std::string_view DEVICE_NAME_FIELD = "DEVNAME=";  // in a device's uevent file

std::string device_number(dev_t device) {
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// A device number as the kernel hands it out in 32 bits (loop_info64's
// lo_device and lo_rdevice): the minor's low byte, the major, the minor's rest.
dev_t kernel_device_number(std::uint64_t number) {
    const auto major_number = static_cast<unsigned>((number >> 8) & 0xFFF);
    const auto minor_number = static_cast<unsigned>((number & 0xFF) | ((number >> 12) & 0xFFF00));
    return makedev(major_number, minor_number);
}

// The first line of a small file, without its line end, into line; false
// when it cannot be read.
bool read_line(const std::string& path, std::string& line) {
    std::ifstream file(path);
    if (!file || !std::getline(file, line)) return false;
    return true;
}

bool read_number(const std::string& path, std::uint64_t& number) {
    std::string line;
    if (!read_line(path, line)) return false;
    std::istringstream text(line);
    return static_cast<bool>(text >> number) && text.eof();
}

bool read_device_number(const std::string& path, dev_t& device) {
    std::string line;
    unsigned major_number = 0;
    unsigned minor_number = 0;
    char colon = '\0';
    if (!read_line(path, line)) return false;
    std::istringstream text(line);
    if (!(text >> major_number >> colon >> minor_number) || colon != ':') return false;
    device = makedev(major_number, minor_number);
    return true;
}

bool exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// The device that a file system of another number was mounted from, as the
// mount table names it: for btrfs, whose files carry a number that no block
// device has. False when the table cannot be read; found false when the file
// system names no block device (tmpfs, overlayfs, FUSE, NFS).
bool mounted_from(dev_t file_system, bool& found, dev_t& device) {
    found = false;
    std::ifstream table(MOUNT_TABLE);
    if (!table) return false;
    const std::string number = device_number(file_system);
    for (std::string line; std::getline(table, line);) {
        // ID PARENT MAJ:MIN ROOT MOUNT-POINT OPTIONS [FIELDS...] - TYPE SOURCE OPTIONS
        std::istringstream fields(line);
        std::string id, parent, mount_number, field;
        if (!(fields >> id >> parent >> mount_number) || mount_number != number) continue;
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        if (!(fields >> type >> source) || source.empty() || source[0] != '/') continue;
        struct stat status;
        if (stat(source.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
            found = true;
            device = status.st_rdev;
            return true;
        }
    }
    return true;
}

// What a loop device says of itself. opened is the device when the caller
// has it open, or -1: then its node is opened for reading, by the name that
// sysfs gives it, and taken only when it is that device. False when it
// cannot be asked.
bool loop_status(dev_t device, const std::string& folder, int opened, loop_info64& info) {
    if (opened >= 0) return ioctl(opened, LOOP_GET_STATUS64, &info) == 0;
    std::ifstream events(folder + "/uevent");
    std::string name;
    for (std::string line; std::getline(events, line);) {
        if (line.rfind(DEVICE_NAME_FIELD, 0) == 0) name = line.substr(DEVICE_NAME_FIELD.size());
    }
    if (name.empty()) return false;
    const int node = ::open((DEVICE_NODES + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (node < 0) return false;
    struct stat status;
    const bool asked = fstat(node, &status) == 0 && S_ISBLK(status.st_mode) &&
                       status.st_rdev == device && ioctl(node, LOOP_GET_STATUS64, &info) == 0;
    ::close(node);
    return asked;
}

// The file a bound loop device reads, and the range of it. The device itself
// tells which file it is, by its device and inode, which no path can name
// wrongly; sysfs names it by a path, which must lead to that same file: a
// path that leads nowhere or elsewhere is a file deleted since, or a path
// in another mount namespace, and the answer is unknown. A path too long for
// sysfs to show leaves the device's own answer.
void add_loop_backing(dev_t device, const std::string& folder, const reach& at, layers& into,
                      int depth, int opened) {
    loop_info64 info{};
    const bool told = loop_status(device, folder, opened, info);
    std::string path;
    struct stat named;
    const bool has_name = read_line(folder + "/loop/backing_file", path);
    const bool name_found = has_name && stat(path.c_str(), &named) == 0;
    if (told) {
        const dev_t backing_device = kernel_device_number(info.lo_rdevice);
        const dev_t file_system = kernel_device_number(info.lo_device);
        const bool block = info.lo_rdevice != 0;
        const bool same_file =
            name_found && (block ? S_ISBLK(named.st_mode) && named.st_rdev == backing_device
                                 : named.st_dev == file_system && named.st_ino == info.lo_inode);
        if (has_name && !same_file) into.known = false;
        const std::uint64_t limit = info.lo_sizelimit == 0 ? NO_END : info.lo_sizelimit;
        const reach in_backing = shifted(at, info.lo_offset, limit);
        if (block) {
            add_block_device(backing_device, in_backing, into, depth + 1, -1);
        } else if (add(into, {storage_kind::file, file_system, static_cast<ino_t>(info.lo_inode)},
                       in_backing)) {
            add_file_system(file_system, into, depth);
        }
        return;
    }
    // Not told: sysfs alone, its range read as the device's.
    std::uint64_t offset = 0;
    std::uint64_t size_limit = 0;
    if (!name_found || !read_number(folder + "/loop/offset", offset) ||
        !read_number(folder + "/loop/sizelimit", size_limit)) {
        into.known = false;
    }
    if (name_found)
        add_file(named, shifted(at, offset, size_limit == 0 ? NO_END : size_limit), into, depth + 1,
                 -1);
}

}  // namespace

// A block device, and below it what sysfs says holds its bytes. opened is
// the device when the caller has it open, or -1.
void add_block_device(dev_t device, const reach& at, layers& into, int depth, int opened) {
    const storage piece{storage_kind::block_device, device, 0};
    if (!add(into, piece, at)) return;
    if (depth > MOST_LAYERS) {
        into.known = false;
        return;
    }
    char* const found =
        realpath((std::string(DEVICE_TABLE) + "/" + device_number(device)).c_str(), nullptr);
    if (!found) {
        into.known = false;
        return;
    }
    const std::string folder = found;
    free(found);
    // A partition: its folder lies in its disk's.
    if (exists(folder + "/partition")) {
        dev_t disk = 0;
        std::uint64_t start = 0;
        std::uint64_t size = 0;
        if (!read_device_number(folder.substr(0, folder.rfind('/')) + "/dev", disk)) {
            into.known = false;
        } else if (!read_number(folder + "/start", start) || !read_number(folder + "/size", size) ||
                   start > NO_END / SYSFS_SECTOR || size > NO_END / SYSFS_SECTOR) {
            into.known = false;
            add_block_device(disk, {0, NO_END, at.part_of}, into, depth + 1, -1);
        } else {
            add_block_device(disk, shifted(at, start * SYSFS_SECTOR, size * SYSFS_SECTOR), into,
                             depth + 1, -1);
        }
    }
    // A loop device that reads a file: sysfs has a loop folder for it while
    // it is bound. An unbound one holds no bytes of anything.
    if (major(device) == LOOP_MAJOR && exists(folder + "/loop"))
        add_loop_backing(device, folder, at, into, depth, opened);
    // A device-mapper or md device: the devices below it.
    if (DIR* const slaves = opendir((folder + "/slaves").c_str())) {
        while (const dirent* const entry = readdir(slaves)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            dev_t below = 0;
            if (!read_device_number(folder + "/slaves/" + name + "/dev", below)) {
                into.known = false;
            } else {
                const storage divided{storage_kind::block_device, below, 0};
                add_block_device(below, {0, NO_END, divided}, into, depth + 1, -1);
            }
        }
        closedir(slaves);
    }
}

// The device that holds a file system's files, where it has one: each file
// is one of its parts.
void add_file_system(dev_t file_system, layers& into, int depth) {
    const auto add_device = [&into, depth](dev_t device) {
        const storage divided{storage_kind::block_device, device, 0};
        add_block_device(device, {0, NO_END, divided}, into, depth + 1, -1);
    };
    if (exists(std::string(DEVICE_TABLE) + "/" + device_number(file_system))) {
        add_device(file_system);
        return;
    }
    if (major(file_system) != 0 || !exists(DEVICE_TABLE)) {
        into.known = false;
        return;
    }
    bool found = false;
    dev_t device = 0;
    if (!mounted_from(file_system, found, device)) {
        into.known = false;
    } else if (found) {
        add_device(device);
    }
}

namespace {

constexpr long NTFS3_SUPER_MAGIC = 0x7366746e;  // "ntfs", the kernel's NTFS driver
constexpr long OVERLAYFS_MAGIC = 0x794c7630;
constexpr long FUSE_MAGIC = 0x65735546;
constexpr long MSDOS_MAGIC = 0x4d44;
constexpr long EXFAT_MAGIC = 0x2011BAB0;
constexpr long CIFS_MAGIC = 0xFF534D42;
constexpr long SMB2_MAGIC = 0xFE534D42;
constexpr long SMB_MAGIC = 0x517B;
constexpr long CASEFOLD_FLAG = 0x40000000;  // FS_CASEFOLD_FL: a folder that ignores case

long file_system_type(int file) {
    struct statfs status;
    return fstatfs(file, &status) == 0 ? static_cast<long>(status.f_type) : 0;
}

bool type_may_ignore_case(long type) {
    for (const long ignoring : {FUSE_MAGIC, MSDOS_MAGIC, EXFAT_MAGIC, NTFS3_SUPER_MAGIC, CIFS_MAGIC,
                                SMB2_MAGIC, SMB_MAGIC}) {
        if (type == ignoring) return true;
    }
    return false;
}

bool folder_ignores_case(int folder) {
    long flags = 0;
    return ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & CASEFOLD_FLAG) != 0;
}

}  // namespace

// overlayfs shows the upper or lower file's inode number under its own
// device, a FUSE passthrough (bindfs) the file's it passes through.
bool passes_files_through(int file) {
    const long type = file_system_type(file);
    return type == OVERLAYFS_MAGIC || type == FUSE_MAGIC;
}

bool may_ignore_case(int image, int output, int folder) {
    return type_may_ignore_case(file_system_type(output)) ||
           type_may_ignore_case(file_system_type(image)) || folder_ignores_case(folder);
}

}  // namespace storage_layers
