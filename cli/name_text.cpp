#include "cli/name_text.hpp"

#include <cstdio>

bool is_path_separator(unsigned char c) {
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

std::string shown_name(std::string_view bytes, bool quoted) {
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
