/*
 * Turns BASIC source, given piece by piece, into the bytes of a tokenised program and into the
 * listing expected for it. The free functions each pair a piece's stored bytes with its listed
 * text; program_builder keeps lines of such pieces, and bytes() and listing() walk the same lines,
 * one taking each half. Links are worked out only in bytes(), so damage can be set after a line is
 * added. ascii_save goes the other way round: it reads a finished program and its listing together
 * to get the machine's text form.
 */
#include "tests/support/program_builder.hpp"

#include <cmath>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "contents/basic_lines.hpp"
#include "contents/machine_text.hpp"

namespace test_support {

namespace {

std::string byte_string(std::initializer_list<std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes)
        text += static_cast<char>(byte);
    return text;
}

// Low byte first: 0x8FFF becomes FF 8F.
std::string u16_bytes(std::uint16_t value) {
    return byte_string(
        {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)});
}

program_piece word_number(std::uint8_t code, std::uint16_t value, std::string listed) {
    return {static_cast<char>(code) + u16_bytes(value), std::move(listed)};
}

// value to the nearest in the Microsoft binary format with mantissa_bits
// (its leading 1 among them), the exponent byte after the mantissa.
std::string binary_format(double value, unsigned mantissa_bits) {
    const std::size_t mantissa_bytes = mantissa_bits / 8;
    // Zero has no leading 1 to leave out, so it is written as exponent byte 0. Carried on below,
    // it would come out with exponent byte 128 and read as 0.5.
    if (value == 0) return std::string(mantissa_bytes + 1, '\0');
    int exponent = 0;
    // value = fraction * 2^exponent, fraction in [0.5, 1): 0.1m, which the
    // format holds as 1.m * 2^(exponent byte - 129).
    const double fraction = std::frexp(std::fabs(value), &exponent);
    // For 1234.5 in 24 bits, the fraction is 0.602783203125 and the exponent 11, so the mantissa
    // is 0x9A5000.
    auto mantissa = static_cast<std::uint64_t>(std::llround(std::ldexp(fraction, mantissa_bits)));
    const std::uint64_t top = std::uint64_t{1} << (mantissa_bits - 1);
    // Rounding can carry into one bit too many: 0.99999999 rounds to 2^24 in 24 bits. Halving it
    // and raising the exponent gives 1.0, with the leading 1 back in its place.
    if (mantissa == top << 1) {
        mantissa >>= 1;
        ++exponent;
    }
    const int exponent_byte = exponent + 128;
    // Checked after the carry, which can push the exponent over the limit. Exponent byte 0 is
    // refused too, because it stands for zero.
    if (exponent_byte < 1 || exponent_byte > 255)
        throw std::invalid_argument("no such value in the binary format");
    // The leading 1 is set in any value that gets here, so its bit need not be stored and holds
    // the sign instead. 0x9A5000 becomes 0x1A5000, and stays 0x9A5000 for -1234.5.
    mantissa &= ~top;
    if (value < 0) mantissa |= top;
    std::string bytes;
    // Lowest byte first, then the exponent: 1234.5 ends as 00 50 1A 8B.
    for (std::size_t i = 0; i < mantissa_bytes; ++i)
        bytes += static_cast<char>(mantissa >> (8 * i) & 0xFF);
    bytes += static_cast<char>(exponent_byte);
    return bytes;
}

}  // namespace

program_piece typed(std::string_view ascii) {
    return {std::string(ascii), std::string(ascii)};
}

program_piece code(std::uint8_t code, std::string_view listed) {
    return {std::string(1, static_cast<char>(code)), std::string(listed)};
}

program_piece function(std::uint8_t second, std::string_view listed) {
    return {byte_string({FUNCTION_PREFIX, second}), std::string(listed)};
}

// Ten still fits in one code, so the listed text may be two characters for a single byte.
program_piece digit(unsigned value) {
    if (value > 10) throw std::invalid_argument("no digit code above 10");
    return {std::string(1, static_cast<char>(DIGIT_CODE_FIRST + value)), std::to_string(value)};
}

program_piece byte_integer(std::uint8_t value) {
    return {byte_string({BYTE_INTEGER_CODE, value}), std::to_string(value)};
}

program_piece integer(std::uint16_t value) {
    return word_number(INTEGER_CODE, value, std::to_string(value));
}

program_piece octal(std::uint16_t value) {
    std::ostringstream text;
    text << "&O" << std::oct << value;
    return word_number(OCTAL_CODE, value, text.str());
}

