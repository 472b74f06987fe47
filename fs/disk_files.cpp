#include "fs/disk_files.hpp"

#include <bitset>
#include <cstring>

namespace {

bool is_space(char c) {
    return c == ' ';
}

// The bytes of [first, last) without the spaces at their end.
std::string_view without_trailing_spaces(const char* first, const char* last) {
    while (last != first && is_space(last[-1]))
        --last;
    return std::string_view(first, static_cast<std::size_t>(last - first));
}

}  // namespace

directory_name make_directory_name(std::string_view name) {
    directory_name result;
    result.fill(' ');
    std::size_t next = 0;
    std::size_t stored = 0;
    while (next < name.size() && stored < NAME_LENGTH) {
        const char c = name[next++];
        if (c == '.') break;
        result[stored++] = c;
    }
    // A full name part may still be followed by the dot that ends it.
    if (stored == NAME_LENGTH && next < name.size() && name[next] == '.') ++next;
    for (std::size_t i = 0; i < EXTENSION_LENGTH && next < name.size(); ++i) {
        result[NAME_LENGTH + i] = name[next++];
    }
    return result;
}

std::string dotted_form(const directory_name& name) {
    const char* const extension = name.data() + NAME_LENGTH;
    std::string text(without_trailing_spaces(name.data(), extension));
    const std::string_view extension_part =
        without_trailing_spaces(extension, extension + EXTENSION_LENGTH);
    if (!extension_part.empty()) text.append(".").append(extension_part);
    return text;
}

std::optional<std::string> argument_for(const directory_name& name) {
    std::string typed = dotted_form(name);
    // Whether the form really gives the name back decides: a dot in the name
    // part would end it early, and no argument holds a zero byte.
    if (typed.empty() || typed.find('\0') != std::string::npos ||
        make_directory_name(typed) != name) {
        return std::nullopt;
    }
    return typed;
}

directory_entries read_directory(std::istream& image, std::uint64_t directory_position) {
    // The directory's records, with the headers between them, in one read;
    // each entry where its formula puts it from the track's start.
    constexpr std::uint64_t span =
        directory_entry_position(0, DIRECTORY_ENTRIES - 1) + DIRECTORY_ENTRY_SIZE;
    std::array<unsigned char, span> records;
    read_image(image, directory_position, records.data(), records.size());
    directory_entries entries;
    for (std::uint64_t i = 0; i < DIRECTORY_ENTRIES; ++i) {
        const unsigned char* bytes = records.data() + directory_entry_position(0, i);
        directory_entry& entry = entries[i];
        std::memcpy(entry.name.data(), bytes, DIRECTORY_NAME_SIZE);
        entry.attribute = bytes[ATTRIBUTE_BYTE];
        entry.start_cluster = bytes[START_CLUSTER_BYTE];
    }
    return entries;
}

std::optional<std::size_t> last_entry_named(const directory_entries& entries,
                                            const directory_name& name) {
    // No byte marks a free entry or the end of the directory: a match may lie
    // anywhere, and a later one replaces an earlier one.
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (entries[i].name == name) return i;
    }
    return std::nullopt;
}

std::vector<std::size_t> file_entries(const directory_entries& entries) {
    std::vector<std::size_t> files;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto first = static_cast<std::uint8_t>(entries[i].name[0]);
        if (first == ENTRY_DELETED || first == ENTRY_NEVER_USED) continue;
        if (last_entry_named(entries, entries[i].name) == i) files.push_back(i);
    }
    return files;
}

allocation_table read_allocation_table(std::istream& image, std::uint64_t directory_position,
                                       std::uint64_t record) {
    allocation_table table;
    read_image(image, sector_data_position(directory_position, record), table.data(), table.size());
    return table;
}

cluster_chain follow_cluster_chain(const allocation_table& table, std::uint8_t start_cluster,
                                   std::uint64_t full_cluster) {
    // A table whose bytes lead back into the chain has no end; a chain of
    // distinct clusters has at most CLUSTER_COUNT of them.
    cluster_chain chain;
    std::bitset<CLUSTER_COUNT> seen;
    unsigned cluster = start_cluster;
    while (cluster < FIRST_END_MARK) {
        if (seen[cluster]) {
            chain.looping = true;
            chain.loop_cluster = static_cast<std::uint8_t>(cluster);
            break;
        }
        seen[cluster] = true;
        const unsigned next = table[cluster];
        const std::uint64_t sectors = next < FIRST_END_MARK ? full_cluster : next - FIRST_END_MARK;
        chain.links.push_back({static_cast<std::uint8_t>(cluster), sectors});
        cluster = next;
    }
    return chain;
}
