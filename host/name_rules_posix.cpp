#include "host/name_rules.hpp"

#include <langinfo.h>

#include <clocale>

#include <string_view>
#include <utility>

#include "contents/machine_text.hpp"

bool is_path_separator(unsigned char c) {
    return c == '/';
}

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

char host_path_separator() {
    return '/';
}

std::string_view host_line_end() {
    return "\n";
}

bool names_in_utf8() {
    // The process's character set, which each program takes from the
    // environment as it starts (setlocale(LC_CTYPE, "")).
    const std::string_view codeset = nl_langinfo(CODESET);
    return codeset == "UTF-8" || codeset == "utf8";
}

void use_utf8_names() {
    for (const char* locale : {"C.UTF-8", "C.utf8"}) {
        if (std::setlocale(LC_CTYPE, locale) != nullptr) return;
    }
}

std::optional<std::string> typed_in_utf8(std::string_view typed) {
    if (names_in_utf8()) return std::string(typed);
    return utf8_from_disk_bytes(typed);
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

std::string utf8_from_host(std::string_view name) {
    return std::string(name);
}

std::size_t last_path_part(std::string_view path) {
    const std::size_t separator = path.rfind('/');
    return separator == std::string_view::npos ? 0 : separator + 1;
}

std::string host_kept_name(std::string name) {
    return name;
}

std::string host_text(std::string_view text) {
    // In a UTF-8 locale a katakana is its character, and a byte that has
    // none here is no text: a file name of it would show as garbage.
    const bool utf8 = names_in_utf8();
    std::string name;
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (is_path_separator(c) || is_control(c)) {
            name += NAME_STAND_IN;
        } else if (utf8 && is_katakana(c)) {
            append_katakana(name, c);
        } else if (utf8 && c > ASCII_LAST) {
            name += NAME_STAND_IN;
        } else {
            name += byte;
        }
    }
    return without_folder_name(std::move(name));
}
