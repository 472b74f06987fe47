#include "host/host_file.hpp"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_identity.hpp"
#include "host/wide_path.hpp"
#include "host/windows_api.hpp"
#include "host/windows_decisions.hpp"
// After windows.h, which it builds on: NtCreateFile.
#include <winternl.h>

#include <cstddef>

// The values that the decisions read, as this system's headers give them.
static_assert(windows::ATTRIBUTE_DIRECTORY == FILE_ATTRIBUTE_DIRECTORY);
static_assert(windows::ATTRIBUTE_REPARSE_POINT == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(windows::NO_ATTRIBUTES == INVALID_FILE_ATTRIBUTES);
static_assert(windows::ERROR_END_OF_LISTING == ERROR_NO_MORE_FILES);
static_assert(windows::ERROR_END_OF_FILE == ERROR_HANDLE_EOF);
static_assert(windows::NEXT_ENTRY_AT == offsetof(FILE_ID_BOTH_DIR_INFO, NextEntryOffset));
static_assert(windows::NAME_SIZE_AT == offsetof(FILE_ID_BOTH_DIR_INFO, FileNameLength));
static_assert(windows::NAME_AT == offsetof(FILE_ID_BOTH_DIR_INFO, FileName));
static_assert(windows::TYPE_DISK == FILE_TYPE_DISK);

// Paths come in the ANSI code page, as the arguments were converted to it,
// exactly (ansi_arguments.hpp), and go to the system's wide functions: a
// long one made whole with the long-path prefix, past the ANSI calls'
// MAX_PATH.

namespace {

constexpr const char* NULL_DEVICE = "NUL";

// Below this many characters a path goes as it is; CreateDirectory's limit
// is MAX_PATH less the room for an 8.3 file name.
constexpr std::size_t LONG_PATH = MAX_PATH - 12;

}  // namespace

std::wstring wide_path(const char* path) {
    const int bytes = static_cast<int>(std::strlen(path));
    const int size = MultiByteToWideChar(CP_ACP, 0, path, bytes, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_ACP, 0, path, bytes, wide.data(), size);
    if (wide.size() < LONG_PATH || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return wide;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return wide;
    full.resize(length);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

image_file::~image_file() {
    if (file_ != NO_FILE) CloseHandle(file_);
}

void image_file::close() {
    if (file_ == NO_FILE) return;
    identity();
    CloseHandle(file_);
    file_ = NO_FILE;
}

bool image_file::open(const char* path) {
    // Without backup semantics a folder cannot be opened, as wanted here.
    HANDLE file =
        CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure_ = last_reason();
        return false;
    }
    LARGE_INTEGER size;
    const bool pipe = GetFileType(file) == FILE_TYPE_PIPE;
    if (pipe || !GetFileSizeEx(file, &size) || size.QuadPart < 0) {
        // A pipe opens, but cannot be read at a position.
        failure_ = pipe ? ERROR_SEEK_ON_DEVICE : last_reason();
        CloseHandle(file);
        return false;
    }
    if (file_ != NO_FILE) CloseHandle(file_);
    file_ = file;
    failure_ = NO_REASON;
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    regular_ = GetFileType(file) == FILE_TYPE_DISK;
    path_ = path;
    return true;
}

std::size_t image_file::read_at(std::uint64_t position, char* data, std::size_t size) {
    read_failed_ = false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    const bool succeeded = ReadFile(file_, data, static_cast<DWORD>(size), &got, &at);
    const system_reason reason = succeeded ? 0 : last_reason();
    switch (windows::judge_read(succeeded, reason)) {
        case windows::read_outcome::bytes:
            return ended(position, got, size);
        case windows::read_outcome::end:
            return ended(position, 0, size);
        case windows::read_outcome::failed:
            break;
    }
    read_failed_ = true;
    failure_ = reason;
    return 0;
}

bool output_file::open(const char* path, const image_file& image) {
    // OPEN_ALWAYS empties nothing, and says whether the file was there before:
    // only a file this run created may be removed again.
    HANDLE file = CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure_ = last_reason();
        return false;
    }
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    if (compare_identities(image.identity(), open_identity(file)) != sameness::different) {
        CloseHandle(file);
        if (created) DeleteFileW(wide_path(path).c_str());
        failure_ = NO_REASON;
        return false;
    }
    // A device is written as it is; a file on a disk is emptied.
    if (GetFileType(file) == FILE_TYPE_DISK && !SetEndOfFile(file)) {
        failure_ = last_reason();
        CloseHandle(file);
        return false;
    }
    file_ = file;
    failed_ = false;
    failure_ = NO_REASON;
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
    return compare_identities(image.identity(), open_identity(output)) != sameness::different;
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

// The name in UTF-16 as the ANSI code page reads it, in text; false when it
// is none there, or too long for a name.
bool wide_name(const char* name, std::wstring& wide, UNICODE_STRING& text) {
    const int bytes = static_cast<int>(std::strlen(name));
    const int size = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, bytes, nullptr, 0);
    if (size <= 0 || size > MAXSHORT / static_cast<int>(sizeof(wchar_t))) return false;
    wide.assign(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, bytes, wide.data(), size);
    text.Buffer = wide.data();
    text.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    return true;
}

// Opens or creates name in folder, by its handle (NtCreateFile's root
// folder): no path through the folders above is read again, so that no
// folder renamed since leads the name elsewhere. The name is taken as it is,
// without the Win32 functions' readings (trailing dots and spaces dropped,
// device names), as host_file_name's names are the same either way. Never
// through a link: a link there is opened itself.
NTSTATUS open_in(HANDLE folder, const char* name, ACCESS_MASK access, ULONG sharing,
                 ULONG disposition, ULONG options, HANDLE& opened) {
    std::wstring wide;
    UNICODE_STRING text;
    if (!wide_name(name, wide, text)) return windows::NAME_INVALID;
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
// cannot be read to its end, and reason then why, where the system said.
bool holds_nothing(HANDLE folder, bool& known, system_reason& reason) {
    known = false;
    alignas(LONGLONG) unsigned char listing[16 * 1024];
    for (FILE_INFO_BY_HANDLE_CLASS part = FileIdBothDirectoryRestartInfo;;
         part = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(folder, part, listing, sizeof listing)) {
            const system_reason error = last_reason();
            known = windows::listing_ended(error);
            if (!known) reason = error;
            return known;
        }
        switch (windows::judge_listing_part(listing, sizeof listing)) {
            case windows::listed::only_dots:
                break;
            case windows::listed::more:
                known = true;
                return false;
            case windows::listed::unreadable:
                return false;
        }
    }
}

// Holds folder, opened by its name (made there when made is set), when it
// is a folder itself (no link nor junction, by its handle and by_name, the
// attributes found by its name), holds nothing (or, with folder_use::fill_in,
// anything), and is no storage of any of images; otherwise closes it, and
// deletes it when made. reason says why it failed, where the system said.
folder_state hold(HANDLE folder, bool made, DWORD by_name,
                  const std::vector<const image_file*>& images, folder_use use, HANDLE& held,
                  system_reason& reason) {
    reason = NO_REASON;
    BY_HANDLE_FILE_INFORMATION information;
    const bool told = GetFileInformationByHandle(folder, &information);
    const system_reason untold = told ? NO_REASON : last_reason();
    const DWORD by_handle = told ? information.dwFileAttributes : windows::NO_ATTRIBUTES;
    switch (windows::judge_folder(by_handle, by_name)) {
        case windows::found_folder::own:
            break;
        case windows::found_folder::other:
            CloseHandle(folder);
            return folder_state::holds_files;
        case windows::found_folder::unknown:
            reason = untold;
            CloseHandle(folder);
            return folder_state::failed;
    }
    // What is there now may be another folder than the one made, put in its
    // place since: it is used only as an empty one is.
    bool known = false;
    const bool empty = holds_nothing(folder, known, reason);
    const bool taken = empty || use == folder_use::fill_in;
    if (taken && known && !may_hold_any_image(folder, images)) {
        if (held != NO_FILE) CloseHandle(held);
        held = folder;
        if (!empty) return folder_state::entered;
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

folder_state output_folder::make(const char* path, const std::vector<const image_file*>& images,
                                 folder_use use) {
    failure_ = NO_REASON;
    const bool made = CreateDirectoryW(wide_path(path).c_str(), nullptr);
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) {
        failure_ = last_reason();
        return folder_state::failed;
    }
    // Backup semantics open a folder; a link or junction is opened itself.
    const HANDLE folder =
        CreateFileW(wide_path(path).c_str(), FOLDER_ACCESS, FOLDER_SHARING, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        failure_ = last_reason();
        return folder_state::failed;
    }
    // Looked at by its name once it is held: the name cannot be renamed
    // away while the handle shares no deletion.
    const folder_state state = hold(folder, made, GetFileAttributesW(wide_path(path).c_str()),
                                    images, use, folder_, failure_);
    if (state == folder_state::made || state == folder_state::empty ||
        state == folder_state::entered)
        path_ = path;
    return state;
}

output_folder::opening output_folder::open(const char* path) {
    const HANDLE folder = CreateFileW(wide_path(path).c_str(), FOLDER_ACCESS, FOLDER_SHARING,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        // A file there may be open already, and shared with no deletion
        // (an image of the run): its attributes still tell it.
        const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? opening::not_a_folder
                   : opening::missing;
    }
    BY_HANDLE_FILE_INFORMATION information;
    const bool told = GetFileInformationByHandle(folder, &information);
    if (!told || !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(folder);
        return told ? opening::not_a_folder : opening::missing;
    }
    if (folder_ != NO_FILE) CloseHandle(folder_);
    folder_ = folder;
    path_ = path;
    return opening::opened;
}

folder_state output_folder::make_subfolder(const char* name, output_folder& subfolder,
                                           const std::vector<const image_file*>& images,
                                           folder_use use) const {
    if (folder_ == NO_FILE) return folder_state::failed;
    HANDLE folder = nullptr;
    const NTSTATUS create = open_in(folder_, name, FOLDER_ACCESS, FOLDER_SHARING, FILE_CREATE,
                                    FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, folder);
    const NTSTATUS open = create == windows::NAME_COLLISION
                              ? open_in(folder_, name, FOLDER_ACCESS, FOLDER_SHARING, FILE_OPEN,
                                        FILE_OPEN_FOR_BACKUP_INTENT, folder)
                              : create;
    bool made = false;
    switch (windows::judge_subfolder(create, open)) {
        case windows::subfolder_opening::made:
            made = true;
            break;
        case windows::subfolder_opening::opened:
            break;
        case windows::subfolder_opening::in_the_way:
            return folder_state::holds_files;
        case windows::subfolder_opening::failed:
            subfolder.failure_ = RtlNtStatusToDosError(create);
            return folder_state::failed;
    }
    // As make's folder beside the image: a link or junction in its place is
    // told by its name too, by its path through this folder, which no
    // Windows program renames away while it is held.
    const std::string path = path_ + '\\' + name;
    const folder_state state =
        hold(folder, made, GetFileAttributesW(wide_path(path.c_str()).c_str()), images, use,
             subfolder.folder_, subfolder.failure_);
    if (state == folder_state::made || state == folder_state::empty ||
        state == folder_state::entered)
        subfolder.path_ = path;
    return state;
}

output_file::creation output_folder::create_new(const char* name, output_file& file) const {
    using creation = output_file::creation;
    if (folder_ == NO_FILE) return creation::failed;
    HANDLE created = nullptr;
    const NTSTATUS status = open_in(folder_, name, GENERIC_WRITE, FILE_SHARE_READ, FILE_CREATE,
                                    FILE_NON_DIRECTORY_FILE, created);
    const creation found =
        windows::judge_creation(status, status >= 0 ? GetFileType(created) : FILE_TYPE_UNKNOWN);
    if (found != creation::created) {
        // A device where a file was to be made is refused here, not by the
        // system.
        file.failure_ = status < 0 ? RtlNtStatusToDosError(status) : NO_REASON;
        if (status >= 0) CloseHandle(created);
        return found;
    }
    file.close();
    file.file_ = created;
    file.failed_ = false;
    file.failure_ = NO_REASON;
    return creation::created;
}
