#pragma once

// Builds tokenised BASIC programs in memory, for tests and the benchmark: each
// line given as pieces, each piece the bytes the machine stores and the text
// its listing shows for them, so a test compares the listing with what the
// builder meant to write. The links are those of a program saved from the
// dialect's start address, or from any other; knobs for damage bend a link,
// leave a line without its end, or add bytes after the program.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contents/basic_program.hpp"

namespace test_support {

struct program_piece {
    std::string bytes;   // as saved
    std::string listed;  // as listed, in UTF-8
};

// Bytes typed outside literals: names, spaces, punctuation, digits kept as typed.
program_piece typed(std::string_view ascii);
// A keyword's one-byte code (0x80-0xFE), or a function's code after FUNCTION_PREFIX.
program_piece code(std::uint8_t code, std::string_view listed);
program_piece function(std::uint8_t second, std::string_view listed);

// Numbers, their listing in decimal, &O octal or &H hex written here from the value.
program_piece digit(unsigned value);  // 0-10: a code of its own
program_piece byte_integer(std::uint8_t value);
program_piece integer(std::uint16_t value);
program_piece octal(std::uint16_t value);
program_piece hex(std::uint16_t value);
program_piece line_number(std::uint16_t value);
// A floating-point number in the Microsoft binary format, rounded to the
// nearest from value, and the listing the test expects of it.
program_piece single_precision(double value, std::string_view listed);
program_piece double_precision(double value, std::string_view listed);
// Their operands alone, for checks against bytes typed by hand.
std::string single_operand(double value);
std::string double_operand(double value);

// Literals: the bytes between the quotes, after REM or after DATA, and how
// they list. A string without its closing quote runs to the end of its line.
program_piece string_literal(std::string_view bytes, std::string_view listed);
program_piece open_string(std::string_view bytes, std::string_view listed);
program_piece remark(std::string_view bytes, std::string_view listed);
program_piece data(std::string_view bytes, std::string_view listed);

class program_builder {
  public:
    // A program saved from the dialect's own start, DIALECT_A_START or
    // DIALECT_B_START, or from start.
    explicit program_builder(basic_dialect dialect);
    program_builder(basic_dialect dialect, std::uint16_t start);

    // The forms that differ between the dialects: ' and a remark after it,
    // ELSE, and in dialect A WHILE as the machine saves it, with a +.
    program_piece apostrophe(std::string_view bytes, std::string_view listed) const;
    program_piece else_keyword() const;
    program_piece while_keyword() const;

    program_builder& line(std::uint16_t number, std::vector<program_piece> pieces);

    // Damage to the line added last: its link off by delta, or no END_OF_LINE
    // after it (its link still counts one).
    program_builder& bend_link(int delta);
    program_builder& unterminated();
    // Bytes after the END_OF_PROGRAM link, as the rest of a file's last sector.
    program_builder& after_end(std::string_view bytes);

    std::string bytes() const;
    // The listing the builder meant: each line's number, a space, its pieces
    // listed and line_end.
    std::string listing(std::string_view line_end) const;

  private:
    struct built_line {
        std::uint16_t number;
        std::vector<program_piece> pieces;
        int link_delta = 0;
        bool terminated = true;
    };

    basic_dialect dialect_;
    std::uint16_t start_;
    std::vector<built_line> lines_;
    std::string after_end_;
};

// The listing of program (in UTF-8, LF or CR LF line ends, as list_program
// writes it) as the machine's ASCII save holds it: katakana as their bytes, each
// U+FFFD the graphic byte it stands for, lines in CR LF, 0x1A after them;
// empty when the U+FFFD are not as many as the program's graphic bytes.
std::string ascii_save(std::string_view program, const std::string& listing);

}  // namespace test_support
