/*
 * Turns names and paths into text fit for a terminal, and notes what makes a name unfit as a file
 * name. The showing functions go byte by byte and ask the host's rules whether names are in a code
 * page or in UTF-8, so one name can come out differently on two systems. The notes go the other
 * way: a name typed in UTF-8 is first taken back to the disk's bytes, then tested.
 */
#include "cli/name_text.hpp"

#include "cli/text.hpp"
#include "fs/file_text.hpp"

#include <algorithm>

std::string shown_text(std::string_view bytes, bool quoted) {
    const bool code_page = names_shown_in_code_page();
    const bool utf8 = names_in_utf8();
    std::string text;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        // Doubled because it opens every escape: a name that itself holds \x41 shows as \\x41, not
        // to be taken for an escaped byte.
        if (!code_page && c == '\\') {
            text += "\\\\";
            continue;
        }
        // Must come before the raw test below, which would escape these bytes for being 0x80 or
        // above.
        if (utf8 && is_katakana(c)) {
            append_katakana(text, c);
            continue;
        }
        const bool raw = !is_control(c) && (code_page || c < 0x80) && !(quoted && c == '"');
        if (raw) {
            text += byte;
        } else {
            text.append("\\x").append(hex_digits(c));
        }
    }
    return text;
}

std::string shown_path(std::string_view path) {
    // Narrower than the POSIX is_control, which also takes 0x80-0x9F: those bytes occur inside
    // UTF-8 characters, and a path holding them stays as given.
    const auto escaped = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
    if (std::none_of(path.begin(), path.end(),
                     [&](char c) { return escaped(static_cast<unsigned char>(c)); }))
        return std::string(path);
    std::string text;
    for (const char byte : path) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '\\') {
            text += "\\\\";
        } else if (escaped(c)) {
            text.append("\\x").append(hex_digits(c));
        } else {
            text += byte;
        }
    }
    return text;
}

std::optional<std::string> name_in_locale(std::string_view bytes) {
    if (!names_in_utf8()) return std::string(bytes);
    std::string text;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (is_katakana(c)) {
            append_katakana(text, c);
        } else if (c > ASCII_LAST) {
            return std::nullopt;
        } else {
            text += byte;
        }
    }
    return text;
}

std::size_t display_width(std::string_view text) {
    if (!names_in_utf8()) return text.size();
    // UTF-8's continuation bytes are 10xxxxxx: each character counts once.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // The bytes 0xEF 0xBD 0xB1, one katakana, count 1: only 0xEF passes.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool name_has(std::string_view name, bool (*test)(unsigned char)) {
    return std::any_of(name.begin(), name.end(),
                       [test](char c) { return test(static_cast<unsigned char>(c)); });
}

namespace {

bool is_folder_name(std::string_view name) {
    return name == "." || name == "..";
}

}  // namespace

std::string without_folder_name(std::string name) {
    // The empty name gives "_" and ".." gives "_..".
    if (name.empty() || is_folder_name(name)) name.insert(name.begin(), NAME_STAND_IN);
    return name;
}

std::vector<std::string_view> portable_name_notes(std::string_view typed) {
    // A name in its characters (a host name in a UTF-8 locale) is checked as
    // the disk's bytes: its katakana's UTF-8 bytes are no control bytes.
    std::string bytes(typed);
    if (names_in_utf8()) {
        // When the conversion gives none, the typed bytes themselves are tested.
        if (const std::optional<std::string> disk = disk_bytes_from_utf8(typed)) bytes = *disk;
    }
    std::vector<std::string_view> notes;
    if (name_has(bytes, is_path_separator)) notes.push_back("path separator in name");
    if (is_folder_name(bytes)) notes.push_back("folder name");
    if (name_has(bytes, is_control)) notes.push_back("control byte in name");
    return notes;
}
