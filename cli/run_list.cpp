#include "cli/run_list.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/host_file.hpp"
#include "cli/messages.hpp"
#include "fs/disk_files.hpp"

namespace {

constexpr std::string_view USAGE = "usage: fddir [-1] input.d88";
constexpr std::string_view HELP =
    "Lists the files on a D88 floppy-disk image, to take them out with fdpluck.\n"
    "\n"
    "  (no option)  a table: each file's name as fdpluck takes it, its attribute\n"
    "               byte, its start cluster, and the sectors and bytes that\n"
    "               fdpluck writes for it\n"
    "  -1           only the names, one a line, of the files that fdpluck can\n"
    "               take out into the current folder\n"
    "  --help       this text\n"
    "  --version    the version\n";

// A name holding one of these would make fdpluck write outside the current
// folder: the name is the output path too.
bool is_path_separator(unsigned char c) {
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

// Bytes that would drive the terminal rather than show.
bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// A name as the table shows it: control bytes as \xNN. On Windows every other
// byte goes out raw, for the console's code page shows it (half-width
// katakana on code page 932); elsewhere bytes from 0x80 up are written as a
// shell's $'...' would have them, for they are not UTF-8, and so is a
// backslash, as \\. Within quotes, a quote is written as \x22.
std::string shown(std::string_view bytes, bool quoted = false) {
    std::string text;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
#ifdef _WIN32
        const bool raw = !is_control(c) && !(quoted && c == '"');
#else
        if (c == '\\') {
            text += "\\\\";
            continue;
        }
        const bool raw = !is_control(c) && c < 0x80 && !(quoted && c == '"');
#endif
        if (raw) {
            text += byte;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            text += escape;
        }
    }
    return text;
}

struct listed_file {
    std::string name;                     // as the table shows it
    std::optional<std::string> argument;  // the name that -1 prints, when it prints one
    std::uint8_t attribute;
    std::uint8_t start_cluster;
    std::uint64_t sectors;  // as many as fdpluck writes
    std::string note;       // why the name is not printed by -1, or that the chain loops
};

void add_note(std::string& note, std::string_view what) {
    if (!note.empty()) note += ", ";
    note += what;
}

listed_file describe(const directory_entry& entry, const allocation_table& table) {
    listed_file file{};
    file.attribute = entry.attribute;
    file.start_cluster = entry.start_cluster;
    const cluster_chain chain = follow_cluster_chain(table, entry.start_cluster);
    for (const chain_link& link : chain.links)
        file.sectors += link.sectors;

    const std::optional<std::string> typed = typed_name(entry.name);
    if (typed) {
        file.name = shown(*typed);
        const auto has = [&typed](bool (*test)(unsigned char)) {
            return std::any_of(typed->begin(), typed->end(),
                               [test](char c) { return test(static_cast<unsigned char>(c)); });
        };
        if (has(is_path_separator)) add_note(file.note, "path separator in name");
        if (has(is_control)) add_note(file.note, "control byte in name");
        if (file.note.empty()) file.argument = typed;
    } else {
        file.name =
            "\"" + shown(std::string_view(entry.name.data(), entry.name.size()), true) + "\"";
        add_note(file.note, "not reachable by name");
    }
    if (chain.looping) add_note(file.note, "looping");
    return file;
}

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

// Columns aligned, numbers to the right; the name column as wide as the
// widest name.
std::string table_text(const std::vector<listed_file>& files) {
    std::string text;
    std::size_t width = std::string_view("Name").size();
    for (const listed_file& file : files)
        width = std::max(width, file.name.size());
    const auto row = [width, &text](std::string_view name, std::string_view attribute,
                                    std::string_view start, std::string_view sectors,
                                    std::string_view bytes, std::string_view note) {
        std::string line(name);
        line.resize(width, ' ');
        for (const auto& [field, column] : {std::pair{attribute, 4}, std::pair{start, 5},
                                            std::pair{sectors, 7}, std::pair{bytes, 7}}) {
            line.append(2 + std::max<std::size_t>(column, field.size()) - field.size(), ' ');
            line += field;
        }
        if (!note.empty()) line.append("  ").append(note);
        text.append(line).append("\n");
    };
    row("Name", "Attr", "Start", "Sectors", "Bytes", "Note");
    std::uint64_t total = 0;
    for (const listed_file& file : files) {
        char attribute[3];
        std::snprintf(attribute, sizeof attribute, "%02X", file.attribute);
        const std::uint64_t bytes = file.sectors * SECTOR_DATA_SIZE;
        total += bytes;
        row(file.name, attribute, number(file.start_cluster), number(file.sectors), number(bytes),
            file.note);
    }
    text.append(number(files.size()))
        .append(files.size() == 1 ? " file, " : " files, ")
        .append(number(total))
        .append(" bytes\n");
    return text;
}

}  // namespace

std::optional<std::string> list_disk(std::istream& image, bool names_only) {
    const auto directory_track = find_directory_track(image);
    if (!directory_track) return std::nullopt;

    const std::vector<directory_entry> entries =
        list_files(read_directory(image, *directory_track));
    const allocation_table table = read_allocation_table(image, *directory_track);
    std::vector<listed_file> files;
    for (const directory_entry& entry : entries)
        files.push_back(describe(entry, table));

    if (!names_only) return table_text(files);
    std::string names;
    for (const listed_file& file : files) {
        if (file.argument) names.append(*file.argument).append("\n");
    }
    return names;
}

int run_list(int argc, const char* const argv[]) {
    bool names_only = false;
    const char* image_path = nullptr;
    bool options = true;  // until "--"
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (options && argument == "--") {
            options = false;
        } else if (options && argument == "-1") {
            names_only = true;
        } else if (options && argument == "--help") {
            print({USAGE, "\n", HELP});
            return 0;
        } else if (options && argument == "--version") {
            print({"fddir ", FDPLUCK_VERSION, "\n"});
            return 0;
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            return fail({USAGE});
        } else if (image_path == nullptr) {
            image_path = argv[i];
        } else {
            return fail({USAGE});
        }
    }
    if (image_path == nullptr) return fail({USAGE});

    image_file_buffer image_file;
    if (!image_file.open(image_path)) return fail({"cannot open ", image_path});
    std::istream image(&image_file);

    const std::optional<std::string> listing = list_disk(image, names_only);
    if (!listing) return fail({"illegal d88 format"});
    print({*listing});
    return 0;
}