// No zeros are put in front: 5 lists as &H5, though its operand still takes two bytes.
program_piece hex(std::uint16_t value) {
    std::ostringstream text;
    text << "&H" << std::hex << std::uppercase << value;
    return word_number(HEX_CODE, value, text.str());
}

program_piece line_number(std::uint16_t value) {
    return word_number(LINE_NUMBER_CODE, value, std::to_string(value));
}

std::string single_operand(double value) {
    return binary_format(value, 24);
}

std::string double_operand(double value) {
    return binary_format(value, 56);
}

program_piece single_precision(double value, std::string_view listed) {
    return {static_cast<char>(SINGLE_CODE) + single_operand(value), std::string(listed)};
}

program_piece double_precision(double value, std::string_view listed) {
    return {static_cast<char>(DOUBLE_CODE) + double_operand(value), std::string(listed)};
}

// The quotes are added to both halves here, so callers pass only what stands between them.
program_piece string_literal(std::string_view bytes, std::string_view listed) {
    const std::string quote(1, static_cast<char>(QUOTE));
    return {quote + std::string(bytes) + quote, '"' + std::string(listed) + '"'};
}

// Belongs last on its line, since pieces added after it would be read as part of the string.
program_piece open_string(std::string_view bytes, std::string_view listed) {
    return {static_cast<char>(QUOTE) + std::string(bytes), '"' + std::string(listed)};
}

// Nothing is put between REM and its text, so a space there has to be in both bytes and listed.
// The same goes for data().
program_piece remark(std::string_view bytes, std::string_view listed) {
    return {static_cast<char>(REMARK_CODE) + std::string(bytes), "REM" + std::string(listed)};
}

program_piece data(std::string_view bytes, std::string_view listed) {
    return {static_cast<char>(DATA_CODE) + std::string(bytes), "DATA" + std::string(listed)};
}

program_builder::program_builder(basic_dialect dialect)
    : program_builder(dialect, dialect == basic_dialect::a ? DIALECT_A_START : DIALECT_B_START) {}

program_builder::program_builder(basic_dialect dialect, std::uint16_t start)
    : dialect_(dialect), start_(start) {}

// Stored as three bytes, a colon, REM and the dialect's mark, of which the listing shows only the
// apostrophe. ascii_save steps over the same three.
program_piece program_builder::apostrophe(std::string_view bytes, std::string_view listed) const {
    const std::uint8_t mark = dialect_ == basic_dialect::a ? APOSTROPHE_CODE_A : APOSTROPHE_CODE_B;
    return {byte_string({COLON, REMARK_CODE, mark}) + std::string(bytes),
            "'" + std::string(listed)};
}

// The colon in front is stored but not listed.
program_piece program_builder::else_keyword() const {
    const std::uint8_t code = dialect_ == basic_dialect::a ? ELSE_CODE_A : ELSE_CODE_B;
    return {byte_string({COLON, code}), "ELSE"};
}

// The plus after the code is stored but not listed. Asking for it in dialect B throws, so a test
// cannot build a program that dialect could not hold.
program_piece program_builder::while_keyword() const {
    if (dialect_ != basic_dialect::a) throw std::logic_error("dialect B has no WHILE");
    return {byte_string({WHILE_CODE_A, PLUS_CODE}), "WHILE"};
}

// Lines are kept in the order they are added, with no sorting and no check for a number used
// twice, so a test can build either.
program_builder& program_builder::line(std::uint16_t number, std::vector<program_piece> pieces) {
    lines_.push_back({number, std::move(pieces)});
    return *this;
}

// Needs a line added before it. A second call replaces the delta and does not add to it.
program_builder& program_builder::bend_link(int delta) {
    lines_.back().link_delta = delta;
    return *this;
}

program_builder& program_builder::unterminated() {
    lines_.back().terminated = false;
    return *this;
}

// Replaces what an earlier call gave; the bytes are copied, so the caller's may go.
program_builder& program_builder::after_end(std::string_view bytes) {
    after_end_ = bytes;
    return *this;
}

