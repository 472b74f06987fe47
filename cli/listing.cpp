#include "cli/listing.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "cli/name_text.hpp"
#include "cli/text.hpp"
#include "contents/file_kind.hpp"
#include "contents/machine_text.hpp"
#include "fs/disk_walk.hpp"

namespace {

void add_note(std::vector<std::string>& notes, std::string_view what) {
    notes.emplace_back(what);
}

// A file, and whether -1 prints its name: only a name that fdpluck, given it,
// writes as that very file in the current folder, and that names no file
// listed before it.
listed_file describe(const surveyed_file& surveyed, const std::vector<listed_file>& earlier,
                     const disk_survey& survey) {
    const directory_entry& entry = surveyed.entry;
    listed_file file;
    file.attribute = entry.attribute;
    file.start_cluster = entry.start_cluster;
    file.sectors = surveyed.sectors;
    file.name = shown_name(entry.name);

    const std::optional<std::string> typed = argument_for(entry.name);
    if (typed) {
        for (const std::string_view note : unsafe_name_notes(*typed))
            add_note(file.notes, note);
        const bool named_before =
            host_names_ignore_case() &&
            std::any_of(earlier.begin(), earlier.end(), [&typed](const listed_file& other) {
                return other.argument && same_host_name(*other.argument, *typed);
            });
        if (named_before) add_note(file.notes, "same name as an earlier file but for case");
        // In a UTF-8 locale the name is typed in its characters; fdpluck
        // searches for an argument as given first, so a form that is
        // another file's bytes would take that file out: fdpluck's own
        // search, given the name, must find this very entry.
        const std::optional<std::string> in_locale = name_in_locale(*typed);
        if (!in_locale) {
            add_note(file.notes, "not text in the locale");
        } else if (locate_argument(survey, *in_locale) != surveyed.index) {
            add_note(file.notes, "its UTF-8 form is another file's name");
        }
        if (file.notes.empty()) file.argument = in_locale;
    } else {
        add_note(file.notes, "not reachable by name");
    }
    if (surveyed.chain.looping) add_note(file.notes, "looping");
    return file;
}

}  // namespace

namespace {

// A media byte of the D88 format's that no layout reads: a disk of another
// kind. A file too short to hold its media byte reads as 0x00 here, and is
// none.
bool is_unread_d88_media(std::uint8_t media) {
    return media != MEDIA_2D && media != MEDIA_2DD &&
           std::any_of(std::begin(HEADER_MEDIA_BYTES), std::end(HEADER_MEDIA_BYTES),
                       [media](std::uint8_t d88) { return d88 == media; });
}

}  // namespace

bool is_d88_file(file_disks& disks) {
    if (disks.accepted()) return true;
    const walked_disk first = disks.disk(0);
    return !first.survey && is_unread_d88_media(first.header.media);
}

std::string unread_file_text(std::streambuf& file) {
    std::istream bytes(&file);
    const disk_header header = read_disk_header(bytes);
    return is_unread_d88_media(header.media) ? note_text(note::media_not_read{header.media})
                                             : "illegal d88 format";
}

std::string shown_name(const directory_name& name) {
    const std::optional<std::string> typed = argument_for(name);
    if (typed) return shown_text(*typed);
    return "\"" + shown_text(std::string_view(name.data(), name.size()), true) + "\"";
}

std::vector<listed_file> listing_rows(const disk_survey& survey) {
    std::vector<listed_file> files;
    for (const surveyed_file& file : survey.files)
        files.push_back(describe(file, files, survey));
    return files;
}

std::optional<std::size_t> locate_argument(const disk_survey& survey, std::string_view argument) {
    std::optional<std::size_t> file = locate_file(survey, make_directory_name(argument));
    if (!file && names_in_utf8()) {
        if (const std::optional<std::string> bytes = disk_bytes_from_utf8(argument))
            file = locate_file(survey, make_directory_name(*bytes));
    }
    return file;
}

std::vector<listed_file> kinded_rows(std::istream& image, const disk_survey& survey) {
    std::vector<listed_file> files = listing_rows(survey);
    // Only machine code is told by its bytes: its header, in its first sector.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const surveyed_file& file = survey.files[i];
        const std::string start =
            file.entry.attribute == ATTRIBUTE_MACHINE_CODE
                ? first_sector(image, survey.tracks, *survey.layout.row, file.chain)
                : std::string();
        files[i].kind =
            find_file_kind(file.entry.attribute, start, file.sectors * SECTOR_DATA_SIZE);
    }
    return files;
}

std::vector<disk_note> listing_notes(const disk_survey& survey) {
    std::vector<disk_note> notes = kind_notes(survey, "fdpluck");
    if (survey.also_fits) notes.push_back(note::layouts_fit{survey.layout.row});
    return notes;
}

disk_listing list_surveyed(std::istream& image, const disk_survey& survey, bool names_only) {
    disk_listing listing;
    listing.notes = listing_notes(survey);
    if (!names_only) {
        listing.text = table_text(kinded_rows(image, survey), survey.free_clusters,
                                  survey.layout.row->sectors_per_cluster);
    } else {
        for (const listed_file& file : listing_rows(survey)) {
            if (file.argument) listing.text.append(*file.argument).append("\n");
        }
    }
    return listing;
}

disk_line line_of_disk(const walked_disk& disk, const disk_label& label) {
    disk_line line;
    line.label = label;
    line.name = disk.header.name;
    line.layout = disk.survey ? disk.survey->layout.row : nullptr;
    line.media = disk.header.media;
    line.write_protected = disk.header.write_protected;
    return line;
}

std::string disk_line_text(const disk_line& line) {
    std::string text = "disk ";
    if (line.label.several())
        text += number(line.label.number) + " of " + number(line.label.count) + " ";
    text += "\"" + shown_text(line.name, true) + "\": ";
    if (line.layout == nullptr) return text + note_text(note::media_not_read{line.media});
    text += line.layout->words;
    if (line.write_protected) text += ", write-protected";
    return text;
}

std::optional<file_listing> list_image(std::streambuf& file, std::uint64_t file_size,
                                       bool names_only) {
    file_disks disks(file, file_size);
    if (!disks.accepted()) return std::nullopt;
    file_listing listing;
    listing.disks = disks.count();
    listing.names_only = names_only;
    // The names for a loop are those of the disk that fdpluck reads.
    for_each_disk(disks, names_only, [&](const walked_disk& disk, const disk_label& label) {
        listed_disk block{line_of_disk(disk, label), {}};
        if (disk.survey) {
            disk_listing one = list_surveyed(disks.stream(), *disk.survey, names_only);
            block.table = std::move(one.text);
            for (const disk_note& note : one.notes)
                listing.notes.push_back({label, note});
        }
        listing.blocks.push_back(std::move(block));
    });
    if (names_only && disks.count() > 1)
        listing.notes.push_back({std::nullopt, note::several_disks{disks.count()}});
    return listing;
}

std::string file_listing_text(const file_listing& listing) {
    std::string text;
    for (const listed_disk& block : listing.blocks) {
        if (!listing.names_only) {
            if (block.line.label.number > 1) text += "\n";
            text += disk_line_text(block.line) + "\n";
        }
        text += block.table;
    }
    return text;
}
