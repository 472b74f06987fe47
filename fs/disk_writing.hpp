#pragma once

// Writing a disk held in memory: a file put on it (its directory entry, its
// clusters nearest the directory's cylinder, its chain in all three copies
// of the table) or taken off it, and nothing else of the image changed. A
// disk is written only when it reads one way, and its directory and table
// are whole: what is written must read back as written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fs/disk_files.hpp"
#include "fs/disk_format.hpp"
#include "fs/disk_survey.hpp"

// Why a disk is not written.
enum class unwritable {
    several_disks,      // the file holds more than one
    not_read,           // no layout is for its media byte
    write_protected,    // its header's write-protect byte is not 0
    directory_missing,  // the image does not hold its directory track
    unreserved,         // its table does not reserve the directory track's clusters
    layout_guessed,     // both layouts of its media byte fit it, and nothing tells them apart
    damaged,            // a problem with the directory, the table or the tracks they name
};

// A file put on the disk: its clusters in chain order.
struct put_file {
    std::size_t entry = 0;
    std::vector<unsigned> clusters;
};
// The disk has too few free clusters for it.
struct no_room {
    std::uint64_t needed = 0;
    std::uint64_t free = 0;
};
// Every entry of the directory holds a file.
struct no_entry {};
// What was put would make the disk read by another layout.
struct layout_changed {};
using put_outcome = std::variant<put_file, no_room, no_entry, layout_changed>;

// The sectors that a file of size bytes fills: an empty file one.
inline constexpr std::uint64_t file_sectors(std::uint64_t size) {
    return size == 0 ? 1 : (size + SECTOR_DATA_SIZE - 1) / SECTOR_DATA_SIZE;
}

// A disk image, a file of one disk, in memory, to be written.
class disk_edit {
  public:
    // The disk of image, or why it is not written.
    static std::variant<disk_edit, unwritable> open(std::string image);

    const disk_survey& survey() const { return survey_; }
    const directory_entries& entries() const { return entries_; }
    const std::string& image() const { return image_; }

    // The entry that holds the file of name, as the search for a name finds
    // it: the last entry of the name, when the name is a file's.
    std::optional<std::size_t> file_named(const directory_name& name) const;
    // The clusters that a file may be given, in the order it is given them:
    // CLUSTER_FREE in the table, no listed file's, not the directory track's,
    // their sectors in the image; nearest the directory's cylinder first, of
    // two at one distance the lower cylinder's, within a cylinder by number.
    std::vector<unsigned> free_clusters() const;

    // Puts the file: contents, then 0x00 to the end of its last sector, into
    // the free clusters it needs, its chain in every copy of the table, and
    // its entry (name, attribute, start cluster, the rest CLUSTER_FREE) in
    // the first entry whose first byte is ENTRY_DELETED or ENTRY_NEVER_USED.
    // Anything but put_file leaves the disk as it was.
    put_outcome put(const directory_name& name, std::uint8_t attribute, std::string_view contents);
    // Takes the file of entry off: its chain's clusters CLUSTER_FREE in
    // every copy of the table (the table's bytes past the layout's counted
    // clusters, where a damaged chain may lead, as they are), the entry's
    // first byte ENTRY_DELETED. False,
    // the disk as it was, when the disk would then read by another layout:
    // a double-sided disk read so because the file lies on the single-sided
    // layout's directory track, whose bytes look like that layout's table.
    bool remove(std::size_t entry);

  private:
    disk_edit() = default;
    // What is known of the disk, read again from its bytes.
    bool survey_again();
    // Whether the disk, its bytes changed from before, still reads by its
    // layout, and the layout rule needs no guess; if not, the bytes of
    // before again.
    bool still_reads_as_before(std::string before);
    void write_table(const allocation_table& table);

    std::string image_;
    disk_survey survey_;
    directory_entries entries_{};
};
