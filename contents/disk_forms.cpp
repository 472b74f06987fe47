/*
 * Turns host bytes into disk bytes: text character by character, a binary by putting four header
 * bytes before it. Both text functions loop alike: decode reads one character off the front,
 * disk_byte maps it, and the view is shortened by the character's UTF-8 size until it is empty.
 * The first character that fails ends the call with its position, and the bytes gathered so far
 * are dropped. Nothing is kept between calls.
 */
#include "contents/disk_forms.hpp"

#include "contents/machine_text.hpp"
#include "contents/text_file.hpp"

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

struct decoded {
    char32_t character = 0;
    std::size_t size = 0;  // 0: no UTF-8
};

// The character that starts text (which is not empty), read as UTF-8: its
// shortest form only, no surrogate, nothing past U+10FFFF.
decoded decode(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return {lead, 1};
    std::size_t size = 0;
    char32_t character = 0;
    if ((lead & 0xE0) == 0xC0) {
        size = 2;
        character = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3;
        character = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4;
        character = lead & 0x07;
    } else {
        return {};
    }
    // A sequence cut off by the end of text is refused here, before the loop would read past it.
    if (text.size() < size) return {};
    for (std::size_t i = 1; i < size; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return {};
        // Each further byte adds six bits: EF BD B1 goes 0x0F, 0x3FD, 0xFF71.
        character = character << 6 | (next & 0x3F);
    }
    // Indexed by size; C0 80 comes out as 0, below the 0x80 that two bytes must reach, and is
    // refused.
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (character < shortest[size] || character > 0x10FFFF ||
        (character >= 0xD800 && character <= 0xDFFF))
        return {};
    return {character, size};
}

}  // namespace

std::optional<std::uint8_t> disk_byte(char32_t character) {
    if (character <= ASCII_LAST) return static_cast<std::uint8_t>(character);
    // U+FF71 is 0x10 past the first katakana, so it gives 0xB1.
    if (character >= KATAKANA_FIRST_CHARACTER &&
        character <= KATAKANA_FIRST_CHARACTER + (KATAKANA_LAST - KATAKANA_FIRST))
        return static_cast<std::uint8_t>(KATAKANA_FIRST + (character - KATAKANA_FIRST_CHARACTER));
    return std::nullopt;
}

std::variant<std::string, unwritable_character> disk_characters(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    // Line ends get no treatment here: an LF is one more ASCII character, so the line stays 1.
    std::uint64_t column = 1;
    while (!text.empty()) {
        const decoded next = decode(text);
        if (next.size == 0) return unwritable_character{1, column, std::nullopt};
        const std::optional<std::uint8_t> byte = disk_byte(next.character);
        if (!byte) return unwritable_character{1, column, next.character};
        bytes += static_cast<char>(*byte);
        text.remove_prefix(next.size);
        ++column;
    }
    return bytes;
}

std::variant<std::string, unwritable_character> text_for_disk(std::string_view text) {
    if (text.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK)
        text.remove_prefix(BYTE_ORDER_MARK.size());
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 32 + 1);
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    while (!text.empty()) {
        // Must come before disk_byte, which would pass an LF through alone. A lone CR is not
        // caught: it goes out as a plain character and counts a column.
        if (text[0] == LF_BYTE || (text[0] == CR_BYTE && text.size() > 1 && text[1] == LF_BYTE)) {
            bytes += CR_BYTE;
            bytes += LF_BYTE;
            text.remove_prefix(text[0] == LF_BYTE ? 1 : 2);
            ++line;
            column = 1;
            continue;
        }
        const decoded next = decode(text);
        if (next.size == 0) return unwritable_character{line, column, std::nullopt};
        const std::optional<std::uint8_t> byte = disk_byte(next.character);
        if (!byte || *byte == static_cast<std::uint8_t>(TEXT_END))
            return unwritable_character{line, column, next.character};
        bytes += static_cast<char>(*byte);
        text.remove_prefix(next.size);
        ++column;
    }
    bytes += TEXT_END;
    return bytes;
}

std::optional<std::string> binary_for_disk(std::uint32_t load, std::string_view bytes) {
    // load is tested first so that the subtraction cannot wrap. From 0xC000, 0x3FFF bytes fit,
    // ending at 0xFFFF; one more is refused.
    if (bytes.empty() || load > ADDRESS_LAST || bytes.size() > ADDRESS_LAST - load)
        return std::nullopt;
    const std::uint32_t end = load + static_cast<std::uint32_t>(bytes.size());
    std::string file;
    file.reserve(BINARY_HEADER_SIZE + bytes.size());
    static_assert(LOAD_ADDRESS_OFFSET == 0 && END_ADDRESS_OFFSET == 2,
                  "the load address, then the end address");
    for (const std::uint32_t address : {load, end}) {
        // Low byte first: 0xC000 goes out as 00 C0.
        file += static_cast<char>(address & 0xFF);
        file += static_cast<char>(address >> 8 & 0xFF);
    }
    file += bytes;
    return file;
}
