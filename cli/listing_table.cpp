#include "cli/listing_table.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "cli/name_text.hpp"
#include "cli/text.hpp"
#include "image/d88_image.hpp"

namespace {

std::string address(std::uint16_t value) {
    return hex_digits(static_cast<std::uint8_t>(value >> 8)) +
           hex_digits(static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace

std::string kind_words(const file_kind& kind, std::uint8_t attribute) {
    switch (kind.type) {
        case file_type::text:
            return "text";
        case file_type::binary:
            return "binary " + address(kind.load) + "-" + address(kind.end);
        case file_type::binary_no_header:
            return "binary, no header";
        case file_type::program:
            return "program";
        case file_type::other:
            break;
    }
    return hex_byte(attribute);
}

std::string table_text(const std::vector<listed_file>& files, std::uint64_t free_clusters,
                       std::uint64_t cluster_sectors) {
    std::string text;
    std::size_t width = std::string_view("Name").size();
    std::vector<std::string> kinds;
    std::size_t kind_width = std::string_view("Kind").size();
    for (const listed_file& file : files) {
        width = std::max(width, display_width(file.name));
        kinds.push_back(kind_words(file.kind, file.attribute));
        kind_width = std::max(kind_width, kinds.back().size());
    }
    const auto row = [width, kind_width, &text](std::string_view name, std::string_view attribute,
                                                std::string_view kind, std::string_view start,
                                                std::string_view sectors, std::string_view bytes,
                                                std::string_view note) {
        std::string line(name);
        line.append(width - std::min(width, display_width(name)), ' ');
        line.append(2 + 4 - std::min<std::size_t>(4, attribute.size()), ' ').append(attribute);
        // The kind is words, to the left of its column.
        line.append("  ").append(kind).append(kind_width - kind.size(), ' ');
        for (const auto& [field, column] :
             {std::pair{start, 5}, std::pair{sectors, 7}, std::pair{bytes, 7}}) {
            line.append(2 + std::max<std::size_t>(column, field.size()) - field.size(), ' ');
            line += field;
        }
        if (!note.empty()) line.append("  ").append(note);
        text.append(line).append("\n");
    };
    row("Name", "Attr", "Kind", "Start", "Sectors", "Bytes", "Note");
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const listed_file& file = files[i];
        const std::uint64_t bytes = file.sectors * SECTOR_DATA_SIZE;
        total += bytes;
        std::string note;
        for (const std::string& each : file.notes)
            note.append(note.empty() ? "" : ", ").append(each);
        row(file.name, hex_digits(file.attribute), kinds[i], number(file.start_cluster),
            number(file.sectors), number(bytes), note);
    }
    text.append(number(files.size()))
        .append(files.size() == 1 ? " file, " : " files, ")
        .append(number(total))
        .append(" bytes; ")
        .append(number(free_clusters))
        .append(free_clusters == 1 ? " cluster free, " : " clusters free, ")
        .append(number(free_clusters * cluster_sectors * SECTOR_DATA_SIZE))
        .append(" bytes\n");
    return text;
}
