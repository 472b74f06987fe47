#include "host/windows_decisions.hpp"

#include <cstring>

namespace windows {

namespace {

std::uint32_t u32_at(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool is_folder_itself(std::uint32_t attributes) {
    return (attributes & ATTRIBUTE_DIRECTORY) && !(attributes & ATTRIBUTE_REPARSE_POINT);
}

// Whether a name of size bytes of UTF-16 is . or ..
bool is_dots(const unsigned char* name, std::size_t size) {
    constexpr unsigned char dot[] = {'.', 0};
    if (size != 2 && size != 4) return false;
    for (std::size_t at = 0; at < size; at += 2) {
        if (std::memcmp(name + at, dot, 2) != 0) return false;
    }
    return true;
}

// A 128-bit ID of a file system whose IDs are 64-bit indexes (NTFS) holds
// the index in its first 8 bytes, the rest zero; ReFS's fill all 16.
bool fits_an_index(const file_identity& file) {
    for (std::size_t at = 8; at < sizeof file.id; ++at) {
        if (file.id[at] != 0) return false;
    }
    return true;
}

}  // namespace

found_folder judge_folder(std::uint32_t by_handle, std::uint32_t by_name) {
    if (by_handle == NO_ATTRIBUTES) return found_folder::unknown;
    if (!is_folder_itself(by_handle)) return found_folder::other;
    if (by_name == NO_ATTRIBUTES) return found_folder::unknown;
    return is_folder_itself(by_name) ? found_folder::own : found_folder::other;
}

listed judge_listing_part(const unsigned char* part, std::size_t size) {
    for (std::size_t at = 0;;) {
        if (size < NAME_AT || at > size - NAME_AT) return listed::unreadable;
        const std::uint32_t next = u32_at(part + at + NEXT_ENTRY_AT);
        const std::uint32_t name_size = u32_at(part + at + NAME_SIZE_AT);
        if (name_size > size - at - NAME_AT) return listed::unreadable;
        if (!is_dots(part + at + NAME_AT, name_size)) return listed::more;
        if (next == 0) return listed::only_dots;
        // Each entry lies after the one before, whole: anything else would
        // read the same bytes again, or no entry.
        if (next < NAME_AT) return listed::unreadable;
        at += next;
    }
}

read_outcome judge_read(bool succeeded, std::uint32_t error) {
    if (succeeded) return read_outcome::bytes;
    return error == ERROR_END_OF_FILE ? read_outcome::end : read_outcome::failed;
}

bool listing_ended(std::uint32_t error) {
    return error == ERROR_END_OF_LISTING;
}

sameness judge_identities(const file_identity& a, const file_identity& b) {
    // A device such as NUL or CON is of another type than a file on a disk,
    // and has no ID to compare.
    if (a.type != b.type) return sameness::different;
    using form = file_identity::id_form;
    if (a.form == form::none || b.form == form::none) return sameness::unknown;
    std::uint64_t volume_a = a.volume;
    std::uint64_t volume_b = b.volume;
    if (a.form != b.form) {
        // An index and an ID of 16 bytes are not of one numbering.
        if (!fits_an_index(a.form == form::id_128 ? a : b)) return sameness::unknown;
        // The 32-bit serial is the 64-bit one's lower half.
        volume_a &= 0xFFFFFFFF;
        volume_b &= 0xFFFFFFFF;
    }
    if (std::memcmp(a.id, b.id, sizeof a.id) != 0) return sameness::different;
    // A handle that the system made from a file it was given, such as a
    // standard output that Wine opened, may know its file but not its volume.
    if (a.volume == 0 || b.volume == 0) return sameness::same;
    return volume_a == volume_b ? sameness::same : sameness::different;
}

file_identity identity_from_index(std::uint32_t type, std::uint32_t serial, std::uint32_t high,
                                  std::uint32_t low) {
    file_identity found;
    found.type = type;
    found.form = file_identity::id_form::index_64;
    found.volume = serial;
    const std::uint64_t index = std::uint64_t{high} << 32 | low;
    for (std::size_t at = 0; at < 8; ++at)
        found.id[at] = static_cast<unsigned char>(index >> (8 * at));
    return found;
}

output_file::creation judge_creation(std::int32_t status, std::uint32_t type) {
    using creation = output_file::creation;
    // A name that another program's file, being deleted, still takes is
    // as taken as one that is there.
    if (status == NAME_COLLISION || status == DELETE_PENDING) return creation::exists;
    if (status < 0) return creation::failed;
    // A name that the system took for a device (NUL, CON) writes no file.
    return type == TYPE_DISK ? creation::created : creation::failed;
}

subfolder_opening judge_subfolder(std::int32_t create, std::int32_t open) {
    if (create >= 0) return subfolder_opening::made;
    if (create == DELETE_PENDING) return subfolder_opening::in_the_way;
    if (create != NAME_COLLISION) return subfolder_opening::failed;
    return open >= 0 ? subfolder_opening::opened : subfolder_opening::in_the_way;
}

conversion conversion_to(std::uint32_t code_page) {
    if (code_page == CODE_PAGE_UTF8) return {INVALID_TEXT_FAILS, false};
    return {NO_BEST_FIT, true};
}

write_outcome judge_image_attributes(std::uint32_t attributes) {
    if (attributes == NO_ATTRIBUTES) return write_outcome::cannot_open;
    // A junction is a folder too: it is what it leads to that is refused.
    if (attributes & ATTRIBUTE_REPARSE_POINT) return write_outcome::is_link;
    if (attributes & ATTRIBUTE_DIRECTORY) return write_outcome::not_regular;
    if (attributes & ATTRIBUTE_READ_ONLY) return write_outcome::read_only;
    return write_outcome::written;
}

write_outcome judge_image_type(std::uint32_t type) {
    return type == TYPE_DISK ? write_outcome::written : write_outcome::not_regular;
}

std::uint32_t new_image_attributes(std::uint32_t old) {
    const std::uint32_t kept = old & (ATTRIBUTE_ARCHIVE | ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM |
                                      ATTRIBUTE_NOT_CONTENT_INDEXED);
    return kept == 0 ? ATTRIBUTE_NORMAL : kept;
}

std::uint32_t move_flags(bool replacing) {
    return replacing ? MOVE_REPLACE_EXISTING | MOVE_WRITE_THROUGH : MOVE_WRITE_THROUGH;
}

bool name_taken(std::uint32_t error) {
    return error == ERROR_NAME_TAKEN || error == ERROR_ALREADY_THERE;
}

bool new_file_must_go(const new_file_steps& steps) {
    return !(steps.written && steps.closed && steps.moved);
}

write_outcome landing_outcome(const new_file_steps& steps, bool replacing, std::uint32_t error) {
    if (steps.written && steps.closed && steps.moved) return write_outcome::written;
    if (steps.written && steps.closed && !replacing && name_taken(error))
        return write_outcome::exists;
    return write_outcome::cannot_write;
}

}  // namespace windows
