#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "host/host_file.hpp"
#include "host/image_replace.hpp"
#include "host/name_rules.hpp"
#include "host/system_reason.hpp"

namespace {

write_result failure(write_outcome outcome) {
    return {outcome, reason_text(last_reason())};
}

// A file opened here, closed when it goes.
class held_file {
  public:
    explicit held_file(int file = -1) : file_(file) {}
    ~held_file() {
        if (file_ >= 0) ::close(file_);
    }
    held_file(const held_file&) = delete;
    held_file& operator=(const held_file&) = delete;
    int get() const { return file_; }
    bool close() {
        const int file = file_;
        file_ = -1;
        return ::close(file) == 0;
    }

  private:
    int file_;
};

// The folders before path's last part, with the separator after them; empty
// for a name in the current folder.
std::string folder_of(const std::string& path) {
    return path.substr(0, last_path_part(path));
}

// A name beside path that no file has: .NAME.XXXXXXXX.new.
std::string new_file_name(const std::string& path, std::mt19937_64& random) {
    const std::string base = path.substr(last_path_part(path));
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random() & 0xFFFFFFFF));
    return folder_of(path) + "." + base + "." + digits + std::string(NEW_IMAGE_SUFFIX);
}

bool write_all(int file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t part = ::write(file, bytes.data(), bytes.size());
        if (part > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(part));
        } else if (part == 0 || errno != EINTR) {
            if (part == 0) errno = EIO;
            return false;
        }
    }
    return true;
}

// The mode of a file made new: the system's, as the umask leaves it.
constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t SYSTEM_MODE = static_cast<mode_t>(-1);

// The new file beside path, made new (never one that is there), holding
// bytes, synced, with mode (or the system's); its name in made. False with
// errno set when any step fails: then no file is left.
bool write_new_file(const std::string& path, std::string_view bytes, mode_t mode,
                    std::string& made) {
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed() ^
                           static_cast<std::uint64_t>(getpid()));
    constexpr int MOST_TRIES = 100;
    int file = -1;
    for (int i = 0; i < MOST_TRIES && file < 0; ++i) {
        made = new_file_name(path, random);
        file = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode == SYSTEM_MODE ? NEW_FILE_MODE : 0600);
        if (file < 0 && errno != EEXIST) return false;
    }
    if (file < 0) return false;
    held_file held(file);
    bool written = write_all(file, bytes) && (mode == SYSTEM_MODE || fchmod(file, mode) == 0) &&
                   fsync(file) == 0;
    written = held.close() && written;
    if (written) return true;
    const int error = errno;
    unlink(made.c_str());
    errno = error;
    return false;
}

