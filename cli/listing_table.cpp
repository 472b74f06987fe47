/*
 * Sets the listing out as text in one string. The names are measured first, so that one row
 * builder, holding that width, pads the header and every file alike. The byte total is summed as
 * the rows are made, and the closing line is written from it.
 */
#include "cli/listing_table.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "cli/name_text.hpp"
#include "cli/text.hpp"
#include "image/d88_image.hpp"

std::string table_text(const std::vector<listed_file>& files, std::uint64_t free_clusters,
                       std::uint64_t cluster_sectors) {
    std::string text;
    std::size_t width = std::string_view("Name").size();
    for (const listed_file& file : files)
        width = std::max(width, display_width(file.name));
    const auto row = [width, &text](std::string_view name, std::string_view attribute,
                                    std::string_view start, std::string_view sectors,
                                    std::string_view bytes, std::string_view note) {
        std::string line(name);
        // Padding counts terminal columns, not bytes, as a UTF-8 character may take several bytes
        // in one column; std::min keeps the unsigned subtraction from wrapping.
        line.append(width - std::min(width, display_width(name)), ' ');
        for (const auto& [field, column] : {std::pair{attribute, 4}, std::pair{start, 5},
                                            std::pair{sectors, 7}, std::pair{bytes, 7}}) {
            // Two spaces part the columns and the rest right-aligns: "123" in width 5 gets 2 + 5 -
            // 3 = 4 spaces. A longer field is not cut but shifts the rest of its row.
            line.append(2 + std::max<std::size_t>(column, field.size()) - field.size(), ' ');
            line += field;
        }
        if (!note.empty()) line.append("  ").append(note);
        text.append(line).append("\n");
    };
    row("Name", "Attr", "Start", "Sectors", "Bytes", "Note");
    std::uint64_t total = 0;
    for (const listed_file& file : files) {
        const std::uint64_t bytes = file.sectors * SECTOR_DATA_SIZE;
        total += bytes;
        row(file.name, hex_digits(file.attribute), number(file.start_cluster), number(file.sectors),
            number(bytes), file.note);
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
