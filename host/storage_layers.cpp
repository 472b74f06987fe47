#include "host/storage_layers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "host/host_identity.hpp"
#include "host/name_rules.hpp"

// The part of the identity that every POSIX system shares: the model of
// what holds a file's bytes, the steps from a file to its file system, and
// the answers drawn from it.

namespace storage_layers {

reach shifted(const reach& at, std::uint64_t offset, std::uint64_t limit) {
    const auto plus = [offset](std::uint64_t position) {
        return position == NO_END || position > NO_END - offset ? NO_END : offset + position;
    };
    return {plus(std::min(at.start, limit)), plus(std::min(at.end, limit)), at.part_of};
}

bool add(layers& into, const storage& piece, const reach& at) {
    for (const holding& held : into.holders) {
        if (held.piece == piece && held.at == at) return false;
    }
    into.holders.push_back({piece, at});
    return true;
}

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

}  // namespace storage_layers

namespace {

using namespace storage_layers;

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

layers layers_of(int file, const struct stat& status) {
    layers found;
    add_file(status, reach{}, found, 0, file);
    return found;
}

bool same_times(const struct stat& a, const struct stat& b) {
#ifdef __APPLE__
    return a.st_mtimespec.tv_sec == b.st_mtimespec.tv_sec &&
           a.st_mtimespec.tv_nsec == b.st_mtimespec.tv_nsec;
#else
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
#endif
}

// The folder part of a path, as a path to open: "." for a name in the
// current folder, "/" for one in the root; and its last name.
std::string folder_of(std::string_view path) {
    const std::size_t last = last_path_part(path);
    if (last == 0) return ".";
    if (last == 1) return "/";
    return std::string(path.substr(0, last - 1));
}

std::string_view last_name(std::string_view path) {
    return path.substr(last_path_part(path));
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

struct open_identity::found {
    bool stated = false;
    struct stat status {};
    storage_layers::layers below;  // followed down only for stored files
    bool passes_through = false;
};

namespace {

// A file or folder of a file system, whose storage below it is that file
// system's: the same for every file of it.
bool is_file_system_entry(const struct stat& status) {
    return S_ISREG(status.st_mode) || S_ISDIR(status.st_mode);
}

}  // namespace

open_identity::open_identity(native_file file, const open_identity* like)
    : found_(std::make_unique<found>()) {
    found& f = *found_;
    f.stated = fstat(file, &f.status) == 0;
    if (!f.stated || S_ISFIFO(f.status.st_mode) || S_ISSOCK(f.status.st_mode)) return;
    const found* other = like ? like->found_.get() : nullptr;
    const bool same_file_system = other && other->stated && is_file_system_entry(f.status) &&
                                  is_file_system_entry(other->status) &&
                                  other->status.st_dev == f.status.st_dev &&
                                  !other->below.holders.empty();
    if (same_file_system) {
        // The file itself, then all that holds the other's file system.
        f.below.holders.push_back({{storage_kind::file, f.status.st_dev, f.status.st_ino}, {}});
        f.below.holders.insert(f.below.holders.end(), other->below.holders.begin() + 1,
                               other->below.holders.end());
        f.below.known = other->below.known;
        f.passes_through = other->passes_through;
        return;
    }
    f.below = layers_of(file, f.status);
    f.passes_through = passes_files_through(file);
}

open_identity::~open_identity() = default;

sameness compare_open_files(native_file a, native_file b) {
    return compare_identities(open_identity(a), open_identity(b));
}

sameness compare_identities(const open_identity& a_identity, const open_identity& b_identity) {
    const open_identity::found& a = a_identity.facts();
    const open_identity::found& b = b_identity.facts();
    if (!a.stated || !b.stated) return sameness::unknown;
    const struct stat& first = a.status;
    const struct stat& second = b.status;
    if (first.st_dev == second.st_dev && first.st_ino == second.st_ino) return sameness::same;
    // A pipe's or a socket's bytes are kept nowhere, and a character device
    // holds no file's bytes: such a side is another file than any but
    // itself, with no storage to follow down (a terminal, /dev/null).
    const auto unstored = [](const struct stat& s) {
        return S_ISFIFO(s.st_mode) || S_ISSOCK(s.st_mode);
    };
    if (unstored(first) || unstored(second) || S_ISCHR(first.st_mode) != S_ISCHR(second.st_mode))
        return sameness::different;
    if (share_bytes(a.below, b.below)) return sameness::same;
    // Through a layer that passes files through, one file shows under two
    // devices with one inode number; its size and time tell it too.
    if ((a.passes_through || b.passes_through) && first.st_ino == second.st_ino &&
        first.st_size == second.st_size && same_times(first, second)) {
        return sameness::same;
    }
    if (!a.below.known || !b.below.known) return sameness::unknown;
    return sameness::different;
}

bool same_name_but_for_case(const char* image_path, native_file image, const char* output_path,
                            native_file output) {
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
    const bool ignoring = may_ignore_case(image, output, opened);
    ::close(opened);
    return one_folder && ignoring;
}
