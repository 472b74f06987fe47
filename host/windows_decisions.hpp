#pragma once

// What the Windows code decides about what the system's calls give it, apart
// from the calls: functions of the values that Windows returns, built on
// every system, so that each decision is tested where the calls cannot be
// made, with the values that Windows gives and Wine does not (volume
// serials, 128-bit file IDs, reparse points on a handle, listings that
// cannot be read). The calls themselves, in host_file_windows.cpp,
// host_identity_windows.cpp and image_replace_windows.cpp, only gather the
// values and act on the answer.

#include <cstddef>
#include <cstdint>

#include "host/host_file.hpp"
#include "host/host_identity.hpp"
#include "host/image_replace.hpp"

namespace windows {

// File attributes, as GetFileAttributes and GetFileInformationByHandle give
// them.
inline constexpr std::uint32_t ATTRIBUTE_READ_ONLY = 0x1;
inline constexpr std::uint32_t ATTRIBUTE_HIDDEN = 0x2;
inline constexpr std::uint32_t ATTRIBUTE_SYSTEM = 0x4;
inline constexpr std::uint32_t ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr std::uint32_t ATTRIBUTE_NORMAL = 0x80;  // none of the others
inline constexpr std::uint32_t ATTRIBUTE_NOT_CONTENT_INDEXED = 0x2000;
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
inline constexpr std::uint32_t ERROR_NAME_TAKEN = 80;      // ERROR_FILE_EXISTS
inline constexpr std::uint32_t ERROR_ALREADY_THERE = 183;  // ERROR_ALREADY_EXISTS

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

// Replacing an image. What the image's attributes, by its name, let be
// done with it: written where nothing stands in the way of replacing it; a
// link or a junction (a reparse point, whatever else it is) is not
// followed, a folder is no image, an image that its attributes keep from
// being written is not replaced; cannot_open where the call failed (its
// error then says why).
write_outcome judge_image_attributes(std::uint32_t attributes);
// What the type of the image's handle (GetFileType) lets be done: only a
// file on a disk is replaced; a device (NUL, COM1) or a pipe is not_regular.
write_outcome judge_image_type(std::uint32_t type);
// The attributes that the new image is made with from those of the image it
// replaces: the ones that a user gives a file and expects kept (hidden,
// system, archive, not indexed), or ATTRIBUTE_NORMAL where none is set;
// read only never, as the image then is refused.
std::uint32_t new_image_attributes(std::uint32_t old);

// MoveFileExW's flags.
inline constexpr std::uint32_t MOVE_REPLACE_EXISTING = 0x1;  // MOVEFILE_REPLACE_EXISTING
inline constexpr std::uint32_t MOVE_WRITE_THROUGH = 0x8;     // MOVEFILE_WRITE_THROUGH
// The flags of the move that puts the new file in the image's place: over
// the image when one is replaced; never over anything when a new image is
// made, so that a file made there meanwhile is not lost; written through
// to the disk before the move returns in both.
std::uint32_t move_flags(bool replacing);

// Whether CreateFileW's error, making a new file under a name of its own,
// says that the name is taken (another name is then tried).
bool name_taken(std::uint32_t error);

// What became of each step of putting the new file in the image's place:
// its bytes written and flushed, its handle closed, the move done (tried
// only after the two before succeeded).
struct new_file_steps {
    bool written = false;
    bool closed = false;
    bool moved = false;
};
// Whether the new file, once made, is to be deleted: unless it is in the
// image's place, it is left by no run.
bool new_file_must_go(const new_file_steps& steps);
// What the write came to, by the steps and the error of the one that
// failed: a new image whose path was taken meanwhile is exists, as before
// it was begun.
write_outcome landing_outcome(const new_file_steps& steps, bool replacing, std::uint32_t error);

}  // namespace windows
