#include "cli/run_put.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/listing.hpp"
#include "cli/messages.hpp"
#include "cli/name_text.hpp"
#include "cli/program_entry.hpp"
#include "cli/program_listing.hpp"
#include "cli/text.hpp"
#include "cli/version.hpp"
#include "cli/write_text.hpp"
#include "contents/disk_forms.hpp"
#include "contents/file_attribute.hpp"
#include "fs/disk_writing.hpp"
#include "host/host_file.hpp"
#include "host/image_replace.hpp"
#include "host/name_rules.hpp"

namespace {

constexpr std::string_view USAGE =
    "usage: fdput [--text | --load ADDR | -a HH | --program [--dialect a|b] [--bytes]] [-n NAME] "
    "[-f] image.d88 FILE...";
constexpr std::string_view HELP =
    "Puts each FILE on the disk of the D88 floppy-disk image, in the order\n"
    "given, all of them or none. A file's disk name is its own cut at its last\n"
    "dot into up to 6 and 3 bytes; its clusters are those nearest the\n"
    "directory. The image is replaced whole, never left half-written.\n"
    "\n"
    "  --text       each FILE UTF-8 text, written as a text file of the machine:\n"
    "               CR LF line ends, halfwidth katakana as its bytes, 0x1A after\n"
    "  --load ADDR  each FILE machine code loaded at ADDR (0xC000 or decimal):\n"
    "               its load and end addresses before it, attribute 0x01\n"
    "  -a HH        the attribute byte, in hex, of a file written as it is\n"
    "               (otherwise 00)\n"
    "  --program    each FILE a BASIC listing, written as the program the\n"
    "               machine saves from it (attribute 0x80)\n"
    "  --dialect a|b  with --program, the dialect's codes and start address\n"
    "               (a unless told)\n"
    "  --bytes      with --program, each FILE one byte a character, as the\n"
    "               machine's ASCII save is, not UTF-8\n"
    "  -n NAME      the disk name of the one FILE\n"
    "  -f           a file of the same name on the disk is removed first\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "  --           ends the options\n";

// How a host file becomes a file of the disk: the form the command line
// chose, and what it needs.
enum class form { as_it_is, text, binary, program };
struct form_choice {
    form chosen = form::as_it_is;
    std::uint8_t attribute = 0x00;              // of a file written as it is
    std::uint32_t load = 0;                     // of a binary
    basic_dialect dialect = basic_dialect::a;   // of a program's listing
    listing_text listing = listing_text::utf8;  // and how its bytes are characters
};

// A file of the disk, as fdput writes it.
struct disk_form {
    std::string bytes;
    std::uint8_t attribute = 0x00;
};

// The one place where a host file's bytes become the bytes and attribute
// that the disk holds; or why they cannot, as said of the file.
std::variant<disk_form, std::string> disk_form_of(const form_choice& choice,
                                                  const std::string& shown, std::string contents) {
    switch (choice.chosen) {
        case form::as_it_is:
            return disk_form{std::move(contents), choice.attribute};
        case form::text: {
            auto text = text_for_disk(contents);
            if (auto* bytes = std::get_if<std::string>(&text))
                return disk_form{std::move(*bytes), 0x00};
            const unwritable_character& at = std::get<unwritable_character>(text);
            std::string where =
                shown + ": line " + number(at.line) + ", column " + number(at.column) + ": ";
            if (!at.character) return where + "not UTF-8";
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*at.character));
            return where + code + " has no byte on the disk";
        }
        case form::program: {
            auto program = program_of_listing(shown, contents, choice.dialect, choice.listing);
            if (auto* why = std::get_if<std::string>(&program)) return std::move(*why);
            return disk_form{std::move(std::get<listing_program>(program).bytes),
                             ATTRIBUTE_TOKENISED};
        }
        case form::binary:
            break;
    }
    if (contents.empty()) return shown + ": empty: a binary holds at least one byte";
    std::optional<std::string> binary = binary_for_disk(choice.load, contents);
    if (!binary)
        return shown + ": " + number(contents.size()) + " bytes from " +
               hex_byte(static_cast<std::uint8_t>(choice.load >> 8)) +
               hex_digits(static_cast<std::uint8_t>(choice.load & 0xFF)) + " pass 0xFFFF";
    return disk_form{std::move(*binary), ATTRIBUTE_MACHINE_CODE};
}

