#include "host/host_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <optional>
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
// On Linux the steps below a block device are read from sysfs
// (/sys/dev/block/MAJ:MIN): its disk and its start and size when it is a
// partition, the devices below a device-mapper or md device; a loop device
// tells the file it reads and the range itself (LOOP_GET_STATUS64), which
// sysfs is checked against. A file system with no block device of its own
// (btrfs, whose files carry a device number of their own) names the device
// it was mounted from in the mount table. What cannot be read leaves the
// answer unknown.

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

constexpr std::uint64_t NO_END = UINT64_MAX;  // a range that runs on to the storage's end

// Where an open file's bytes lie in one piece of storage: within the bytes
// [start, end) of it, all of them, or when part_of is set, some of them, as
// one of the parts that part_of is divided into.
struct reach {
    std::uint64_t start = 0;
    std::uint64_t end = NO_END;
    std::optional<storage> part_of;
};

bool operator==(const reach& a, const reach& b) {
    return a.start == b.start && a.end == b.end && a.part_of == b.part_of;
}

// The bytes of a piece that the next piece down holds from offset on, at
// most limit of them (NO_END: to its end), as they lie in that next piece.
reach shifted(const reach& at, std::uint64_t offset, std::uint64_t limit) {
    const auto plus = [offset](std::uint64_t position) {
        return position == NO_END || position > NO_END - offset ? NO_END : offset + position;
    };
    return {plus(std::min(at.start, limit)), plus(std::min(at.end, limit)), at.part_of};
}

struct holding {
    storage piece;
    reach at;
};

// Steps down from one device to the next, far more than any real stack has:
// past it the answer is unknown.
constexpr int MOST_LAYERS = 32;

// What holds an open file's bytes: the file itself and all below it.
struct layers {
    std::vector<holding> holders;
    bool known = true;
};

// False when the piece is held so already: a step taken twice leads to
// nothing new.
bool add(layers& into, const storage& piece, const reach& at) {
    for (const holding& held : into.holders) {
        if (held.piece == piece && held.at == at) return false;
    }
    into.holders.push_back({piece, at});
    return true;
}

bool share_bytes(const layers& a, const layers& b) {
    for (const holding& x : a.holders) {
        for (const holding& y : b.holders) {
            if (!(x.piece == y.piece) || x.at.start >= y.at.end || y.at.start >= x.at.end) continue;
            const bool two_parts = x.at.part_of && y.at.part_of && *x.at.part_of == *y.at.part_of;
            if (!two_parts) return true;
        }
    }
    return false;
}

#ifdef __linux__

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

void add_file(const struct stat& status, const reach& at, layers& into, int depth, int opened);
void add_file_system(dev_t file_system, layers& into, int depth);
void add_block_device(dev_t device, const reach& at, layers& into, int depth, int opened);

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

#else

void add_block_device(dev_t device, const reach& at, layers& into, int, int) {
    add(into, {storage_kind::block_device, device, 0}, at);
}

void add_file_system(dev_t file_system, layers& into, int depth) {
    const storage divided{storage_kind::block_device, file_system, 0};
    add_block_device(file_system, {0, NO_END, divided}, into, depth + 1, -1);
}

#endif

void add_file(const struct stat& status, const reach& at, layers& into, int depth, int opened) {
    if (S_ISBLK(status.st_mode)) {
        add_block_device(status.st_rdev, at, into, depth, opened);
    } else if (S_ISCHR(status.st_mode)) {
        add(into, {storage_kind::character_device, status.st_rdev, 0}, at);
    } else if (add(into, {storage_kind::file, status.st_dev, status.st_ino}, at) &&
               !S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode)) {
        // A pipe's or a socket's bytes are kept on no device.
        add_file_system(status.st_dev, into, depth);
    }
}

layers layers_of(int file, const struct stat& status) {
    layers found;
    add_file(status, reach{}, found, 0, file);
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

// ASCII's case alone, whatever the locale: a byte from 0x80 up is the same
// byte in every case here.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_but_for_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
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
    if (share_bytes(below_first, below_second)) return sameness::same;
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
