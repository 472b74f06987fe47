#include "host/host_identity.hpp"

#include <cstring>

#include "host/windows_api.hpp"
#include "host/windows_decisions.hpp"

// Two open files are one when they lie on the same volume under the same file
// ID: Windows gives every name and link of a file that one identity. What
// the calls give is judged in windows_decisions.cpp.

static_assert(windows::TYPE_CHARACTER == FILE_TYPE_CHAR);
static_assert(windows::TYPE_PIPE == FILE_TYPE_PIPE);

namespace {

windows::file_identity identity_of(HANDLE file) {
    using form = windows::file_identity::id_form;
    windows::file_identity found;
    found.type = GetFileType(file);
    FILE_ID_INFO info;
    if (GetFileInformationByHandleEx(file, FileIdInfo, &info, sizeof info)) {
        found.form = form::id_128;
        found.volume = info.VolumeSerialNumber;
        std::memcpy(found.id, info.FileId.Identifier, sizeof found.id);
        return found;
    }
    // Older file systems give the 64-bit file index alone.
    BY_HANDLE_FILE_INFORMATION by_handle;
    if (!GetFileInformationByHandle(file, &by_handle)) return found;
    return windows::identity_from_index(found.type, by_handle.dwVolumeSerialNumber,
                                        by_handle.nFileIndexHigh, by_handle.nFileIndexLow);
}

}  // namespace

struct open_identity::found {
    windows::file_identity identity;
};

// Windows asks one call of each file: another's identity saves nothing.
open_identity::open_identity(native_file file, const open_identity*)
    : found_(std::make_unique<found>(found{identity_of(file)})) {}

open_identity::~open_identity() = default;

sameness compare_identities(const open_identity& a, const open_identity& b) {
    return windows::judge_identities(a.facts().identity, b.facts().identity);
}

sameness compare_open_files(native_file a, native_file b) {
    return compare_identities(open_identity(a), open_identity(b));
}

bool same_name_but_for_case(const char*, native_file, const char*, native_file) {
    // Names that differ only in case are one file to Windows, and so have
    // one identity.
    return false;
}