// A number as -a or --load gives it: hex digits (-a), or 0x and hex digits
// or decimal digits (--load); none when it is no such number or passes most.
std::optional<std::uint32_t> read_number(std::string_view text, bool hex, std::uint32_t most) {
    int base = 10;
    if (hex) {
        base = 16;
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * static_cast<unsigned>(base) + digit;
        if (value > most) return std::nullopt;
    }
    return value;
}

// The disk name for a file's base name (or -n's name): cut at its last dot
// into up to 6 and 3 bytes, each halfwidth katakana its byte; or why not.
std::variant<directory_name, std::string> disk_name_of(std::string_view given) {
    const std::string shown = shown_path(given);
    auto converted = disk_characters(utf8_from_host(given));
    if (const auto* at = std::get_if<unwritable_character>(&converted)) {
        // Bytes that are no UTF-8: a name made in another locale.
        if (!at->character) {
            const auto byte = std::find_if(given.begin(), given.end(), [](char c) {
                return static_cast<std::uint8_t>(c) > 0x7F;
            });
            return shown + ": byte " + hex_byte(static_cast<std::uint8_t>(*byte)) +
                   " has no place in a disk name";
        }
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*at->character));
        return shown + ": " + code + " has no byte in a disk name";
    }
    const std::string& bytes = std::get<std::string>(converted);
    const std::size_t dot = bytes.rfind('.');
    const std::string_view stem = std::string_view(bytes).substr(0, dot);
    const std::string_view extension =
        dot == std::string::npos ? std::string_view() : std::string_view(bytes).substr(dot + 1);
    if (stem.empty() || stem.size() > NAME_LENGTH || extension.size() > EXTENSION_LENGTH)
        return shown + ": a disk name is 1 to 6 bytes, then a dot and up to 3";
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F)
            return shown + ": byte " + hex_byte(byte) + " has no place in a disk name";
    }
    directory_name name;
    name.fill(' ');
    std::copy(stem.begin(), stem.end(), name.begin());
    std::copy(extension.begin(), extension.end(), name.begin() + NAME_LENGTH);
    // Read back as fdpluck takes names, it must be this name: no dot in its
    // first part, no spaces that the typed form drops.
    if (argument_for(name) != bytes)
        return shown + ": a disk name that fdpluck could not name the same way";
    return name;
}

// More than a host file of any form can give a disk: the largest disk's
// clusters, each a whole track, three times over for text, whose katakana
// take three bytes each in UTF-8 and one on the disk.
constexpr std::uint64_t MOST_HOST_FILE_SIZE =
    3 * CLUSTER_COUNT * TRACK_RECORDS * SECTOR_DATA_SIZE + 3;

// A host file to put, read before the image is.
struct host_input {
    directory_name name;
    disk_form form;
};

// The host file at path read and made the disk's file; false when it could
// not, said.
bool read_input(const char* path, bool exact, const char* named, const form_choice& choice,
                host_input& input) {
    const std::string shown = shown_path(path);
    const std::string_view base =
        named ? std::string_view(named) : std::string_view(path).substr(last_path_part(path));
    auto name = disk_name_of(base);
    if (auto* why = std::get_if<std::string>(&name)) {
        warn({*why});
        return false;
    }
    input.name = std::get<directory_name>(name);
    image_file file;
    if (!exact || !file.open(path)) {
        warn({"cannot open ", shown, open_reason(file, exact)});
        return false;
    }
    // A device's size tells nothing of its bytes: /dev/zero's is 0.
    if (!file.regular()) {
        warn({shown, ": not a regular file"});
        return false;
    }
    // Held in memory whole: a file past what the largest disk holds, in
    // any form, is refused before it is read.
    if (file.size() > MOST_HOST_FILE_SIZE) {
        warn({shown, ": more than any disk holds"});
        return false;
    }
    std::string contents(file.size(), '\0');
    const std::size_t got = file.read_at(0, contents.data(), contents.size());
    if (file.read_failed() || got != contents.size()) {
        warn({"cannot read ", shown, read_reason(file)});
        return false;
    }
    auto made = disk_form_of(choice, shown, std::move(contents));
    if (auto* why = std::get_if<std::string>(&made)) {
        warn({*why});
        return false;
    }
    input.form = std::move(std::get<disk_form>(made));
    return true;
}