// The folder's entries synced, so that a rename or link in it lasts.
void sync_folder(const std::string& path) {
    const std::string folder = folder_of(path);
    // Without waiting, and a folder alone: never a FIFO put in its place.
    const int handle = ::open(folder.empty() ? "." : folder.c_str(),
                              O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NONBLOCK);
    if (handle < 0) return;
    fsync(handle);
    ::close(handle);
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool read_all(int file, std::string& bytes, std::uint64_t size) {
    bytes.assign(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t part = pread(file, bytes.data() + got, size - got, static_cast<off_t>(got));
        if (part > 0) {
            got += static_cast<std::size_t>(part);
        } else if (part == 0) {
            break;
        } else if (errno != EINTR) {
            return false;
        }
    }
    bytes.resize(got);
    return true;
}

// One attempt at replace_image; none when the image was replaced meanwhile.
std::optional<write_result> replace_once(const std::string& path, const image_change& change) {
    struct stat named;
    if (lstat(path.c_str(), &named) != 0) return failure(write_outcome::cannot_open);
    if (S_ISLNK(named.st_mode)) return write_result{write_outcome::is_link, ""};
    if (!S_ISREG(named.st_mode)) return write_result{write_outcome::not_regular, ""};
    // Opened without waiting (image_file::open): a FIFO put in the image's
    // place since the look above is refused at once, never waited on.
    image_file image;
    if (!image.open(path.c_str())) return failure(write_outcome::cannot_open);
    struct stat opened;
    if (fstat(image.handle(), &opened) != 0) return failure(write_outcome::cannot_open);
    if (!same_file(named, opened)) return std::nullopt;
    // The rename would replace an image that nobody may write: root too.
    if ((opened.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return write_result{write_outcome::read_only, ""};
    if (standard_stream_is(standard_stream::output, image))
        return write_result{write_outcome::output_is_image, ""};
    if (standard_stream_is(standard_stream::error, image))
        return write_result{write_outcome::error_is_image, ""};
    while (flock(image.handle(), LOCK_EX) != 0) {
        if (errno != EINTR) return failure(write_outcome::cannot_open);
    }
    // Another run may have put its image in this one's place while this
    // one waited: that one's bytes are the image now.
    struct stat now;
    if (lstat(path.c_str(), &now) != 0 || !same_file(now, opened)) return std::nullopt;
    std::string bytes;
    if (fstat(image.handle(), &opened) != 0) return failure(write_outcome::cannot_read);
    if (static_cast<std::uint64_t>(opened.st_size) > MOST_IMAGE_SIZE)
        return write_result{write_outcome::too_large, ""};
    if (!read_all(image.handle(), bytes, static_cast<std::uint64_t>(opened.st_size)))
        return failure(write_outcome::cannot_read);
    std::optional<std::string> changed = change(std::move(bytes));
    if (!changed) return write_result{write_outcome::refused, ""};
    std::string made;
    if (!write_new_file(path, *changed, opened.st_mode & 07777, made))
        return failure(write_outcome::cannot_write);
    if (geteuid() == 0) {
        // Root keeps the image's owner, where the system lets it.
        if (chown(made.c_str(), opened.st_uid, opened.st_gid) != 0) {
        }
    }
    if (rename(made.c_str(), path.c_str()) != 0) {
        const write_result result = failure(write_outcome::cannot_write);
        unlink(made.c_str());
        return result;
    }
    sync_folder(path);
    // The lock goes with the old image's last handle, after the rename.
    return write_result{};
}

}  // namespace

write_result create_image(const char* path, std::string_view bytes) {
    struct stat there;
    if (lstat(path, &there) == 0) return {write_outcome::exists, ""};
    std::string made;
    if (!write_new_file(path, bytes, SYSTEM_MODE, made))
        return failure(write_outcome::cannot_write);
    // A link never replaces what is there; on a file system without links,
    // a rename that does not either.
    int linked = link(made.c_str(), path);
#ifdef RENAME_NOREPLACE
    if (linked != 0 && errno != EEXIST)
        linked = renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path, RENAME_NOREPLACE);
#endif
    // A file system that has neither (FAT, exFAT through FUSE): a rename
    // after a look, which another program could only beat in between.
    if (linked != 0 && (errno == EPERM || errno == EINVAL || errno == ENOSYS || errno == ENOTSUP ||
                        errno == EOPNOTSUPP)) {
        struct stat now;
        if (lstat(path, &now) == 0) {
            errno = EEXIST;
        } else {
            linked = rename(made.c_str(), path);
        }
    }
    const int error = errno;
    unlink(made.c_str());
    if (linked != 0) {
        errno = error;
        return error == EEXIST ? write_result{write_outcome::exists, ""}
                               : failure(write_outcome::cannot_write);
    }
    sync_folder(path);
    return {};
}

write_result replace_image(const char* path, const image_change& change) {
    // Each start again follows another run's image put in place; a path
    // that changes without end under this one is given up, not waited on.
    constexpr int MOST_STARTS = 10000;
    for (int start = 0; start < MOST_STARTS; ++start) {
        if (std::optional<write_result> result = replace_once(path, change)) return *result;
    }
    return {write_outcome::cannot_write, "the image changed under every try"};
}
