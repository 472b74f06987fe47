// The listing in process: how a name is shown, and the table's layout.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/listing_json.hpp"
#include "cli/listing_table.hpp"
#include "cli/name_text.hpp"
#include "fs/disk_layout.hpp"

namespace {

// Both sides of each boundary are tried: 0x1F is escaped while space is shown, and tilde is shown
// while 0x7F is escaped. Doubling the backslash keeps the output unambiguous: a real byte 0x1B
// gives \x1B, but a name holding those four characters gives \\x1B.
TEST(ShownName, ControlAndHighBytesAreEscapedAndBackslashesDoubled) {
    struct Case {
        const char* what;
        // A string made from a bare literal ends at its first zero byte, so the zero-byte row
        // passes its length, 3, to keep the B.
        std::string bytes;
        // Whether the text will stand between double quotes. There a quote has to become \x22, or
        // it would read as the closing one.
        bool quoted;
        std::string shown;
    };
    const Case cases[] = {
        {"a plain name", "GAME.BAS", false, "GAME.BAS"},
        {"ESC, a control byte", "A\x1B[2J", false, "A\\x1B[2J"},
        {"the last byte below the controls' end", "\x1F", false, "\\x1F"},
        {"space and tilde are shown", " ~", false, " ~"},
        {"DEL is a control byte", "A\x7F", false, "A\\x7F"},
        {"0x80 is the first byte written as an escape", "\x80", false, "\\x80"},
        {"the last byte", "\xFF", false, "\\xFF"},
        {"a backslash is doubled", "A\\B", false, "A\\\\B"},
        {"the four characters of an escape never read as one", "\\x1B", false, "\\\\x1B"},
        {"a quote outside quotes is shown", "A\"B", false, "A\"B"},
        {"a quote inside quotes is an escape", "A\"B", true, "A\\x22B"},
        {"a zero byte", std::string("A\0B", 3), true, "A\\x00B"},
    };
    // The row's description is added to a failure, and EXPECT lets the remaining rows run.
    for (const Case& c : cases)
        EXPECT_EQ(shown_text(c.bytes, c.quoted), c.shown) << c.what;
}

// --json's names: katakana as their characters, every other byte as a
// shown name has it.
TEST(Utf8Shown, KatakanaAsCharactersAndOtherBytesAsInShownNames) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string shown;
    };
    // A katakana byte maps to the code point 0xFEC0 above it: 0xB1 gives U+FF71, in UTF-8 EF BD
    // B1, and 0xDF, the last of them, gives U+FF9F, EF BE 9F. 0xE0 lies just past that range and
    // stays an escape.
    const Case cases[] = {
        {"a plain name", "GAME.BAS", "GAME.BAS"},
        {"katakana", "\xB1\xDF", "\xEF\xBD\xB1\xEF\xBE\x9F"},
        {"a backslash is doubled", "A\\B", "A\\\\B"},
        {"the four characters of an escape never read as one", "\\x1B", "\\\\x1B"},
        {"DEL is a control byte", "A\x7F", "A\\x7F"},
        {"a graphic byte", "\xE0", "\\xE0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8_shown(c.bytes), c.shown) << c.what;
}

// Whole tables are compared, so a change to a heading, a space or a plural fails here.
TEST(TableText, AlignsTheColumnsAndCountsTheFiles) {
    struct Case {
        const char* what;
        std::vector<listed_file> files;
        std::uint64_t free_clusters;
        std::string table;
    };
    listed_file game{"GAME.BAS", "GAME.BAS", 0x8A, 38, 2, {}, {file_type::other}};
    // The name comes already escaped and quoted, and the table prints it as it is. No sectors
    // gives 0 bytes, and two notes are joined by a comma.
    listed_file wide{
        "\"AB\\x00   BAS\"", std::nullopt, 0x00, 200, 0, {"not reachable by name", "looping"},
        {file_type::text}};
    // Bytes are sectors times 256: 1264 gives 323584. With 512 and 0 from the other two files, the
    // total is 324096.
    listed_file long_file{
        "LONG.DAT", "LONG.DAT", 0x01, 5, 1264, {"looping"}, {file_type::binary, 0x0C00, 0xD23C}};
    listed_file headless{"RAW", "RAW", 0x01, 6, 1, {}, {file_type::binary_no_header}};
    listed_file program{"P.BAS", "P.BAS", 0x80, 7, 1, {}, {file_type::program}};
    const Case cases[] = {
        {"no files, and 1 cluster free",
         {},
         1,
         "Name  Attr  Kind  Start  Sectors    Bytes  Note\n"
         "0 files, 0 bytes; 1 cluster free, 2048 bytes\n"},
        {"one file: the attribute in upper-case hex, a kind of none in hex, and 1 file",
         {game},
         72,
         "Name      Attr  Kind  Start  Sectors    Bytes  Note\n"
         "GAME.BAS    8A  0x8A     38        2      512\n"
         "1 file, 512 bytes; 72 clusters free, 147456 bytes\n"},
        {"the widest name and kind set their columns; a number wider than its column widens "
         "it; notes one after the other",
         {game, wide, long_file},
         0,
         "Name            Attr  Kind              Start  Sectors    Bytes  Note\n"
         "GAME.BAS          8A  0x8A                 38        2      512\n"
         "\"AB\\x00   BAS\"    00  text                200        0        0  not reachable by "
         "name, looping\n"
         "LONG.DAT          01  binary 0C00-D23C      5     1264   323584  looping\n"
         "3 files, 324096 bytes; 0 clusters free, 0 bytes\n"},
        {"a binary without its header, and a program",
         {headless, program},
         0,
         "Name   Attr  Kind               Start  Sectors    Bytes  Note\n"
         "RAW      01  binary, no header      6        1      256\n"
         "P.BAS    80  program                7        1      256\n"
         "2 files, 512 bytes; 0 clusters free, 0 bytes\n"},
    };
    // The sectors in a cluster turn free clusters into bytes: at 2048 bytes each, 72 clusters make
    // 147456.
    for (const Case& c : cases)
        EXPECT_EQ(table_text(c.files, c.free_clusters, HALF_TRACK_SECTORS), c.table) << c.what;
}

}  // namespace
