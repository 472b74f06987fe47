/*
 * Maps keyword codes to words and words back to codes, for both dialects, from one constant table.
 * keyword() computes a row's index from the code and reads the dialect's column. keyword_finder
 * goes through the same rows once, when it is built, and sorts them into lists by first letter
 * that longest() then searches. Compile-time checks hold the table to the order that the index
 * relies on, and the named codes used elsewhere to their rows.
 */
#include "contents/basic_keywords.hpp"

#include <algorithm>
#include <array>

namespace {

// The code follows from the row's position, but it is stored too: the order check compares the
// two, and keyword_finder takes from it the code that it hands out.
struct keyword_row {
    std::uint16_t code;
    std::string_view dialect_a;  // empty: no keyword known in dialect A
    std::string_view dialect_b;
};

// Every keyword code of both dialects, in code order: 0x80-0xFE, then FF 80 -
// FF FF. The keywords are those of the table of the two dialects' codes
// gathered from their published documentation and decoders (a test holds each
// row against it where it is at hand); a code that table marks unknown, or
// holds no row for in a dialect, has no keyword here.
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

// One-byte codes fill the first 127 rows, and the two-byte codes follow without a gap: 0x91 gives
// 0x91 - 0x80 = 17, the row of PRINT, and 0xFF81 gives 127 + 1 = 128, the row of LEFT$. The code
// must lie in one of the two ranges. One below them, such as 0x41, would come out as a huge index,
// since the negative difference is converted to size_t.
constexpr std::size_t keyword_index(std::uint16_t code) {
    return code < FUNCTION_PREFIX ? code - FIRST_KEYWORD_CODE
                                  : ONE_BYTE_CODES + (code - FIRST_FUNCTION_CODE);
}

// Compares each row's code with its position, so a row that is swapped, doubled or left out stops
// the build. Too few rows would be caught as well: the array fills up with rows of code 0, which
// fit no position.
constexpr bool keywords_in_code_order() {
    for (std::size_t i = 0; i < KEYWORDS.size(); ++i) {
        if (keyword_index(KEYWORDS[i].code) != i) return false;
    }
    return true;
}
// keyword() takes the row at the computed index without looking at its code, so a table out of
// order would list wrong words with no error.
static_assert(keywords_in_code_order(), "row i of the table holds the code of index i");
// piece_size starts a remark or DATA literal on these codes without being told the dialect. If a
// constant and its row drifted apart, bytes would be taken for characters at the wrong keyword.
static_assert(KEYWORDS[REMARK_CODE - FIRST_KEYWORD_CODE].dialect_a == "REM" &&
                  KEYWORDS[REMARK_CODE - FIRST_KEYWORD_CODE].dialect_b == "REM" &&
                  KEYWORDS[DATA_CODE - FIRST_KEYWORD_CODE].dialect_b == "DATA",
              "the codes that start literals");
// These codes mostly differ by dialect, so each is checked in the column it belongs to: ELSE is
// 0x9F in dialect A but 0xA1 in B, where 0x9F is CONSOLE. Only PLUS_CODE is the same in both.
static_assert(KEYWORDS[ELSE_CODE_A - FIRST_KEYWORD_CODE].dialect_a == "ELSE" &&
                  KEYWORDS[ELSE_CODE_B - FIRST_KEYWORD_CODE].dialect_b == "ELSE" &&
                  KEYWORDS[APOSTROPHE_CODE_A - FIRST_KEYWORD_CODE].dialect_a == "'" &&
                  KEYWORDS[APOSTROPHE_CODE_B - FIRST_KEYWORD_CODE].dialect_b == "'" &&
                  KEYWORDS[WHILE_CODE_A - FIRST_KEYWORD_CODE].dialect_a == "WHILE" &&
                  KEYWORDS[PLUS_CODE - FIRST_KEYWORD_CODE].dialect_a == "+" &&
                  KEYWORDS[PLUS_CODE - FIRST_KEYWORD_CODE].dialect_b == "+",
              "the codes of the stored forms");

}  // namespace

// Looks the word up by index, with no search: 0x9A gives OUT in dialect A and CSAVE in B. The view
// that it returns points into a string literal, so it stays valid for the whole run.
std::optional<std::string_view> keyword(basic_dialect dialect, std::uint16_t code) {
    const bool one_byte = code >= FIRST_KEYWORD_CODE && code < FUNCTION_PREFIX;
    // Refuses what lies below 0x80 and the gap from 0xFF to 0xFF7F, for which there is no row. No
    // upper check is needed: the largest 16-bit code, 0xFFFF, gives 127 + 127 = 254, the last row.
    if (!one_byte && code < FIRST_FUNCTION_CODE) return std::nullopt;
    const keyword_row& row = KEYWORDS[keyword_index(code)];
    const std::string_view word = dialect == basic_dialect::a ? row.dialect_a : row.dialect_b;
    // A row may exist without a word, as 0xB2 does in dialect A. The caller gets none, not an
    // empty view that it would have to test for.
    if (word.empty()) return std::nullopt;
    return word;
}

namespace {

// Changes only a to z and leaves every other byte alone, whatever the locale. The table's words
// are in upper case, so only the typed text needs this when the two are compared.
constexpr char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// Fills the lists in table order, then sorts each by length. The entries view the table's own
// literals, so the finder holds no text of its own.
keyword_finder::keyword_finder(basic_dialect dialect) {
    for (const keyword_row& row : KEYWORDS) {
        const std::string_view word = dialect == basic_dialect::a ? row.dialect_a : row.dialect_b;
        // This must come before the next line, which reads the word's first character.
        if (word.empty()) continue;
        by_first_[static_cast<unsigned char>(upper(word[0]))].push_back({word, row.code});
    }
    for (std::vector<entry>& entries : by_first_) {
        // Longest first lets longest() stop at its first match. In dialect A, DEFSTR has to come
        // before DEF, or "DEFSTR" would be taken as DEF with STR left over. The sort is stable, so
        // words of equal length stay in code order.
        std::stable_sort(entries.begin(), entries.end(), [](const entry& x, const entry& y) {
            return x.word.size() > y.word.size();
        });
    }
}

// Tries the words that share the text's first letter and takes the first that fits: "goto 10"
// fails on GOSUB, then matches GOTO, giving 0x89 and length 4. What follows the word is not looked
// at, so "FORMAT" gives FOR with length 3 in dialect A, which has no FORMAT, and the whole word in
// B.
std::optional<keyword_match> keyword_finder::longest(std::string_view text) const {
    // The lists end at ASCII_LAST, so a higher byte would index past them. The cast matters where
    // char is signed: such a byte would be negative and pass the comparison.
    if (text.empty() || static_cast<unsigned char>(text[0]) > ASCII_LAST) return std::nullopt;
    for (const entry& candidate : by_first_[static_cast<unsigned char>(upper(text[0]))]) {
        const std::string_view word = candidate.word;
        // Goes on instead of stopping, because the shorter words come later and may still fit. It
        // also keeps the loop below inside the text.
        if (word.size() > text.size()) continue;
        bool same = true;
        // Starts at the second character, since the choice of list has already matched the first.
        for (std::size_t i = 1; i < word.size() && same; ++i)
            same = upper(text[i]) == word[i];
        if (same) return keyword_match{candidate.code, word.size()};
    }
    return std::nullopt;
}
