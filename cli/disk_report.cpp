/*
 * Turns disk labels and typed notes into the words that are printed, and walks a file's disks one
 * at a time. kind_notes makes notes from a survey, note_text picks a note's words by the type it
 * holds, and note_line puts the disk's name before them. That name depends on the label's count,
 * so a file of one disk gets no number.
 */
#include "cli/disk_report.hpp"

#include "cli/text.hpp"

std::string disk_prefix(const disk_label& label) {
    return label.several() ? "disk " + number(label.number) + ": " : "";
}

std::string disk_wide_prefix(const disk_label& label) {
    return label.several() ? disk_prefix(label) : "disk: ";
}

void for_each_disk(file_disks& disks, bool first_only,
                   const std::function<void(const walked_disk&, const disk_label&)>& visit) {
    const std::size_t count = disks.count();
    for (std::size_t k = 0; k < (first_only ? 1 : count); ++k) {
        const walked_disk disk = disks.disk(k);
        // count stays the file's full count even with first_only, so the first of 3 disks is still
        // named "disk 1: ".
        visit(disk, disk_label{k + 1, count});
    }
}

std::string_view directory_missing_text() {
    return "the directory track is not in the image";
}

std::string_view directory_not_reserved_text() {
    return "the directory track's clusters are not reserved";
}

namespace {

// The kinds that the D88 format gives its media bytes.
struct media_kind {
    std::uint8_t media;
    std::string_view kind;
};
constexpr media_kind MEDIA_KINDS[] = {
    {0x00, "2D"}, {0x10, "2DD"}, {0x20, "2HD"}, {0x30, "1D"}, {0x40, "1DD"},
};

// std::visit needs an overload here for each alternative of disk_note; a new one without words
// does not compile.
struct note_words {
    // The same words for the first disk of a file and a later one, the
    // kind in brackets where the format names the byte.
    std::string operator()(const note::media_not_read& n) const {
        std::string text = "media byte " + hex_byte(n.media);
        // 0x10 adds " (2DD)"; a byte not in the table, such as 0x50, gets no brackets.
        for (const media_kind& known : MEDIA_KINDS) {
            if (known.media == n.media) text.append(" (").append(known.kind).append(")");
        }
        return text + ": not read";
    }
    std::string operator()(const note::directory_missing&) const {
        return std::string(directory_missing_text());
    }
    std::string operator()(const note::not_reserved& n) const {
        return std::string(directory_not_reserved_text()) + ": this may not be a disk that " +
               std::string(n.program) + " reads";
    }
    std::string operator()(const note::layouts_fit& n) const {
        // read_as is null by default and must be set before the note is worded.
        return "both " + std::string(n.read_as->family) + " layouts fit this disk: it is read as " +
               std::string(n.read_as->sides);
    }
    std::string operator()(const note::several_disks& n) const {
        return "this file holds " + number(n.count) +
               " disks; -1 and fdpluck read the first, fdunpack takes the files of all";
    }
};

}  // namespace

std::string note_text(const disk_note& note) {
    return std::visit(note_words{}, note);
}

std::string note_line(const listing_note& note) {
    return "note: " + (note.disk ? disk_prefix(*note.disk) : std::string()) + note_text(note.note);
}

std::vector<disk_note> kind_notes(const disk_survey& survey, std::string_view program) {
    switch (survey.kind) {
        case disk_kind::directory_missing:
            return {note::directory_missing{}};
        case disk_kind::directory_reserved:
            return {};
        case disk_kind::unreserved:
            break;
    }
    // The note holds only a view of program, so those characters must outlive it.
    return {note::not_reserved{program}};
}
