#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_file.hpp"
#include "host/host_identity.hpp"

namespace {

constexpr const char* NULL_DEVICE = "/dev/null";

// Whether the output may not be written as a copy of the image: one storage,
// or the system cannot tell.
bool is_or_may_be(const image_file& image, int output, const char* output_path) {
    return compare_identities(image.identity(), open_identity(output, &image.identity())) !=
               sameness::different ||
           same_name_but_for_case(image.path().c_str(), image.handle(), output_path, output);
}

// Raises this process's limit of open files to the most it may have; false
// when it is there already.
bool allow_more_open_files() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Where a path that is a symbolic link to nothing would create its file:
// the link's target, followed through further links. Empty when path is no
// such link.
std::string dangling_target(const char* path) {
    constexpr int MOST_LINKS = 40;  // as the system follows them at most
    std::string at = path;
    for (int i = 0; i < MOST_LINKS; ++i) {
        char target[4096];
        const ssize_t size = readlink(at.c_str(), target, sizeof target - 1);
        if (size < 0) return errno == ENOENT ? at : std::string();
        const std::string_view link(target, static_cast<std::size_t>(size));
        const std::size_t slash = at.rfind('/');
        at = (!link.empty() && link.front() == '/') || slash == std::string::npos
                 ? std::string(link)
                 : at.substr(0, slash + 1) + std::string(link);
    }
    return std::string();
}

}  // namespace

image_file::~image_file() {
    if (file_ != NO_FILE) ::close(file_);
}

void image_file::close() {
    if (file_ == NO_FILE) return;
    identity();
    ::close(file_);
    file_ = NO_FILE;
}

bool image_file::open(const char* path) {
    // Without waiting: a FIFO's opening for reading waits for a writer,
    // which may never come, where it is no image anyway.
    constexpr int OPENING = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    int file = ::open(path, OPENING);
    // Each image of a run is opened at its start, to check it, and closed
    // until it is read: past the limit of open files, as far as the system
    // lets this process raise it.
    if (file < 0 && errno == EMFILE) {
        if (allow_more_open_files()) {
            file = ::open(path, OPENING);
        } else {
            errno = EMFILE;  // the reason, whatever the limit's calls left
        }
    }
    if (file < 0) {
        failure_ = last_reason();
        return false;
    }
    // Its reads wait as any file's do.
    const int flags = fcntl(file, F_GETFL);
    if (flags != -1) fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
    // A folder opens, but holds no image. A pipe or FIFO cannot be
    // positioned: lseek fails on it.
    struct stat status;
    const bool known = fstat(file, &status) == 0;
    const bool folder = known && S_ISDIR(status.st_mode);
    const off_t size = known && !folder ? lseek(file, 0, SEEK_END) : -1;
    if (size < 0) {
        failure_ = folder ? static_cast<system_reason>(EISDIR) : last_reason();
        ::close(file);
        return false;
    }
    if (file_ != NO_FILE) ::close(file_);
    file_ = file;
    failure_ = NO_REASON;
    size_ = static_cast<std::uint64_t>(size);
    regular_ = S_ISREG(status.st_mode);
    path_ = path;
    return true;
}

std::size_t image_file::read_at(std::uint64_t position, char* data, std::size_t size) {
    read_failed_ = false;
    std::size_t got = 0;
    while (got < size) {
        const ssize_t part =
            pread(file_, data + got, size - got, static_cast<off_t>(position + got));
        if (part > 0) {
            got += static_cast<std::size_t>(part);
        } else if (part == 0) {
            return ended(position, got, size);
        } else if (errno != EINTR) {
            // No end of the file: its bytes cannot be read.
            read_failed_ = true;
            failure_ = last_reason();
            break;
        }
    }
    return got;
}

bool output_file::open(const char* path, const image_file& image) {
    // Created here, or there before: only a file this run created may be
    // removed again, where it was created. Nothing is emptied before it is
    // known not to be the image.
    std::string created_at = path;
    int file = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0 && errno == EEXIST) {
        created_at.clear();
        file = ::open(path, O_WRONLY | O_CLOEXEC);
        // A symbolic link to nothing: the file is made at its target.
        if (file < 0 && errno == ENOENT) {
            created_at = dangling_target(path);
            if (!created_at.empty())
                file = ::open(created_at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }
    }
    if (file < 0) {
        failure_ = last_reason();
        return false;
    }
    if (is_or_may_be(image, file, path)) {
        ::close(file);
        if (!created_at.empty()) unlink(created_at.c_str());
        failure_ = NO_REASON;
        return false;
    }
    struct stat status;
    if (fstat(file, &status) != 0 || (S_ISREG(status.st_mode) && ftruncate(file, 0) != 0)) {
        failure_ = last_reason();
        ::close(file);
        return false;
    }
    file_ = file;
    failed_ = false;
    failure_ = NO_REASON;
    return true;
}

