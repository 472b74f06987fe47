/*
 * Tells text from other bytes and converts it for the host. Both is_text and convert_text_file
 * take their text from text_part, so they agree on where it ends; convert_text_file does no
 * testing of its own and drops whatever follows.
 */
#include "contents/text_file.hpp"

#include <cstddef>

#include "contents/machine_text.hpp"

namespace {

bool is_text_control(char byte) {
    return byte == TAB_BYTE || byte == LF_BYTE || byte == FF_BYTE || byte == CR_BYTE ||
           byte == ESC_BYTE;
}

}  // namespace

std::string_view text_part(std::string_view bytes) {
    // With no TEXT_END, find gives npos and substr keeps everything.
    return bytes.substr(0, bytes.find(TEXT_END));
}

bool is_text(std::string_view bytes) {
    const std::string_view text = text_part(bytes);
    for (const char byte : text) {
        // Without the cast, a signed char would put bytes from 0x80 up below FIRST_PRINTABLE.
        if (static_cast<unsigned char>(byte) < FIRST_PRINTABLE && !is_text_control(byte))
            return false;
    }
    for (const char byte : bytes.substr(text.size())) {
        if (byte != TEXT_END && byte != '\0') return false;
    }
    return true;
}

converted_text convert_text_file(std::string_view bytes, std::string_view line_end) {
    const std::string_view text = text_part(bytes);
    converted_text converted;
    converted.text.reserve(text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < text.size()) {
        // The characters up to the next line end, then the line end.
        std::size_t end = i;
        while (end < text.size() && text[end] != CR_BYTE && text[end] != LF_BYTE)
            ++end;
        converted.unmapped_bytes += append_characters(converted.text, text.substr(i, end - i));
        if (end == text.size()) break;
        converted.text += line_end;
        // A CR that ends the text is a lone one; LF CR makes two line ends.
        const bool cr_lf =
            text[end] == CR_BYTE && end + 1 < text.size() && text[end + 1] == LF_BYTE;
        i = end + (cr_lf ? 2 : 1);
    }
    return converted;
}
