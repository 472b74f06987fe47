/*
 * Turns each typed record of what happened to an image into its words and its kind.
 * unpack_line_text visits the variant with line_words, which holds one overload per alternative,
 * so a new record without its own words does not compile. kind_of sorts the records separately,
 * and one that it does not name counts as a failure. Nothing is printed here, and the image's path
 * is left to the caller.
 */
#include "cli/unpack_lines.hpp"

#include "cli/messages.hpp"
#include "cli/name_text.hpp"
#include "cli/text.hpp"

namespace {

std::string mentioned(const file_mention& file) {
    return disk_prefix(file.disk) + file.name;
}

struct line_words {
    std::string operator()(const said::cannot_open& l) const {
        return "cannot open" + reason_part(l.reason);
    }
    // The reason is appended as it stands, not through reason_part, so it must bring its own
    // separator from the words before it.
    std::string operator()(const said::cannot_read& l) const {
        return "cannot read the image" + l.reason;
    }
    std::string operator()(const said::not_d88&) const { return "illegal d88 format"; }
    std::string operator()(const said::disk_noted& l) const {
        return disk_prefix(l.disk) + note_text(l.note);
    }
    std::string operator()(const said::not_empty& l) const { return l.folder + " is not empty"; }
    std::string operator()(const said::cannot_make& l) const {
        return "cannot make " + l.folder + reason_part(l.reason);
    }
    std::string operator()(const said::not_written& l) const {
        return disk_prefix(l.disk) + "cannot write " + shown_host_name(l.host_name) +
               reason_part(l.reason);
    }
    std::string operator()(const said::renamed& l) const {
        return mentioned(l.file) + " -> " + shown_host_name(l.host_name);
    }
    std::string operator()(const said::unknown_codes& l) const {
        return mentioned(l.file) + ": " + number(l.count) + " codes with no keyword";
    }
    std::string operator()(const said::unmapped_bytes& l) const {
        return mentioned(l.file) + ": " + number(l.count) +
               " bytes with no character, written as U+FFFD";
    }
    std::string operator()(const said::looping& l) const {
        return mentioned(l.file) + " has a looping cluster chain";
    }
    std::string operator()(const said::out_of_order& l) const {
        return mentioned(l.file) + " is read from track " + number(l.track) +
               ", which stores its records out of order";
    }
    // The record counts sectors from 0 and the message from 1: sector 0 of cluster 5 reads "sector
    // 1 of cluster 5". The cluster is printed unchanged.
    std::string operator()(const said::sector_unread& l) const {
        return mentioned(l.file) + " is cut short: cannot read sector " +
               number(l.unread.sector + 1) + " of cluster " + number(l.unread.cluster);
    }
    std::string operator()(const said::sectors_missing& l) const {
        return mentioned(l.file) + " is cut short: " + number(l.count) +
               " of its sectors are not in the image";
    }
    std::string operator()(const said::summary& l) const {
        std::string text = disk_prefix(l.disk) + number(l.files) +
                           (l.files == 1 ? " file, " : " files, ") + number(l.bytes) +
                           " bytes into " + l.folder;
        // The test is for presence, not for a count above zero: one file of 300 bytes with as_text
        // holding 0 gives "1 file, 300 bytes into FOLDER, 0 as text". already_there has no such
        // state, and its 0 is left out.
        if (l.as_text) text += ", " + number(*l.as_text) + " as text";
        if (l.already_there > 0) text += ", " + number(l.already_there) + " already there";
        return text;
    }
    std::string operator()(const said::output_lost&) const {
        return "cannot write standard output";
    }
};

}  // namespace

line_kind kind_of(const unpack_line& line) {
    // The one record whose kind depends on its contents, so it is settled before the test by type
    // alone.
    if (const auto* noted = std::get_if<said::disk_noted>(&line))
        return noted->fails ? line_kind::failure : line_kind::noted;
    const bool told = std::holds_alternative<said::renamed>(line) ||
                      std::holds_alternative<said::unknown_codes>(line) ||
                      std::holds_alternative<said::unmapped_bytes>(line) ||
                      std::holds_alternative<said::summary>(line);
    return told ? line_kind::told : line_kind::failure;
}

std::string unpack_line_text(const unpack_line& line) {
    return std::visit(line_words{}, line);
}
