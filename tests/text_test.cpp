/*
 * These tests hold two conversions against each other and against hand-typed bytes: stored disk
 * bytes to host text, and a typed BASIC listing back to a tokenised program. Small tables of cases
 * drive most tests, while program_builder makes programs whose bytes and expected listing come
 * from the same pieces. Inputs usually pass through exact_bytes, so that a read past the end is
 * stopped, and a listing is then compared as text along with its counts of unknown codes and
 * unmapped bytes. Later tests close the circle by tokenising a listing, listing the result and
 * tokenising it again, on fixed lines, random programs and real disks. The tests that need files
 * from beside the source tree skip themselves when those are absent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "contents/basic_keywords.hpp"
#include "contents/basic_lines.hpp"
#include "contents/basic_listing.hpp"
#include "contents/basic_program.hpp"
#include "contents/basic_tokeniser.hpp"
#include "contents/file_form.hpp"
#include "contents/machine_text.hpp"
#include "contents/text_file.hpp"
#include "fs/disk_files.hpp"
#include "fs/disk_layout.hpp"
#include "fs/extraction.hpp"
#include "tests/support/program_builder.hpp"

namespace {

using test_support::program_builder;
using test_support::program_piece;

// U+FFFD, as the listing writes a byte with no character.
const std::string NO_CHARACTER = "\xEF\xBF\xBD";

// Bytes in a buffer of their size alone, so that AddressSanitizer stops any
// read past their end (a std::string has room and a zero after its bytes).
class exact_bytes {
  public:
    // An empty view is fine here: new char[0] gives a valid pointer that holds nothing, so even a
    // read of the first byte is past the end. The bytes are copied in full, zeros included, and
    // the source may go once the constructor returns.
    explicit exact_bytes(std::string_view bytes)
        : data_(new char[bytes.size()]), size_(bytes.size()) {
        // The string_view's copy writes size_ characters and adds no zero after them, which keeps
        // the buffer exactly as long as the data.
        bytes.copy(data_.get(), size_);
    }
    // The view points into this object's own buffer and dies with it. Callers therefore keep the
    // object in a named variable, `held`, for as long as the code under test reads from the view.
    std::string_view view() const { return {data_.get(), size_}; }

  private:
    // Owns the buffer and makes the class movable but not copyable, so two objects cannot come to
    // free the same bytes.
    std::unique_ptr<char[]> data_;
    std::size_t size_;
};

// Lists a program from a buffer with nothing after its last byte. The buffer is freed on return,
// so the listing handed back must own its text and may not point into the bytes it was made from.
// An empty result means that the bytes do not read as a program.
std::optional<basic_listing> list_exactly(std::string_view bytes,
                                          std::string_view line_end = "\n") {
    const exact_bytes held(bytes);
    return list_program(held.view(), line_end);
}

// The byte and its code point differ by a fixed 0xFEC0: 0xA1 + 0xFEC0 is 0xFF61 and 0xDF + 0xFEC0
// is 0xFF9F. In UTF-8 the second byte moves from BD to BE between U+FF7F and U+FF80, that is
// between 0xBF and 0xC0, so both sides of that step have a row, as do the neighbours just outside
// the range.
TEST(DiskCharacters, KatakanaAreA1ToDFInUnicodesOrder) {
    struct Case {
        const char* what;
        std::uint8_t byte;
        bool katakana;
        std::string utf8;  // what append_katakana appends
    };
    const Case cases[] = {
        {"0xA0 is a graphic character", 0xA0, false, ""},
        {"0xA1, the first, is U+FF61", 0xA1, true, "\xEF\xBD\xA1"},
        {"0xB1 is U+FF71", 0xB1, true, "\xEF\xBD\xB1"},
        {"0xBF, the last before the second byte changes, is U+FF7F", 0xBF, true, "\xEF\xBD\xBF"},
        {"0xC0 is U+FF80", 0xC0, true, "\xEF\xBE\x80"},
        {"0xDF, the last, is U+FF9F", 0xDF, true, "\xEF\xBE\x9F"},
        {"0xE0 is a graphic character", 0xE0, false, ""},
        {"0x80 is a graphic character", 0x80, false, ""},
        {"ASCII is no katakana", 'A', false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_katakana(c.byte), c.katakana) << c.what;
        // Starting from "x" shows that the function appends to what is there, and that a byte
        // which is no katakana leaves the string as it was.
        std::string out = "x";
        append_katakana(out, c.byte);
        EXPECT_EQ(out, "x" + c.utf8) << c.what;
    }
}

TEST(DiskCharacters, EveryKatakanaComesBackFromItsUtf8) {
    // The counter is an unsigned rather than a byte type, so that a failure prints it as a number
    // and not as a character.
    for (unsigned byte = KATAKANA_FIRST; byte <= KATAKANA_LAST; ++byte) {
        std::string utf8;
        append_katakana(utf8, static_cast<std::uint8_t>(byte));
        EXPECT_EQ(disk_bytes_from_utf8(utf8), std::string(1, static_cast<char>(byte))) << byte;
    }
}

// The conversion is all or nothing: one character that the disk cannot hold makes the whole result
// empty, with no partial string. Empty input is a success and gives an empty string, which is why
// the expected value is an optional and not a string where "" means failure.
TEST(DiskBytesFromUtf8, TakesAsciiAndKatakanaAndNothingElse) {
    struct Case {
        const char* what;
        std::string utf8;
        std::optional<std::string> bytes;
    };
    // The two rows with U+FF71's low bits catch a decoder that masks continuation bytes without
    // checking their top bits. 0x3D and 0xBD share the low six bits 0x3D, as 0xF1 and 0xB1 share
    // 0x31, so both sequences would decode to U+FF71 and come back as 0xB1. In the same way C1 81
    // would decode to 0x41, a plain A, if overlong forms were let through.
    const Case cases[] = {
        {"ASCII as it is", "GAME.BAS", "GAME.BAS"},
        {"nothing", "", ""},
        {"control bytes are ASCII", std::string("\t\x1B\0", 3), std::string("\t\x1B\0", 3)},
        {"katakana among ASCII", "\xEF\xBD\xB6\x41\xEF\xBE\x9E", "\xB6\x41\xDE"},
        {"the first and last katakana", "\xEF\xBD\xA1\xEF\xBE\x9F", "\xA1\xDF"},
        {"a lead byte at the end", "A\xEF", std::nullopt},
        {"a character cut short", "\xEF\xBD", std::nullopt},
        {"a continuation byte that is none", "\xEF\xBD\x41", std::nullopt},
        {"a second byte that is no continuation, its low bits U+FF71's", "\xEF\x3D\xB1",
         std::nullopt},
        {"a third byte that is no continuation, its low bits U+FF71's", "\xEF\xBD\xF1",
         std::nullopt},
        {"a continuation byte alone", "\xB1", std::nullopt},
        {"an overlong A", "\xC1\x81", std::nullopt},
        {"U+FF60, just before the katakana", "\xEF\xBD\xA0", std::nullopt},
        {"U+FFA0, just after them", "\xEF\xBE\xA0", std::nullopt},
        {"U+FF41, a fullwidth a", "\xEF\xBD\x81", std::nullopt},
        {"U+FFFD", "\xEF\xBF\xBD", std::nullopt},
        {"hiragana", "\xE3\x81\x82", std::nullopt},
        {"a Latin letter with an accent", "\xC3\xA9", std::nullopt},
        {"a character of four bytes", "\xF0\x9F\x98\x80", std::nullopt},
    };
    for (const Case& c : cases) {
        // The rows cut short inside a character need a buffer of their exact size: a decoder that
        // looks for the second or third byte without checking the length reads past the end here,
        // and AddressSanitizer stops it.
        const exact_bytes held(c.utf8);
        EXPECT_EQ(disk_bytes_from_utf8(held.view()), c.bytes) << c.what;
    }
}

// Two conditions decide together. The attribute must have neither bit 0 nor bit 7 set, and the
// bytes must look like text: no control bytes before the first 0x1A other than TAB, LF, FF, CR and
// ESC, and nothing after it but 0x1A and zeros. With other data behind the mark, cutting there
// would lose it, so such a file stays as stored.
TEST(FileForm, TextByTheAttributeAndTheBytesBeforeTheEndMark) {
    struct Case {
        const char* what;
        std::uint8_t attribute;
        std::string bytes;
        bool text;
    };
    // Valid text on purpose, so that the rows which use it differ in their attribute alone. With
    // 0x80 it is not a tokenised program either, and the result is the stored form: a file marked
    // as a program does not fall back to text.
    const std::string text = "10 PRINT\r\n\x1A";
    const Case cases[] = {
        {"text, attribute 0", 0x00, text, true},
        {"machine code with text bytes", 0x01, text, false},
        {"a program with text bytes", 0x80, text, false},
        {"both bits", 0x81, text, false},
        {"other attribute bits", 0x10, text, true},
        {"TAB, LF, FF, CR and ESC", 0x00, "\t\n\f\r\x1B[2J", true},
        {"katakana and graphic bytes", 0x00, "\xB1\xE0\x80\xFF\xA0", true},
        {"DEL", 0x00, "\x7F", true},
        {"a zero byte", 0x00, std::string("AB\0", 3), false},
        {"SOH", 0x00, "A\x01", false},
        {"BS", 0x00, "A\x08", false},
        {"VT", 0x00, "A\x0B", false},
        {"0x1F", 0x00, "A\x1F", false},
        {"end marks and zeros after the end mark: the last sector's padding", 0x00,
         std::string("AB\x1A\x1A\0\0\x1A", 7), true},
        {"a control byte after the end mark: data, written as stored", 0x00,
         std::string("AB\x1A\0\x01", 5), false},
        {"a record of MKI$(26) and more after it", 0x00, std::string("10\x1A\0DATA", 7), false},
        {"the end mark first", 0x00, std::string("\x1A\0", 2), true},
        {"no end mark", 0x00, "ABC\r\n", true},
        {"no bytes", 0x00, "", true},
    };
    for (const Case& c : cases) {
        const host_form form = form_for_host(c.attribute, c.bytes, "\n");
        EXPECT_EQ(form.form, c.text ? file_form::text : file_form::stored) << c.what;
        // A stored file must come out byte for byte, end mark and padding included. What a text
        // file's bytes turn into is the subject of the ConvertTextFile test below, so here the
        // form is enough.
        if (!c.text) {
            EXPECT_EQ(form.bytes, c.bytes) << c.what;
        }
    }
}

// Conversion stops at the first 0x1A. CR LF counts as one line end, and a CR or an LF on its own
// also as one, so LF CR makes two. Bytes with no character become U+FFFD and are counted: 80 A0 41
// E0 FF gives four replacements around an A and a count of 4.
TEST(ConvertTextFile, LineEndsForTheHostAndCharactersInUtf8) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string line_end;
        std::string text;
        std::uint64_t unmapped = 0;
    };
    // In the row with a CR just before the end mark, an LF follows the mark. A converter that
    // peeks past 0x1A to pair the CR would still print one line end, but the B after it must not
    // show up; the expected text ends at that line end.
    const Case cases[] = {
        {"CR LF", "A\r\nB\r\n", "\n", "A\nB\n"},
        {"CR LF for Windows", "A\r\nB\r\n", "\r\n", "A\r\nB\r\n"},
        {"a lone CR", "A\rB\r", "\n", "A\nB\n"},
        {"a lone LF", "A\nB", "\r\n", "A\r\nB"},
        {"LF CR is two line ends", "A\n\rB", "\n", "A\n\nB"},
        {"CR CR LF is two", "A\r\r\nB", "\n", "A\n\nB"},
        {"a CR before the end mark stays alone", "A\r\x1A\nB", "\r\n", "A\r\n"},
        {"nothing after the end mark", "AB\x1A\x43\x44\x1A", "\n", "AB"},
        {"the end mark first", "\x1A\x41\x42\x43", "\n", ""},
        {"no end mark: every byte", "AB\tC\x1B", "\n", "AB\tC\x1B"},
        {"katakana", "\xB6\xC5 \xA1\xDF", "\n", "ｶﾅ ｡ﾟ"},
        {"graphic bytes, each U+FFFD", "\x80\xA0\x41\xE0\xFF", "\n",
         NO_CHARACTER + NO_CHARACTER + "A" + NO_CHARACTER + NO_CHARACTER, 4},
        {"FF, ESC and DEL as they are", "\f\x1B\x7F", "\n", "\f\x1B\x7F"},
    };
    for (const Case& c : cases) {
        const exact_bytes held(c.bytes);
        const converted_text converted = convert_text_file(held.view(), c.line_end);
        EXPECT_EQ(converted.text, c.text) << c.what;
        EXPECT_EQ(converted.unmapped_bytes, c.unmapped) << c.what;
    }
}

// The file of hello.bas on a real disk, typed from its bytes: its one line,
// the end link, and the rest of its sector's first bytes.
const std::string HELLO_BAS(
    "\x16\x00\x0A\x00\x91\x20\x22hello world!\x22\x00\x00\x00\x00\xE8SK UTILITY", 33);

// The link's value gives the start. The line takes 4 bytes of link and number, 16 of body and one
// 00, 21 in all, and its link is 0x0016, so the program starts at 22 - 21 = 1, which means dialect
// A. The two bytes of the end link bring the size to 23; the bytes behind it in the sector are not
// part of the program.
TEST(ListProgram, HelloBasListsAsOnTheMachine) {
    const std::optional<program_lines> lines = read_program_lines(HELLO_BAS);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->dialect, basic_dialect::a);
    EXPECT_EQ(lines->start, 0x0001);
    EXPECT_EQ(lines->size, 23u);
    ASSERT_EQ(lines->lines.size(), 1u);
    EXPECT_EQ(lines->lines[0].number, 10);
    EXPECT_EQ(lines->lines[0].offset, 0u);
    EXPECT_EQ(lines->lines[0].size, 16u);
    // The same bytes are listed with both line ends, which shows that the caller's choice ends the
    // last line too.
    for (const char* line_end : {"\n", "\r\n"}) {
        const std::optional<basic_listing> listing = list_exactly(HELLO_BAS, line_end);
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->text, std::string("10 PRINT \"hello world!\"") + line_end);
        EXPECT_EQ(listing->unknown_codes, 0u);
        EXPECT_EQ(listing->unmapped_bytes, 0u);
    }
}

// A code's listing: its keyword, or <XX> / <FF XX> for a code with none.
std::string code_listing(basic_dialect dialect, std::uint16_t code) {
    // A code with a keyword takes this way out; what follows writes the placeholder for a code
    // without one.
    if (const std::optional<std::string_view> word = keyword(dialect, code))
        return std::string(*word);
    // Just large enough: "<FF 80>" is seven characters and the closing zero makes eight.
    char text[8];
    if (code >= FIRST_FUNCTION_CODE) {
        // The mask matters, because %02X sets a least width and no greatest. Without it 0xFF80
        // would print as FF80 and overrun the eight characters, and snprintf would cut the text
        // short.
        std::snprintf(text, sizeof text, "<FF %02X>", static_cast<unsigned>(code & 0xFF));
    } else {
        std::snprintf(text, sizeof text, "<%02X>", static_cast<unsigned>(code));
    }
    return text;
}

// Picks the builder's piece by the size of the code. The cast keeps the low byte, so 0xFF81 is
// handed to function() as 0x81, and the FF prefix comes from that kind of piece and not from the
// number.
program_piece code_piece(std::uint16_t code, std::string_view listed) {
    if (code >= FIRST_FUNCTION_CODE)
        return test_support::function(static_cast<std::uint8_t>(code), listed);
    return test_support::code(static_cast<std::uint8_t>(code), listed);
}

// Keywords typed by hand from the table of the two dialects' codes, so that
// the loop over every code below checks against no value that only the
// table holds.
TEST(ListProgram, KeywordsTypedByHand) {
    struct Case {
        basic_dialect dialect;
        std::uint16_t code;
        const char* listed;
    };
    using d = basic_dialect;
    // Many rows give one code in both dialects, since the same byte often means different words:
    // 0x9F is ELSE in A and CONSOLE in B. Others sit next to a gap in a dialect's table, where an
    // entry shifted by one place would show.
    const Case cases[] = {
        {d::a, 0x81, "END"},       {d::b, 0x81, "END"},       {d::a, 0x91, "PRINT"},
        {d::b, 0x91, "PRINT"},     {d::a, 0x9A, "OUT"},       {d::b, 0x9A, "CSAVE"},
        {d::a, 0x9F, "ELSE"},      {d::b, 0x9F, "CONSOLE"},   {d::a, 0xA1, "TROFF"},
        {d::b, 0xA1, "ELSE"},      {d::a, 0xAF, "WHILE"},     {d::b, 0xAF, "LINE"},
        {d::b, 0xB3, "FORMAT"},    {d::a, 0xDE, "TAB("},      {d::b, 0xD9, "TAB("},
        {d::a, 0xE4, "ERL"},       {d::b, 0xE4, "'"},         {d::a, 0xE9, "'"},
        {d::b, 0xE9, "INKEY$"},    {d::a, 0xF3, "+"},         {d::b, 0xFE, "\\"},
        {d::a, 0x80, "<80>"},      {d::b, 0x80, "<80>"},      {d::a, 0xB2, "<B2>"},
        {d::a, 0xDA, "<DA>"},      {d::b, 0xD6, "<D6>"},      {d::b, 0xEC, "<EC>"},
        {d::a, 0xFF81, "LEFT$"},   {d::b, 0xFF81, "LEFT$"},   {d::a, 0xFFA9, "MKD$"},
        {d::b, 0xFFA9, "LOF"},     {d::b, 0xFF9C, "PORT"},    {d::a, 0xFFD0, "DSKF"},
        {d::b, 0xFFA6, "DSKF"},    {d::a, 0xFFE4, "CMD"},     {d::b, 0xFFEC, "IEEE"},
        {d::a, 0xFF80, "<FF 80>"}, {d::a, 0xFFAA, "<FF AA>"}, {d::b, 0xFFAE, "<FF AE>"},
        {d::a, 0xFFE5, "<FF E5>"}, {d::b, 0xFFFF, "<FF FF>"}, {d::a, 0xFFFF, "<FF FF>"},
    };
    for (const Case& c : cases) {
        const std::string bytes =
            program_builder(c.dialect).line(10, {code_piece(c.code, c.listed)}).bytes();
        const std::optional<basic_listing> listing = list_exactly(bytes);
        ASSERT_TRUE(listing) << c.listed;
        EXPECT_EQ(listing->text, "10 " + std::string(c.listed) + "\n") << c.listed;
        // A lone "<" is a keyword of its own, so a leading "<" is not enough to tell a
        // placeholder; there must be something after it, as in "<80>".
        const bool unknown = c.listed[0] == '<' && c.listed[1] != '\0';
        EXPECT_EQ(listing->unknown_codes, unknown ? 1u : 0u) << c.listed;
    }
}

// Goes through the one-byte codes below the FF prefix and then the two-byte ones, 127 + 128 = 255
// when they run from 0x80 and 0xFF80. Both the expected text and the count come from keyword(), so
// this test shows that the lister agrees with the table, and the hand-typed rows above show that
// the table is right.
TEST(ListProgram, EveryCodeOfBothDialectsListsItsKeyword) {
    for (const basic_dialect dialect : {basic_dialect::a, basic_dialect::b}) {
        std::vector<std::uint16_t> codes;
        for (unsigned code = FIRST_KEYWORD_CODE; code < FUNCTION_PREFIX; ++code)
            codes.push_back(static_cast<std::uint16_t>(code));
        // The counter has to be wider than 16 bits: a 16-bit one would go from 0xFFFF to 0 and the
        // loop would not end.
        for (unsigned code = FIRST_FUNCTION_CODE; code <= 0xFFFF; ++code)
            codes.push_back(static_cast<std::uint16_t>(code));
        // Keeps the two loops in step with KEYWORD_CODES, so that a changed range cannot quietly
        // leave codes untested.
        ASSERT_EQ(codes.size(), KEYWORD_CODES);
        for (const std::uint16_t code : codes) {
            const std::string listed = code_listing(dialect, code);
            // The letter after the code shows that the lister took exactly the code's own one or
            // two bytes: one byte too many and the A would be missing, one too few and something
            // would stand before it.
            const program_builder program = program_builder(dialect).line(
                10, {code_piece(code, listed), test_support::typed("A")});
            const std::optional<basic_listing> listing = list_exactly(program.bytes());
            ASSERT_TRUE(listing) << code;
            EXPECT_EQ(listing->text, program.listing("\n")) << code;
            EXPECT_EQ(listing->unknown_codes, keyword(dialect, code) ? 0u : 1u) << code;
        }
    }
}

// Every row of the keyword table against the table of the two dialects'
// codes that it was made from, where that is at hand beside the source tree:
// each code that the shared table names lists as its keyword there (the
// first word of its meaning), and each code it marks unknown or holds no row
// for lists as none.
TEST(Keyword, EveryRowAsTheSharedTableOfCodesHasIt) {
    // The path is set by the build. A table that cannot be opened skips the test instead of
    // failing it.
    std::ifstream shared(BASIC_TOKENS_PATH);
    if (!shared) GTEST_SKIP() << "no table of codes at " << BASIC_TOKENS_PATH;
    // The optional inside the map separates a row that the table marks unknown from a named one. A
    // code with no row is simply not in the map, and the comparison below treats it like an
    // unknown one.
    std::map<std::pair<basic_dialect, std::uint16_t>, std::optional<std::string>> named;
    std::string row;
    std::getline(shared, row);  // the heading
    while (std::getline(shared, row)) {
        std::istringstream fields(row);
        std::string dialect, bytes, meaning, confidence;
        std::getline(fields, dialect, '\t');
        std::getline(fields, bytes, '\t');
        std::getline(fields, meaning, '\t');
        std::getline(fields, confidence, '\t');
        ASSERT_TRUE(dialect == "A" || dialect == "B") << row;
        // A keyword's code: XX from 80 to FE, or FF XX from FF 80.
        const bool two_bytes = bytes.size() == 5 && bytes.compare(0, 3, "FF ") == 0;
        // Rows whose code is neither "XX" nor "FF XX" describe something other than a single
        // keyword code and are passed over.
        if (bytes.size() != 2 && !two_bytes) continue;
        const std::string last = bytes.substr(bytes.size() - 2);
        if (last.find_first_not_of("0123456789ABCDEF") != std::string::npos) continue;
        const unsigned value = static_cast<unsigned>(std::stoul(last, nullptr, 16));
        // The test applies to the last byte of both forms, so FF 41 is skipped as 41 is. A lone FF
        // is the prefix and no code, but FF FF is a code of its own, hence the check on two_bytes.
        if (value < FIRST_KEYWORD_CODE || (!two_bytes && value == FUNCTION_PREFIX)) continue;
        const std::uint16_t code =
            two_bytes ? function_code(static_cast<std::uint8_t>(value)) : value;
        std::optional<std::string> word;
        // Takes the text up to the first space or semicolon. When there is neither, find_first_of
        // gives npos and substr keeps the whole meaning.
        if (confidence != "unknown") word = meaning.substr(0, meaning.find_first_of(" ;"));
        named[{dialect == "A" ? basic_dialect::a : basic_dialect::b, code}] = word;
    }
    // Tells a table whose layout was not understood apart from real differences, and stops before
    // the loop below reports a mismatch for hundreds of codes.
    ASSERT_GT(named.size(), 300u) << "the shared table's rows were not read";
    for (const basic_dialect dialect : {basic_dialect::a, basic_dialect::b}) {
        // Runs over both ranges in one loop. On reaching 0xFF the counter is moved to
        // FIRST_FUNCTION_CODE before anything is looked up, so the gap between the ranges is
        // skipped and the prefix itself is not asked for here.
        for (unsigned code = FIRST_KEYWORD_CODE; code <= 0xFFFF; ++code) {
            if (code == FUNCTION_PREFIX) code = FIRST_FUNCTION_CODE;
            const auto found = named.find({dialect, static_cast<std::uint16_t>(code)});
            const std::optional<std::string> expected =
                found == named.end() ? std::nullopt : found->second;
            const std::optional<std::string_view> word =
                keyword(dialect, static_cast<std::uint16_t>(code));
            // The word is turned into a std::string so that both sides have the same type; two
            // empty optionals compare equal, which is the expected result for a code without a
            // keyword.
            EXPECT_EQ(word ? std::optional<std::string>(*word) : std::nullopt, expected)
                << (dialect == basic_dialect::a ? "A " : "B ") << std::hex << code;
        }
    }
}

// The values lie around the edges of the two ranges: below the first code, the bare prefix, just
// above it, and up to the last value before the two-byte codes. A lookup that used the low byte
// alone or worked out a table index without a range check would go wrong here.
TEST(Keyword, NoneOutsideTheCodes) {
    for (const std::uint16_t code : {0x00, 0x7F, 0xFF, 0x100, 0xFF00, 0xFF7F}) {
        EXPECT_EQ(keyword(basic_dialect::a, code), std::nullopt) << code;
        EXPECT_EQ(keyword(basic_dialect::b, code), std::nullopt) << code;
    }
}

// Covers the number forms by their first byte: 0F with one byte, 11 to 1A for the digits, 1B for
// 10, 1C, 0B, 0C and 0E with a word whose low byte comes first, 1D with four bytes and 1F with
// eight. For example 1C D2 04 is 0x04D2, which is 1234, and 0B 9C 02 is 0x029C, which is 1234 in
// octal.
TEST(ListProgram, NumbersInTheMachinesForms) {
    struct Case {
        const char* what;
        // Strings with a zero byte inside are built with their length. From the literal alone the
        // string would end at the first zero and lose the rest of the operand.
        std::string bytes;  // typed by hand
        const char* listed;
        basic_dialect dialect = basic_dialect::a;
    };
    // In the floating-point rows the last byte is the exponent, offset by 0x80, and the byte
    // before it has the sign in the place of the mantissa's top bit, which is always 1. So 00 00
    // 48 87 has the mantissa 0xC8 / 256 = 0.78125, times 2 to the 7th, which is 100. An exponent
    // byte of 0 means zero, whatever the mantissa holds.
    const Case cases[] = {
        {"one-byte integer 0", std::string("\x0F\x00", 2), "0"},
        {"one-byte integer 255", "\x0F\xFF", "255"},
        {"the code of 0", "\x11", "0"},
        {"the code of 9", "\x1A", "9"},
        {"the code of 10", "\x1B", "10"},
        {"the code of 10 in dialect B", "\x1B", "10", basic_dialect::b},
        {"integer 1234", "\x1C\xD2\x04", "1234"},
        {"integer 32767", "\x1C\xFF\x7F", "32767"},
        {"integer 65535, unsigned", "\x1C\xFF\xFF", "65535"},
        {"integer 0 with its zero bytes", std::string("\x1C\x00\x00", 3), "0"},
        {"octal &O1234", "\x0B\x9C\x02", "&O1234"},
        {"octal 0", std::string("\x0B\x00\x00", 3), "&O0"},
        {"octal 65535", "\x0B\xFF\xFF", "&O177777"},
        {"hex &H1234", "\x0C\x34\x12", "&H1234"},
        {"hex without leading zeros, upper case", std::string("\x0C\xAB\x00", 3), "&HAB"},
        {"hex one digit", std::string("\x0C\x0F\x00", 3), "&HF"},
        {"hex 0", std::string("\x0C\x00\x00", 3), "&H0"},
        {"hex FFFF", "\x0C\xFF\xFF", "&HFFFF"},
        {"a line number", std::string("\x0E\x50\x00", 3), "80"},
        {"line number 0", std::string("\x0E\x00\x00", 3), "0"},
        {"line number 65535", "\x0E\xFF\xFF", "65535"},
        {"single 1234.56", "\x1D\xEB\x51\x1A\x8B", "1234.56"},
        {"single 1.5", std::string("\x1D\x00\x00\x40\x81", 5), "1.5"},
        {"single -1.5, its sign bit set", std::string("\x1D\x00\x00\xC0\x81", 5), "-1.5"},
        {"single 0.25 without its 0", std::string("\x1D\x00\x00\x00\x7F", 5), ".25"},
        {"single 100, a whole number", std::string("\x1D\x00\x00\x48\x87", 5), "100!"},
        {"single 1E+10", "\x1D\xF9\x02\x15\xA2", "1E+10"},
        {"single 1/3 to seven digits", "\x1D\xAB\xAA\x2A\x7F", ".3333333"},
        {"single 16777215 rounds half up", "\x1D\xFF\xFF\x7F\x98", "1.677722E+07"},
        {"single just below 1 rounds down", "\x1D\xFF\xFF\x7F\x80", ".9999999"},
        {"single just below 2 rounds up to a whole number", "\x1D\xFF\xFF\x7F\x81", "2!"},
        {"single 0", std::string("\x1D\x00\x00\x00\x00", 5), "0!"},
        {"single zero whatever its mantissa", std::string("\x1D\x12\x34\x56\x00", 5), "0!"},
        {"single 1E-7 fits in seven places", "\x1D\x95\xBF\x56\x69", ".0000001"},
        {"single 1E-8 does not", "\x1D\x77\xCC\x2B\x66", "1E-08"},
        {"single, the largest", "\x1D\xFF\xFF\x7F\xFF", "1.701412E+38"},
        {"single, the smallest", std::string("\x1D\x00\x00\x00\x01", 5), "2.938736E-39"},
        {"double 1234.125", std::string("\x1F\x00\x00\x00\x00\x00\x44\x1A\x8B", 9), "1234.125#"},
        {"double 1.23456789", "\x1F\xDC\xF0\x1E\x14\x52\x06\x1E\x81", "1.23456789#"},
        {"double 1D+30", "\x1F\x4F\x67\x04\xCD\xC9\xF2\x49\xE4", "1D+30"},
        {"double 9999999999999999.75 rounds to 1D+16", "\x1F\xFF\xFF\x03\xBF\xC9\x1B\x0E\xB6",
         "1D+16"},
        {"double, the largest", "\x1F\xFF\xFF\xFF\xFF\xFF\xFF\x7F\xFF", "1.701411834604692D+38"},
        {"double, the smallest", std::string("\x1F\x00\x00\x00\x00\x00\x00\x00\x01", 9),
         "2.938735877055719D-39"},
        {"double 0", std::string(1, '\x1F') + std::string(8, '\0'), "0#"},
        {"a negative number is the - code before it", "\xF4\x12", "-1"},
    };
    for (const Case& c : cases) {
        // The number follows PRINT with no space stored between them, and the listing shows none
        // either: the lister adds nothing between a keyword and a number.
        const program_builder program = program_builder(c.dialect).line(
            10, {test_support::code(0x91, "PRINT"), {c.bytes, c.listed}});
        const std::optional<basic_listing> listing = list_exactly(program.bytes());
        ASSERT_TRUE(listing) << c.what;
        EXPECT_EQ(listing->text, std::string("10 PRINT") + c.listed + "\n") << c.what;
        EXPECT_EQ(listing->unknown_codes, 0u) << c.what;
    }
}

// Here the builder works out the bytes from a C++ value, while the listed text is typed by hand. A
// single shows at most seven digits and a double sixteen, and a value that needs more places than
// that takes an exponent: .0012345 fits in seven, .00123456 would need eight and lists as
// 1.23456E-03. A whole number without an exponent ends in ! or #.
TEST(ListProgram, FloatingPointNumbersFromTheirValues) {
    using test_support::double_precision;
    using test_support::single_precision;
    struct Case {
        const char* what;
        program_piece number;
    };
    const Case cases[] = {
        {"single 1.5", single_precision(1.5, "1.5")},
        {"single 0.25", single_precision(0.25, ".25")},
        {"single 0.01", single_precision(0.01, ".01")},
        {"single 100", single_precision(100, "100!")},
        {"single 100000", single_precision(100000, "100000!")},
        {"single 1234567, seven digits", single_precision(1234567, "1234567!")},
        {"single 1000000", single_precision(1e6, "1000000!")},
        {"single 1E+07 has eight places", single_precision(1e7, "1E+07")},
        {"single 12345678 to seven digits", single_precision(12345678, "1.234568E+07")},
        {"single 1.5E+10", single_precision(1.5e10, "1.5E+10")},
        {"single 1.123E+10", single_precision(1.123e10, "1.123E+10")},
        {"single 1.123E-10", single_precision(1.123e-10, "1.123E-10")},
        {"single -2.5E-20", single_precision(-2.5e-20, "-2.5E-20")},
        {"single 123.4567", single_precision(123.4567, "123.4567")},
        {"single .0012345", single_precision(0.0012345, ".0012345")},
        {"single .00123456 does not fit", single_precision(0.00123456, "1.23456E-03")},
        {"double 1.5", double_precision(1.5, "1.5#")},
        {"double 0.1", double_precision(0.1, ".1#")},
        {"double 100", double_precision(100, "100#")},
        {"double 1/3", double_precision(1.0 / 3, ".3333333333333333#")},
        {"double 1D+16", double_precision(1e16, "1D+16")},
        {"double sixteen digits", double_precision(1234567890123456, "1234567890123456#")},
        {"double seventeen digits", double_precision(12345678901234567.0, "1.234567890123457D+16")},
        {"double 1D-16 fits in sixteen places", double_precision(1e-16, ".0000000000000001#")},
        {"double 1D-17 does not", double_precision(1e-17, "1D-17")},
        {"double 1.123D+30", double_precision(1.123e30, "1.123D+30")},
        {"double -6.02D-23", double_precision(-6.02e-23, "-6.02D-23")},
    };
    for (const Case& c : cases) {
        const program_builder program = program_builder(basic_dialect::a).line(10, {c.number});
        const std::optional<basic_listing> listing = list_exactly(program.bytes());
        ASSERT_TRUE(listing) << c.what;
        // The builder's listing() puts together the listed texts given with the pieces, so this
        // compares the lister with the typed strings in the rows and not with a second
        // implementation.
        EXPECT_EQ(listing->text, program.listing("\n")) << c.what;
    }
}

// The builder's binary format against the bytes of the table's examples and
// of values worked out by hand.
TEST(ProgramBuilder, BinaryFormatByHand) {
    // Worked out: exponent byte 0x81 is 2 to the 1st, and 0x40 with its top bit put back is 0xC0,
    // or 0.75, which makes 1.5. The next line differs in the sign bit alone, 0x40 against 0xC0.
    // These checks come first in importance, since the floating-point test above trusts the
    // builder for its bytes.
    EXPECT_EQ(test_support::single_operand(1.5), std::string("\x00\x00\x40\x81", 4));
    EXPECT_EQ(test_support::single_operand(-1.5), std::string("\x00\x00\xC0\x81", 4));
    EXPECT_EQ(test_support::single_operand(0.25), std::string("\x00\x00\x00\x7F", 4));
    EXPECT_EQ(test_support::single_operand(1e10), "\xF9\x02\x15\xA2");
    EXPECT_EQ(test_support::single_operand(0), std::string(4, '\0'));
    // 0x8B is 2 to the 11th and the mantissa's top bytes are 0x9A44 once the top bit is back:
    // 39492 / 65536 * 2048 = 1234.125.
    EXPECT_EQ(test_support::double_operand(1234.125),
              std::string("\x00\x00\x00\x00\x00\x44\x1A\x8B", 8));
    // 1e30 as a C++ double, whose last bits differ from 10^30's to 56 bits (4F).
    EXPECT_EQ(test_support::double_operand(1e30), "\x50\x67\x04\xCD\xC9\xF2\x49\xE4");
}

TEST(ProgramBuilder, LinksAndNumbersByHand) {
    using namespace test_support;
    // The link is the address of the next line: start 1, plus 4 bytes of link and number, 1 of
    // body and the closing 00, which is 7. The last two zeros are the end link.
    EXPECT_EQ(program_builder(basic_dialect::a).line(10, {code(0x91, "PRINT")}).bytes(),
              std::string("\x07\x00\x0A\x00\x91\x00\x00\x00", 8));
    EXPECT_EQ(program_builder(basic_dialect::b)
                  .line(10, {code(0x89, "GOTO"), typed(" "), line_number(80)})
                  .line(80, {code(0x81, "END")})
                  .bytes(),
              std::string(
                  "\x2B\x80\x0A\x00\x89\x20\x0E\x50\x00\x00\x31\x80\x50\x00\x81\x00\x00\x00", 18));
    EXPECT_EQ(octal(0x029C).bytes, "\x0B\x9C\x02");
    EXPECT_EQ(octal(0x029C).listed, "&O1234");
    EXPECT_EQ(hex(0x00AB).listed, "&HAB");
}

// Checks when the lister reads codes and when it copies characters. Strings, REM, ' and DATA hold
// characters, so 0x0E in them starts no number and 0x91 is no PRINT. Some keywords are stored in
// more bytes than they show: ' as a colon, REM and a code of its own, ELSE with a colon before it,
// and dialect A's WHILE with a + after it.
TEST(ListProgram, LiteralsAndTheStoredForms) {
    using namespace test_support;
    using d = basic_dialect;
    struct Case {
        const char* what;
        basic_dialect dialect;
        std::vector<program_piece> pieces;
        // Counts characters that the listing had to show as U+FFFD; the next field counts codes
        // with no keyword. A graphic byte in a literal adds to the first and not to the second.
        std::uint64_t unmapped = 0;
        std::uint64_t unknown = 0;
    };
    // These two hold no lines. They serve to make the pieces whose bytes depend on the dialect,
    // such as ELSE, which is 3A 9F in A and 3A A1 in B.
    const program_builder a(d::a);
    const program_builder b(d::b);
    // The rows that give one dialect's bytes to the other show that a stored form is matched
    // whole. 3A 8F E4 is B's ' but in A the bytes are a colon, REM and a graphic character in the
    // remark, so the colon and REM are listed. ELSE works the same way: A's 3A 9F becomes :CONSOLE
    // in B.
    const Case cases[] = {
        {"a string of ASCII", d::a, {code(0x91, "PRINT"), string_literal("A;B", "A;B")}},
        {"a string of katakana and a graphic byte",
         d::a,
         {code(0x91, "PRINT"), string_literal("\xB1\xDF\xE0", "ｱﾟ" + NO_CHARACTER)},
         1},
        {"a string's bytes are no codes, its 0x0E no number",
         d::a,
         {code(0x91, "PRINT"), string_literal("\x91\x0E", NO_CHARACTER + "\x0E")},
         1},
        {"code again after the string",
         d::a,
         {string_literal("\x91", NO_CHARACTER), code(0x91, "PRINT")},
         1},
        {"a string without its closing quote runs to the line's end",
         d::a,
         {code(0x91, "PRINT"), open_string("AB\x8F\x0E", "AB" + NO_CHARACTER + "\x0E")},
         1},
        {"REM with katakana and graphic bytes",
         d::a,
         {remark(" \xB6\xC5\x80\xFF", " ｶﾅ" + NO_CHARACTER + NO_CHARACTER)},
         2},
        {"REM's bytes are no codes", d::b, {remark("\x91\x0E\x1F", NO_CHARACTER + "\x0E\x1F")}, 1},
        {"' in dialect A", d::a, {typed("A=1"), a.apostrophe(" note \xB1", " note ｱ")}},
        {"' in dialect B", d::b, {typed("A=1"), b.apostrophe(" note", " note")}},
        {"' alone on its line", d::a, {a.apostrophe("", "")}},
        {"dialect B's ' in dialect A is :REM",
         d::a,
         {{"\x3A\x8F\xE4 x", ":REM" + NO_CHARACTER + " x"}},
         1},
        {"dialect A's ' in dialect B is :REM",
         d::b,
         {{"\x3A\x8F\xE9 x", ":REM" + NO_CHARACTER + " x"}},
         1},
        {":REM with a space", d::a, {{"\x3A\x8F x", ":REM x"}}},
        {":REM at the line's end", d::a, {typed("A"), {"\x3A\x8F", ":REM"}}},
        {"ELSE in dialect A",
         d::a,
         {code(0x8B, "IF"), typed(" A "), code(0xDD, "THEN"), typed(" "), line_number(10),
          typed(" "), a.else_keyword(), typed(" "), line_number(20)}},
        {"ELSE in dialect B",
         d::b,
         {code(0x8B, "IF"), typed(" A "), code(0xD8, "THEN"), typed(" "), line_number(10),
          typed(" "), b.else_keyword(), typed(" "), line_number(20)}},
        {"dialect A's ELSE in dialect B is :CONSOLE", d::b, {{"\x3A\x9F", ":CONSOLE"}}},
        {"dialect B's ELSE in dialect A is :TROFF", d::a, {{"\x3A\xA1", ":TROFF"}}},
        {"a colon alone", d::a, {typed("A=1:B=2")}},
        {"WHILE and its +",
         d::a,
         {a.while_keyword(), typed(" I"), code(0xF2, "<"), digit(10), typed(":"),
          code(0xB0, "WEND")}},
        {"WHILE without its +", d::a, {code(0xAF, "WHILE"), typed(" I")}},
        {"a + after WHILE and a space", d::a, {code(0xAF, "WHILE"), typed(" "), code(0xF3, "+")}},
        {"LINE+ in dialect B", d::b, {code(0xAF, "LINE"), code(0xF3, "+")}},
        {"DATA up to a colon outside quotes",
         d::a,
         {data(" A,\":\",\xB1\x91", " A,\":\",ｱ" + NO_CHARACTER), typed(":"), code(0x91, "PRINT")},
         1},
        {"DATA to the line's end", d::a, {data(" 1,\x8F\x0E", " 1," + NO_CHARACTER + "\x0E")}, 1},
        {"DATA and an open quote to the line's end",
         d::a,
         {data(" \":\x91", " \":" + NO_CHARACTER)},
         1},
        {"DATA, then ' after its colon", d::a, {data(" 1", " 1"), a.apostrophe(" x", " x")}},
        {"DATA, then ELSE after its colon", d::b, {data(" 1", " 1"), b.else_keyword()}},
        {"codes with no keyword",
         d::a,
         {code(0x80, "<80>"), function(0xAA, "<FF AA>"), code(0xB3, "<B3>")},
         0,
         3},
        {"the prefix before an ASCII byte", d::a, {{"\xFF\x41", "<FF>A"}}, 0, 1},
        {"the prefix at the line's end", d::b, {typed("A"), {"\xFF", "<FF>"}}, 0, 1},
        {"control bytes as they are", d::a, {{"\x01\x0A\x10\x1E\x7F", "\x01\x0A\x10\x1E\x7F"}}},
    };
    for (const Case& c : cases) {
        const program_builder program = program_builder(c.dialect).line(10, c.pieces).line(20, {});
        const std::optional<basic_listing> listing = list_exactly(program.bytes());
        ASSERT_TRUE(listing) << c.what;
        EXPECT_EQ(listing->text, program.listing("\n")) << c.what;
        EXPECT_EQ(listing->unmapped_bytes, c.unmapped) << c.what;
        EXPECT_EQ(listing->unknown_codes, c.unknown) << c.what;
    }
}

// Shows that a line's end is found by stepping over whole operands. A search for the first 00
// would end the body one byte early, at address 0x0A, while the link says 0x0B, and the program
// would be refused.
TEST(ListProgram, ALineNumbersZeroByteDoesNotEndItsLine) {
    // 10 GOTO 80, typed by hand: the 00 of 0E 50 00 is the number's.
    const std::string bytes("\x0B\x00\x0A\x00\x89\x20\x0E\x50\x00\x00\x00\x00", 12);
    const std::optional<basic_listing> listing = list_exactly(bytes);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->text, "10 GOTO 80\n");
}

// A pointer holds the address of the byte before its line, so the first line is reached by 0x0000
// in dialect A, whose start is 1, and by 0x8020 in B. The lister turns it back into that line's
// number. An address where no line begins, the end link's included, lists as <0D>, counts as
// unknown, and its two operand bytes are consumed without being shown.
TEST(ListProgram, ALinePointerListsTheNumberOfItsLine) {
    using namespace test_support;
    // Line 10 is 4 + 4 + 1 bytes long: line 20 lies 9 bytes after the start.
    const auto pointer = [](std::uint16_t address) {
        // The address goes low byte first, like the other words of a program. To the first line
        // both its bytes are zero, and they must not be taken for the line's end.
        return std::string(1, static_cast<char>(LINE_POINTER_CODE)) +
               static_cast<char>(address & 0xFF) + static_cast<char>(address >> 8);
    };
    struct Case {
        const char* what;
        basic_dialect dialect;
        std::uint16_t pointer;
        const char* listed;
        std::uint64_t unknown = 0;
    };
    const Case cases[] = {
        {"to the first line", basic_dialect::a, 0x0000, "10"},
        {"to the second", basic_dialect::a, 0x0009, "20"},
        {"to the first line in dialect B", basic_dialect::b, 0x8020, "10"},
        {"into a line", basic_dialect::a, 0x0005, "<0D>", 1},
        {"before the program", basic_dialect::b, 0x0010, "<0D>", 1},
        {"to the end link", basic_dialect::a, 0x0012, "<0D>", 1},
    };
    for (const Case& c : cases) {
        const program_builder program =
            program_builder(c.dialect)
                .line(10, {typed("A=10")})
                .line(20, {code(0x89, "GOTO"), {pointer(c.pointer), c.listed}});
        const std::optional<basic_listing> listing = list_exactly(program.bytes());
        ASSERT_TRUE(listing) << c.what;
        EXPECT_EQ(listing->text, program.listing("\n")) << c.what;
        EXPECT_EQ(listing->unknown_codes, c.unknown) << c.what;
    }
}

// The dialect follows from the start address alone: below 0x8000 it is A, from there on B. The
// file does not hold the start; it is the first link less the length of the first line.
TEST(ListProgram, TheStartTellsTheDialect) {
    using namespace test_support;
    struct Case {
        std::uint16_t start;
        basic_dialect dialect;
    };
    // For the start 0x7FF8 the first line takes 4 + 5 + 1 = 10 bytes, so its link is 0x8002.
    // Deciding by the link would give B, and the subtraction gives A. 0x7FFF and 0x8000 are the
    // two sides of the border.
    const Case cases[] = {
        {0x0001, basic_dialect::a}, {0x8021, basic_dialect::b}, {0x0000, basic_dialect::a},
        {0x1000, basic_dialect::a}, {0x7FF8, basic_dialect::a}, {0x7FFF, basic_dialect::a},
        {0x8000, basic_dialect::b}, {0x8001, basic_dialect::b}, {0xC000, basic_dialect::b},
    };
    for (const Case& c : cases) {
        // 0x9A is OUT in dialect A and CSAVE in B, 0xB2 none in A and BEEP
        // in B. From 0x7FF8 and 0x7FFF the first line's link lies past
        // 0x8000: its end tells the dialect, the same in every line, each
        // graphic character counted once.
        const std::string bytes =
            program_builder(c.dialect, c.start)
                .line(10, {code(0x9A, ""), code(0xB2, ""), string_literal("\x80", "")})
                .line(20, {code(0x9A, "")})
                .bytes();
        const std::optional<program_lines> lines = read_program_lines(bytes);
        ASSERT_TRUE(lines) << c.start;
        EXPECT_EQ(lines->start, c.start);
        EXPECT_EQ(lines->dialect, c.dialect) << c.start;
        const std::optional<basic_listing> listing = list_exactly(bytes);
        ASSERT_TRUE(listing) << c.start;
        const bool a = c.dialect == basic_dialect::a;
        // Typed out because the words depend on the dialect; the pieces above were given empty
        // listed texts and the builder's listing() is not used here.
        EXPECT_EQ(listing->text, a ? "10 OUT<B2>\"\xEF\xBF\xBD\"\n20 OUT\n"
                                   : "10 CSAVEBEEP\"\xEF\xBF\xBD\"\n20 CSAVE\n")
            << c.start;
        EXPECT_EQ(listing->unknown_codes, a ? 1u : 0u) << c.start;
        EXPECT_EQ(listing->unmapped_bytes, 1u) << c.start;
    }
}

TEST(ReadProgramLines, EachLineWhereItsLinkSaysAndNothingAfterTheEnd) {
    using namespace test_support;
    const program_builder program = program_builder(basic_dialect::a)
                                        .line(10, {code(0x91, "PRINT"), string_literal("A", "A")})
                                        .line(20, {})
                                        .line(65535, {code(0x81, "END")})
                                        .after_end(std::string("\x91\x00\x00\x1APRINT", 9));
    const std::string bytes = program.bytes();
    const std::optional<program_lines> lines = read_program_lines(bytes);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->lines.size(), 3u);
    EXPECT_EQ(lines->lines[0].number, 10);
    EXPECT_EQ(lines->lines[0].offset, 0u);
    EXPECT_EQ(lines->lines[0].size, 4u);
    EXPECT_EQ(lines->lines[1].number, 20);
    EXPECT_EQ(lines->lines[1].offset, 9u);
    EXPECT_EQ(lines->lines[1].size, 0u);
    EXPECT_EQ(lines->lines[2].number, 65535);
    EXPECT_EQ(lines->lines[2].offset, 14u);
    EXPECT_EQ(lines->lines[2].size, 1u);
    EXPECT_EQ(lines->size, 22u);
    EXPECT_EQ(bytes.size(), 22u + 9u);
    const std::optional<basic_listing> listing = list_exactly(bytes, "\r\n");
    ASSERT_TRUE(listing);
    // An empty line keeps the space after its number, and the nine bytes after the end link leave
    // no trace, though they begin with PRINT's code.
    EXPECT_EQ(listing->text, "10 PRINT\"A\"\r\n20 \r\n65535 END\r\n");
}

// A file counts as a program when its attribute has bit 7 and its bytes hold together: links that
// agree with the lengths of the lines, a 00 at each line's end, rising numbers and a whole end
// link. If one of these fails, the file is written as stored, byte for byte, and no partial
// listing is made.
TEST(ListProgram, NoneForAFileThatIsNoProgram) {
    using namespace test_support;
    // Gives a fresh builder on each call, so that one row can bend a link without changing the
    // program that the others use.
    const auto three_lines = []() {
        return program_builder(basic_dialect::a)
            .line(10, {code(0x91, "PRINT"), digit(1)})
            .line(20, {code(0x91, "PRINT"), line_number(0)})
            .line(30, {code(0x81, "END")});
    };
    const std::string good = three_lines().bytes();
    struct Case {
        const char* what;
        std::uint8_t attribute;
        std::string bytes;
    };
    // The first link is a special case, as the start is worked out from it: bending it moves the
    // start, and the error then shows at the second link. In the row below 0 the link is 4 and the
    // line takes 5 bytes. In the row past the top of memory the lines take 13 bytes each, so the
    // first link is 0xFFFD and the second would be 0x1000A, too large for a word.
    const Case cases[] = {
        {"machine code", 0x01, good},
        {"attribute 0", 0x00, good},
        {"the first link off by one", 0x80, std::string(good).replace(0, 1, 1, good[0] + 1)},
        {"the second link off by one", 0x80,
         program_builder(basic_dialect::a)
             .line(10, {})
             .line(20, {})
             .bend_link(1)
             .line(30, {})
             .bytes()},
        {"the last link off by one", 0x80, three_lines().bend_link(-1).bytes()},
        {"a line without its 00", 0x80,
         program_builder(basic_dialect::a)
             .line(10, {typed("A")})
             .unterminated()
             .line(20, {})
             .bytes()},
        {"the last line without its 00", 0x80,
         program_builder(basic_dialect::a)
             .line(10, {})
             .line(20, {typed("A")})
             .unterminated()
             .bytes()},
        {"falling line numbers", 0x80,
         program_builder(basic_dialect::a).line(20, {}).line(10, {}).bytes()},
        {"a line number twice", 0x80,
         program_builder(basic_dialect::a).line(10, {}).line(10, {}).bytes()},
        {"no end link", 0x80, good.substr(0, good.size() - 2)},
        {"half the end link", 0x80, good.substr(0, good.size() - 1)},
        {"the end link alone", 0x80, std::string(2, '\0')},
        {"nothing", 0x80, ""},
        {"one byte", 0x80, "\x01"},
        {"a number's operand past the end", 0x80, std::string("\x0E\x00\x0A\x00\x1F\x00\x00", 7)},
        {"a start below 0: the first link less than its line", 0x80,
         std::string("\x04\x00\x0A\x00\x00\x00\x00", 7)},
        {"links past the top of memory", 0x80,
         program_builder(basic_dialect::b, 0xFFF0)
             .line(10, {typed("ABCDEFGH")})
             .line(20, {typed("ABCDEFGH")})
             .bytes()},
        // swfile on the real disk: machine code whose bytes read as a
        // program of one empty line, 49920.
        {"swfile's bytes, typed by hand, with its attribute", 0x01,
         std::string("\x00\xC2\x00\xC3\x00\x00\x00\x00", 8)},
    };
    for (const Case& c : cases) {
        const host_form form = form_for_host(c.attribute, c.bytes, "\n");
        EXPECT_EQ(form.form, file_form::stored) << c.what;
        EXPECT_EQ(form.bytes, c.bytes) << c.what;
        // Rows without bit 7 are refused by their attribute, and their bytes may well read as a
        // program, as `good` does. Only the others must be refused by the readers themselves.
        if (c.attribute & ATTRIBUTE_TOKENISED) {
            EXPECT_EQ(list_exactly(c.bytes), std::nullopt) << c.what;
            const exact_bytes held(c.bytes);
            EXPECT_EQ(read_program_lines(held.view()), std::nullopt) << c.what;
        }
    }
    // The rows that the attribute alone refuses hold programs, which any
    // attribute with bit 7 takes as such.
    for (const std::string& bytes : {good, std::string("\x00\xC2\x00\xC3\x00\x00\x00\x00", 8)}) {
        ASSERT_TRUE(list_exactly(bytes));
        for (const std::uint8_t attribute : {0x80, 0x81, 0xFF})
            EXPECT_EQ(form_for_host(attribute, bytes, "\n").form, file_form::program);
    }
    EXPECT_EQ(form_for_host(0x80, good, "\r\n").bytes, "10 PRINT1\r\n20 PRINT0\r\n30 END\r\n");
}

// A program of every kind of piece, for the checks that follow.
program_builder every_piece() {
    using namespace test_support;
    // Holds no lines; it makes the pieces whose stored bytes depend on the dialect.
    const program_builder a(basic_dialect::a);
    // The order within a line matters. A remark and a string left open run to the end of their
    // line, so they stand last, and DATA needs a colon outside quotes before another piece can
    // follow.
    return program_builder(basic_dialect::a)
        .line(10, {code(0x91, "PRINT"), string_literal("\xB1\xE0", "ｱ" + NO_CHARACTER), typed(";"),
                   single_precision(1.5, "1.5"), typed(";"), double_precision(0.1, ".1#")})
        .line(20, {code(0x89, "GOTO"), typed(" "), line_number(10), a.else_keyword(),
                   a.apostrophe(" x", " x")})
        .line(30, {data(" 1,\":\"", " 1,\":\""), typed(":"), remark("\x0E", "\x0E")})
        .line(40, {a.while_keyword(), octal(8), hex(255), integer(300), byte_integer(7),
                   function(0x81, "LEFT$"), open_string("\x1F", "\x1F")});
}

// A program is known by the end link at its close, so a prefix of one, down to no bytes at all,
// must give nothing rather than the lines read so far. The cuts fall inside operands, strings and
// links alike.
TEST(ListProgram, EveryCutOfAProgramIsNone) {
    const program_builder program = every_piece();
    const std::string bytes = program.bytes();
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_EQ(list_exactly(bytes.substr(0, size)), std::nullopt) << size;
    }
    // The whole program does list, which shows that the refusals above come from the cuts and not
    // from a piece that the reader cannot take.
    const std::optional<basic_listing> listing = list_exactly(bytes);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->text, program.listing("\n"));
}

// Whatever one byte of a program is changed to, the lines that are read lie
// one after another, each ending where the next starts, and the listing
// reads no byte past the file (AddressSanitizer stops it).
TEST(ListProgram, AnyByteChangedLeavesLinesThatTileTheFile) {
    const std::string bytes = every_piece().bytes();
    for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
        // Values that change how the bytes after them are read: the end of a line, the starts of a
        // line number and of a double with its eight bytes, a quote, a colon, DATA, REM and the
        // two-byte prefix.
        for (const unsigned value : {0x00u, 0x0Eu, 0x1Fu, 0x22u, 0x3Au, 0x84u, 0x8Fu, 0xFFu}) {
            std::string changed = bytes;
            changed[pos] = static_cast<char>(value);
            const exact_bytes held(changed);
            const std::optional<program_lines> lines = read_program_lines(held.view());
            // The result is of no interest. The call stands before the check of `lines` so that
            // the lister also runs on bytes which are not a program, where a read past the end is
            // likeliest.
            list_program(held.view(), "\n");
            if (!lines) continue;
            std::size_t next = 0;
            for (const program_line& line : lines->lines) {
                EXPECT_EQ(line.offset, next) << pos << " " << value;
                // The next line begins after this one's header, its body and its closing 00.
                next = line.offset + LINE_HEADER_SIZE + line.size + 1;
            }
            // After the last line comes nothing but the end link, so the size is fully accounted
            // for and may not pass the end of the file.
            EXPECT_EQ(lines->size, next + LINK_SIZE) << pos << " " << value;
            EXPECT_LE(lines->size, changed.size()) << pos << " " << value;
        }
    }
}

// The shared real disks, beside the source tree when they are there: read
// from there, never copied into the repository.
struct disk_file {
    // The attribute byte from the file's directory entry, which form_for_host needs along with the
    // contents.
    std::uint8_t attribute;
    std::string bytes;
};

// Reads one file from a disk image by name. The result is empty when the image does not read as a
// disk and also when it has no such file. An image that is missing gives no empty result:
// file_size throws, and the test fails with that exception.
std::optional<disk_file> file_on_disk(const std::filesystem::path& disk, const std::string& name) {
    std::ifstream image(disk, std::ios::binary);
    const std::optional<disk_survey> survey =
        survey_disk(image, static_cast<std::uint64_t>(std::filesystem::file_size(disk)));
    if (!survey) return std::nullopt;
    const std::optional<std::size_t> index = locate_file(*survey, make_directory_name(name));
    if (!index) return std::nullopt;
    std::ostringstream bytes;
    // Reads from the same stream that the survey used, so the image has to stay open until the
    // contents are copied.
    copy_file(image, *survey, *index, bytes);
    return disk_file{survey->entries[*index].attribute, bytes.str()};
}

// Runs the whole way from disk image to host form on real files. Programs must be recognised by
// attribute 0x80 and list without unknown codes, and machine code, attribute 0x01, must stay as
// stored even where its bytes would pass for a program.
TEST(RealDisks, ProgramsListAndMachineCodeDoesNot) {
    const std::filesystem::path folder = REAL_DISKS_FOLDER;
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no real disks at " << folder;
    const std::optional<disk_file> hello =
        file_on_disk(folder / "other-2d-one-file.d88", "hello.bas");
    ASSERT_TRUE(hello);
    const host_form hello_listing = form_for_host(hello->attribute, hello->bytes, "\n");
    EXPECT_EQ(hello_listing.form, file_form::program);
    EXPECT_EQ(hello_listing.bytes, "10 PRINT \"hello world!\"\n");

    const std::filesystem::path sdk = folder / "mucom88em_sdk.d88";
    struct Program {
        const char* name;
        // How many numbered lines the program has. Along with the first line's text this catches a
        // reader that stops early, without keeping a whole listing here.
        std::size_t lines;
        const char* first_line;
    };
    const Program programs[] = {
        {"mlf88", 68, "1 REM mlf88\n"},   {"sampl1", 31, "1 '   sampl1\n"},
        {"sampl2", 62, "1 '   sampl2\n"}, {"sampl3", 16, "1 '   sampl3\n"},
        {"licens.e", 33, "10 '\n"},
    };
    for (const Program& p : programs) {
        const std::optional<disk_file> file = file_on_disk(sdk, p.name);
        ASSERT_TRUE(file) << p.name;
        EXPECT_EQ(file->attribute, 0x80) << p.name;
        const std::optional<program_lines> lines = read_program_lines(file->bytes);
        ASSERT_TRUE(lines) << p.name;
        EXPECT_EQ(lines->lines.size(), p.lines) << p.name;
        EXPECT_EQ(lines->start, DIALECT_A_START) << p.name;
        EXPECT_EQ(form_for_host(file->attribute, file->bytes, "\n").form, file_form::program)
            << p.name;
        const std::optional<basic_listing> listing = list_program(file->bytes, "\n");
        ASSERT_TRUE(listing) << p.name;
        EXPECT_EQ(listing->unknown_codes, 0u) << p.name;
        // Compares as many characters as the expected first line has, its line end included, so a
        // longer first line would fail.
        EXPECT_EQ(listing->text.substr(0, std::string(p.first_line).size()), p.first_line)
            << p.name;
    }
    // mlf88's line 110, its katakana in UTF-8.
    const std::optional<disk_file> mlf88 = file_on_disk(sdk, "mlf88");
    ASSERT_TRUE(mlf88);
    // The keywords, the string's katakana and the colon are matched together, which shows that the
    // lister goes back from literal characters to codes at the closing quote.
    EXPECT_NE(
        list_program(mlf88->bytes, "\n")
            ->text.find("110 PRINT\"[ｼﾌﾄ]ｷｰ ｦ ｵｼﾅｶﾞﾗ ｷﾄﾞｳｽﾙﾄ ｾｯﾃｲﾓｰﾄﾞ ﾆ ﾅﾘﾏｽ｡\":CONSOLE 1,25\n"),
        std::string::npos);

    // Machine code, three of whose files read as a program of one line.
    for (const char* name : {"setup", "swfile", "time", "music", "kbd", "VOICE. 1", "voice.dat"}) {
        const std::optional<disk_file> file = file_on_disk(sdk, name);
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(file->attribute, 0x01) << name;
        EXPECT_EQ(form_for_host(file->attribute, file->bytes, "\n").form, file_form::stored)
            << name;
    }
    // The assembler source: text with CR line ends and 0x1A after it.
    const std::optional<disk_file> source = file_on_disk(sdk, "music2.asm");
    ASSERT_TRUE(source);
    EXPECT_EQ(form_for_host(source->attribute, source->bytes, "\n").form, file_form::text);
    const converted_text text = convert_text_file(source->bytes, "\n");
    // The 30 characters run to the end of the fourth line. The file ends its lines with a lone CR,
    // and here those are already LF, so the next check can ask for no CR at all.
    EXPECT_EQ(text.text.substr(0, 30), "\t\n\t\n\t\n;   MUSIC DRIVE Ver 1.0\n");
    EXPECT_EQ(text.text.find('\r'), std::string::npos);
}

// Writes bytes as hex, for instance "91 3A ", so that a failed comparison can be read. There is a
// space after the last byte as well, which expected texts have to allow for.
std::string bytes_text(std::string_view bytes) {
    std::string text;
    char hex[4];
    for (const char byte : bytes) {
        // The cast to an unsigned byte comes first because char may be signed: without it 0x91
        // would widen to FFFFFF91 and not fit the buffer, which holds two digits, a space and the
        // closing zero.
        std::snprintf(hex, sizeof hex, "%02X ",
                      static_cast<unsigned>(static_cast<std::uint8_t>(byte)));
        text += hex;
    }
    return text;
}

// Every tokenised program of the real disks, listed, comes back byte for byte
// through its END_OF_PROGRAM link; one whose listing shows a graphic
// character as U+FFFD is refused at it, and its ASCII save gives it back.
TEST(RealDisks, EveryProgramListedTokenisesToItsOwnBytes) {
    const std::filesystem::path folder = REAL_DISKS_FOLDER;
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no real disks at " << folder;
    std::size_t programs = 0;
    std::size_t refused_at_graphics = 0;
    for (const auto& found : std::filesystem::directory_iterator(folder)) {
        std::ifstream image(found.path(), std::ios::binary);
        const std::optional<disk_survey> survey = survey_disk(
            image, static_cast<std::uint64_t>(std::filesystem::file_size(found.path())));
        if (!survey) continue;
        for (std::size_t index = 0; index < survey->entries.size(); ++index) {
            const directory_entry& entry = survey->entries[index];
            // Entries that are not marked as tokenised, or whose name begins with a zero byte or
            // ENTRY_NEVER_USED, are passed over before any contents are copied.
            if ((entry.attribute & ATTRIBUTE_TOKENISED) == 0 || entry.name[0] == '\0' ||
                static_cast<std::uint8_t>(entry.name[0]) == ENTRY_NEVER_USED)
                continue;
            std::ostringstream held;
            copy_file(image, *survey, index, held);
            const std::string bytes = held.str();
            const std::optional<program_lines> lines = read_program_lines(bytes);
            const std::optional<basic_listing> listing = list_program(bytes, "\n");
            const std::string what = found.path().filename().string() + " " +
                                     std::string(entry.name.data(), entry.name.size());
            // The disks of other file systems read as junk here: only
            // programs are the machine's.
            if (!lines) continue;
            // Once the lines read, the listing must exist too: the two functions have to agree on
            // what a program is.
            ASSERT_TRUE(listing) << what;
            ++programs;
            // Cut at the end link, since the file may go on after it and the tokeniser has no way
            // to know those bytes.
            const std::string program = bytes.substr(0, lines->size);
            const tokenised_program tokenised =
                tokenise_listing(listing->text, lines->dialect, listing_text::utf8);
            // Without unmapped characters the listing holds everything, and the way back must be
            // exact. Otherwise the U+FFFD in the text no longer says which byte it stood for, and
            // the checks below expect a refusal.
            if (listing->unmapped_bytes == 0) {
                ASSERT_FALSE(tokenised.refusal) << what << ": " << tokenised.refusal->reason;
                EXPECT_EQ(bytes_text(tokenised.bytes), bytes_text(program)) << what;
                continue;
            }
            // Refused at the first U+FFFD: its line and column in characters.
            ++refused_at_graphics;
            ASSERT_TRUE(tokenised.refusal) << what;
            EXPECT_EQ(
                tokenised.refusal->reason,
                "U+FFFD has no byte on the disk: a graphic character, which UTF-8 cannot hold");
            const std::size_t at = listing->text.find(NO_CHARACTER);
            // On the first line rfind finds nothing and gives npos; adding 1 wraps it to 0, the
            // start of the text, so that case needs no branch.
            const std::size_t line_start = listing->text.rfind('\n', at) + 1;
            EXPECT_EQ(tokenised.refusal->line,
                      1 + static_cast<std::size_t>(
                              std::count(listing->text.begin(), listing->text.begin() + at, '\n')));
            // Columns count characters from 1, not bytes. Bytes of the form 10xxxxxx continue a
            // character and add nothing, so a katakana of three bytes moves the column by one.
            std::size_t column = 1;
            for (std::size_t i = line_start; i < at; ++i)
                column += (static_cast<unsigned char>(listing->text[i]) & 0xC0) != 0x80;
            EXPECT_EQ(tokenised.refusal->column, column) << what;
            // The save carries the graphic characters as the bytes they have on the disk, and
            // listing_text::bytes makes the tokeniser read them as such. Nothing is lost on this
            // path, so it must give the program back.
            const tokenised_program saved =
                tokenise_listing(test_support::ascii_save(bytes, listing->text), lines->dialect,
                                 listing_text::bytes);
            ASSERT_FALSE(saved.refusal) << what << ": " << saved.refusal->reason;
            EXPECT_EQ(bytes_text(saved.bytes), bytes_text(program)) << what;
        }
    }
    // hello.bas, hw.bas and the SDK disk's five, mlf88 with graphic characters.
    EXPECT_GE(programs, 7u);
    // With the bound on programs above, this makes sure that both branches of the loop ran.
    // Otherwise a folder from which nothing could be read would pass without a single comparison.
    EXPECT_GE(refused_at_graphics, 1u);
}

// Tokenises one line, numbered 10, and gives its body as hex. A refusal comes back as text, so
// that a case which should have worked fails with the reason on show.
std::string tokenised_line(std::string_view body, basic_dialect dialect = basic_dialect::a) {
    const tokenised_program program =
        tokenise_listing("10 " + std::string(body) + "\n", dialect, listing_text::utf8);
    if (program.refusal) return "refused: " + program.refusal->reason;
    // The line's bytes alone: past its link and number, before its 00.
    return bytes_text(
        program.bytes.substr(LINE_HEADER_SIZE, program.bytes.size() - LINE_HEADER_SIZE - 3));
}

// The rules by which the machine stores what is typed, each typed by hand
// from what the real programs show.
TEST(TokeniseListing, StoresWhatIsTypedAsTheMachineDoes) {
    struct Case {
        const char* what;
        const char* typed;
        std::string bytes;
        basic_dialect dialect = basic_dialect::a;
    };
    using d = basic_dialect;
    // Typed numbers go to the form that their size and ending call for: 0 to 9 one code, up to 255
    // a byte after 0F, up to 32767 a word after 1C, above that a single, and beyond seven digits a
    // double. The lister also takes 1B for 10, but a typed 10 becomes 0F 0A. Digits become a line
    // number, 0E, after words such as GOTO, and that lasts through commas and the minus of a
    // range.
    const Case cases[] = {
        {"one space after the number dropped", "PRINT", "91"},
        {"any more kept", " PRINT", "20 91"},
        {"keywords in either case", "print:Print", "91 3A 91"},
        {"longest first", "INPUT$(1)", "85 24 28 12 29"},
        {"DEFINT over DEF", "DEFINT A", "AB 20 41"},
        {"a two-byte code", "X=LEFT$(A$,1)", "58 F1 FF 81 28 41 24 2C 12 29"},
        {"TAB( with its parenthesis", "PRINT TAB(8)", "91 20 DE 19 29"},
        {"a digit after a keyword begins a number", "DEF USR9", "97 20 E0 1A"},
        {"a digit after a name's letters is the name's", "A1=AD1", "41 31 F1 41 44 31"},
        {"keywords inside names, as the machine finds them", "FORI=1TO9", "82 49 F1 12 DC 1A"},
        {"a label at the line's start, never keywords", "*COM1", "F5 43 4F 4D 31"},
        {"after spaces, still at the line's start", " *PRINT", "20 F5 50 52 49 4E 54"},
        {"a label after THEN", "IF A THEN *MSYS", "8B 20 41 20 DD 20 F5 4D 53 59 53"},
        {"labels in ON ... GOTO", "ON N GOTO *A,*PRINT",
         "95 20 4E 20 89 20 F5 41 2C F5 50 52 49 4E 54"},
        {"* elsewhere is the operator", "A=B*2", "41 F1 42 F5 13"},
        {"a line number after GOTO", "GOTO 100", "89 20 0E 64 00"},
        {"up to 65535", "GOTO 40000:GOTO 65535", "89 20 0E 40 9C 3A 89 20 0E FF FF"},
        {"line numbers after GOSUB, THEN, ELSE, RESTORE",
         "GOSUB 10:IF A THEN 20 ELSE 30:RESTORE 40",
         "8D 20 0E 0A 00 3A 8B 20 41 20 DD 20 0E 14 00 20 3A 9F 20 0E 1E 00 3A 8C 20 0E 28 00"},
        {"a list of them", "ON A GOSUB 10, 20,300",
         "95 20 41 20 8D 20 0E 0A 00 2C 20 0E 14 00 2C 0E 2C 01"},
        {"a range of them", "DELETE 10-20", "A7 20 0E 0A 00 F4 0E 14 00"},
        {"not after anything else", "PRINT 10", "91 20 0F 0A"},
        {"no line number before a point, a scale, ! or #", "RUN 9.:GOTO 9!:LIST 1D3",
         "8A 20 1D 00 00 10 84 3A 89 20 1D 00 00 10 84 3A 93 20 1F 00 00 00 00 00 00 7A 8A"},
        {"0 to 9 a code each", "A=0:A=9", "41 F1 11 3A 41 F1 1A"},
        {"10 in its byte", "A=10", "41 F1 0F 0A"},
        {"255 in its byte, 256 a word", "A=255+256", "41 F1 0F FF F3 1C 00 01"},
        {"32767 a word, 32768 single precision", "A=32767+32768",
         "41 F1 1C FF 7F F3 1D 00 00 00 90"},
        {"a minus stays the - code", "A=-5", "41 F1 F4 16"},
        {"&H and &O", "A=&H8FFF+&O17+&hff", "41 F1 0C FF 8F F3 0B 0F 00 F3 0C FF 00"},
        {"1234.56", "A=1234.56", "41 F1 1D EB 51 1A 8B"},
        {"1.123E+10", "A=1.123E+10", "41 F1 1D 0E 57 27 A2"},
        {"1.123E-10", "A=1.123E-10", "41 F1 1D 4A F3 76 5F"},
        {"1.123D+30", "A=1.123D+30", "41 F1 1F 2C FA 10 3F BD C9 62 E4"},
        {"! makes a whole number single", "A=100!", "41 F1 1D 00 00 48 87"},
        {"# makes it double", "A=.5#", "41 F1 1F 00 00 00 00 00 00 00 80"},
        {"seven digits single", "A=1234567", "41 F1 1D 38 B4 16 95"},
        {"more than seven digits double", "A=12345678", "41 F1 1F 00 00 00 00 4E 61 3C 98"},
        {"zero as single precision", "A=0.0", "41 F1 1D 00 00 00 00"},
        {"a string kept as typed", "PRINT\"PRINT ｱ\"", "91 22 50 52 49 4E 54 20 B1 22"},
        {"a string to the line's end", "PRINT\"AB", "91 22 41 42"},
        {"a remark kept", "REM GOTO 10", "8F 20 47 4F 54 4F 20 31 30"},
        {"' as a colon, REM and its code", "' GOTO", "3A 8F E9 20 47 4F 54 4F"},
        {":' keeps its colon", "A:'x", "41 3A 3A 8F E9 78"},
        {"DATA kept to a colon outside quotes", "DATA 1,\":\",ｱ:PRINT",
         "84 20 31 2C 22 3A 22 2C B1 3A 91"},
        {"dialect B's ' and ELSE", "IF A THEN 1 ELSE 2:'R",
         "8B 20 41 20 D8 20 0E 01 00 20 3A A1 20 0E 02 00 3A 3A 8F E4 52", d::b},
        {"dialect B's codes", "CSAVE:LOCATE 1,2", "9A 3A D5 20 12 2C 13", d::b},
        {"a TAB kept", "A\t=1", "41 09 F1 12"},
        {"WHILE with the + that the listing leaves out", "WHILE I", "AF F3 20 49"},
        {"a + typed after WHILE, one of its own", "WHILE+1", "AF F3 F3 12"},
        {"dialect B's AF, LINE, without it", "LINE+1", "AF F3 12", d::b},
    };
    for (const Case& c : cases) {
        std::string expected = c.bytes;
        // bytes_text ends with a space, which the typed rows leave out.
        expected += ' ';
        EXPECT_EQ(tokenised_line(c.typed, c.dialect), expected) << c.what;
    }
}

// The numbered lines come out sorted, whatever order they were typed in, and blank lines are
// dropped. A number with nothing after it still makes an empty line; tokenise_listing does not
// take it as a wish to delete one.
TEST(TokeniseListing, LinksFromTheDialectsStartAndLinesInNumberOrder) {
    for (const basic_dialect dialect : {basic_dialect::a, basic_dialect::b}) {
        const tokenised_program program = tokenise_listing(
            "20 END\r\n10 PRINT\r\n\r\n   \r\n30\r\n\x1A\x00junk", dialect, listing_text::bytes);
        ASSERT_FALSE(program.refusal) << program.refusal->reason;
        const unsigned start = dialect == basic_dialect::a ? DIALECT_A_START : DIALECT_B_START;
        const auto word = [](unsigned value) {
            // The braces are needed: they make a string of these two characters, low byte first,
            // where parentheses would mean a count and a character to repeat.
            return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
        };
        // Line 10, its link past it; 20; 30, empty; the end.
        const std::string expected = word(start + 6) + word(10) + "\x91" + '\0' + word(start + 12) +
                                     word(20) + "\x81" + '\0' + word(start + 17) + word(30) + '\0' +
                                     std::string(2, '\0');
        EXPECT_EQ(bytes_text(program.bytes), bytes_text(expected));
        const std::optional<program_lines> lines = read_program_lines(program.bytes);
        ASSERT_TRUE(lines);
        EXPECT_EQ(lines->dialect, dialect);
        EXPECT_EQ(lines->size, program.bytes.size());
        EXPECT_EQ(list_program(program.bytes, "\n")->text, "10 PRINT\n20 END\n30 \n");
        EXPECT_TRUE(program.repeated.empty());
    }
}

TEST(TokeniseListing, AByteOrderMarkIsNoCharacterAnd65529TheLastNumber) {
    // The mark is a literal of its own because a hex escape takes as many hex digits as follow it,
    // and \xBF would run on into 65529.
    const tokenised_program marked = tokenise_listing(
        "\xEF\xBB\xBF"
        "65529 END\n",
        basic_dialect::a, listing_text::utf8);
    ASSERT_FALSE(marked.refusal) << marked.refusal->reason;
    EXPECT_EQ(list_program(marked.bytes, "\n")->text, "65529 END\n");
}

TEST(TokeniseListing, ANumberGivenTwiceKeepsTheLaterLine) {
    const tokenised_program program = tokenise_listing(
        "10 PRINT 1\n20 END\n10 PRINT 2\n10 PRINT 3\n", basic_dialect::a, listing_text::utf8);
    ASSERT_FALSE(program.refusal);
    EXPECT_EQ(list_program(program.bytes, "\n")->text, "10 PRINT 3\n20 END\n");
    ASSERT_EQ(program.repeated.size(), 2u);
    EXPECT_EQ(program.repeated[0].line, 3u);
    EXPECT_EQ(program.repeated[0].number, 10);
    EXPECT_EQ(program.repeated[1].line, 4u);
}

// A refusal carries a line and a column, both counted from 1 and the column in characters, plus a
// reason. For a number, that is where the number begins and not the digit at which it grew too
// large.
TEST(TokeniseListing, EachRefusalSaysWhere) {
    struct Case {
        const char* what;
        std::string listing;
        std::size_t line;
        std::size_t column;
        std::string reason;
        listing_text text = listing_text::utf8;
        basic_dialect dialect = basic_dialect::a;
    };
    // The stored line is 4 bytes of header, PRINT's code, two quotes, the 247 letters and the 00:
    // 255, the most that is taken. One more letter makes 256. The row for the longest line adds a
    // faulty second line, and the refusal there shows that the first one passed.
    std::string long_line = "10 PRINT\"" + std::string(247, 'A') + "\"\n";
    std::string longer_line = "10 PRINT\"" + std::string(248, 'A') + "\"\n";
    // Dialect B's text starts at 0x8021: lines of 250 bytes pass the top of
    // memory at the 129th.
    std::string full;
    // Each line is stored in 4 + 1 + 249 + 1 = 255 bytes, the longest allowed, so 128 of them take
    // 32640 bytes from 0x8021 on.
    for (int number = 1; number <= 140; ++number)
        full += std::to_string(number) + " REM" + std::string(249, 'A') + "\n";
    // 128 of them end at 0xFFA1; a 129th of 94 bytes links to 0xFFFF.
    const std::string up_to_ffff =
        full.substr(0, full.find("129 ")) + "129 REM" + std::string(88, 'A') + "\n";
    const Case cases[] = {
        {"a line without a number", "10 END\nPRINT\n", 2, 1, "a line without a number"},
        {"spaces, then no number", "  PRINT\n", 1, 3, "a line without a number"},
        {"a number past 65529", "65530 END\n", 1, 1, "a line number past 65529"},
        {"U+FFFD", "10 PRINT\"A\xEF\xBF\xBD\"\n", 1, 11,
         "U+FFFD has no byte on the disk: a graphic character, which UTF-8 cannot hold"},
        {"a character the disk has not", "10 PRINT\"\xC3\xA9\"\n", 1, 10,
         "U+00E9 has no byte on the disk"},
        {"no UTF-8", "10 PRINT\"\xFF\"\n", 1, 10, "no UTF-8 here"},
        {"a character past U+FFFF", "10 PRINT\"\xF0\x9F\x98\x80\"\n", 1, 10,
         "U+1F600 has no byte on the disk"},
        {"a graphic character outside a literal", "10 A=1\xE0\r\n", 1, 7,
         "only a string, a remark or DATA holds this character", listing_text::bytes},
        {"katakana outside a literal", "10 A=\xEF\xBD\xB1\n", 1, 6,
         "only a string, a remark or DATA holds this character"},
        {"a code byte outside a literal", "10 A=\x0E\n", 1, 6,
         "only a string, a remark or DATA holds this character"},
        {"a zero byte", std::string("10 REM \0\n", 9), 1, 8, "a zero byte, which ends a line"},
        {"a single precision number too large", "10 A=1E+39\n", 1, 6,
         "a number past the largest that the machine holds"},
        {"&H past FFFF", "10 A=&H10000\n", 1, 6,
         "a number past the largest that the machine holds"},
        {"&O past 177777", "10 A=&O200000\n", 1, 6,
         "a number past the largest that the machine holds"},
        {"a line of 255 bytes stored is taken", long_line + "20 A=1E+39\n", 2, 6,
         "a number past the largest that the machine holds"},
        {"a line of 256 is not, refused at the piece that passes", longer_line, 1, 9,
         "the line's stored form passes 255 bytes"},
        {"the top of memory", full, 129, 1, "the program passes the top of memory",
         listing_text::utf8, basic_dialect::b},
        {"no room left there for the end's link", up_to_ffff, 129, 1,
         "the program passes the top of memory", listing_text::utf8, basic_dialect::b},
        {"no numbered line", "\n  \n", 3, 1, "no numbered line"},
        {"nothing", "", 1, 1, "no numbered line"},
    };
    for (const Case& c : cases) {
        const tokenised_program program = tokenise_listing(c.listing, c.dialect, c.text);
        ASSERT_TRUE(program.refusal) << c.what;
        EXPECT_EQ(program.refusal->line, c.line) << c.what;
        EXPECT_EQ(program.refusal->column, c.column) << c.what;
        EXPECT_EQ(program.refusal->reason, c.reason) << c.what;
        // A refused listing gives no bytes at all, so a caller cannot write half a program by
        // mistake.
        EXPECT_TRUE(program.bytes.empty()) << c.what;
    }
}

// Listings typed to catch the pair out, each in both dialects: tokenised,
// listed and tokenised again, the bytes are the same.
TEST(TokeniseListing, HostileListingsComeBackTheSame) {
    // These sit where two readings lie close together. A number with a point, a scale, ! or #
    // after GOTO, RUN or LIST is no line number, and its listing must not look like one: 1.5D3
    // lists as 1500#, whose # keeps it a double on the way back. The WHILE lines have a typed +
    // beside the one that dialect A stores unseen.
    const char* const listings[] = {
        "10 WHILE+1:WEND\n",
        "10 WHILE+A:WHILE +B:WHILE-1\n",
        "10 RESUME9.\n",
        "10 GOTO 10!:GOSUB 20#\n",
        "10 RUN 1.5D3\n",
        "10 GOTO 100000000000.\n",
        "10 LIST 1E3,2e-1\n",
        "10 ON A GOTO 10,20#,30\n",
        "10 IF A THEN 10ELSE20 ELSE 3.\n",
    };
    for (const char* listing : listings) {
        for (const basic_dialect dialect : {basic_dialect::a, basic_dialect::b}) {
            const tokenised_program first = tokenise_listing(listing, dialect, listing_text::utf8);
            ASSERT_FALSE(first.refusal) << listing;
            const std::optional<basic_listing> listed = list_program(first.bytes, "\n");
            ASSERT_TRUE(listed) << listing;
            const tokenised_program again =
                tokenise_listing(listed->text, dialect, listing_text::utf8);
            // The second pass may not refuse what the lister itself wrote, even where the text
            // differs from what was typed.
            ASSERT_FALSE(again.refusal) << listed->text;
            // Compares bytes and not text, because the lister writes numbers in its own form; the
            // typed line and the listed one need only mean the same program.
            EXPECT_EQ(bytes_text(again.bytes), bytes_text(first.bytes))
                << listing << " listed as " << listed->text;
        }
    }
}

// Random programs of every keyword code, every number form at its edges
// and literals of every byte the listing shows: tokenised, listed and
// tokenised again, the bytes are the same, and the listing of the result is
// the listing given.
TEST(TokeniseListing, RandomProgramsComeBackTheSame) {
    using namespace test_support;
    // The fixed seed gives the same programs on each run with the same standard library, so a
    // failing round can be repeated. Another library may spread the numbers differently and make
    // other programs.
    std::mt19937 random(42);
    const auto pick = [&random](std::size_t count) {
        // Gives an index from 0 to count - 1. The count must be at least 1, as 0 - 1 would wrap to
        // the largest value.
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    // Bytes a literal may hold whose listing reads back as them: all but
    // 00 (it ends a line), LF and CR (they end the listing's line) and the
    // quote; in --bytes listings the graphic characters too.
    std::string literal_bytes;
    // The counter is wider than a byte so that it can pass 0xFF and end the loop.
    for (unsigned byte = 1; byte <= 0xFF; ++byte) {
        if (byte != '\n' && byte != '\r' && byte != '"') literal_bytes += static_cast<char>(byte);
    }
    // A name must not contain a keyword, because the tokeniser finds keywords inside names, as in
    // FORI=1TO9, and would break it up.
    const std::vector<std::string> names = {"Q", "Z", "QZ", "Q1", "Z9$", "J%"};
    // The edges of the stored forms: 0 and 9 for the single codes, 10 and 255 for the byte, 256
    // and 32767 for the word.
    const std::vector<std::string> integers = {"0", "9", "10", "255", "256", "32767"};
    // Written as the lister writes them, .5 and not 0.5, 32768! and not 32768. The last check of
    // the round compares text, and another spelling of the same value would fail there.
    const std::vector<std::string> floats = {
        "32768!", "1234.56",   ".5",    "100!",    "1.5E+10", "1.123E-10", "1.123E+10", "1.123D+30",
        ".1#",    "12345678#", "1E+38", "1.5E-38", "65535!",  "0!",        "2.5D-20"};
    for (int round = 0; round < 200; ++round) {
        // The dialect changes on each round and `graphic` on every second one, so four rounds in a
        // row cover the four combinations.
        const basic_dialect dialect = round % 2 == 0 ? basic_dialect::a : basic_dialect::b;
        const bool graphic = round % 4 < 2;
        std::string listing;
        // Numbers start between 1 and 5 and grow by at least 1, so they rise without repeats and
        // the tokeniser has nothing to sort or replace. The bound keeps them within 65529, and the
        // size limit ends most programs long before that.
        for (unsigned number = 1 + pick(5); number < 65530 && listing.size() < 2000;
             number += 1 + static_cast<unsigned>(pick(3000))) {
            std::string line = std::to_string(number) + " ";
            // From 0 to 7 pieces. With none the line is its number and a space, which is how the
            // lister shows an empty line.
            const std::size_t pieces = pick(8);
            for (std::size_t p = 0; p < pieces; ++p) {
                switch (pick(6)) {
                    case 0: {
                        // Gives 0x81 to 0xFE, or 0xFF81 to 0xFFFF one time in three. Codes without
                        // a keyword may come up; the check below drops them, and that piece is
                        // left out of the line.
                        std::uint16_t code = static_cast<std::uint16_t>(0x81 + pick(0x7E));
                        if (pick(3) == 0) code = static_cast<std::uint16_t>(0xFF81 + pick(0x7F));
                        const std::optional<std::string_view> word = keyword(dialect, code);
                        // REM, DATA and ' take the line's rest: one of them ends it below.
                        if (!word || *word == "REM" || *word == "DATA" || *word == "'") break;
                        // The space keeps the word apart from the next piece, which could
                        // otherwise join it into a longer keyword.
                        line += std::string(*word) + " ";
                        break;
                    }
                    case 1:
                        line += names[pick(names.size())] + " ";
                        break;
                    case 2:
                        line += integers[pick(integers.size())] + " ";
                        break;
                    case 3:
                        line += floats[pick(floats.size())] + " ";
                        break;
                    case 4: {
                        line += pick(2) == 0 ? "&H" : "&O";
                        // The last character of the line is the H or O just added, so the digits
                        // suit the base: FFFF and 177777 are both 65535, the largest that the form
                        // holds, and 0 is the smallest.
                        line += pick(2) == 0 ? "0" : (line.back() == 'H' ? "FFFF" : "177777");
                        line += " ";
                        break;
                    }
                    default: {
                        std::string bytes;
                        for (std::size_t n = pick(6); n > 0; --n) {
                            const char byte = literal_bytes[pick(literal_bytes.size())];
                            // In a UTF-8 round a graphic byte would become U+FFFD and the listing
                            // would be refused, so such bytes are left out and the string is a
                            // little shorter.
                            if (static_cast<std::uint8_t>(byte) > ASCII_LAST && !graphic &&
                                !is_katakana(static_cast<std::uint8_t>(byte)))
                                continue;
                            bytes += byte;
                        }
                        line += "\"" + bytes + "\"";
                        break;
                    }
                }
            }
            // One line in four ends in a remark, which is added last because it takes the rest of
            // the line. The length of 3 cuts off 0xE0, the graphic character, in the UTF-8 rounds.
            if (pick(4) == 0) line += "REM " + std::string("\x01\x7F\xB1\xE0", graphic ? 4 : 3);
            listing += line + "\r\n";
        }
        // Decides how the tokeniser reads the characters above ASCII, and has to match the form
        // that the listing is in for both passes of this round.
        const listing_text text = graphic ? listing_text::bytes : listing_text::utf8;
        if (!graphic) {
            // The listing in UTF-8: katakana as their characters.
            std::string utf8;
            append_characters(utf8, listing);
            listing = utf8;
        }
        const tokenised_program first = tokenise_listing(listing, dialect, text);
        // The round and the position are printed because the listing itself is random: with the
        // fixed seed they lead back to the line that was refused.
        ASSERT_FALSE(first.refusal) << round << ": " << first.refusal->reason << " at "
                                    << first.refusal->line << ":" << first.refusal->column;
        const std::optional<basic_listing> listed = list_program(first.bytes, "\n");
        ASSERT_TRUE(listed) << round;
        // The lister's text shows graphic characters as U+FFFD, which cannot be read back, so in
        // those rounds the text goes through ascii_save, which takes the characters from the
        // program's bytes.
        const std::string again_listing =
            graphic ? test_support::ascii_save(first.bytes, listed->text) : listed->text;
        const tokenised_program second = tokenise_listing(again_listing, dialect, text);
        ASSERT_FALSE(second.refusal) << round << ": " << second.refusal->reason;
        EXPECT_EQ(bytes_text(second.bytes), bytes_text(first.bytes)) << round;
        // The listing given, each line as the lister writes it back.
        std::string given = listing;
        std::string written = again_listing;
        // Taken off before the comparison, as the listing that was given has no end mark.
        if (graphic) written.pop_back();  // the 0x1A after the save
        for (std::string* t : {&given, &written}) {
            std::string unified;
            for (const char c : *t) {
                // The given listing ends its lines with CR LF and the lister was asked for LF, so
                // CR is dropped from both sides. Literals hold none, so nothing but line ends is
                // touched.
                if (c != '\r') unified += c;
            }
            *t = unified;
        }
        // Stronger than the comparison of bytes above: a fault that both passes share would give
        // equal bytes twice, but it would not give back the text that was typed.
        EXPECT_EQ(written, given) << round;
    }
}
}  // namespace
