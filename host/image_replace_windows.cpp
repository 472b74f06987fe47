#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <random>
#include <string>

#include "host/host_file.hpp"
#include "host/image_replace.hpp"
#include "host/name_rules.hpp"
#include "host/system_reason.hpp"
#include "host/wide_path.hpp"
#include "host/windows_api.hpp"
#include "host/windows_decisions.hpp"

// The values that the decisions read, as this system's headers give them.
static_assert(windows::ATTRIBUTE_READ_ONLY == FILE_ATTRIBUTE_READONLY);
static_assert(windows::ATTRIBUTE_HIDDEN == FILE_ATTRIBUTE_HIDDEN);
static_assert(windows::ATTRIBUTE_SYSTEM == FILE_ATTRIBUTE_SYSTEM);
static_assert(windows::ATTRIBUTE_ARCHIVE == FILE_ATTRIBUTE_ARCHIVE);
static_assert(windows::ATTRIBUTE_NORMAL == FILE_ATTRIBUTE_NORMAL);
static_assert(windows::ATTRIBUTE_NOT_CONTENT_INDEXED == FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
static_assert(windows::ERROR_NAME_TAKEN == ERROR_FILE_EXISTS);
static_assert(windows::ERROR_ALREADY_THERE == ERROR_ALREADY_EXISTS);
static_assert(windows::MOVE_REPLACE_EXISTING == MOVEFILE_REPLACE_EXISTING);
static_assert(windows::MOVE_WRITE_THROUGH == MOVEFILE_WRITE_THROUGH);

// Paths come in the ANSI code page, as the arguments were converted to it,
// exactly (ansi_arguments.hpp), and go to the system's wide functions by
// the one conversion of every path (wide_path.hpp), so that an image
// MAX_PATH characters or more away is written as any other. A file
// cannot be replaced while any handle of it is open, so the image is read
// and closed first, and the runs on one image are kept apart by a mutex
// named after its full path rather than by a lock on the file.

namespace {

write_result failure(write_outcome outcome) {
    return {outcome, reason_text(last_reason())};
}

// The folders before path's last part, with the separator after them, read
// as characters of the code page (whose second bytes may be 0x5C); empty
// for a name in the current folder.
std::string folder_of(const std::string& path) {
    return path.substr(0, last_path_part(path));
}

// A new file beside path, made new under a name of its own (in made), with
// attributes, open for writing; INVALID_HANDLE_VALUE when it cannot be
// made, GetLastError saying why.
HANDLE make_new_file(const std::string& path, DWORD attributes, std::string& made) {
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed() ^ GetCurrentProcessId());
    const std::string base = path.substr(last_path_part(path));
    constexpr int MOST_TRIES = 100;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int i = 0; i < MOST_TRIES && file == INVALID_HANDLE_VALUE; ++i) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random() & 0xFFFFFFFF));
        made = folder_of(path) + "." + base + "." + digits + std::string(NEW_IMAGE_SUFFIX);
        file = CreateFileW(wide_path(made.c_str()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           attributes, nullptr);
        if (file == INVALID_HANDLE_VALUE && !windows::name_taken(GetLastError()))
            return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Writes bytes to file whole and flushes them to the disk.
bool write_all(HANDLE file, const std::string& bytes) {
    bool written = true;
    std::size_t done = 0;
    while (written && done < bytes.size()) {
        DWORD part = 0;
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        written = WriteFile(file, bytes.data() + done, asked, &part, nullptr) && part > 0;
        done += part;
    }
    return written && FlushFileBuffers(file);
}

// Puts bytes at path by a new file beside it, made with attributes and
// moved to path (over the image there when replacing). No new file is left
// but the one in path's place.
write_result put_in_place(const char* path, const std::string& bytes, DWORD attributes,
                          bool replacing) {
    std::string made;
    const HANDLE file = make_new_file(path, attributes, made);
    if (file == INVALID_HANDLE_VALUE) return failure(write_outcome::cannot_write);
    windows::new_file_steps steps;
    steps.written = write_all(file, bytes);
    DWORD error = GetLastError();
    steps.closed = CloseHandle(file);
    if (!steps.closed && steps.written) error = GetLastError();
    const std::wstring wide_made = wide_path(made.c_str());
    if (steps.written && steps.closed) {
        steps.moved =
            MoveFileExW(wide_made.c_str(), wide_path(path).c_str(), windows::move_flags(replacing));
        if (!steps.moved) error = GetLastError();
    }
    if (windows::new_file_must_go(steps)) DeleteFileW(wide_made.c_str());
    const write_outcome outcome = windows::landing_outcome(steps, replacing, error);
    if (outcome == write_outcome::cannot_write) return {outcome, reason_text(error)};
    return {outcome, ""};
}

// The full path of path, in UTF-16, without the long-path prefix: the same
// for a long path as for a short one to the same file.
std::wstring full_path(const char* path) {
    const std::wstring wide = wide_path(path);
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    const DWORD length =
        needed == 0 ? 0 : GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    full.resize(length < needed ? length : 0);
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + full.substr(8);
    if (full.rfind(L"\\\\?\\", 0) == 0) return full.substr(4);
    return full;
}

// The mutex of the image at path, held while this lives: its name is made
// from the full path, read without regard to case as the file system does.
class image_mutex {
  public:
    explicit image_mutex(const char* path) {
        const std::wstring full = full_path(path);
        if (full.empty()) return;
        std::uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a, over each UTF-16 unit's two bytes
        for (wchar_t c : full) {
            if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
            if (c == L'/') c = L'\\';
            const auto unit = static_cast<std::uint16_t>(c);
            hash = (hash ^ (unit & 0xFF)) * 0x100000001B3u;
            hash = (hash ^ (unit >> 8)) * 0x100000001B3u;
        }
        wchar_t name[64];
        std::swprintf(name, sizeof name / sizeof name[0], L"Local\\fdpluck-image-%016llx",
                      static_cast<unsigned long long>(hash));
        mutex_ = CreateMutexW(nullptr, FALSE, name);
        // A run that ended while it held the mutex left the image as it was.
        if (mutex_ != nullptr) {
            const DWORD waited = WaitForSingleObject(mutex_, INFINITE);
            held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        }
    }
    ~image_mutex() {
        if (held_) ReleaseMutex(mutex_);
        if (mutex_ != nullptr) CloseHandle(mutex_);
    }
    image_mutex(const image_mutex&) = delete;
    image_mutex& operator=(const image_mutex&) = delete;
    bool held() const { return held_; }

  private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
};

}  // namespace

