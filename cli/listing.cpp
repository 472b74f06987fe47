#include "cli/listing.hpp"

#include <algorithm>
#include <string_view>

#include "cli/name_text.hpp"
#include "fs/disk_files.hpp"

namespace {

void add_note(std::string& note, std::string_view what) {
    if (!note.empty()) note += ", ";
    note += what;
}

listed_file describe(const directory_entry& entry, const allocation_table& table) {
    listed_file file;
    file.attribute = entry.attribute;
    file.start_cluster = entry.start_cluster;
    const cluster_chain chain = follow_cluster_chain(table, entry.start_cluster);
    for (const chain_link& link : chain.links)
        file.sectors += link.sectors;

    const std::optional<std::string> typed = typed_name(entry.name);
    if (typed) {
        file.name = shown_name(*typed);
        const auto has = [&typed](bool (*test)(unsigned char)) {
            return std::any_of(typed->begin(), typed->end(),
                               [test](char c) { return test(static_cast<unsigned char>(c)); });
        };
        if (has(is_path_separator)) add_note(file.note, "path separator in name");
        if (has(is_control)) add_note(file.note, "control byte in name");
        if (file.note.empty()) file.argument = typed;
    } else {
        file.name =
            "\"" + shown_name(std::string_view(entry.name.data(), entry.name.size()), true) + "\"";
        add_note(file.note, "not reachable by name");
    }
    if (chain.looping) add_note(file.note, "looping");
    return file;
}

}  // namespace

std::optional<std::vector<listed_file>> list_files_on_disk(std::istream& image) {
    const auto directory_track = find_directory_track(image);
    if (!directory_track) return std::nullopt;

    const std::vector<directory_entry> entries =
        list_files(read_directory(image, *directory_track));
    const allocation_table table = read_allocation_table(image, *directory_track);
    std::vector<listed_file> files;
    for (const directory_entry& entry : entries)
        files.push_back(describe(entry, table));
    return files;
}

std::optional<std::string> list_disk(std::istream& image, bool names_only) {
    const auto files = list_files_on_disk(image);
    if (!files) return std::nullopt;
    if (!names_only) return table_text(*files);
    std::string names;
    for (const listed_file& file : *files) {
        if (file.argument) names.append(*file.argument).append("\n");
    }
    return names;
}
