#include "cli/listing_json.hpp"

#include <nlohmann/json.hpp>

#include <vector>

#include "cli/listing.hpp"
#include "cli/name_text.hpp"
#include "cli/text.hpp"
#include "contents/machine_text.hpp"
#include "fs/disk_walk.hpp"
#include "host/name_rules.hpp"
#include "image/d88_image.hpp"

using json = nlohmann::ordered_json;

struct json_listing::document {
    json images = json::array();
};

namespace {

std::string hex_bytes(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        std::string digits = hex_digits(static_cast<std::uint8_t>(byte));
        for (char& c : digits)
            c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        text += digits;
    }
    return text;
}

json strings(const std::vector<std::string>& each) {
    json list = json::array();
    for (const std::string& one : each)
        list.push_back(one);
    return list;
}

json file_object(const surveyed_file& surveyed, const listed_file& listed) {
    const directory_name& name = surveyed.entry.name;
    json file;
    file["name"] = utf8_shown(dotted_form(name));
    const std::optional<std::string> argument =
        listed.argument ? typed_in_utf8(*listed.argument) : std::nullopt;
    file["argument"] = argument ? json(*argument) : json(nullptr);
    file["entry"] = hex_bytes(std::string_view(name.data(), name.size()));
    file["attribute"] = listed.attribute;
    // As the table's Kind column, but for a binary's addresses: numbers.
    if (listed.kind.type == file_type::binary) {
        file["kind"] = "binary";
        file["load"] = listed.kind.load;
        file["end"] = listed.kind.end;
    } else {
        file["kind"] = kind_words(listed.kind, listed.attribute);
    }
    file["start_cluster"] = listed.start_cluster;
    file["sectors"] = listed.sectors;
    file["bytes"] = listed.sectors * SECTOR_DATA_SIZE;
    file["notes"] = strings(listed.notes);
    return file;
}

json disk_object(std::istream& image, const walked_disk& disk, const disk_label& label) {
    const disk_line line = line_of_disk(disk, label);
    json object;
    object["number"] = line.label.number;
    if (line.layout == nullptr) {
        object["error"] = note_text(note::media_not_read{line.media});
        return object;
    }
    const disk_survey& survey = *disk.survey;
    const layout_row& row = *line.layout;
    object["name"] = utf8_shown(line.name);
    object["media"] = row.family;
    object["sides"] = row.sides == "double-sided" ? 2 : 1;
    object["error"] = nullptr;
    object["free_clusters"] = survey.free_clusters;
    object["free_bytes"] =
        std::uint64_t{survey.free_clusters} * row.sectors_per_cluster * SECTOR_DATA_SIZE;
    json notes = json::array();
    for (const disk_note& note : listing_notes(survey))
        notes.push_back(note_text(note));
    object["notes"] = std::move(notes);
    json files = json::array();
    const std::vector<listed_file> listed = kinded_rows(image, survey);
    for (std::size_t i = 0; i < listed.size(); ++i)
        files.push_back(file_object(survey.files[i], listed[i]));
    object["files"] = std::move(files);
    return object;
}

}  // namespace

std::string utf8_shown(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '\\') {
            text += "\\\\";
        } else if (is_katakana(c)) {
            append_katakana(text, c);
        } else if (c >= FIRST_PRINTABLE && c <= ASCII_LAST && c != 0x7F) {
            text += byte;
        } else {
            text.append("\\x").append(hex_digits(c));
        }
    }
    return text;
}

std::string utf8_path(std::string_view path) {
    std::string text;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t length = utf8_character(path, at);
        if (path[at] == '\\') {
            text += "\\\\";
            ++at;
        } else if (length == 0) {
            text.append("\\x").append(hex_digits(static_cast<std::uint8_t>(path[at])));
            ++at;
        } else {
            text.append(path.substr(at, length));
            at += length;
        }
    }
    return text;
}

json_listing::json_listing() : document_(std::make_unique<document>()) {}

json_listing::~json_listing() = default;

void json_listing::add_failed(std::string_view path, std::string_view error) {
    json image;
    image["image"] = utf8_path(path);
    // The system's words for a reason may be of another character set.
    image["error"] = utf8_path(error);
    document_->images.push_back(std::move(image));
}

bool json_listing::add_image(std::string_view path, image_input& input) {
    file_disks disks(input.bytes(), input.size());
    const bool d88 = is_d88_file(disks);
    json image;
    image["image"] = utf8_path(path);
    image["error"] = nullptr;
    json list = json::array();
    if (d88) {
        for_each_disk(disks, false, [&](const walked_disk& disk, const disk_label& label) {
            list.push_back(disk_object(disks.stream(), disk, label));
        });
    }
    image["disks"] = std::move(list);
    // What a read error left unread would be taken for zeros.
    if (input.read_failed()) {
        add_failed(path, "cannot read" + input.read_failure());
        return false;
    }
    if (!d88) {
        add_failed(path, "illegal d88 format");
        return false;
    }
    document_->images.push_back(std::move(image));
    return disks.accepted();
}

std::string json_listing::text() const {
    // Every string is UTF-8 by now; control bytes become \u escapes, as
    // JSON requires, and nothing else does.
    // A byte that is no UTF-8 all the same would be U+FFFD, never a failure.
    return document_->images.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
