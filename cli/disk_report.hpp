#pragma once

// The disks of a file as the programs tell of them: the one loop over a
// file's disks, which reads and names each, and the typed notes on a disk,
// each phrase written once here, which each program's printer turns into
// its lines.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fs/disk_layout.hpp"
#include "fs/disk_survey.hpp"
#include "fs/disk_walk.hpp"

// Which disk of its file a line is of: named only on a file of several.
struct disk_label {
    std::size_t number = 1;  // counted from 1
    std::size_t count = 1;   // the file's disks
    bool several() const { return count > 1; }
};

// "disk K: " before a line of disk K of a file of several; else empty.
std::string disk_prefix(const disk_label& label);
// What a line about the disk itself starts with: "disk K: ", or "disk: ".
std::string disk_wide_prefix(const disk_label& label);

// Reads each disk of the file in turn, the first alone with first_only, and
// hands it with its label to visit; while visit runs, the walk's stream
// shows that disk.
void for_each_disk(file_disks& disks, bool first_only,
                   const std::function<void(const walked_disk&, const disk_label&)>& visit);

// The notes on a disk, each with what it is about.
namespace note {
// Its media byte is one that no layout is for: the disk is not read.
struct media_not_read {
    std::uint8_t media = 0;
};
// The image does not hold its directory track.
struct directory_missing {};
// The table does not reserve the directory track's clusters: program may
// not be the disk's reader.
struct not_reserved {
    std::string_view program;
};
// Two layouts fit the disk; it is read as read_as.
struct layouts_fit {
    const layout_row* read_as = nullptr;
};
// The file holds several disks, of which -1 and fdpluck read the first.
struct several_disks {
    std::size_t count = 0;
};
}  // namespace note

using disk_note = std::variant<note::media_not_read, note::directory_missing, note::not_reserved,
                               note::layouts_fit, note::several_disks>;

// A note's words, without the disk's name.
std::string note_text(const disk_note& note);

// A note as fddir gives it: of one disk, named when the file holds
// several, or of the whole file.
struct listing_note {
    std::optional<disk_label> disk;
    disk_note note;
};
// The note as fddir says it: `note: `, the disk's name, its words.
std::string note_line(const listing_note& note);

// Why the surveyed disk may not be one that program reads, when it may not:
// its directory track missing, or its clusters not reserved.
std::vector<disk_note> kind_notes(const disk_survey& survey, std::string_view program);

// The words of the directory track's two states that are problems too.
std::string_view directory_missing_text();
std::string_view directory_not_reserved_text();
