#include "host/host_file.hpp"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_identity.hpp"
#include "host/windows_api.hpp"
// After windows.h, which it builds on: NtCreateFile.
#include <winternl.h>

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
    if (!ReadFile(file_, data, static_cast<DWORD>(size), &got, &at)) {
        // Reading at or past the end is no failure: the bytes are not there.
        if (GetLastError() != ERROR_HANDLE_EOF) read_failed_ = true;
        return 0;
    }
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

bool standard_stream_is(standard_stream which, const image_file& image) {
    const HANDLE output =
        GetStdHandle(which == standard_stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    // No stream is written to by no one.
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

namespace {

// A folder is held open for listing, for its own removal, and so that files
// can be made in it by name; without FILE_SHARE_DELETE, so that no one else
// can rename it or delete it while it is held.
constexpr DWORD FOLDER_ACCESS = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | DELETE;
constexpr DWORD FOLDER_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr NTSTATUS NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035);  // the name is there
constexpr NTSTATUS NAME_INVALID = static_cast<NTSTATUS>(0xC0000033);    // no name Windows takes

// Opens or creates name in folder, by its handle (NtCreateFile's root
// folder): no path through the folders above is read again, so that no
// folder renamed since leads the name elsewhere. The name is taken as it is,
// without the Win32 functions' readings (trailing dots and spaces dropped,
// device names), as host_file_name's names are the same either way. Never
// through a link: a link there is opened itself.
NTSTATUS open_in(HANDLE folder, const char* name, ACCESS_MASK access, ULONG sharing,
                 ULONG disposition, ULONG options, HANDLE& opened) {
    const int bytes = static_cast<int>(std::strlen(name));
    const int size = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, bytes, nullptr, 0);
    if (size <= 0 || size > MAXSHORT / static_cast<int>(sizeof(wchar_t))) return NAME_INVALID;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, bytes, wide.data(), size);
    UNICODE_STRING text;
    text.Buffer = wide.data();
    text.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    // Names are compared as the Win32 functions compare them: ignoring case.
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status{};
    return NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &status, nullptr,
                        FILE_ATTRIBUTE_NORMAL, sharing, disposition,
                        options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr,
                        0);
}

// Whether the open folder holds nothing but . and ..; known false when it
// cannot be read to its end.
bool holds_nothing(HANDLE folder, bool& known) {
    known = false;
    alignas(LONGLONG) unsigned char listing[16 * 1024];
    for (FILE_INFO_BY_HANDLE_CLASS part = FileIdBothDirectoryRestartInfo;;
         part = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(folder, part, listing, sizeof listing)) {
            known = GetLastError() == ERROR_NO_MORE_FILES;
            return known;
        }
        for (std::size_t at = 0;;) {
            const auto* item = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(listing + at);
            const std::wstring_view name(item->FileName, item->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                known = true;
                return false;
            }
            if (item->NextEntryOffset == 0) break;
            at += item->NextEntryOffset;
        }
    }
}

// Holds folder, opened by its name (made there when made is set), when it
// is a folder itself (no link nor junction), holds nothing, and is no
// storage of any of images; otherwise closes it, and deletes it when made.
folder_state hold(HANDLE folder, bool made, const std::vector<const image_file*>& images,
                  HANDLE& held) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(folder, &information)) {
        CloseHandle(folder);
        return folder_state::failed;
    }
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(folder);
        return folder_state::holds_files;
    }
    // What is there now may be another folder than the one made, put in its
    // place since: it is used only as an empty one is.
    bool known = false;
    const bool empty = holds_nothing(folder, known);
    if (empty && known && !may_hold_any_image(folder, images)) {
        if (held != NO_FILE) CloseHandle(held);
        held = folder;
        return made ? folder_state::made : folder_state::empty;
    }
    // Deleted through its handle, as the folder the handle holds: when the
    // handle closes, and only if it still holds nothing.
    if (made) {
        FILE_DISPOSITION_INFO deleted{TRUE};
        SetFileInformationByHandle(folder, FileDispositionInfo, &deleted, sizeof deleted);
    }
    CloseHandle(folder);
    if (!known) return folder_state::failed;
    return empty ? folder_state::failed : folder_state::holds_files;
}

}  // namespace

output_folder::~output_folder() {
    if (folder_ != NO_FILE) CloseHandle(folder_);
}

folder_state output_folder::make(const char* path, const std::vector<const image_file*>& images) {
    const bool made = CreateDirectoryA(path, nullptr);
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) return folder_state::failed;
    // A link or junction there is no folder of the image's own. Wine tells
    // it by the name alone: a handle to a Linux link shows no reparse point.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return folder_state::holds_files;
    // Backup semantics open a folder; a link or junction is opened itself.
    const HANDLE folder =
        CreateFileA(path, FOLDER_ACCESS, FOLDER_SHARING, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return folder_state::failed;
    return hold(folder, made, images, folder_);
}

bool output_folder::open(const char* path) {
    const HANDLE folder = CreateFileA(path, FOLDER_ACCESS, FOLDER_SHARING, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(folder, &information) ||
        !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(folder);
        return false;
    }
    if (folder_ != NO_FILE) CloseHandle(folder_);
    folder_ = folder;
    return true;
}

folder_state output_folder::make_subfolder(const char* name, output_folder& subfolder,
                                           const std::vector<const image_file*>& images) const {
    if (folder_ == NO_FILE) return folder_state::failed;
    HANDLE folder = nullptr;
    NTSTATUS status = open_in(folder_, name, FOLDER_ACCESS, FOLDER_SHARING, FILE_CREATE,
                              FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, folder);
    const bool made = status >= 0;
    if (status == NAME_COLLISION)
        status = open_in(folder_, name, FOLDER_ACCESS, FOLDER_SHARING, FILE_OPEN,
                         FILE_OPEN_FOR_BACKUP_INTENT, folder);
    if (status < 0) return folder_state::failed;
    return hold(folder, made, images, subfolder.folder_);
}

output_file::creation output_folder::create_new(const char* name, output_file& file) const {
    using creation = output_file::creation;
    if (folder_ == NO_FILE) return creation::failed;
    HANDLE created = nullptr;
    const NTSTATUS status = open_in(folder_, name, GENERIC_WRITE, FILE_SHARE_READ, FILE_CREATE,
                                    FILE_NON_DIRECTORY_FILE, created);
    if (status == NAME_COLLISION) return creation::exists;
    if (status < 0) return creation::failed;
    // A name that the system took for a device (NUL, CON) writes no file.
    if (GetFileType(created) != FILE_TYPE_DISK) {
        CloseHandle(created);
        return creation::failed;
    }
    file.close();
    file.file_ = created;
    file.failed_ = false;
    return creation::created;
}
