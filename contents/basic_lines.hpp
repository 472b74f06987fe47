#pragma once

// The structure of a saved program: its lines one after another, each a link,
// a number, its bytes and END_OF_LINE, up to the END_OF_PROGRAM link; and the
// pieces a line's bytes fall into (a keyword's code, a number's code and
// operand, a run of typed bytes, a literal's characters), which both finding
// a line's end and listing it go through, so both see the same pieces.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "contents/basic_program.hpp"
#include "contents/machine_text.hpp"

inline std::uint8_t byte_at(std::string_view bytes, std::size_t pos) {
    return static_cast<std::uint8_t>(bytes[pos]);
}

inline std::uint16_t u16_at(std::string_view bytes, std::size_t pos) {
    return static_cast<std::uint16_t>(byte_at(bytes, pos) | byte_at(bytes, pos + 1) << 8);
}

// What the bytes of a line are at a point: code, or one of the literals, whose
// bytes are characters.
enum class literal { none, string, remark, data, data_string };

// The operand bytes after a number's code; 0 for any other byte.
inline std::size_t operand_size(std::uint8_t code) {
    switch (code) {
        case OCTAL_CODE:
        case HEX_CODE:
        case LINE_POINTER_CODE:
        case LINE_NUMBER_CODE:
        case INTEGER_CODE:
            return WORD_OPERAND_SIZE;
        case BYTE_INTEGER_CODE:
            return 1;
        case SINGLE_CODE:
            return SINGLE_SIZE;
        case DOUBLE_CODE:
            return DOUBLE_SIZE;
        default:
            return 0;
    }
}

// A byte of code that is listed as it is typed, which a run of them may
// share a piece with: ASCII from the space on, but for the quote and colon
// that start a string and a stored form.
constexpr std::array<bool, 256> typed_bytes() {
    std::array<bool, 256> typed{};
    for (unsigned byte = FIRST_PRINTABLE; byte < ASCII_LAST; ++byte)
        typed[byte] = byte != QUOTE && byte != COLON;
    return typed;
}
inline constexpr std::array<bool, 256> TYPED_BYTES = typed_bytes();
inline bool is_typed(std::uint8_t byte) {
    return TYPED_BYTES[byte];
}

// The bytes that end a run of a literal's characters, besides END_OF_LINE:
// the quote that ends a string, DATA's quote and colon; none for a remark.
struct run_stops {
    std::uint8_t stop;
    std::uint8_t also_stop;
};
inline run_stops stops_of(literal mode) {
    switch (mode) {
        case literal::string:
        case literal::data_string:
            return {QUOTE, QUOTE};
        case literal::data:
            return {QUOTE, COLON};
        case literal::remark:
        case literal::none:
            break;
    }
    return {END_OF_LINE, END_OF_LINE};
}

// Whether byte ends a run of the characters of literal mode (not none).
inline bool ends_run(literal mode, std::uint8_t byte) {
    const run_stops stops = stops_of(mode);
    return byte == END_OF_LINE || byte == stops.stop || byte == stops.also_stop;
}

// How many bytes from pos on are characters of literal mode, up to the
// first that ends its run (ends_run); one at least.
inline std::size_t literal_run(std::string_view bytes, std::size_t pos, literal mode) {
    const run_stops stops = stops_of(mode);
    std::size_t end = pos + 1;
    while (end < bytes.size()) {
        const std::uint8_t byte = byte_at(bytes, end);
        if (byte == END_OF_LINE || byte == stops.stop || byte == stops.also_stop) break;
        ++end;
    }
    return end - pos;
}

