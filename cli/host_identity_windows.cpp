#include "cli/host_identity.hpp"

#include "cli/windows_api.hpp"

// Two open files are one when they lie on the same volume under the same file
// index: Windows gives every name and link of a file that one identity. A
// device such as NUL or CON is of another type than a file on a disk, and has
// no file index to compare.

sameness compare_open_files(native_file a, native_file b) {
    if (GetFileType(a) != GetFileType(b)) return sameness::different;
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    if (!GetFileInformationByHandle(a, &first) || !GetFileInformationByHandle(b, &second))
        return sameness::unknown;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                   first.nFileIndexHigh == second.nFileIndexHigh &&
                   first.nFileIndexLow == second.nFileIndexLow
               ? sameness::same
               : sameness::different;
}

bool same_name_but_for_case(const char*, native_file, const char*, native_file) {
    // Names that differ only in case are one file to Windows, and so have
    // one identity.
    return false;
}
