#include "cli/name_rules.hpp"

#include <utility>

#include "cli/name_text.hpp"

bool is_path_separator(unsigned char c) {
    return c == '/';
}

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

bool names_shown_in_code_page() {
    return false;
}

std::vector<std::string_view> unsafe_name_notes(std::string_view typed) {
    return portable_name_notes(typed);
}

bool host_names_ignore_case() {
    return false;
}

bool same_host_name(std::string_view a, std::string_view b) {
    return a == b;
}

std::size_t last_path_part(std::string_view path) {
    const std::size_t separator = path.rfind('/');
    return separator == std::string_view::npos ? 0 : separator + 1;
}

std::string host_kept_name(std::string name) {
    return name;
}

std::string host_text(std::string_view text) {
    std::string name(text);
    for (char& byte : name) {
        const auto c = static_cast<unsigned char>(byte);
        if (is_path_separator(c) || is_control(c)) byte = NAME_STAND_IN;
    }
    return without_folder_name(std::move(name));
}
