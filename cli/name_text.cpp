/*
 * Turns disk names and host paths into text for people, with control bytes written as hex escapes.
 * What names_in_utf8 answers shapes most of it: in a UTF-8 locale katakana bytes become characters
 * and path bytes are grouped into characters, elsewhere bytes are taken one at a time. shown_path
 * first has escaped_bytes flag what must be escaped, stepping by utf8_character, and then writes
 * the text from those flags. shown_directory_name builds its text and hands it to shown_path for
 * the escaping.
 */
#include "cli/name_text.hpp"

#include "cli/text.hpp"
#include "contents/machine_text.hpp"

#include <algorithm>
#include <vector>

#include "fs/disk_files.hpp"

std::string shown_text(std::string_view bytes, bool quoted) {
    const bool code_page = names_shown_in_code_page();
    const bool utf8 = names_in_utf8();
    std::string text;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (!code_page && c == '\\') {
            text += "\\\\";
            continue;
        }
        // This test must come before the raw one, which would send a byte from 0x80 up to the hex
        // form when the code page is not shown.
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

std::string shown_host_name(std::string_view name) {
    if (names_in_utf8()) {
        if (const std::optional<std::string> bytes = disk_bytes_from_utf8(name))
            return shown_text(*bytes);
    }
    return shown_text(name);
}

// at must be below bytes.size(), for the lead byte is read unchecked. Leads 0xC0 and 0xC1 are
// refused at once, since they could only start overlong forms.
std::size_t utf8_character(std::string_view bytes, std::size_t at) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    unsigned value = 0;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a character cut off by the end gives 0
    // and nothing past the view is touched.
    if (at + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        // Six bits join at a time: E3 83 A1 goes 0x3, 0xC3, 0x30E1.
        value = value << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no characters.
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    // least is indexed by length: E0 80 80 gives 0, below 0x800, and is refused; ED A0 80 gives
    // 0xD800, a surrogate.
    if (value < least[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
    return length;
}

namespace {

// The bytes of path that shown_path escapes, a flag each.
std::vector<bool> escaped_bytes(std::string_view path) {
    std::vector<bool> escaped(path.size(), false);
    const bool utf8 = names_in_utf8();
    for (std::size_t at = 0; at < path.size();) {
        const auto c = static_cast<unsigned char>(path[at]);
        const std::size_t length = utf8 ? utf8_character(path, at) : 1;
        if (c < 0x20 || c == 0x7F) {
            escaped[at] = true;
        } else if (utf8 && length == 0) {
            // Of the bytes that start no character only these are flagged; 0xFF, say, stays as it
            // is.
            escaped[at] = c >= 0x80 && c <= 0x9F;
        } else if (utf8 && length == 2 && c == 0xC2 &&
                   static_cast<unsigned char>(path[at + 1]) <= 0x9F) {
            escaped[at] = escaped[at + 1] = true;  // U+0080-U+009F
        }
        // A byte of no character still moves on by one, or the loop would never end.
        at += length == 0 ? 1 : length;
    }
    return escaped;
}

}  // namespace

std::string shown_path(std::string_view path) {
    const std::vector<bool> escaped = escaped_bytes(path);
    // Backslashes are doubled only when something else is escaped: `a\b` stays as given, but with
    // a byte 0x07 after it becomes `a\\b\x07`.
    if (std::none_of(escaped.begin(), escaped.end(), [](bool e) { return e; }))
        return std::string(path);
    std::string text;
    for (std::size_t at = 0; at < path.size(); ++at) {
        const auto c = static_cast<unsigned char>(path[at]);
        if (c == '\\') {
            text += "\\\\";
        } else if (escaped[at]) {
            text.append("\\x").append(hex_digits(c));
        } else {
            text += path[at];
        }
    }
    return text;
}

std::string shown_directory_name(std::string_view argument) {
    if (names_in_utf8()) {
        const std::optional<std::string> bytes = disk_bytes_from_utf8(argument);
        // Equal bytes mean the conversion changed nothing, as for plain ASCII, so the common path
        // below serves.
        if (bytes && *bytes != argument) {
            const directory_name name = make_directory_name(*bytes);
            std::string text;
            for (const char byte : name) {
                const auto c = static_cast<unsigned char>(byte);
                if (is_katakana(c)) {
                    append_katakana(text, c);
                } else {
                    text += byte;
                }
            }
            return shown_path(text);
        }
    }
    const directory_name name = make_directory_name(argument);
    return shown_path(std::string_view(name.data(), name.size()));
}

std::optional<std::string> name_in_locale(std::string_view bytes) {
    if (!names_in_utf8()) return std::string(bytes);
    return utf8_from_disk_bytes(bytes);
}

std::size_t display_width(std::string_view text) {
    if (!names_in_utf8()) return text.size();
    // UTF-8's continuation bytes are 10xxxxxx: each character counts once.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // Two half-width katakana take six bytes, of which only the two lead bytes are counted.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}