write_result create_image(const char* path, std::string_view bytes) {
    if (GetFileAttributesW(wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return {write_outcome::exists, ""};
    return put_in_place(path, std::string(bytes), windows::ATTRIBUTE_NORMAL, false);
}

write_result replace_image(const char* path, const image_change& change) {
    const image_mutex mutex(path);
    if (!mutex.held()) return failure(write_outcome::cannot_open);
    const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    const write_outcome by_attributes = windows::judge_image_attributes(attributes);
    if (by_attributes == write_outcome::cannot_open) return failure(by_attributes);
    if (by_attributes != write_outcome::written) return {by_attributes, ""};
    std::string bytes;
    {
        image_file image;
        if (!image.open(path)) return failure(write_outcome::cannot_open);
        const write_outcome by_type = windows::judge_image_type(GetFileType(image.handle()));
        if (by_type != write_outcome::written) return {by_type, ""};
        if (standard_stream_is(standard_stream::output, image))
            return {write_outcome::output_is_image, ""};
        if (standard_stream_is(standard_stream::error, image))
            return {write_outcome::error_is_image, ""};
        if (image.size() > MOST_IMAGE_SIZE) return {write_outcome::too_large, ""};
        bytes.assign(image.size(), '\0');
        const std::size_t got = image.read_at(0, bytes.data(), bytes.size());
        if (image.read_failed() || got != bytes.size()) return failure(write_outcome::cannot_read);
        // Closed here: a file with a handle open cannot be replaced.
    }
    std::optional<std::string> changed = change(std::move(bytes));
    if (!changed) return {write_outcome::refused, ""};
    return put_in_place(path, *changed, windows::new_image_attributes(attributes), true);
}
