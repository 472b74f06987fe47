#include "host/host_identity.hpp"

#include <cstring>
#include <optional>

#include "host/windows_api.hpp"

// Two open files are one when they lie on the same volume under the same file
// ID: Windows gives every name and link of a file that one identity. A device
// such as NUL or CON is of another type than a file on a disk, and has no ID
// to compare.

namespace {

struct file_id {
    ULONGLONG volume;  // 0 where the system does not know it
    unsigned char id[16];
};

std::optional<file_id> id_of(HANDLE file) {
    file_id found{};
    FILE_ID_INFO info;
    if (GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info)) {
        found.volume = info.VolumeSerialNumber;
        std::memcpy(found.id, info.FileId.Identifier, sizeof found.id);
        return found;
    }
    // Older file systems give the 64-bit file index alone; the 128-bit ID
    // holds it in its first 8 bytes.
    BY_HANDLE_FILE_INFORMATION by_handle;
    if (!GetFileInformationByHandle(file, &by_handle)) return std::nullopt;
    found.volume = by_handle.dwVolumeSerialNumber;
    const ULONGLONG index =
        (static_cast<ULONGLONG>(by_handle.nFileIndexHigh) << 32) | by_handle.nFileIndexLow;
    std::memcpy(found.id, &index, sizeof index);
    return found;
}

}  // namespace

sameness compare_open_files(native_file a, native_file b) {
    if (GetFileType(a) != GetFileType(b)) return sameness::different;
    const std::optional<file_id> first = id_of(a);
    const std::optional<file_id> second = id_of(b);
    if (!first || !second) return sameness::unknown;
    if (std::memcmp(first->id, second->id, sizeof first->id) != 0) return sameness::different;
    // A handle that the system made from a file it was given, such as a
    // standard output that Wine opened, may know its file but not its volume.
    if (first->volume == 0 || second->volume == 0) return sameness::same;
    return first->volume == second->volume ? sameness::same : sameness::different;
}

bool same_name_but_for_case(const char*, native_file, const char*, native_file) {
    // Names that differ only in case are one file to Windows, and so have
    // one identity.
    return false;
}
