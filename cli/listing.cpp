#include "cli/listing.hpp"

#include <algorithm>
#include <string_view>

#include "cli/name_text.hpp"
#include "fs/disk_files.hpp"
#include "image/d88_image.hpp"

namespace {

void add_note(std::string& note, std::string_view what) {
    if (!note.empty()) note += ", ";
    note += what;
}

// A file, and whether -1 prints its name: only a name that fdpluck, given it,
// writes as that very file in the current folder, and that names no file
// listed before it.
listed_file describe(const directory_entry& entry, const allocation_table& table,
                     const std::vector<listed_file>& earlier) {
    listed_file file;
    file.attribute = entry.attribute;
    file.start_cluster = entry.start_cluster;
    const cluster_chain chain = follow_cluster_chain(table, entry.start_cluster);
    for (const chain_link& link : chain.links)
        file.sectors += link.sectors;

    const std::optional<std::string> typed = typed_name(entry.name);
    if (typed) {
        file.name = shown_name(*typed);
        for (const std::string_view note : unsafe_name_notes(*typed))
            add_note(file.note, note);
        const bool named_before =
            HOST_NAMES_IGNORE_CASE &&
            std::any_of(earlier.begin(), earlier.end(), [&typed](const listed_file& other) {
                return other.argument && same_host_name(*other.argument, *typed);
            });
        if (named_before) add_note(file.note, "same name as an earlier file but for case");
        if (file.note.empty()) file.argument = typed;
    } else {
        file.name =
            "\"" + shown_name(std::string_view(entry.name.data(), entry.name.size()), true) + "\"";
        add_note(file.note, "not reachable by name");
    }
    if (chain.looping) add_note(file.note, "looping");
    return file;
}

// Why the disk may not be one that fdpluck reads: formatting reserves the
// directory track's clusters in the table, so a table that does not is read
// from the wrong place. A double-sided disk of a related kind keeps its
// directory on side 1 of the same cylinder, stored track 2 x cylinder + 1,
// and its table counts clusters by stored track.
std::string kind_note(std::istream& image, unsigned cylinder, const allocation_table& table) {
    if (directory_track_reserved(table, cylinder)) return "";
    const allocation_table side_one =
        read_allocation_table(image, side_one_track_offset(image, cylinder));
    if (directory_track_reserved(side_one, SIDES_PER_CYLINDER * cylinder + 1)) {
        return "note: the directory is on side 1 of cylinder " + std::to_string(cylinder) +
               " (a double-sided layout), which fdpluck does not read";
    }
    return "note: the directory track's clusters are not reserved: this may not be a disk that "
           "fdpluck reads";
}

}  // namespace

std::optional<disk_files> list_files_on_disk(std::istream& image, std::uint64_t image_size) {
    const auto cylinder = check_media(image);
    if (!cylinder) return std::nullopt;
    disk_files disk;
    disk.directory_cylinder = *cylinder;
    disk.directory_track = track_offset(image, *cylinder);

    const std::vector<directory_entry> entries =
        list_files(read_directory(image, disk.directory_track));
    disk.table = read_allocation_table(image, disk.directory_track);
    for (const directory_entry& entry : entries)
        disk.files.push_back(describe(entry, disk.table, disk.files));
    disk.free_clusters = count_free_clusters(image, disk.table, image_size);
    return disk;
}

std::optional<disk_listing> list_disk(std::istream& image, std::uint64_t image_size,
                                      bool names_only) {
    const auto disk = list_files_on_disk(image, image_size);
    if (!disk) return std::nullopt;
    disk_listing listing{"", kind_note(image, disk->directory_cylinder, disk->table)};
    if (!names_only) {
        listing.text = table_text(disk->files, disk->free_clusters);
    } else {
        for (const listed_file& file : disk->files) {
            if (file.argument) listing.text.append(*file.argument).append("\n");
        }
    }
    return listing;
}
