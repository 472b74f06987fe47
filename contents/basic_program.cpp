#include "contents/basic_program.hpp"

#include <algorithm>
#include <array>

#include "contents/machine_text.hpp"

namespace {

struct keyword_row {
    std::uint16_t code;
    std::string_view dialect_a;  // empty: no keyword known in dialect A
    std::string_view dialect_b;
};

// Every keyword code of both dialects, in code order: 0x80-0xFE, then FF 80 -
// FF FF. The keywords are those of the project's table of the two dialects'
// codes, gathered from their published documentation and decoders; a code
// that table marks unknown, or holds no row for in a dialect, has no keyword
// here.
constexpr std::array<keyword_row, KEYWORD_CODES> KEYWORDS = {{
    {0x80, {}, {}},
    {0x81, "END", "END"},
    {0x82, "FOR", "FOR"},
    {0x83, "NEXT", "NEXT"},
    {0x84, "DATA", "DATA"},
    {0x85, "INPUT", "INPUT"},
    {0x86, "DIM", "DIM"},
    {0x87, "READ", "READ"},
    {0x88, "LET", "LET"},
    {0x89, "GOTO", "GOTO"},
    {0x8A, "RUN", "RUN"},
    {0x8B, "IF", "IF"},
    {0x8C, "RESTORE", "RESTORE"},
    {0x8D, "GOSUB", "GOSUB"},
    {0x8E, "RETURN", "RETURN"},
    {0x8F, "REM", "REM"},
    {0x90, "STOP", "STOP"},
    {0x91, "PRINT", "PRINT"},
    {0x92, "CLEAR", "CLEAR"},
    {0x93, "LIST", "LIST"},
    {0x94, "NEW", "NEW"},
    {0x95, "ON", "ON"},
    {0x96, "WAIT", "WAIT"},
    {0x97, "DEF", "DEF"},
    {0x98, "POKE", "POKE"},
    {0x99, "CONT", "CONT"},
    {0x9A, "OUT", "CSAVE"},
    {0x9B, "LPRINT", "CLOAD"},
    {0x9C, "LLIST", "OUT"},
    {0x9D, "CONSOLE", "LPRINT"},
    {0x9E, "WIDTH", "LLIST"},
    {0x9F, "ELSE", "CONSOLE"},
    {0xA0, "TRON", "WIDTH"},
    {0xA1, "TROFF", "ELSE"},
    {0xA2, "SWAP", "TRON"},
    {0xA3, "ERASE", "TROFF"},
    {0xA4, "EDIT", "SWAP"},
    {0xA5, "ERROR", "ERASE"},
    {0xA6, "RESUME", "ERROR"},
    {0xA7, "DELETE", "RESUME"},
    {0xA8, "AUTO", "DELETE"},
    {0xA9, "RENUM", "AUTO"},
    {0xAA, "DEFSTR", "RENUM"},
    {0xAB, "DEFINT", "DEFSTR"},
    {0xAC, "DEFSNG", "DEFINT"},
    {0xAD, "DEFDBL", "DEFSNG"},
    {0xAE, "LINE", "DEFDBL"},
    {0xAF, "WHILE", "LINE"},
    {0xB0, "WEND", "PRESET"},
    {0xB1, "CALL", "PSET"},
    {0xB2, {}, "BEEP"},
    {0xB3, {}, "FORMAT"},
    {0xB4, {}, "KEY"},
    {0xB5, "WRITE", "COLOR"},
    {0xB6, "COMMON", "TERM"},
    {0xB7, "CHAIN", "MON"},
    {0xB8, "OPTION", "CMD"},
    {0xB9, "RANDOMIZE", "MOTOR"},
    {0xBA, "DSKO$", "POLL"},
    {0xBB, "OPEN", "RBYTE"},
    {0xBC, "FIELD", "WBYTE"},
    {0xBD, "GET", "ISET"},
    {0xBE, "PUT", "IRESET"},
    {0xBF, "SET", "TALK"},
    {0xC0, "CLOSE", "MAT"},
    {0xC1, "LOAD", "LISTEN"},
    {0xC2, "MERGE", "DSKO$"},
    {0xC3, "FILES", "REMOVE"},
    {0xC4, "NAME", "MOUNT"},
    {0xC5, "KILL", "OPEN"},
    {0xC6, "LSET", "FIELD"},
    {0xC7, "RSET", "GET"},
    {0xC8, "SAVE", "PUT"},
    {0xC9, "LFILES", "SET"},
    {0xCA, "MON", "CLOSE"},
    {0xCB, "COLOR", "LOAD"},
    {0xCC, "CIRCLE", "MERGE"},
    {0xCD, "COPY", "FILES"},
    {0xCE, "CLS", "NAME"},
    {0xCF, "PSET", "KILL"},
    {0xD0, "PRESET", "LSET"},
    {0xD1, "PAINT", "RSET"},
    {0xD2, "TERM", "SAVE"},
    {0xD3, "SCREEN", "LFILES"},
    {0xD4, "BLOAD", "INIT"},
    {0xD5, "BSAVE", "LOCATE"},
    {0xD6, "LOCATE", {}},
    {0xD7, "BEEP", "TO"},
    {0xD8, "ROLL", "THEN"},
    {0xD9, "HELP", "TAB("},
    {0xDA, {}, "STEP"},
    {0xDB, "KANJI", "USR"},
    {0xDC, "TO", "FN"},
    {0xDD, "THEN", "SPC("},
    {0xDE, "TAB(", "NOT"},
    {0xDF, "STEP", "ERL"},
    {0xE0, "USR", "ERR"},
    {0xE1, "FN", "STRING$"},
    {0xE2, "SPC(", "USING"},
    {0xE3, "NOT", "INSTR"},
    {0xE4, "ERL", "'"},
    {0xE5, "ERR", "VARPTR"},
    {0xE6, "STRING$", "CSRLIN"},
    {0xE7, "USING", "ATTR$"},
    {0xE8, "INSTR", "DSKI$"},
    {0xE9, "'", "INKEY$"},
    {0xEA, "VARPTR", "TIME$"},
    {0xEB, "ATTR$", "DATE$"},
    {0xEC, "DSKI$", {}},
    {0xED, "SRQ", "SRQ"},
    {0xEE, "OFF", "STATUS"},
    {0xEF, "INKEY$", "POINT"},
    {0xF0, ">", ">"},
    {0xF1, "=", "="},
    {0xF2, "<", "<"},
    {0xF3, "+", "+"},
    {0xF4, "-", "-"},
    {0xF5, "*", "*"},
    {0xF6, "/", "/"},
    {0xF7, "^", "^"},
    {0xF8, "AND", "AND"},
    {0xF9, "OR", "OR"},
    {0xFA, "XOR", "XOR"},
    {0xFB, "EQV", "EQV"},
    {0xFC, "IMP", "IMP"},
    {0xFD, "MOD", "MOD"},
    {0xFE, "\\", "\\"},
    {0xFF80, {}, {}},
    {0xFF81, "LEFT$", "LEFT$"},
    {0xFF82, "RIGHT$", "RIGHT$"},
    {0xFF83, "MID$", "MID$"},
    {0xFF84, "SGN", "SGN"},
    {0xFF85, "INT", "INT"},
    {0xFF86, "ABS", "ABS"},
    {0xFF87, "SQR", "SQR"},
    {0xFF88, "RND", "RND"},
    {0xFF89, "SIN", "SIN"},
    {0xFF8A, "LOG", "LOG"},
    {0xFF8B, "EXP", "EXP"},
    {0xFF8C, "COS", "COS"},
    {0xFF8D, "TAN", "TAN"},
    {0xFF8E, "ATN", "ATN"},
    {0xFF8F, "FRE", "FRE"},
    {0xFF90, "INP", "INP"},
    {0xFF91, "POS", "POS"},
    {0xFF92, "LEN", "LEN"},
    {0xFF93, "STR$", "STR$"},
    {0xFF94, "VAL", "VAL"},
    {0xFF95, "ASC", "ASC"},
    {0xFF96, "CHR$", "CHR$"},
    {0xFF97, "PEEK", "PEEK"},
    {0xFF98, "SPACE$", "SPACE$"},
    {0xFF99, "OCT$", "OCT$"},
    {0xFF9A, "HEX$", "HEX$"},
    {0xFF9B, "LPOS", "LPOS"},
    {0xFF9C, "CINT", "PORT"},
    {0xFF9D, "CSNG", "DEC"},
    {0xFF9E, "CDBL", "BCD$"},
    {0xFF9F, "FIX", "CINT"},
    {0xFFA0, "CVI", "CSNG"},
    {0xFFA1, "CVS", "CDBL"},
    {0xFFA2, "CVD", "FIX"},
    {0xFFA3, "EOF", "CVI"},
    {0xFFA4, "LOC", "CVS"},
    {0xFFA5, "LOF", "CVD"},
    {0xFFA6, "FPOS", "DSKF"},
    {0xFFA7, "MKI$", "EOF"},
    {0xFFA8, "MKS$", "LOC"},
    {0xFFA9, "MKD$", "LOF"},
    {0xFFAA, {}, "FPOS"},
    {0xFFAB, {}, "MKI$"},
    {0xFFAC, {}, "MKS$"},
    {0xFFAD, {}, "MKD$"},
    {0xFFAE, {}, {}},
    {0xFFAF, {}, {}},
    {0xFFB0, {}, {}},
    {0xFFB1, {}, {}},
    {0xFFB2, {}, {}},
    {0xFFB3, {}, {}},
    {0xFFB4, {}, {}},
    {0xFFB5, {}, {}},
    {0xFFB6, {}, {}},
    {0xFFB7, {}, {}},
    {0xFFB8, {}, {}},
    {0xFFB9, {}, {}},
    {0xFFBA, {}, {}},
    {0xFFBB, {}, {}},
    {0xFFBC, {}, {}},
    {0xFFBD, {}, {}},
    {0xFFBE, {}, {}},
    {0xFFBF, {}, {}},
    {0xFFC0, {}, {}},
    {0xFFC1, {}, {}},
    {0xFFC2, {}, {}},
    {0xFFC3, {}, {}},
    {0xFFC4, {}, {}},
    {0xFFC5, {}, {}},
    {0xFFC6, {}, {}},
    {0xFFC7, {}, {}},
    {0xFFC8, {}, {}},
    {0xFFC9, {}, {}},
    {0xFFCA, {}, {}},
    {0xFFCB, {}, {}},
    {0xFFCC, {}, {}},
    {0xFFCD, {}, {}},
    {0xFFCE, {}, {}},
    {0xFFCF, {}, {}},
    {0xFFD0, "DSKF", {}},
    {0xFFD1, "VIEW", {}},
    {0xFFD2, "WINDOW", {}},
    {0xFFD3, "POINT", {}},
    {0xFFD4, "CSRLIN", {}},
    {0xFFD5, "MAP", {}},
    {0xFFD6, "SEARCH", {}},
    {0xFFD7, "MOTOR", {}},
    {0xFFD8, "PEN", {}},
    {0xFFD9, "DATE$", {}},
    {0xFFDA, "COM", {}},
    {0xFFDB, "KEY", {}},
    {0xFFDC, "TIME$", {}},
    {0xFFDD, "WBYTE", {}},
    {0xFFDE, "RBYTE", {}},
    {0xFFDF, "POLL", {}},
    {0xFFE0, "ISET", {}},
    {0xFFE1, "IEEE", {}},
    {0xFFE2, "IRESET", {}},
    {0xFFE3, "STATUS", {}},
    {0xFFE4, "CMD", {}},
    {0xFFE5, {}, {}},
    {0xFFE6, {}, {}},
    {0xFFE7, {}, {}},
    {0xFFE8, {}, {}},
    {0xFFE9, {}, {}},
    {0xFFEA, {}, {}},
    {0xFFEB, {}, {}},
    {0xFFEC, {}, "IEEE"},
    {0xFFED, {}, {}},
    {0xFFEE, {}, {}},
    {0xFFEF, {}, {}},
    {0xFFF0, {}, {}},
    {0xFFF1, {}, {}},
    {0xFFF2, {}, {}},
    {0xFFF3, {}, {}},
    {0xFFF4, {}, {}},
    {0xFFF5, {}, {}},
    {0xFFF6, {}, {}},
    {0xFFF7, {}, {}},
    {0xFFF8, {}, {}},
    {0xFFF9, {}, {}},
    {0xFFFA, {}, {}},
    {0xFFFB, {}, {}},
    {0xFFFC, {}, {}},
    {0xFFFD, {}, {}},
    {0xFFFE, {}, {}},
    {0xFFFF, {}, {}},
}};

constexpr std::size_t keyword_index(std::uint16_t code) {
    return code < FUNCTION_PREFIX ? code - FIRST_KEYWORD_CODE
                                  : ONE_BYTE_CODES + (code - FIRST_FUNCTION_CODE);
}

constexpr bool keywords_in_code_order() {
    for (std::size_t i = 0; i < KEYWORDS.size(); ++i) {
        if (keyword_index(KEYWORDS[i].code) != i) return false;
    }
    return true;
}
static_assert(keywords_in_code_order(), "row i of the table holds the code of index i");
static_assert(KEYWORDS[REMARK_CODE - FIRST_KEYWORD_CODE].dialect_a == "REM" &&
                  KEYWORDS[REMARK_CODE - FIRST_KEYWORD_CODE].dialect_b == "REM" &&
                  KEYWORDS[DATA_CODE - FIRST_KEYWORD_CODE].dialect_b == "DATA",
              "the codes that start literals");
static_assert(KEYWORDS[ELSE_CODE_A - FIRST_KEYWORD_CODE].dialect_a == "ELSE" &&
                  KEYWORDS[ELSE_CODE_B - FIRST_KEYWORD_CODE].dialect_b == "ELSE" &&
                  KEYWORDS[APOSTROPHE_CODE_A - FIRST_KEYWORD_CODE].dialect_a == "'" &&
                  KEYWORDS[APOSTROPHE_CODE_B - FIRST_KEYWORD_CODE].dialect_b == "'" &&
                  KEYWORDS[WHILE_CODE_A - FIRST_KEYWORD_CODE].dialect_a == "WHILE" &&
                  KEYWORDS[PLUS_CODE - FIRST_KEYWORD_CODE].dialect_a == "+" &&
                  KEYWORDS[PLUS_CODE - FIRST_KEYWORD_CODE].dialect_b == "+",
              "the codes of the stored forms");

std::uint8_t byte_at(std::string_view bytes, std::size_t pos) {
    return static_cast<std::uint8_t>(bytes[pos]);
}

std::uint16_t u16_at(std::string_view bytes, std::size_t pos) {
    return static_cast<std::uint16_t>(byte_at(bytes, pos) | byte_at(bytes, pos + 1) << 8);
}

// What the bytes of a line are at a point: code, or one of the literals, whose
// bytes are characters.
enum class literal { none, string, remark, data, data_string };

// The operand bytes after a number's code; 0 for any other byte.
std::size_t operand_size(std::uint8_t code) {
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
bool is_typed(std::uint8_t byte) {
    return byte >= FIRST_PRINTABLE && byte < ASCII_LAST && byte != QUOTE && byte != COLON;
}

// How many bytes from pos on are literal characters up to, not counting, the
// first END_OF_LINE, stop or also_stop; one at least.
std::size_t literal_run(std::string_view bytes, std::size_t pos, std::uint8_t stop,
                        std::uint8_t also_stop) {
    std::size_t end = pos + 1;
    while (end < bytes.size()) {
        const std::uint8_t byte = byte_at(bytes, end);
        if (byte == END_OF_LINE || byte == stop || byte == also_stop) break;
        ++end;
    }
    return end - pos;
}

// The size of the piece of bytes at pos, in mode, which it moves on past the
// piece: a run of a literal's characters, a quote or colon that ends one, a
// number's code and operand, a keyword's one or two bytes, a run of bytes as
// typed, or another byte alone. None when a number's operand runs past the
// end of bytes. Reading the file for the lines' ends and listing a line both
// go through here, so both see the same pieces; no piece holds an
// END_OF_LINE but as an operand's byte.
std::optional<std::size_t> piece_size(std::string_view bytes, std::size_t pos, literal& mode) {
    const std::uint8_t byte = byte_at(bytes, pos);
    switch (mode) {
        case literal::string:
            if (byte != QUOTE) return literal_run(bytes, pos, QUOTE, QUOTE);
            mode = literal::none;
            return 1;
        case literal::data_string:
            if (byte != QUOTE) return literal_run(bytes, pos, QUOTE, QUOTE);
            mode = literal::data;
            return 1;
        case literal::remark:
            return literal_run(bytes, pos, END_OF_LINE, END_OF_LINE);
        case literal::data:
            if (byte == QUOTE) {
                mode = literal::data_string;
                return 1;
            }
            // The colon that ends DATA is code again, listed as a colon is.
            if (byte == COLON) {
                mode = literal::none;
                return 1;
            }
            return literal_run(bytes, pos, QUOTE, COLON);
        case literal::none:
            break;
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
// none when the file ends first.
std::optional<std::size_t> line_end(std::string_view bytes, std::size_t pos) {
    literal mode = literal::none;
    while (pos < bytes.size()) {
        if (byte_at(bytes, pos) == END_OF_LINE) return pos;
        const std::optional<std::size_t> size = piece_size(bytes, pos, mode);
        if (!size) return std::nullopt;
        pos += *size;
    }
    return std::nullopt;
}

basic_dialect dialect_of(std::uint16_t start) {
    if (start == DIALECT_A_START) return basic_dialect::a;
    if (start == DIALECT_B_START) return basic_dialect::b;
    return start < DIALECT_B_FROM ? basic_dialect::a : basic_dialect::b;
}

}  // namespace

std::optional<std::string_view> keyword(basic_dialect dialect, std::uint16_t code) {
    const bool one_byte = code >= FIRST_KEYWORD_CODE && code < FUNCTION_PREFIX;
    if (!one_byte && code < FIRST_FUNCTION_CODE) return std::nullopt;
    const keyword_row& row = KEYWORDS[keyword_index(code)];
    const std::string_view word = dialect == basic_dialect::a ? row.dialect_a : row.dialect_b;
    if (word.empty()) return std::nullopt;
    return word;
}

std::optional<program_lines> read_program_lines(std::string_view bytes) {
    program_lines program{basic_dialect::a, 0, {}, 0};
    std::size_t pos = 0;
    while (true) {
        if (bytes.size() - pos < LINK_SIZE) return std::nullopt;
        const std::uint16_t link = u16_at(bytes, pos);
        if (link == END_OF_PROGRAM) break;
        if (bytes.size() - pos < LINE_HEADER_SIZE) return std::nullopt;
        const std::uint16_t number = u16_at(bytes, pos + LINK_SIZE);
        if (!program.lines.empty() && number <= program.lines.back().number) return std::nullopt;
        const std::optional<std::size_t> end = line_end(bytes, pos + LINE_HEADER_SIZE);
        if (!end) return std::nullopt;
        const std::size_t next = *end + 1;
        // A line's link is its own address plus its length: the next line's
        // address. The first gives the start; each later one must agree.
        if (program.lines.empty()) {
            if (link < next) return std::nullopt;
            program.start = static_cast<std::uint16_t>(link - next);
        } else if (link != program.start + next) {
            return std::nullopt;
        }
        program.lines.push_back({number, pos, *end - pos - LINE_HEADER_SIZE});
        pos = next;
    }
    if (program.lines.empty()) return std::nullopt;
    program.dialect = dialect_of(program.start);
    program.size = pos + LINK_SIZE;
    return program;
}

namespace {

// A decimal integer of up to LIMBS nine-digit limbs, least significant first,
// for writing a binary floating-point number's exact value.
constexpr std::uint32_t LIMB_BASE = 1000000000;
constexpr std::size_t LIMB_DIGITS = 9;
// The longest value written: a 56-bit mantissa times 5^183, for the smallest
// exponent byte (1), is below 10^145.
constexpr std::size_t LIMBS = 17;
static_assert(LIMBS * LIMB_DIGITS >= 145, "room for every double's digits");
// Multiplying by a power of 2 or 5 goes in steps whose products a u64 holds.
constexpr unsigned TWO_STEP = 30;
constexpr unsigned FIVE_STEP = 13;
constexpr std::uint32_t FIVE_TO_FIVE_STEP = 1220703125;  // 5^13
// A limb times a step, plus a carry below the step, stays below 2^64.
static_assert((LIMB_BASE + 1ULL) * FIVE_TO_FIVE_STEP < UINT64_MAX &&
                  ((LIMB_BASE + 1ULL) << TWO_STEP) < UINT64_MAX,
              "a limb's product fits in 64 bits");

class decimal_integer {
  public:
    explicit decimal_integer(std::uint64_t value) {
        do {
            limbs_[used_++] = static_cast<std::uint32_t>(value % LIMB_BASE);
            value /= LIMB_BASE;
        } while (value != 0);
    }

    void multiply_by_power(unsigned base, unsigned power) {
        const unsigned step = base == 2 ? TWO_STEP : FIVE_STEP;
        const std::uint32_t full = base == 2 ? std::uint32_t{1} << TWO_STEP : FIVE_TO_FIVE_STEP;
        for (; power >= step; power -= step)
            multiply(full);
        std::uint32_t rest = 1;
        for (; power > 0; --power)
            rest *= base;
        multiply(rest);
    }

    std::string digits() const {
        std::string text = std::to_string(limbs_[used_ - 1]);
        text.reserve(text.size() + (used_ - 1) * LIMB_DIGITS);
        for (std::size_t i = used_ - 1; i-- > 0;) {
            char limb[LIMB_DIGITS];
            std::uint32_t value = limbs_[i];
            for (std::size_t digit = LIMB_DIGITS; digit-- > 0; value /= 10)
                limb[digit] = static_cast<char>('0' + value % 10);
            text.append(limb, LIMB_DIGITS);
        }
        return text;
    }

  private:
    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < used_; ++i) {
            const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
            limbs_[i] = static_cast<std::uint32_t>(product % LIMB_BASE);
            carry = product / LIMB_BASE;
        }
        for (; carry != 0 && used_ < LIMBS; carry /= LIMB_BASE)
            limbs_[used_++] = static_cast<std::uint32_t>(carry % LIMB_BASE);
    }

    std::array<std::uint32_t, LIMBS> limbs_{};
    std::size_t used_ = 0;
};

// The Microsoft binary format of the two floating-point numbers, and how the
// machine lists each: a mantissa least significant byte first, the sign in
// bit 7 of its last byte, where an implicit leading 1 stands; the exponent
// byte after it, 0 for zero; the value 1.m * 2^(exponent - 129).
struct float_form {
    std::size_t size;           // the operand's bytes
    unsigned mantissa_bits;     // the implicit 1 with them
    std::size_t digits;         // significant digits listed at most
    char exponent_letter;       // of the scaled form: 1.5E+10
    std::string_view whole;     // after a whole number in the unscaled form
    std::string_view fraction;  // after another in the unscaled form
};
constexpr int EXPONENT_BIAS = 129;
constexpr std::size_t MIN_EXPONENT_DIGITS = 2;  // E+10, E-05
constexpr float_form SINGLE_FORM{SINGLE_SIZE, 24, 7, 'E', "!", ""};
constexpr float_form DOUBLE_FORM{DOUBLE_SIZE, 56, 16, 'D', "#", "#"};
static_assert(
    SINGLE_FORM.mantissa_bits == (SINGLE_SIZE - 1) * 8 &&
        DOUBLE_FORM.mantissa_bits == (DOUBLE_SIZE - 1) * 8,
    "every byte but the exponent holds the mantissa; the sign takes the implicit 1's place");

// digits rounded half up to at most count digits, its trailing zeros left
// out; exponent moves on by one where the rounding carries out of them all.
void round_digits(std::string& digits, std::size_t count, int& exponent) {
    if (digits.size() > count) {
        const bool up = digits[count] >= '5';
        digits.resize(count);
        std::size_t i = count;
        for (; up && i > 0; --i) {
            if (digits[i - 1] != '9') {
                ++digits[i - 1];
                break;
            }
            digits[i - 1] = '0';
        }
        if (up && i == 0) {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        }
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
}

// A floating-point number as the machine lists it: at most form.digits
// significant digits; unscaled (1234.5, .25, 100!) where its digits fit in
// that many places, and otherwise scaled (1.5E+10, 1D-20).
std::string float_text(std::string_view operand, const float_form& form) {
    const std::uint8_t exponent_byte = byte_at(operand, form.size - 1);
    if (exponent_byte == 0) return "0" + std::string(form.whole);
    std::uint64_t mantissa = 0;
    for (std::size_t i = form.size - 1; i-- > 0;)
        mantissa = mantissa << 8 | byte_at(operand, i);
    // The sign lies where the implicit 1 stands: the mantissa's top bit.
    const std::uint64_t top = std::uint64_t{1} << (form.mantissa_bits - 1);
    const bool negative = (mantissa & top) != 0;
    mantissa |= top;

    // The value is mantissa * 2^shift, exactly digits * 10^-decimals.
    const int shift = exponent_byte - EXPONENT_BIAS - static_cast<int>(form.mantissa_bits - 1);
    decimal_integer value(mantissa);
    int decimals = 0;
    if (shift >= 0) {
        value.multiply_by_power(2, static_cast<unsigned>(shift));
    } else {
        value.multiply_by_power(5, static_cast<unsigned>(-shift));
        decimals = -shift;
    }
    std::string digits = value.digits();
    // value = 0.digits * 10^point
    int point = static_cast<int>(digits.size()) - decimals;
    round_digits(digits, form.digits, point);

    std::string text = negative ? "-" : "";
    const int count = static_cast<int>(digits.size());
    const int places = static_cast<int>(form.digits);
    if (point > 0 && point <= places) {
        if (point >= count) {
            text += digits;
            text.append(static_cast<std::size_t>(point - count), '0');
            text += form.whole;
        } else {
            text.append(digits, 0, static_cast<std::size_t>(point));
            text += '.';
            text.append(digits, static_cast<std::size_t>(point));
            text += form.fraction;
        }
        return text;
    }
    if (point <= 0 && count - point <= places) {
        text += '.';
        text.append(static_cast<std::size_t>(-point), '0');
        text += digits;
        text += form.fraction;
        return text;
    }
    text += digits[0];
    if (count > 1) {
        text += '.';
        text.append(digits, 1);
    }
    const int scale = point - 1;
    text += form.exponent_letter;
    text += scale < 0 ? '-' : '+';
    const std::string scale_digits = std::to_string(scale < 0 ? -scale : scale);
    if (scale_digits.size() < MIN_EXPONENT_DIGITS)
        text.append(MIN_EXPONENT_DIGITS - scale_digits.size(), '0');
    text += scale_digits;
    return text;
}

constexpr unsigned OCTAL_DIGIT_BITS = 3;
constexpr unsigned HEX_DIGIT_BITS = 4;

// value in base 2^digit_bits, without leading zeros, upper-case digits.
std::string power_of_two_text(std::uint16_t value, unsigned digit_bits) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    std::string text;
    do {
        text += DIGITS[value & ((1U << digit_bits) - 1)];
        value = static_cast<std::uint16_t>(value >> digit_bits);
    } while (value != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

std::string hex_byte(std::uint8_t byte) {
    std::string text = power_of_two_text(byte, HEX_DIGIT_BITS);
    if (text.size() < 2) text.insert(text.begin(), '0');
    return text;
}

// The stored forms that differ between the dialects.
struct dialect_forms {
    std::uint8_t apostrophe;
    std::uint8_t else_code;
    bool while_plus;  // WHILE_CODE_A may carry a PLUS_CODE that is not listed
};

dialect_forms forms_of(basic_dialect dialect) {
    if (dialect == basic_dialect::a) return {APOSTROPHE_CODE_A, ELSE_CODE_A, true};
    return {APOSTROPHE_CODE_B, ELSE_CODE_B, false};
}

class line_lister {
  public:
    line_lister(const program_lines& program, basic_listing& listing)
        : program_(program), forms_(forms_of(program.dialect)), listing_(listing) {}

    void list(std::string_view body) {
        body_ = body;
        pos_ = 0;
        mode_ = literal::none;
        while (pos_ < body_.size()) {
            const literal before = mode_;
            const std::string_view piece = next_piece();
            const std::uint8_t byte = byte_at(piece, 0);
            if (before == literal::none || (before == literal::data && byte == COLON)) {
                list_code(piece);
            } else {
                listing_.unmapped_bytes += append_characters(listing_.text, piece);
            }
        }
    }

  private:
    // The piece at pos_, which moves on past it. Every line's pieces ended
    // within it when its end was found, so none runs past body_.
    std::string_view next_piece() {
        const std::size_t size = piece_size(body_, pos_, mode_).value_or(body_.size() - pos_);
        const std::string_view piece = body_.substr(pos_, size);
        pos_ += size;
        return piece;
    }

    bool next_is(std::size_t ahead, std::uint8_t byte) const {
        return pos_ + ahead < body_.size() && byte_at(body_, pos_ + ahead) == byte;
    }

    void list_code(std::string_view piece) {
        const std::uint8_t byte = byte_at(piece, 0);
        if (byte == COLON) {
            if (next_is(0, REMARK_CODE) && next_is(1, forms_.apostrophe)) {
                // REM, then the apostrophe's code: the first byte of the
                // remark, which runs on to the line's end from any byte.
                next_piece();
                ++pos_;
                list_keyword(forms_.apostrophe);
            } else if (next_is(0, forms_.else_code)) {
                next_piece();
                list_keyword(forms_.else_code);
            } else {
                listing_.text += ':';
            }
        } else if (byte >= FIRST_KEYWORD_CODE) {
            if (byte == FUNCTION_PREFIX && piece.size() == 1) {
                unknown("FF");
            } else {
                list_keyword(byte == FUNCTION_PREFIX ? function_code(byte_at(piece, 1)) : byte);
            }
            if (forms_.while_plus && byte == WHILE_CODE_A && next_is(0, PLUS_CODE)) next_piece();
        } else if (is_typed(byte)) {
            listing_.text += piece;
        } else if (piece.size() > 1 || (byte >= DIGIT_CODE_FIRST && byte <= DIGIT_CODE_LAST)) {
            list_number(piece);
        } else {
            listing_.text += static_cast<char>(byte);
        }
    }

    void list_keyword(std::uint16_t code) {
        if (const std::optional<std::string_view> word = keyword(program_.dialect, code)) {
            listing_.text += *word;
        } else if (code >= FIRST_FUNCTION_CODE) {
            unknown("FF " + hex_byte(static_cast<std::uint8_t>(code)));
        } else {
            unknown(hex_byte(static_cast<std::uint8_t>(code)));
        }
    }

    void unknown(const std::string& code) {
        listing_.text += '<';
        listing_.text += code;
        listing_.text += '>';
        ++listing_.unknown_codes;
    }

    void list_number(std::string_view piece) {
        const std::uint8_t code = byte_at(piece, 0);
        const std::string_view operand = piece.substr(1);
        switch (code) {
            case OCTAL_CODE:
                listing_.text += "&O" + power_of_two_text(u16_at(operand, 0), OCTAL_DIGIT_BITS);
                return;
            case HEX_CODE:
                listing_.text += "&H" + power_of_two_text(u16_at(operand, 0), HEX_DIGIT_BITS);
                return;
            case LINE_POINTER_CODE:
                list_line_pointer(u16_at(operand, 0));
                return;
            case LINE_NUMBER_CODE:
            case INTEGER_CODE:
                listing_.text += std::to_string(u16_at(operand, 0));
                return;
            case BYTE_INTEGER_CODE:
                listing_.text += std::to_string(byte_at(operand, 0));
                return;
            case SINGLE_CODE:
                listing_.text += float_text(operand, SINGLE_FORM);
                return;
            case DOUBLE_CODE:
                listing_.text += float_text(operand, DOUBLE_FORM);
                return;
            default:
                listing_.text += std::to_string(code - DIGIT_CODE_FIRST);
                return;
        }
    }

    // A run leaves in place of a line number the address of the byte before
    // that line: the number of the line that starts right after it, when one
    // does.
    void list_line_pointer(std::uint16_t pointer) {
        const std::size_t target = std::size_t{pointer} + 1;
        const std::vector<program_line>& lines = program_.lines;
        if (target >= program_.start) {
            const std::size_t offset = target - program_.start;
            const auto line =
                std::lower_bound(lines.begin(), lines.end(), offset,
                                 [](const program_line& l, std::size_t o) { return l.offset < o; });
            if (line != lines.end() && line->offset == offset) {
                listing_.text += std::to_string(line->number);
                return;
            }
        }
        unknown(hex_byte(LINE_POINTER_CODE));
    }

    const program_lines& program_;
    const dialect_forms forms_;
    basic_listing& listing_;
    std::string_view body_;
    std::size_t pos_ = 0;
    literal mode_ = literal::none;
};

}  // namespace

std::optional<basic_listing> list_program(std::uint8_t attribute, std::string_view bytes,
                                          std::string_view line_end) {
    if ((attribute & ATTRIBUTE_TOKENISED) == 0) return std::nullopt;
    const std::optional<program_lines> program = read_program_lines(bytes);
    if (!program) return std::nullopt;
    basic_listing listing;
    listing.text.reserve(2 * program->size);
    line_lister lister(*program, listing);
    for (const program_line& line : program->lines) {
        listing.text += std::to_string(line.number);
        listing.text += ' ';
        lister.list(bytes.substr(line.offset + LINE_HEADER_SIZE, line.size));
        listing.text += line_end;
    }
    return listing;
}
