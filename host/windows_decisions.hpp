#pragma once

// What the Windows code decides about what the system's calls give it, apart
// from the calls: functions of the values that Windows returns, built on
// every system, so that each decision is tested where the calls cannot be
// made, with the values that Windows gives and Wine does not (volume
// serials, 128-bit file IDs, reparse points on a handle, listings that
// cannot be read). The calls themselves, in host_file_windows.cpp and
// host_identity_windows.cpp, only gather the values and act on the answer.

#include <cstddef>
#include <cstdint>

#include "host/host_file.hpp"
#include "host/host_identity.hpp"

namespace windows {

// File attributes, as GetFileAttributes and GetFileInformationByHandle give
// them.
inline constexpr std::uint32_t ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;  // a link or a junction
inline constexpr std::uint32_t NO_ATTRIBUTES = 0xFFFFFFFF;       // the call failed

// What stands where fdunpack wants a folder of its own, by the attributes of
// the handle opened there and those found by its name in the folder above.
// A link or a junction is no folder of its own: writing into it would write
// where it leads. Windows shows a reparse point on the handle opened without
// following it; Wine shows a Linux link by its name alone.
enum class found_folder {
    own,      // a folder itself: it may be used
    other,    // a file, a link or a junction: something in the way
    unknown,  // its name cannot be looked at: it may be either
};
found_folder judge_folder(std::uint32_t by_handle, std::uint32_t by_name);

// Error codes of GetLastError.
inline constexpr std::uint32_t ERROR_END_OF_LISTING = 18;  // ERROR_NO_MORE_FILES
inline constexpr std::uint32_t ERROR_END_OF_FILE = 38;     // ERROR_HANDLE_EOF

// What a read of the image at a position came to, by whether ReadFile
// succeeded and, where it did not, its error: a read at or past the end
// fails with its own error, and is the end, not a read error (that the
// end lies before the size at open is image_file's to say).
enum class read_outcome { bytes, end, failed };
read_outcome judge_read(bool succeeded, std::uint32_t error);

// A part of a folder's listing as GetFileInformationByHandleEx gives it
// (FileIdBothDirectoryInfo): entries one after another, each with the
// offset of the next (0 for the last), its name in UTF-16 at NAME_AT,
// its length in bytes at NAME_SIZE_AT.
inline constexpr std::size_t NEXT_ENTRY_AT = 0;  // u32
inline constexpr std::size_t NAME_SIZE_AT = 60;  // u32, bytes
inline constexpr std::size_t NAME_AT = 104;      // UTF-16, not terminated
enum class listed {
    only_dots,   // the part names . and .. alone (or nothing)
    more,        // it names something else
    unreadable,  // it is not as Windows lays it out: the folder may hold anything
};
listed judge_listing_part(const unsigned char* part, std::size_t size);
// Whether a listing is known to the end when the call that reads its next
// part fails with error: only when there is no more.
bool listing_ended(std::uint32_t error);

// What a 32-bit file index or a 128-bit file ID tells of a file: the type
// of its handle, and where the system gives it (GetFileType: 1 a file on a
// disk, 2 a character device, 3 a pipe), its volume and ID.
inline constexpr std::uint32_t TYPE_DISK = 1;
inline constexpr std::uint32_t TYPE_CHARACTER = 2;
inline constexpr std::uint32_t TYPE_PIPE = 3;
struct file_identity {
    enum class id_form {
        none,      // neither call gave an identity
        id_128,    // FileIdInfo: a 64-bit volume serial and a 128-bit ID
        index_64,  // GetFileInformationByHandle: a 32-bit serial and a 64-bit index
    };
    std::uint32_t type = 0;
    id_form form = id_form::none;
    std::uint64_t volume = 0;   // 0 where the system does not know it
    unsigned char id[16] = {};  // a 64-bit index in its first 8 bytes, little-endian
};
sameness judge_identities(const file_identity& a, const file_identity& b);
// The identity that GetFileInformationByHandle gives where FileIdInfo is
// not had: a 32-bit volume serial and the 64-bit index in two halves.
file_identity identity_from_index(std::uint32_t type, std::uint32_t serial, std::uint32_t high,
                                  std::uint32_t low);

// NTSTATUS values of NtCreateFile.
inline constexpr std::int32_t NAME_COLLISION = static_cast<std::int32_t>(0xC0000035);
inline constexpr std::int32_t NAME_INVALID = static_cast<std::int32_t>(0xC0000033);
inline constexpr std::int32_t SHARING_VIOLATION = static_cast<std::int32_t>(0xC0000043);
inline constexpr std::int32_t DELETE_PENDING = static_cast<std::int32_t>(0xC0000056);
inline constexpr std::int32_t ACCESS_DENIED = static_cast<std::int32_t>(0xC0000022);

// What a new file's creation in a held folder came to, by NtCreateFile's
// status and, where it created one, its handle's type: a name that
// Windows takes for a device (NUL, CON) writes no file.
output_file::creation judge_creation(std::int32_t status, std::uint32_t type);

// What making a folder in a held folder came to, by NtCreateFile's status
// when it was to create it (create) and, when the name was there, when it
// was to open what is there (open; read only then). A name there that
// cannot be opened (another program's file held without sharing, a file
// being deleted) is in the way as a file of that name is.
enum class subfolder_opening {
    made,        // created: its handle is to be held
    opened,      // the name was there and is open: it is to be judged as found
    in_the_way,  // the name is taken by what cannot be opened
    failed,      // it cannot be had, for another reason (no name Windows takes, say)
};
subfolder_opening judge_subfolder(std::int32_t create, std::int32_t open);

// How text is converted from UTF-16 to the ANSI code page without a
// look-alike (WideCharToMultiByte): with no best fit, and asked whether a
// character had no form there. Where the code page is UTF-8 (65001, which
// Windows 10 lets a user choose), neither may be asked for, or every
// conversion fails: every valid text has a form there, and an invalid one
// fails by itself.
inline constexpr std::uint32_t CODE_PAGE_UTF8 = 65001;
inline constexpr std::uint32_t NO_BEST_FIT = 0x400;        // WC_NO_BEST_FIT_CHARS
inline constexpr std::uint32_t INVALID_TEXT_FAILS = 0x80;  // WC_ERR_INVALID_CHARS
struct conversion {
    std::uint32_t flags;
    bool asks_defaulted;  // whether it is asked if a character had no form
};
conversion conversion_to(std::uint32_t code_page);

}  // namespace windows
