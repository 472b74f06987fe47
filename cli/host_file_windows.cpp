#include "cli/host_file.hpp"

#include <fcntl.h>
#include <io.h>

#include <string>
#include <string_view>

#include "cli/host_identity.hpp"
#include "cli/windows_api.hpp"

// Paths go to the system's narrow (ANSI code page) functions, as the
// arguments were converted to it, exactly (ansi_arguments.hpp).

namespace {

constexpr const char* NULL_DEVICE = "NUL";

}  // namespace

image_file::~image_file() {
    if (file_ != NO_FILE) CloseHandle(file_);
}

bool image_file::open(const char* path) {
    // Without backup semantics a folder cannot be opened, as wanted here.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    if (GetFileType(file) == FILE_TYPE_PIPE || !GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        CloseHandle(file);
        return false;
    }
    if (file_ != NO_FILE) CloseHandle(file_);
    file_ = file;
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    path_ = path;
    return true;
}

std::size_t image_file::read_at(std::uint64_t position, char* data, std::size_t size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    if (!ReadFile(file_, data, static_cast<DWORD>(size), &got, &at)) return 0;
    return got;
}

bool output_file::open(const char* path, const image_file& image) {
    // OPEN_ALWAYS empties nothing, and says whether the file was there before:
    // only a file this run created may be removed again.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    if (compare_open_files(image.handle(), file) != sameness::different) {
        CloseHandle(file);
        if (created) DeleteFileA(path);
        return false;
    }
    // A device is written as it is; a file on a disk is emptied.
    if (GetFileType(file) == FILE_TYPE_DISK && !SetEndOfFile(file)) {
        CloseHandle(file);
        return false;
    }
    file_ = file;
    failed_ = false;
    return true;
}

void keep_standard_streams_open() {
    // A standard handle that is no open handle (none given, or a number that
    // was never one here) would be the number of a file opened later. The C
    // runtime writes its standard streams through its descriptors 0, 1 and
    // 2: each is tied to the null device, and the standard handle made its.
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int stream = 0; stream < 3; ++stream) {
        const HANDLE handle = GetStdHandle(standard[stream]);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
            (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR))
            continue;
        const int null = _open(NULL_DEVICE, (stream == 0 ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
        if (null < 0) continue;
        if (null != stream) {
            _dup2(null, stream);
            _close(null);
        }
        SetStdHandle(standard[stream], reinterpret_cast<HANDLE>(_get_osfhandle(stream)));
    }
}

bool standard_output_is(const image_file& image) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    // No standard output is written to by no one.
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return false;
    return compare_open_files(image.handle(), output) != sameness::different;
}

bool output_file::write_out(const char* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        const DWORD part = static_cast<DWORD>(size);
        if (!WriteFile(file_, data, part, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool output_file::close_file() {
    const bool closed = CloseHandle(file_) != 0;
    file_ = NO_FILE;
    return closed;
}

output_file::creation output_file::create_new(const char* path) {
    // CREATE_NEW fails on any file of that name, a link included, and
    // opens no link's target.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? creation::exists
                                                                           : creation::failed;
    }
    file_ = file;
    failed_ = false;
    return creation::created;
}

folder_state make_folder(const char* path) {
    if (CreateDirectoryA(path, nullptr)) return folder_state::made;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return folder_state::failed;
    // Only a folder itself is used: a link or junction to one would write elsewhere.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return folder_state::failed;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return folder_state::holds_files;
    WIN32_FIND_DATAA item;
    HANDLE search = FindFirstFileA((std::string(path) + "\\*").c_str(), &item);
    if (search == INVALID_HANDLE_VALUE) return folder_state::failed;
    folder_state state = folder_state::empty;
    do {
        const std::string_view name = item.cFileName;
        if (name != "." && name != "..") {
            state = folder_state::holds_files;
            break;
        }
    } while (FindNextFileA(search, &item));
    FindClose(search);
    return state;
}

void remove_folder(const char* path) {
    RemoveDirectoryA(path);
}

bool folder_may_hold_image(const char*, const image_file&) {
    // Windows tells a file's identity alone: a new file in a folder is never
    // the image, and what holds a volume's bytes (a mounted disk image) it
    // does not tell.
    return false;
}
