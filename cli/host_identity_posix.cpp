#include "cli/host_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifdef __linux__
#include <dirent.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#endif

// Each open file is followed down to everything that holds its bytes. Two
// kinds of step lead down: to the same bytes whole (a loop device to the file
// it reads from its start to its end), and to a larger storage of which the
// bytes are a part (a file to the device of its file system, a partition to
// its disk, a mapped device to the devices below it). Two files share
// storage when what one is whole is held by the other: a file and the
// device under its file system do, two files of one file system do not, nor
// two partitions of one disk; two loop devices over one file do.
//
// On Linux the steps below a block device are read from sysfs
// (/sys/dev/block/MAJ:MIN): its parent when it is a partition, the backing
// file of a loop device, the devices below a device-mapper or md device. A
// file system with no block device of its own (btrfs, whose files carry a
// device number of their own) names the device it was mounted from in the
// mount table. What cannot be read leaves the answer unknown.

namespace {

enum class storage_kind { file, block_device, character_device };

// A piece of storage: a file, by the device that holds it and its inode, or
// a device, by its number.
struct storage {
    storage_kind kind;
    dev_t device;
    ino_t inode;
};

bool operator==(const storage& a, const storage& b) {
    return a.kind == b.kind && a.device == b.device && a.inode == b.inode;
}

// Steps down from one device to the next, far more than any real stack has:
// past it the answer is unknown.
constexpr int MOST_LAYERS = 32;

// What holds an open file's bytes.
struct layers {
    std::vector<storage> whole;    // the same bytes: the file itself, and what it maps whole
    std::vector<storage> holders;  // every storage that holds them: whole, and all below
    bool known = true;
};

void add(std::vector<storage>& to, const storage& piece) {
    if (std::find(to.begin(), to.end(), piece) == to.end()) to.push_back(piece);
}

bool holds_any(const layers& below, const layers& above) {
    return std::any_of(above.whole.begin(), above.whole.end(), [&below](const storage& piece) {
        return std::find(below.holders.begin(), below.holders.end(), piece) != below.holders.end();
    });
}

#ifdef __linux__

constexpr unsigned LOOP_MAJOR = 7;
constexpr const char* DEVICE_TABLE = "/sys/dev/block";
constexpr const char* MOUNT_TABLE = "/proc/self/mountinfo";

std::string device_number(dev_t device) {
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The first line of a small file, without its line end, into line; false
// when it cannot be read.
bool read_line(const std::string& path, std::string& line) {
    std::ifstream file(path);
    if (!file || !std::getline(file, line)) return false;
    return true;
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

void add_file(const struct stat& status, bool whole, layers& into, int depth);

// A block device, and below it what sysfs says holds its bytes.
void add_block_device(dev_t device, bool whole, layers& into, int depth) {
    const storage piece{storage_kind::block_device, device, 0};
    if (std::find(into.holders.begin(), into.holders.end(), piece) != into.holders.end() &&
        (!whole || std::find(into.whole.begin(), into.whole.end(), piece) != into.whole.end())) {
        return;
    }
    if (whole) add(into.whole, piece);
    add(into.holders, piece);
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
        if (!read_device_number(folder.substr(0, folder.rfind('/')) + "/dev", disk)) {
            into.known = false;
        } else {
            add_block_device(disk, false, into, depth + 1);
        }
    }
    // A loop device: the file it reads, whole unless it starts inside it or
    // stops before its end.
    std::string backing;
    if (read_line(folder + "/loop/backing_file", backing)) {
        std::string offset, size_limit;
        const bool from_start = read_line(folder + "/loop/offset", offset) && offset == "0" &&
                                read_line(folder + "/loop/sizelimit", size_limit) &&
                                size_limit == "0";
        struct stat status;
        if (stat(backing.c_str(), &status) != 0) {
            into.known = false;  // deleted, or named in another mount namespace
        } else {
            add_file(status, whole && from_start, into, depth + 1);
        }
    } else if (major(device) == LOOP_MAJOR && exists(folder + "/loop")) {
        into.known = false;
    }
    // A device-mapper or md device: the devices below it.
    if (DIR* const slaves = opendir((folder + "/slaves").c_str())) {
        while (const dirent* const entry = readdir(slaves)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            dev_t below = 0;
            if (!read_device_number(folder + "/slaves/" + name + "/dev", below)) {
                into.known = false;
            } else {
                add_block_device(below, false, into, depth + 1);
            }
        }
        closedir(slaves);
    }
}

// The device that holds a file system's files, where it has one.
void add_file_system(dev_t file_system, layers& into, int depth) {
    if (exists(std::string(DEVICE_TABLE) + "/" + device_number(file_system))) {
        add_block_device(file_system, false, into, depth + 1);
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
        add_block_device(device, false, into, depth + 1);
    }
}

#else

void add_block_device(dev_t device, bool whole, layers& into, int) {
    const storage piece{storage_kind::block_device, device, 0};
    if (whole) add(into.whole, piece);
    add(into.holders, piece);
}

void add_file_system(dev_t file_system, layers& into, int depth) {
    add_block_device(file_system, false, into, depth + 1);
}

#endif

void add_file(const struct stat& status, bool whole, layers& into, int depth) {
    if (S_ISBLK(status.st_mode)) {
        add_block_device(status.st_rdev, whole, into, depth);
    } else if (S_ISCHR(status.st_mode)) {
        const storage piece{storage_kind::character_device, status.st_rdev, 0};
        if (whole) add(into.whole, piece);
        add(into.holders, piece);
    } else {
        const storage piece{storage_kind::file, status.st_dev, status.st_ino};
        if (whole) add(into.whole, piece);
        add(into.holders, piece);
        // A pipe's or a socket's bytes are kept on no device.
        if (!S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode))
            add_file_system(status.st_dev, into, depth);
    }
}

layers layers_of(int file, const struct stat& status) {
    layers found;
    add_file(status, true, found, 0);
#ifdef __linux__
    // The file that an open loop device reads, as the device itself says.
    struct loop_info64 info {};
    if (S_ISBLK(status.st_mode) && major(status.st_rdev) == LOOP_MAJOR &&
        ioctl(file, LOOP_GET_STATUS64, &info) == 0 && info.lo_offset == 0 &&
        info.lo_sizelimit == 0) {
        const storage backing{storage_kind::file, static_cast<dev_t>(info.lo_device),
                              static_cast<ino_t>(info.lo_inode)};
        add(found.whole, backing);
        add(found.holders, backing);
    }
#else
    (void)file;
#endif
    return found;
}

#ifdef __linux__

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

// A layer that shows another file system's files as its own: overlayfs
// shows the upper or lower file's inode number under its own device, a FUSE
// passthrough (bindfs) the file's it passes through.
bool passes_files_through(long type) {
    return type == OVERLAYFS_MAGIC || type == FUSE_MAGIC;
}

bool may_ignore_case(long type) {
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

#endif

bool same_times(const struct stat& a, const struct stat& b) {
#ifdef __APPLE__
    return a.st_mtimespec.tv_sec == b.st_mtimespec.tv_sec &&
           a.st_mtimespec.tv_nsec == b.st_mtimespec.tv_nsec;
#else
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
#endif
}

// The folder part of a path, and its last name.
std::string folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string_view last_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool equal_but_for_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

sameness compare_open_files(native_file a, native_file b) {
    struct stat first;
    struct stat second;
    if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return sameness::unknown;
    if (first.st_dev == second.st_dev && first.st_ino == second.st_ino) return sameness::same;
    // A pipe's or a socket's bytes are kept nowhere, and a character device
    // holds no file's bytes: such a side is another file than any but
    // itself, with no storage to follow down (a terminal, /dev/null).
    const auto unstored = [](const struct stat& s) {
        return S_ISFIFO(s.st_mode) || S_ISSOCK(s.st_mode);
    };
    if (unstored(first) || unstored(second) || S_ISCHR(first.st_mode) != S_ISCHR(second.st_mode))
        return sameness::different;
    const layers below_first = layers_of(a, first);
    const layers below_second = layers_of(b, second);
    if (holds_any(below_first, below_second) || holds_any(below_second, below_first))
        return sameness::same;
#ifdef __linux__
    // Through a layer that passes files through, one file shows under two
    // devices with one inode number; its size and time tell it too.
    if ((passes_files_through(file_system_type(a)) || passes_files_through(file_system_type(b))) &&
        first.st_ino == second.st_ino && first.st_size == second.st_size &&
        same_times(first, second)) {
        return sameness::same;
    }
#endif
    if (!below_first.known || !below_second.known) return sameness::unknown;
    return sameness::different;
}

bool same_name_but_for_case(const char* image_path, native_file image, const char* output_path,
                            native_file output) {
#ifdef __linux__
    if (!equal_but_for_case(last_name(image_path), last_name(output_path))) return false;
    const std::string folder = folder_of(output_path);
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) return false;
    struct stat output_folder;
    struct stat image_folder;
    const bool one_folder = fstat(opened, &output_folder) == 0 &&
                            stat(folder_of(image_path).c_str(), &image_folder) == 0 &&
                            output_folder.st_dev == image_folder.st_dev &&
                            output_folder.st_ino == image_folder.st_ino;
    const bool ignoring = may_ignore_case(file_system_type(output)) ||
                          may_ignore_case(file_system_type(image)) || folder_ignores_case(opened);
    ::close(opened);
    return one_folder && ignoring;
#else
    (void)image_path;
    (void)image;
    (void)output_path;
    (void)output;
    return false;
#endif
}
