#include "cli/host_file.hpp"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const std::streambuf::pos_type SEEK_FAILED{std::streambuf::off_type{-1}};

}  // namespace

image_file_buffer::~image_file_buffer() {
    close();
}

// Paths go to the system's narrow (ANSI code page) functions as the bytes the
// command line gave, which is also how the C runtime opens the output: both
// name the same file.
bool image_file_buffer::open(const char* path) {
    close();
#ifdef _WIN32
    // Without backup semantics a folder cannot be opened, as wanted here.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    if (GetFileType(file) == FILE_TYPE_PIPE || !GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        CloseHandle(file);
        return false;
    }
    file_ = file;
    end_ = static_cast<std::uint64_t>(size.QuadPart);
#else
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
    file_ = file;
    end_ = static_cast<std::uint64_t>(size);
#endif
    return true;
}

bool image_file_buffer::attach(std::streambuf& source) {
    close();
    const off_type size = source.pubseekoff(0, std::ios::end, std::ios::in);
    if (size < 0) return false;
    source_ = &source;
    end_ = static_cast<std::uint64_t>(size);
    return true;
}

void image_file_buffer::close() {
#ifdef _WIN32
    if (file_ != nullptr) CloseHandle(file_);
    file_ = nullptr;
#else
    if (file_ >= 0) ::close(file_);
    file_ = -1;
#endif
    source_ = nullptr;
    end_ = 0;
    // Nothing read from an earlier file may be taken for this one's.
    first_.size = 0;
    moving_.size = 0;
    setg(nullptr, nullptr, nullptr);
    next_ = 0;
}

bool image_file_buffer::is_same_file(const char* path) const {
#ifdef _WIN32
    if (file_ == nullptr) return false;
    // Backup semantics open a folder too; no access is asked for.
    HANDLE other = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    // A device such as NUL or CON is of another type than the image, a file on
    // a disk, and has no file index to compare.
    const bool same_type = GetFileType(file_) == GetFileType(other);
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    const bool known =
        same_type && GetFileInformationByHandle(file_, &a) && GetFileInformationByHandle(other, &b);
    CloseHandle(other);
    if (!same_type) return false;
    return !known || (a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow);
#else
    if (file_ < 0) return false;
    struct stat other;
    if (stat(path, &other) != 0) return errno != ENOENT && errno != ENOTDIR;
    struct stat image;
    if (fstat(file_, &image) != 0) return true;
    if (image.st_dev == other.st_dev && image.st_ino == other.st_ino) return true;
    // Two device nodes of one device are one disk, whatever their names.
    const bool block_devices = S_ISBLK(image.st_mode) && S_ISBLK(other.st_mode);
    const bool character_devices = S_ISCHR(image.st_mode) && S_ISCHR(other.st_mode);
    return (block_devices || character_devices) && image.st_rdev == other.st_rdev;
#endif
}

std::size_t image_file_buffer::read_at(std::uint64_t position, char* data, std::size_t size) {
    if (source_ != nullptr) {
        if (source_->pubseekpos(static_cast<off_type>(position), std::ios::in) == SEEK_FAILED)
            return 0;
        return static_cast<std::size_t>(
            std::max<std::streamsize>(source_->sgetn(data, static_cast<std::streamsize>(size)), 0));
    }
#ifdef _WIN32
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    if (!ReadFile(file_, data, static_cast<DWORD>(size), &got, &at)) return 0;
    return got;
#else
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
#endif
}

std::uint64_t image_file_buffer::position() const {
    if (eback() == nullptr) return next_;
    const block& held = eback() == first_.bytes.data() ? first_ : moving_;
    return held.start + static_cast<std::uint64_t>(gptr() - eback());
}

bool image_file_buffer::select(std::uint64_t position) {
    const auto holds = [position](const block& b) {
        return position >= b.start && position - b.start < b.size;
    };
    // The first block always starts at 0, so the track table, looked up before
    // every cluster, never leaves it.
    const bool in_first = position < IMAGE_BLOCK_SIZE;
    block& held = in_first ? first_ : moving_;
    if (!holds(held) && position < end_) {
        held.start = in_first ? 0 : position;
        held.size = read_at(
            held.start, held.bytes.data(),
            static_cast<std::size_t>(std::min<std::uint64_t>(IMAGE_BLOCK_SIZE, end_ - held.start)));
    }
    if (!holds(held)) {
        setg(nullptr, nullptr, nullptr);
        next_ = position;
        return false;
    }
    char* bytes = held.bytes.data();
    setg(bytes, bytes + (position - held.start), bytes + held.size);
    return true;
}

image_file_buffer::int_type image_file_buffer::underflow() {
    if (gptr() < egptr() || select(position())) return traits_type::to_int_type(*gptr());
    return traits_type::eof();
}

image_file_buffer::pos_type image_file_buffer::seekoff(off_type offset, std::ios::seekdir direction,
                                                       std::ios::openmode which) {
    off_type base = 0;
    if (direction == std::ios::cur) base = static_cast<off_type>(position());
    if (direction == std::ios::end) base = static_cast<off_type>(end_);
    return seekpos(pos_type(base + offset), which);
}

image_file_buffer::pos_type image_file_buffer::seekpos(pos_type position,
                                                       std::ios::openmode which) {
    const off_type target = position;
    if (!(which & std::ios::in) || target < 0) return SEEK_FAILED;
    // The next read finds the block that holds the position, or reads one.
    setg(nullptr, nullptr, nullptr);
    next_ = static_cast<std::uint64_t>(target);
    return position;
}
