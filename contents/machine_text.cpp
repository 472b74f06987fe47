/*
 * Converts between the disk's one-byte characters and UTF-8, relying on the katakana lying in the
 * same order in both, so that a fixed distance maps either way. What has no counterpart is handled
 * in two ways: write_characters and append_characters put U+FFFD and count it, while
 * disk_bytes_from_utf8 and utf8_from_disk_bytes give up the whole text. write_characters reads a
 * table that byte_characters builds at compile time; append_characters copies ASCII in runs and
 * takes other bytes singly.
 */
#include "contents/machine_text.hpp"

#include <array>
#include <cstddef>

namespace {

// Every katakana lies in U+F000-U+FFFF: three UTF-8 bytes, the first 0xEF.
constexpr unsigned char UTF8_THREE_BYTE_LEAD = 0xEF;
constexpr unsigned char UTF8_CONTINUATION_MARK = 0x80;  // top two bits 10
constexpr unsigned char UTF8_CONTINUATION_BITS = 0x3F;  // six payload bits each
static_assert((KATAKANA_FIRST_CHARACTER >> 12) == (UTF8_THREE_BYTE_LEAD & 0x0F),
              "the katakana's first UTF-8 byte");

// The complement is an int with higher bits set too, but byte has none there, so just its top two
// bits count.
bool is_continuation(unsigned char byte) {
    return (byte & ~UTF8_CONTINUATION_BITS) == UTF8_CONTINUATION_MARK;
}

// The three UTF-8 bytes of katakana byte at out.
constexpr void write_katakana(char* out, std::uint8_t byte) {
    // The callers check that byte is a katakana. 0xB1 gives U+FF71, whose low twelve bits split
    // into 0x3D and 0x31: EF BD B1.
    const char32_t character = KATAKANA_FIRST_CHARACTER + (byte - KATAKANA_FIRST);
    out[0] = static_cast<char>(UTF8_THREE_BYTE_LEAD);
    out[1] =
        static_cast<char>(UTF8_CONTINUATION_MARK | ((character >> 6) & UTF8_CONTINUATION_BITS));
    out[2] = static_cast<char>(UTF8_CONTINUATION_MARK | (character & UTF8_CONTINUATION_BITS));
}
static_assert(REPLACEMENT_CHARACTER.size() == CHARACTER_BYTES_MOST, "U+FFFD's three bytes");

}  // namespace

void append_katakana(std::string& out, std::uint8_t byte) {
    if (!is_katakana(byte)) return;
    char utf8[CHARACTER_BYTES_MOST];
    write_katakana(utf8, byte);
    out.append(utf8, CHARACTER_BYTES_MOST);
}

namespace {

// The UTF-8 form of each byte's character, as write_characters writes it.
struct byte_character {
    char utf8[CHARACTER_BYTES_MOST];
    std::uint8_t size;
    bool unmapped;  // a graphic character, written as U+FFFD
};
constexpr std::array<byte_character, 256> byte_characters() {
    // Zeroed first, so an ASCII character's two unused bytes and its unmapped flag have values
    // too.
    std::array<byte_character, 256> characters{};
    for (unsigned byte = 0; byte < characters.size(); ++byte) {
        byte_character& c = characters[byte];
        if (byte <= ASCII_LAST) {
            c.utf8[0] = static_cast<char>(byte);
            c.size = 1;
        } else if (is_katakana(static_cast<std::uint8_t>(byte))) {
            write_katakana(c.utf8, static_cast<std::uint8_t>(byte));
            c.size = CHARACTER_BYTES_MOST;
        } else {
            for (std::size_t i = 0; i < CHARACTER_BYTES_MOST; ++i)
                c.utf8[i] = REPLACEMENT_CHARACTER[i];
            c.size = CHARACTER_BYTES_MOST;
            c.unmapped = true;
        }
    }
    return characters;
}
constexpr std::array<byte_character, 256> BYTE_CHARACTERS = byte_characters();

}  // namespace

char* write_characters(char* out, std::string_view bytes, std::uint64_t& unmapped) {
    // Each character's three bytes written whatever its size, which moves
    // out on: no branch a byte.
    for (const char b : bytes) {
        const byte_character& c = BYTE_CHARACTERS[static_cast<unsigned char>(b)];
        // An ASCII character's two extra bytes are overwritten by the next character; after the
        // last one they lie past the returned end, which is why out needs three bytes of room for
        // it too.
        out[0] = c.utf8[0];
        out[1] = c.utf8[1];
        out[2] = c.utf8[2];
        out += c.size;
        // The flag adds 0 or 1 to the caller's count, which is not reset.
        unmapped += c.unmapped;
    }
    return out;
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
        // The run reached the end, so bytes[end] would be out of range.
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
        // EF BD B1 gives 0xF000, 0xF40 and 0x31, together U+FF71, which becomes 0xB1.
        const char32_t character = (char32_t{lead} & 0x0F) << 12 |
                                   (char32_t{second} & UTF8_CONTINUATION_BITS) << 6 |
                                   (char32_t{third} & UTF8_CONTINUATION_BITS);
        // Lead 0xEF covers all of U+F000-U+FFFF, so the range is still to be tested. U+FFFD is
        // refused here, so text in which append_characters replaced a graphic character does not
        // turn back.
        if (character < KATAKANA_FIRST_CHARACTER ||
            character > KATAKANA_FIRST_CHARACTER + (KATAKANA_LAST - KATAKANA_FIRST))
            return std::nullopt;
        bytes += static_cast<char>(KATAKANA_FIRST + (character - KATAKANA_FIRST_CHARACTER));
        i += 3;
    }
    return bytes;
}

std::optional<std::string> utf8_from_disk_bytes(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (is_katakana(c)) {
            append_katakana(text, c);
        } else if (c > ASCII_LAST) {
            // No U+FFFD stands in here: any text given turns back into the same bytes by
            // disk_bytes_from_utf8.
            return std::nullopt;
        } else {
            text += byte;
        }
    }
    return text;
}
