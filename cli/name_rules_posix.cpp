#include "cli/name_rules.hpp"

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