// With no lines, the result is the END_OF_PROGRAM link alone and whatever after_end gave.
std::string program_builder::bytes() const {
    std::string file;
    for (const built_line& line : lines_) {
        std::string body = u16_bytes(line.number);
        for (const program_piece& piece : line.pieces)
            body += piece.bytes;
        if (line.terminated) body += static_cast<char>(END_OF_LINE);
        // The link is the next line's address, as the lines lie in memory.
        const long next = static_cast<long>(start_ + file.size() + LINK_SIZE + body.size());
        // At this point file ends where this line begins, so its size is the line's offset from
        // start_. With lines of 62 bytes, the first link is start_ + 62 and the second start_ +
        // 124. The cast keeps the low 16 bits, so an address past 0xFFFF wraps.
        file += u16_bytes(static_cast<std::uint16_t>(next + line.link_delta));
        file += body;
    }
    file += u16_bytes(END_OF_PROGRAM);
    file += after_end_;
    return file;
}

// Bent links, missing line ends and trailing bytes leave no trace here: this is the text the lines
// were meant to give.
std::string program_builder::listing(std::string_view line_end) const {
    std::string text;
    for (const built_line& line : lines_) {
        text += std::to_string(line.number) + ' ';
        for (const program_piece& piece : line.pieces)
            text += piece.listed;
        text += line_end;
    }
    return text;
}

// Works in two passes. The first gathers, in order, the graphic bytes in the program's literals,
// which the listing shows only as U+FFFD; the second copies the listing and puts those bytes back
// one by one.
std::string ascii_save(std::string_view program, const std::string& listing) {
    std::string graphic;
    // The program must be one that read_program_lines can read, as its lines and dialect are used
    // straight away.
    const std::optional<program_lines> lines = read_program_lines(program);
    const basic_dialect dialect = lines->dialect;
    const std::uint8_t apostrophe =
        dialect == basic_dialect::a ? APOSTROPHE_CODE_A : APOSTROPHE_CODE_B;
    for (const program_line& line : lines->lines) {
        literal mode = literal::none;
        const std::size_t end = line.offset + LINE_HEADER_SIZE + line.size;
        for (std::size_t pos = line.offset + LINE_HEADER_SIZE; pos < end;) {
            // piece_size moves mode on as it reads, so the state this piece itself stands in is
            // kept first.
            const literal before = mode;
            const std::uint8_t byte = byte_at(program, pos);
            const std::size_t size = *piece_size(program, pos, mode);
            // Outside literals, bytes above ASCII are keyword codes and not characters. A colon
            // ends DATA, so the piece it begins counts as code as well.
            if (before != literal::none && !(before == literal::data && byte == COLON)) {
                for (std::size_t i = pos; i < pos + size; ++i) {
                    const std::uint8_t b = byte_at(program, i);
                    if (b > ASCII_LAST && !is_katakana(b)) graphic += static_cast<char>(b);
                }
            }
            pos += size;
            // ' is a colon, REM and its code, the code no character.
            if (byte == COLON && pos + 1 < end && byte_at(program, pos) == REMARK_CODE &&
                byte_at(program, pos + 1) == apostrophe) {
                // Called only to move mode into the remark; its size is not used, as pos must also
                // pass the mark, which would otherwise be read as the remark's first byte.
                piece_size(program, pos, mode);
                pos += 2;
            }
        }
    }
    std::string save;
    std::size_t next_graphic = 0;
    for (std::size_t i = 0; i < listing.size();) {
        if (listing.compare(i, 3, REPLACEMENT_CHARACTER) == 0) {
            // More U+FFFD than graphic bytes: the listing does not belong to this program.
            if (next_graphic == graphic.size()) return {};
            save += graphic[next_graphic++];
            i += 3;
        } else if (const std::optional<std::string> byte =
                       disk_bytes_from_utf8(listing.substr(i, 3));
                   byte && static_cast<unsigned char>(listing[i]) > ASCII_LAST) {
            // A character taken here is three bytes long in UTF-8. The test for a first byte above
            // ASCII keeps plain letters from being converted three at a time.
            save += *byte;
            i += 3;
        } else if (listing[i] == '\n' || listing.compare(i, 2, "\r\n") == 0) {
            // LF, or CR LF as a listing made on Windows ends its lines.
            save += "\r\n";
            i += listing[i] == '\r' ? 2 : 1;
        } else {
            // Plain ASCII goes over as it is, and so does a CR with no LF after it.
            save += listing[i++];
        }
    }
    // Graphic bytes left over mean that the listing lost some, which is a mismatch just as too
    // many are.
    if (next_graphic != graphic.size()) return {};
    return save + '\x1A';
}

}  // namespace test_support