// The size of the piece of bytes at pos (which must lie inside bytes), in
// mode, which it moves on past the piece: a run of a literal's characters, a
// quote or colon that ends one, a number's code and operand, a keyword's one
// or two bytes, a run of bytes as typed, or another byte alone. None when a
// number's operand runs past the end of bytes. No piece holds an END_OF_LINE
// but as an operand's byte.
inline std::optional<std::size_t> piece_size(std::string_view bytes, std::size_t pos,
                                             literal& mode) {
    const std::uint8_t byte = byte_at(bytes, pos);
    if (mode != literal::none) {
        if (!ends_run(mode, byte)) return literal_run(bytes, pos, mode);
        // The quote that ends a string; DATA's quote, which starts one, and
        // its colon, which is code again, listed as a colon is.
        if (mode == literal::string)
            mode = literal::none;
        else if (mode == literal::data_string)
            mode = literal::data;
        else
            mode = byte == QUOTE ? literal::data_string : literal::none;
        return 1;
    }
    if (is_typed(byte)) {
        std::size_t end = pos + 1;
        while (end < bytes.size() && is_typed(byte_at(bytes, end)))
            ++end;
        return end - pos;
    }
    if (byte == QUOTE) mode = literal::string;
    if (byte == REMARK_CODE) mode = literal::remark;
    if (byte == DATA_CODE) mode = literal::data;
    if (byte == FUNCTION_PREFIX) {
        return pos + 1 < bytes.size() && byte_at(bytes, pos + 1) >= FIRST_KEYWORD_CODE ? 2 : 1;
    }
    const std::size_t size = 1 + operand_size(byte);
    if (size > bytes.size() - pos) return std::nullopt;
    return size;
}

// Where the END_OF_LINE lies that ends the line whose bytes start at pos, or
// none when bytes end first.
std::optional<std::size_t> find_line_end(std::string_view bytes, std::size_t pos);

// The dialect of a program whose text starts at start in memory.
basic_dialect dialect_of(std::uint16_t start);

struct program_line {
    std::uint16_t number;
    std::size_t offset;  // where its link lies in the file
    std::size_t size;    // its bytes after the line number, up to and without its END_OF_LINE
};

struct program_lines {
    basic_dialect dialect;
    std::uint16_t start;              // the first line's address in memory
    std::vector<program_line> lines;  // one at least, in order
    std::size_t size;                 // the file's bytes up to and with the END_OF_PROGRAM link
};

// Reads a saved program's lines one after another, each checked against the
// one before, for a caller that walks each line's pieces itself to find its
// end: next_line(), then the line's END_OF_LINE to line_ended(), up to the end.
class line_reader {
  public:
    explicit line_reader(std::string_view bytes) : bytes_(bytes) {}

    enum class step {
        line,        // a line's link and number: number() and body() are the line's
        end,         // the END_OF_PROGRAM link
        no_program,  // past the end of bytes, or a number not above the one before
    };
    step next_line();
    std::uint16_t number() const { return number_; }
    std::size_t body() const { return pos_ + LINE_HEADER_SIZE; }  // where its bytes start

    // The dialect of the program whose first line, the one next_line() gave,
    // ends at end; none when its link lies below the line's length.
    std::optional<basic_dialect> first_dialect(std::size_t end) const;
    // The dialect that the first line's link gives before its end is known,
    // taking the line as short as a line can be: first_dialect() at any end
    // but where the start that the end gives lies below DIALECT_B_FROM and
    // the link past it.
    basic_dialect likely_first_dialect() const;

    // The line that next_line() gave ends at end: false when its link is not
    // the previous link plus its length (the first one's gives the start).
    bool line_ended(std::size_t end);

    // The lines, after next_line() gave step::end; none when there were none.
    std::optional<program_lines> finish();

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;  // the current line's link
    std::uint16_t link_ = 0;
    std::uint16_t number_ = 0;
    program_lines program_{basic_dialect::a, 0, {}, 0};
};

// The lines of a saved program in bytes, or none when they are no program: a
// line or the END_OF_PROGRAM link that runs past the end of bytes, a link that
// is not the previous link plus the line's length (the first line's gives
// the start, which must not lie below 0), a line number not above the one
// before, or no line at all. A line ends at the first END_OF_LINE that is no
// operand byte of a number.
std::optional<program_lines> read_program_lines(std::string_view bytes);
