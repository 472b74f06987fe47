#include "contents/machine_text.hpp"

#include <cstddef>

namespace {

// Every katakana lies in U+F000-U+FFFF: three UTF-8 bytes, the first 0xEF.
constexpr unsigned char UTF8_THREE_BYTE_LEAD = 0xEF;
constexpr unsigned char UTF8_CONTINUATION_MARK = 0x80;  // top two bits 10
constexpr unsigned char UTF8_CONTINUATION_BITS = 0x3F;  // six payload bits each
static_assert((KATAKANA_FIRST_CHARACTER >> 12) == (UTF8_THREE_BYTE_LEAD & 0x0F),
              "the katakana's first UTF-8 byte");

bool is_continuation(unsigned char byte) {
    return (byte & ~UTF8_CONTINUATION_BITS) == UTF8_CONTINUATION_MARK;
}

bool is_text_control(char byte) {
    return byte == TAB_BYTE || byte == LF_BYTE || byte == FF_BYTE || byte == CR_BYTE ||
           byte == ESC_BYTE;
}

}  // namespace

void append_katakana(std::string& out, std::uint8_t byte) {
    if (!is_katakana(byte)) return;
    const char32_t character = KATAKANA_FIRST_CHARACTER + (byte - KATAKANA_FIRST);
    out += static_cast<char>(UTF8_THREE_BYTE_LEAD);
    out += static_cast<char>(UTF8_CONTINUATION_MARK | ((character >> 6) & UTF8_CONTINUATION_BITS));
    out += static_cast<char>(UTF8_CONTINUATION_MARK | (character & UTF8_CONTINUATION_BITS));
}

std::uint64_t append_characters(std::string& out, std::string_view bytes) {
    std::uint64_t unmapped = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII goes out as it is, a run at a time.
        std::size_t end = i;
        while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) <= ASCII_LAST)
            ++end;
        out.append(bytes, i, end - i);
        if (end == bytes.size()) break;
        const auto byte = static_cast<std::uint8_t>(bytes[end]);
        if (is_katakana(byte)) {
            append_katakana(out, byte);
        } else {
            out += REPLACEMENT_CHARACTER;
            ++unmapped;
        }
        i = end + 1;
    }
    return unmapped;
}

std::optional<std::string> disk_bytes_from_utf8(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead <= ASCII_LAST) {
            bytes += static_cast<char>(lead);
            ++i;
            continue;
        }
        // Any other lead byte starts either no valid UTF-8 or a character
        // outside the set: none either way.
        if (lead != UTF8_THREE_BYTE_LEAD || text.size() - i < 3) return std::nullopt;
        const auto second = static_cast<unsigned char>(text[i + 1]);
        const auto third = static_cast<unsigned char>(text[i + 2]);
        if (!is_continuation(second) || !is_continuation(third)) return std::nullopt;
        const char32_t character = (char32_t{lead} & 0x0F) << 12 |
                                   (char32_t{second} & UTF8_CONTINUATION_BITS) << 6 |
                                   (char32_t{third} & UTF8_CONTINUATION_BITS);
        if (character < KATAKANA_FIRST_CHARACTER ||
            character > KATAKANA_FIRST_CHARACTER + (KATAKANA_LAST - KATAKANA_FIRST))
            return std::nullopt;
        bytes += static_cast<char>(KATAKANA_FIRST + (character - KATAKANA_FIRST_CHARACTER));
        i += 3;
    }
    return bytes;
}

std::string_view text_part(std::string_view bytes) {
    return bytes.substr(0, bytes.find(TEXT_END));
}

bool is_text_file(std::uint8_t attribute, std::string_view bytes) {
    if ((attribute & (ATTRIBUTE_MACHINE_CODE | ATTRIBUTE_TOKENISED)) != 0) return false;
    for (const char byte : text_part(bytes)) {
        if (static_cast<unsigned char>(byte) < FIRST_PRINTABLE && !is_text_control(byte))
            return false;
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
        const bool cr_lf =
            text[end] == CR_BYTE && end + 1 < text.size() && text[end + 1] == LF_BYTE;
        i = end + (cr_lf ? 2 : 1);
    }
    return converted;
}