namespace {

// Puts an end of a new pipe at stream's number, the other way round from its
// use too (the write end as standard input), and closes the other end: what
// the null device does where a namespace has none. Reading the write end or
// writing the read end fails, and no one waits on the pipe.
void take_with_pipe_end(int stream) {
    int ends[2];
    if (pipe(ends) != 0) return;
    const int kept = stream == STDIN_FILENO ? ends[1] : ends[0];
    const int other = stream == STDIN_FILENO ? ends[0] : ends[1];
    if (kept != stream) {
        dup2(kept, stream);  // closes other first where it took the stream's number
        ::close(kept);
    }
    if (other != stream) ::close(other);
}

}  // namespace

void keep_standard_streams_open() {
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is the stream's own, unless one below it
        // could not be opened. Without a null device (a mount namespace that
        // has none) a pipe's end takes it: a stream left closed would be the
        // number of the image, opened next, and the image taken for it.
        const int null = ::open(NULL_DEVICE, stream == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (null < 0) {
            take_with_pipe_end(stream);
        } else if (null != stream) {
            dup2(null, stream);
            ::close(null);
        }
    }
}

bool standard_stream_is(standard_stream which, const image_file& image) {
    const int stream = which == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO;
    struct stat status;
    // A closed stream is written to by no one.
    if (fstat(stream, &status) != 0 && errno == EBADF) return false;
    return compare_identities(image.identity(), open_identity(stream, &image.identity())) !=
           sameness::different;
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

namespace {

// Whether the open folder holds nothing: read from a handle of its own, which
// reading moves on. Where it is not known, reason says why.
bool holds_nothing(int folder, bool& known, system_reason& reason) {
    known = false;
    const int reading = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (reading < 0) {
        reason = last_reason();
        return false;
    }
    DIR* const items = fdopendir(reading);
    if (items == nullptr) {
        reason = last_reason();
        ::close(reading);
        return false;
    }
    bool empty = true;
    errno = 0;
    while (const dirent* item = readdir(items)) {
        const std::string_view name = item->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    // A folder that cannot be read to its end may hold anything.
    known = !empty || errno == 0;
    if (!known) reason = last_reason();
    closedir(items);
    return empty;
}

// Makes name in parent a folder, or takes the one there, and holds it: the
// rules of output_folder::make. reason says why it failed, where the
// system said.
folder_state make_folder_at(int parent, const char* name,
                            const std::vector<const image_file*>& images, folder_use use, int& held,
                            system_reason& reason) {
    reason = NO_REASON;
    const bool made = mkdirat(parent, name, 0777) == 0;
    if (!made && errno != EEXIST) {
        reason = last_reason();
        return folder_state::failed;
    }
    // Only a folder itself is used: a link to one would write elsewhere.
    const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        if (errno == ELOOP || errno == ENOTDIR) return folder_state::holds_files;
        reason = last_reason();
        return folder_state::failed;
    }
    // What is there now may be another folder than the one made, put in its
    // place since: it is used only as an empty one is.
    bool known = false;
    const bool empty = holds_nothing(folder, known, reason);
    const bool taken = empty || use == folder_use::fill_in;
    if (taken && known && !may_hold_any_image(folder, images)) {
        if (held != NO_FILE) ::close(held);
        held = folder;
        if (!empty) return folder_state::entered;
        return made ? folder_state::made : folder_state::empty;
    }
    // Removed again only while its name still leads to it, and only if it
    // still holds nothing.
    struct stat opened;
    struct stat named;
    if (made && fstat(folder, &opened) == 0 &&
        fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
        unlinkat(parent, name, AT_REMOVEDIR);
    }
    ::close(folder);
    if (!known) return folder_state::failed;
    return empty ? folder_state::failed : folder_state::holds_files;
}

}  // namespace

output_folder::~output_folder() {
    if (folder_ != NO_FILE) ::close(folder_);
}

folder_state output_folder::make(const char* path, const std::vector<const image_file*>& images,
                                 folder_use use) {
    return make_folder_at(AT_FDCWD, path, images, use, folder_, failure_);
}

output_folder::opening output_folder::open(const char* path) {
    const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return errno == ENOTDIR ? opening::not_a_folder : opening::missing;
    if (folder_ != NO_FILE) ::close(folder_);
    folder_ = folder;
    return opening::opened;
}

folder_state output_folder::make_subfolder(const char* name, output_folder& subfolder,
                                           const std::vector<const image_file*>& images,
                                           folder_use use) const {
    if (folder_ == NO_FILE) return folder_state::failed;
    return make_folder_at(folder_, name, images, use, subfolder.folder_, subfolder.failure_);
}

output_file::creation output_folder::create_new(const char* name, output_file& file) const {
    using creation = output_file::creation;
    if (folder_ == NO_FILE) return creation::failed;
    const int created =
        openat(folder_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (created < 0) {
        file.failure_ = last_reason();
        return errno == EEXIST ? creation::exists : creation::failed;
    }
    file.close();
    file.file_ = created;
    file.failed_ = false;
    file.failure_ = NO_REASON;
    return creation::created;
}