// The image's new bytes with every input put on it, or none, said why.
std::optional<std::string> put_all(const std::string& image, std::string bytes,
                                   const std::vector<host_input>& inputs, bool replace) {
    auto opened = disk_edit::open(std::move(bytes));
    if (const auto* why = std::get_if<unwritable>(&opened)) {
        warn({unwritable_text(image, *why, "fdput")});
        return std::nullopt;
    }
    disk_edit& disk = std::get<disk_edit>(opened);
    for (const host_input& input : inputs) {
        const std::string shown = shown_name(input.name);
        // -f takes off every file of the name, each as fdrm does: one left
        // in a later entry than the new file's would be the one the name
        // finds, the new one hidden behind it.
        while (const std::optional<std::size_t> there = disk.file_named(input.name)) {
            if (!replace) {
                warn({shown, " is on the disk already"});
                return std::nullopt;
            }
            if (!disk.remove(*there)) {
                warn({shown, ": taking it off would make the disk read by another layout"});
                return std::nullopt;
            }
        }
        const put_outcome put = disk.put(input.name, input.form.attribute, input.form.bytes);
        if (const auto* room = std::get_if<no_room>(&put)) {
            warn({shown, " needs ", number(room->needed),
                  room->needed == 1 ? " cluster, " : " clusters, ", number(room->free),
                  room->free == 1 ? " is free" : " are free"});
            return std::nullopt;
        }
        if (std::holds_alternative<no_entry>(put)) {
            warn({shown_path(image), ": no free directory entry for ", shown});
            return std::nullopt;
        }
        if (std::holds_alternative<layout_changed>(put)) {
            warn({shown, ": its bytes would make the disk read by another layout"});
            return std::nullopt;
        }
    }
    return disk.image();
}

}  // namespace

int run_put(int argc, const char* const argv[], const std::vector<bool>& exact) {
    const command_line line = read_command_line(argc, argv, exact, PUT_COMMAND);
    const bool text = line.flag("--text");
    const bool replace = line.flag("-f");
    const bool program = line.flag("--program");
    const bool bytes = line.flag("--bytes");
    const char* const dialect = line.value("--dialect");
    const char* const load = line.value("--load");
    const char* const attribute = line.value("-a");
    const char* const named = line.value("-n");
    switch (line.first) {
        case command_line::action::help:
            return print({USAGE, "\n", HELP}) ? 0 : FAILURE;
        case command_line::action::version:
            return print({"fdput ", FDPLUCK_VERSION, "\n"}) ? 0 : FAILURE;
        case command_line::action::usage:
            return fail_on_error_stream({USAGE});
        case command_line::action::none:
            break;
    }
    form_choice choice;
    const int forms = (text ? 1 : 0) + (load ? 1 : 0) + (attribute ? 1 : 0) + (program ? 1 : 0);
    if (forms > 1 || line.operands.size() < 2 || ((dialect || bytes) && !program))
        return fail_on_error_stream({USAGE});
    if (text) choice.chosen = form::text;
    if (program) {
        choice.chosen = form::program;
        if (bytes) choice.listing = listing_text::bytes;
        if (dialect) {
            const std::optional<basic_dialect> named_dialect = dialect_named(dialect);
            if (!named_dialect)
                return fail_on_error_stream({"--dialect ", shown_path(dialect), ": a or b"});
            choice.dialect = *named_dialect;
        }
    }
    if (load) {
        const std::optional<std::uint32_t> address = read_number(load, false, ADDRESS_LAST);
        if (!address)
            return fail_on_error_stream(
                {"--load ", shown_path(load), ": no address from 0 to 0xFFFF"});
        choice.chosen = form::binary;
        choice.load = *address;
    }
    if (attribute) {
        const std::optional<std::uint32_t> byte = read_number(attribute, true, 0xFF);
        if (!byte)
            return fail_on_error_stream({"-a ", shown_path(attribute), ": no byte 00 to FF"});
        choice.attribute = static_cast<std::uint8_t>(*byte);
    }
    if (named && line.operands.size() > 2)
        return fail_on_error_stream(
            {"-n names a single file: ", number(line.operands.size() - 1), " are given"});

    const char* const image = line.operands[0];
    if (!line.exact[0])
        return fail_on_error_stream(
            {"cannot open ", shown_path(image), reason_part(inexact_argument_reason())});
    std::vector<host_input> inputs(line.operands.size() - 1);
    for (std::size_t i = 1; i < line.operands.size(); ++i) {
        if (!read_input(line.operands[i], line.exact[i], named, choice, inputs[i - 1]))
            return FAILURE;
    }
    const write_result result = replace_image(image, [&](std::string bytes) {
        return put_all(image, std::move(bytes), inputs, replace);
    });
    if (result.outcome != write_outcome::written) return say_write_failure(image, result);
    return 0;
}
