#include "host/name_rules.hpp"

#include <algorithm>
#include <optional>

#include "contents/machine_text.hpp"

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
    // A name in its characters (a host name in a UTF-8 locale) is checked as
    // the disk's bytes: its katakana's UTF-8 bytes are no control bytes.
    std::string bytes(typed);
    if (names_in_utf8()) {
        if (const std::optional<std::string> disk = disk_bytes_from_utf8(typed)) bytes = *disk;
    }
    std::vector<std::string_view> notes;
    if (name_has(bytes, is_path_separator)) notes.push_back("path separator in name");
    if (is_folder_name(bytes)) notes.push_back("folder name");
    if (name_has(bytes, is_control)) notes.push_back("control byte in name");
    return notes;
}
