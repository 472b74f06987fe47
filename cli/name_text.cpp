#include "cli/name_text.hpp"

#include "cli/text.hpp"

#include <algorithm>

std::string shown_text(std::string_view bytes, bool quoted) {
    const bool code_page = names_shown_in_code_page();
    std::string text;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (!code_page && c == '\\') {
            text += "\\\\";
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
    if (name.empty() || is_folder_name(name)) name.insert(name.begin(), NAME_STAND_IN);
    return name;
}

std::vector<std::string_view> portable_name_notes(std::string_view typed) {
    std::vector<std::string_view> notes;
    if (name_has(typed, is_path_separator)) notes.push_back("path separator in name");
    if (is_folder_name(typed)) notes.push_back("folder name");
    if (name_has(typed, is_control)) notes.push_back("control byte in name");
    return notes;
}
