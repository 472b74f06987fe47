#include "cli/name_text.hpp"

#include "cli/text.hpp"
#include "contents/machine_text.hpp"

#include <algorithm>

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

std::string shown_path(std::string_view path) {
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
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}
