/*
 * Builds disk images in memory with disk_builder and checks that the disk reading code gets
 * layouts, directory entries, cluster chains, free counts and problems out of them as expected.
 * The usual path is a builder's bytes, put in a string stream, surveyed by survey_disk or
 * find_layout, then handed to copy_chain or find_problems. Most tests loop over a local table of
 * cases whose first field is a text printed on failure. Expected values are often typed as numbers
 * or computed from raw image positions, so that an error in the code's own constants does not
 * cancel itself out. Cases get a builder of their own, and nothing is shared between tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "fs/disk_files.hpp"
#include "fs/disk_layout.hpp"
#include "fs/disk_problems.hpp"
#include "fs/disk_survey.hpp"
#include "fs/disk_walk.hpp"
#include "fs/disk_writing.hpp"
#include "fs/extraction.hpp"
#include "tests/support/disk_builder.hpp"
#include "tests/support/named_disks.hpp"

namespace {

using test_support::disk_builder;
using test_support::stored_track_position;

// Takes the whole array by its range, since a directory name is not zero-terminated: trailing
// spaces and zero bytes stay in the result and count in comparisons.
std::string as_string(const directory_name& name) {
    return std::string(name.begin(), name.end());
}

// The start cluster of the file that the search for name finds, or none.
std::optional<std::uint8_t> start_cluster_of(std::istream& image, const std::string& name) {
    // Seeking to the end is how the size is learned, because the survey needs it as an argument.
    // The read position is left at the end, so the survey has to seek for itself.
    image.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(image.tellg());
    const std::optional<disk_survey> survey = survey_disk(image, size);
    if (!survey) return std::nullopt;
    // The search takes the nine-byte form of the name, so the typed name is converted first. What
    // comes back is an index into the survey's raw entries, not into its list of files.
    const std::optional<std::size_t> file = locate_file(*survey, make_directory_name(name));
    if (!file) return std::nullopt;
    // The start is handed on as the stored unsigned byte, without asking whether it names a
    // cluster: 200 comes back as 200.
    return survey->entries[*file].start_cluster;
}

// Tries each of the 256 values of the media byte on an otherwise zero header. No directory or
// table is there to help, so the layout found has to follow from that byte: 0 gives cylinder 18,
// 16 gives cylinder 37, and the other 254 values give no layout.
TEST(FindLayout, ReadsOnlyMediaZeroAndSixteenTheDirectoryOnCylinder18Or37) {
    // The counter is wider than a byte on purpose: an 8-bit one would wrap from 255 to 0 and the
    // loop would not end.
    for (unsigned value = 0; value < 256; ++value) {
        // 688 bytes are exactly one disk header, with no track behind it.
        std::string image(688, '\0');
        image[27] = static_cast<char>(value);  // typed, not the code's own constant
        std::istringstream stream(image);
        const std::optional<found_layout> found = find_layout(stream);
        // The directory cylinder stands for the row found, which lets a failure print a number,
        // and no layout at all compares as an empty optional.
        const std::optional<unsigned> cylinder =
            found ? std::optional<unsigned>(found->layout.row->directory_cylinder) : std::nullopt;
        // The two accepted values are written out again here, so a changed constant in the code
        // under test shows up as a failure.
        const std::optional<unsigned> expected = value == 0    ? std::optional<unsigned>(18)
                                                 : value == 16 ? std::optional<unsigned>(37)
                                                               : std::nullopt;
        EXPECT_EQ(cylinder, expected) << "media byte " << value;
        EXPECT_EQ(read_as_disk(static_cast<std::uint8_t>(value)), expected.has_value());
    }
    // 27 bytes cover offsets 0 to 26, so the media byte at offset 27 is the first one missing.
    std::istringstream short_image(std::string(27, '\0'));
    EXPECT_FALSE(find_layout(short_image)) << "an image that ends before its media byte";
    // A media byte that could not be read is passed as an empty optional, and it must be refused
    // like an illegal value.
    EXPECT_FALSE(read_as_disk(std::nullopt));
}

// The first dot ends the name part, which is padded with spaces to six bytes; what follows fills
// three bytes of extension and the rest is dropped. A name with no dot in its first six bytes runs
// on into the extension: ABCDEFGH gives ABCDEF and GH. A dot right after six bytes is taken as the
// separator, so ABCDEF..X keeps one dot in its extension.
TEST(MakeDirectoryName, SplitsNameAndExtensionAtTheFirstDot) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // Case is kept, a slash is an ordinary byte, and lengths count bytes rather than characters:
    // the three bytes E3 81 82 take three of the six places. ABCDEFGH.BAS shows the overflow: G, H
    // and the dot fill the extension, and BAS is lost.
    const Case cases[] = {
        {"GAME.BAS", "GAME  BAS"},
        {"README", "README   "},
        {"ABCDEF.BAS", "ABCDEFBAS"},
        {".BAS", "      BAS"},
        {"A.B.C", "A     B.C"},
        {"ABCDEFGH", "ABCDEFGH "},
        {"ABCDEFGH.BAS", "ABCDEFGH."},
        {"", "         "},
        {"A.BASIC", "A     BAS"},
        {"ABCDEF..X", "ABCDEF.X "},
        {"game.bas", "game  bas"},
        {"sub/A.BAS", "sub/A BAS"},
        {"none/A.BAS", "none/ABAS"},
        {"A B.C D", "A B   C D"},
        {"\xE3\x81\x82.\xFF", "\xE3\x81\x82   \xFF  "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(as_string(make_directory_name(c.name)), c.expected) << c.name;
    }
}

// A directory entry as a case writes it. The index counts through the whole directory at 16
// entries a record, so 17 is the second entry of record 1 and 191 the last of record 11. The name
// is the raw nine bytes, already padded, and may hold zeros.
struct Entry {
    unsigned index;
    std::string name;
    std::uint8_t start;
    // The default lets rows that do not care about the attribute leave it out.
    std::uint8_t attribute = 0;
};

// The lookup compares all nine name bytes and goes through the whole directory. Of several entries
// with one name the last gives the start cluster, even when its number is lower: entry 2 with 9
// and entry 20 with 5 give 5.
TEST(FindStartCluster, ScansAllEntriesAndTheLastMatchWins) {
    // The row about record 12 captures this string by reference, so it must be declared before the
    // table and live as long as it.
    const std::string game = "GAME  BAS";
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::optional<std::uint8_t> expected;
        // Running after the entries lets a row overwrite bytes that an entry has just written. The
        // default does nothing, so that the loop can call it for any row; calling an empty
        // std::function would throw.
        std::function<void(disk_builder&)> bytes = [](disk_builder&) {};  // written after them
    };
    // The row with names of nine 0x00 and nine 0xFF bytes puts the wanted file behind them: a scan
    // that stopped at either, as at an end of the directory, would find nothing instead of 4.
    const Case cases[] = {
        {"empty directory", {}, std::nullopt},
        {"first entry", {{0, game, 5}}, 5},
        {"last entry of record 11", {{191, game, 7}}, 7},
        {"start cluster above 127 is unsigned", {{17, game, 200}}, 200},
        {"later entry of the same record wins", {{3, game, 5}, {4, game, 9}}, 9},
        {"entry of a later record wins", {{2, game, 9}, {20, game, 5}}, 5},
        {"a match before and after others", {{0, game, 1}, {1, "OTHER BAS", 2}, {100, game, 3}}, 3},
        {"no byte marks a free entry or the end",
         {{0, std::string(9, '\0'), 1}, {1, std::string(9, '\xFF'), 2}, {2, game, 4}},
         4},
        {"case differs", {{0, "game  bas", 5}}, std::nullopt},
        {"zeros where the name has spaces", {{0, std::string("GAME\0\0BAS", 9), 5}}, std::nullopt},
        {"differs in the last byte", {{0, "GAME  BAT", 5}}, std::nullopt},
        {"only the name bytes are compared: bytes 11-15 of the entry are not",
         {{0, game, 12, 0x80}},
         12,
         [](disk_builder& d) {
             // Entry 0 begins where the data of record 0 begins. Filling from byte 11 on leaves
             // the name, the attribute and the start cluster as written, so 12 must still be
             // found.
             const std::uint64_t entry = sector_data_position(d.directory_position(), 0);
             for (std::uint64_t i = 11; i < DIRECTORY_ENTRY_SIZE; ++i)
                 d.byte(entry + i, 0xA5);
         }},
        {"record 12 is not part of the directory",
         {},
         std::nullopt,
         [&game](disk_builder& d) {
             // The directory ends with record 11. A complete matching entry with start cluster 3
             // is planted just behind it, so a scan that reads one record too many answers 3
             // instead of none.
             const std::uint64_t record12 = sector_data_position(d.directory_position(), 12);
             for (std::size_t i = 0; i < game.size(); ++i)
                 d.byte(record12 + i, static_cast<std::uint8_t>(game[i]));
             d.byte(record12 + START_CLUSTER_BYTE, 3);
         }},
    };
    // A fresh builder for each row keeps one row's entries from being found by the next.
    for (const Case& c : cases) {
        disk_builder disk;
        for (const Entry& e : c.entries)
            disk.entry(e.index, e.name, e.start, e.attribute);
        c.bytes(disk);
        std::istringstream image(disk.image());
        EXPECT_EQ(start_cluster_of(image, "GAME.BAS"), c.expected) << c.what;
    }
}

// Checks the way back from a stored entry to the name a user would type. An entry gets no typed
// name when no argument leads to it: A.B in the name part would be split at its dot, and nine
// spaces come from the empty argument. Control bytes in a name come back unchanged.
TEST(TypedName, IsTheNameAsTypedWhereOneGivesTheEntryBack) {
    struct Case {
        const char* entry;
        std::optional<std::string> typed;
    };
    const Case cases[] = {
        {"GAME  BAS", "GAME.BAS"},   {"README   ", "README"},     {"ABCDEFBAS", "ABCDEF.BAS"},
        {"      BAS", ".BAS"},       {"A     B.C", "A.B.C"},      {"ABCDEF.X ", "ABCDEF..X"},
        {"A B   C D", "A B.C D"},    {"sub/A BAS", "sub/A.BAS"},  {"\x1B[2J   ", "\x1B[2J"},
        {"A.B   BAS", std::nullopt}, {"         ", std::nullopt},
    };
    for (const Case& c : cases) {
        directory_name name;
        // Some literals are shorter than nine bytes: the one with the escape byte has seven.
        // Appending nine spaces makes sure that the copy fills the whole array, which would
        // otherwise keep uninitialised bytes at its end.
        std::string(c.entry).append(9, ' ').copy(name.data(), name.size());
        EXPECT_EQ(argument_for(name), c.typed) << c.entry;
    }
    // The zero bytes of the last case are lost to the C string above.
    directory_name zeros;
    // The length of 9 is given because a string made from the bare literal would stop after GAME.
    std::string("GAME\0\0BAS", 9).copy(zeros.data(), zeros.size());
    EXPECT_EQ(argument_for(zeros), std::nullopt);
}

// Compares argument_for with a separate statement of the rule on 200000 random names. It must give
// an argument exactly when one exists, and that argument, put through make_directory_name, must
// give the same nine bytes back.
TEST(TypedName, GivesTheEntryBackOrTrulyNoArgumentDoes) {
    // An argument reaches an entry when the name part holds no dot (a dot ends
    // it) and no byte is zero (no argument holds one); the empty argument,
    // which gives nine spaces, counts as none.
    const auto reachable = [](const directory_name& name) {
        // The search stops at the name part, since a dot in the extension does no harm: A with the
        // extension B.C is typed as A.B.C.
        const bool dot =
            std::find(name.begin(), name.begin() + NAME_LENGTH, '.') != name.begin() + NAME_LENGTH;
        const bool zero = std::find(name.begin(), name.end(), '\0') != name.end();
        // Blank means all nine bytes. Six spaces with an extension can still be reached, as .BAS.
        const bool blank = std::all_of(name.begin(), name.end(), [](char c) { return c == ' '; });
        return !dot && !zero && !blank;
    };
    // The length of 16 is passed so that the closing zero byte belongs to the alphabet. The bytes
    // are chosen to meet the rule's edges often: dot, space and zero, next to control bytes and
    // values above 127. The space stands twice and so is drawn twice as often.
    const std::string alphabet("AZaz09 . /\x1B\x7F\x80\xB1\xFF\0", 16);
    // A fixed seed, and a plain remainder instead of a library distribution, give the same names
    // on every run and with every standard library, so a failure can be repeated.
    std::mt19937 random(5);
    int reached = 0;
    for (int i = 0; i < 200000; ++i) {
        directory_name name;
        for (char& c : name)
            c = alphabet[random() % alphabet.size()];
        const std::optional<std::string> typed = argument_for(name);
        // An ASSERT, so that a broken rule stops at the first name instead of printing many
        // thousands of failures.
        ASSERT_EQ(typed.has_value(), reachable(name)) << as_string(name);
        if (typed) {
            ++reached;
            ASSERT_EQ(make_directory_name(*typed), name) << as_string(name);
        }
    }
    // Keeps the test from passing without having tried the way back. A name is reachable with a
    // chance of (14/16)^6 * (15/16)^3, about 0.37, so some 74000 are expected and 1000 is a very
    // loose floor.
    EXPECT_GT(reached, 1000);
}

// Unlike the search by name, the listing skips free entries: a first byte of 0x00 or 0xFF makes an
// entry free whatever follows. Of the entries in use with the same name the last one stays, at its
// own place in the order and with its own start and attribute.
TEST(ListFiles, KeepsEntriesInUseAndTheLastOfEachName) {
    // Each listed entry as name, start cluster and attribute.
    using listing = std::vector<std::tuple<std::string, unsigned, unsigned>>;
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        listing expected;
    };
    // In the row with two GAME entries the first, at index 0, disappears and the other is listed
    // after OTHER, because it stands at index 30. A zero byte in third place leaves the entry in
    // use, and the name is listed with the zero in it.
    const Case cases[] = {
        {"a formatted directory holds nothing", {}, {}},
        {"files in directory order",
         {{0, "B     BAS", 3}, {5, "A     BAS", 4}},
         {{"B     BAS", 3, 0}, {"A     BAS", 4, 0}}},
        {"first byte 0x00: deleted", {{0, std::string("\0OLD  BAS", 9), 3}}, {}},
        {"first byte 0xFF: never used", {{0, "\xFFOLD  BAS", 3}}, {}},
        {"other bytes of a free entry do not matter",
         {{0, std::string("\xFF\0\0\0\0\0\0\0\0", 9), 3}},
         {}},
        {"the last of one name, where it stands",
         {{0, "GAME  BAS", 3}, {1, "OTHER BAS", 4}, {30, "GAME  BAS", 5}},
         {{"OTHER BAS", 4, 0}, {"GAME  BAS", 5, 0}}},
        {"a zero byte later in a name is no mark",
         {{0, std::string("AB\0   BAS", 9), 6}},
         {{std::string("AB\0   BAS", 9), 6, 0}}},
        {"the attribute byte as stored, that of the last of one name",
         {{2, "GAME  BAS", 3, 0x01}, {17, "GAME  BAS", 5, 0x80}},
         {{"GAME  BAS", 5, 0x80}}},
    };
    for (const Case& c : cases) {
        disk_builder disk;
        for (const Entry& e : c.entries)
            disk.entry(e.index, e.name, e.start, e.attribute);
        std::istringstream image(disk.image());
        listing listed;
        // The directory is read straight from its position, without a survey, so these cases do
        // not depend on finding a layout or reading the table.
        const directory_entries entries = read_directory(image, disk.directory_position());
        // The function returns indexes into the entries read, in directory order, so the entry
        // itself has to be looked up.
        for (const std::size_t index : file_entries(entries)) {
            const directory_entry& entry = entries[index];
            listed.emplace_back(as_string(entry.name), entry.start_cluster, entry.attribute);
        }
        EXPECT_EQ(listed, c.expected) << c.what;
    }
}

// The table is the 256 data bytes of record 13 on the track passed in. The records around it are
// given other values, so reading one record off, or preferring a copy, changes a byte that is
// checked.
TEST(ReadAllocationTable, IsRecordThirteenOfTheTrackGiven) {
    disk_builder disk;
    // Covers the first byte, the last one, a value above 127 and 191, the highest cluster number.
    disk.table(0, 1).table(1, 200).table(191, 192).table(255, 7);
    // Neighbouring records that must not be taken for the table: record 12,
    // and copies that disagree with it.
    const std::uint64_t track = disk.directory_position();
    disk.byte(sector_data_position(track, 12) + 5, 0x12)
        .table_copy(0, 0, 0x14)
        .table_copy(1, 1, 0x15);
    std::istringstream image(disk.image());
    const allocation_table table = read_allocation_table(image, track);
    // The position is typed out: 13 records of 272 bytes and a 16-byte record header make 3552
    // bytes from the track's start. An error in sector_data_position would therefore not go
    // unnoticed.
    const std::string expected = disk.bytes_at(track + 13 * 272 + 16, 256);
    // The char is cast before the comparison because char may be signed: 200 would be read as -56
    // and never equal the table's 200.
    EXPECT_TRUE(
        std::equal(table.begin(), table.end(), expected.begin(),
                   [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    EXPECT_EQ(table[0], 1);
    EXPECT_EQ(table[1], 200);
    // Cluster 36 is the first half of directory cylinder 18, which the builder's formatted disk
    // marks as reserved with 0xFE.
    EXPECT_EQ(table[36], 0xFE);
    EXPECT_EQ(table[255], 7);
}

// What a copy wrote, together with how its chain ended; a looping chain still has output to
// compare.
struct Copy {
    std::string output;
    chain_end end;
};

// Copies a chain by its start cluster, with no need for a directory entry. The layout and the
// track positions come from a real survey of the image. If there is no survey, value() throws and
// the test fails there, before the later lines use it.
Copy copy_from(const disk_builder& disk, std::uint8_t start) {
    std::istringstream image(disk.image());
    const std::optional<disk_survey> survey = survey_disk(image, disk.image().size());
    const layout_row& row = *survey.value().layout.row;
    std::ostringstream output;
    const chain_end end =
        copy_chain(image, survey->tracks, row,
                   follow_cluster_chain(survey->table, start, row.sectors_per_cluster), output);
    return {output.str(), end};
}

// Joins the data of consecutive records, without their 16-byte headers. The range may run past
// record 15: the case with end mark 255 asks for records 8 to 70 of cylinder 5, which continue
// into the tracks stored behind it.
std::string sectors(const disk_builder& disk, unsigned cylinder, std::uint64_t first,
                    std::uint64_t count) {
    std::string bytes;
    for (std::uint64_t r = first; r < first + count; ++r)
        bytes += disk.sector(cylinder, r);
    return bytes;
}

// A writer takes room from the same rule as the free space counted: never a
// cluster whose track entry lies past the header's 164, in the first track's
// bytes, wherever those bytes point.
TEST(FreeClusters, AWriterIsGivenNoneOnATrackWhoseEntryLiesPastTheHeader) {
    // Cylinder 90 uses entry 180 of the track table, past the 164 that the header has. Its
    // position, 32 + 8 * 90 = 752, is beyond the header's 688 bytes, so this call writes into the
    // first track. The value points at a real track on purpose: only the entry's place can rule
    // clusters 180 and 181 out.
    disk_builder disk;
    disk.track_position(90, static_cast<std::uint32_t>(stored_track_position(3)));
    auto opened = disk_edit::open(disk.image());
    // open returns a variant, and std::get would throw if it held something other than an edit, so
    // the kind is asserted first.
    ASSERT_TRUE(std::holds_alternative<disk_edit>(opened));
    const std::vector<unsigned> free = std::get<disk_edit>(opened).free_clusters();
    EXPECT_EQ(free.size(), 78u);
    // A 2D disk has 40 cylinders, hence clusters 0 to 79. The size of 78 alone would not show that
    // a cluster from beyond had replaced one of them.
    EXPECT_TRUE(std::none_of(free.begin(), free.end(), [](unsigned c) { return c >= 80; }));
}

// A cluster counts as free when its table byte says so, no file's chain holds it, its track has an
// entry in the header and all its bytes are in the image. The rows take one of these away, or add
// a track, and compare the survey's count.
TEST(FreeClusters, FreeInTheTableInNoChainAndWhollyInTheImage) {
    struct Case {
        const char* what;
        std::string image;
        unsigned free;
    };
    // A 2D disk has 40 * 2 - 2 = 78 free clusters, 2DD 80 * 2 - 2 = 158. A cluster takes 8 * 272 =
    // 2176 bytes, so 172592 is 174768 less one cluster: 79 is gone and 78, ending exactly there,
    // still counts. A zero entry for cylinder 5 loses clusters 10 and 11, giving 76. An entry for
    // cylinder 50 adds 100 and 101, giving 80. The file H holds 3 and 4; the 0xFF of cluster 4 is
    // then an end mark, not a free mark.
    const Case cases[] = {
        {"the sample disk", test_support::sample_disk(), 72},
        {"a freshly formatted 2D disk: 40 cylinders but the directory's", disk_builder().image(),
         78},
        {"a freshly formatted 2DD disk", disk_builder(MEDIA_2DD).image(), 158},
        {"a cluster marked used", disk_builder().table(3, 0xC1).image(), 77},
        {"an image that ends one byte short of the last cluster's end",
         disk_builder().truncate(test_support::DISK_2D_SIZE - 1).image(), 77},
        {"an image that ends at a cluster's end", disk_builder().truncate(172592).image(), 77},
        {"a cylinder whose track entry is 0", disk_builder().track_position(5, 0).image(), 76},
        {"a cylinder past the disk's that points at a stored track",
         disk_builder()
             .track_position(50, static_cast<std::uint32_t>(stored_track_position(3)))
             .image(),
         80},
        {"cylinder 81, the last whose entry is in the header: clusters 162 and 163 count",
         disk_builder()
             .track_position(81, static_cast<std::uint32_t>(stored_track_position(3)))
             .image(),
         80},
        {"cylinder 95, the last that the table numbers, its entry the first track's bytes: no "
         "room, though a copy reads there",
         disk_builder()
             .track_position(95, static_cast<std::uint32_t>(stored_track_position(3)))
             .image(),
         78},
        {"a disk that stores three cylinders", disk_builder::sparse(MEDIA_2D, {18, 0, 1}).image(),
         4},
        {"a cylinder past the header's 164 entries, its entry the first track's bytes",
         disk_builder()
             .track_position(90, static_cast<std::uint32_t>(stored_track_position(3)))
             .image(),
         78},
        {"a last cluster whose end mark is 0xFF is its file's",
         disk_builder().table(3, 4).add_entry("H        ", 3).image(), 76},
        {"the directory track's clusters marked free are not free",
         disk_builder().table(36, CLUSTER_FREE).table(37, CLUSTER_FREE).image(), 78},
        {"a double-sided disk: clusters 0-159 but the directory track's",
         disk_builder::double_sided().image(), 158},
        {"a double-sided disk: the table's bytes from 160 on are no clusters",
         disk_builder::double_sided().stored_track_entry(80, 0x2B0).image(), 158},
    };
    for (const Case& c : cases) {
        std::istringstream stream(c.image);
        const std::optional<disk_survey> survey = survey_disk(stream, c.image.size());
        // Stops here when there is no survey, since the next line reads through it.
        ASSERT_TRUE(survey) << c.what;
        EXPECT_EQ(survey->free_clusters, c.free) << c.what;
    }
}

// The directory track counts as reserved when both of its clusters carry the reserved mark; one
// that is free or holds an end mark is enough to say no.
TEST(DirectoryTrackReserved, BothOfTheDirectoryCylindersClustersMarkedReserved) {
    struct Case {
        const char* what;
        disk_builder disk;
        bool reserved;
    };
    // Cylinder c holds clusters 2c and 2c + 1, so 18 gives 36 and 37, and 37 gives 74 and 75. The
    // last row reserves the 2D pair on a 2DD disk: it must not count, which shows that the pair is
    // taken from the layout found.
    const Case cases[] = {
        {"a formatted 2D disk: clusters 36 and 37", disk_builder(), true},
        {"2D, cluster 36 free", disk_builder().table(36, CLUSTER_FREE), false},
        {"2D, cluster 37 free", disk_builder().table(37, CLUSTER_FREE), false},
        {"2D, cluster 37 an end mark", disk_builder().table(37, 0xC1), false},
        {"a formatted 2DD disk: clusters 74 and 75", disk_builder(MEDIA_2DD), true},
        {"2DD, cluster 75 free", disk_builder(MEDIA_2DD).table(75, CLUSTER_FREE), false},
        {"2DD keeps no reservation at 36 and 37",
         disk_builder(MEDIA_2DD).table(74, CLUSTER_FREE).table(36, 0xFE).table(37, 0xFE), false},
    };
    for (const Case& c : cases) {
        std::istringstream image(c.disk.image());
        const std::optional<found_layout> layout = find_layout(image);
        ASSERT_TRUE(layout) << c.what;
        const allocation_table table =
            read_allocation_table(image, layout->layout.directory_position);
        // The answer is checked twice, once from the function on a table read here and once from
        // the field that find_layout filled in, so the two cannot drift apart.
        EXPECT_EQ(directory_track_reserved(table, *layout->layout.row), c.reserved) << c.what;
        EXPECT_EQ(layout->reserved, c.reserved) << c.what;
    }
}

// A table byte below 192 names the next cluster, and the present one counts with all its sectors.
// From 192 on it ends the chain, with value - 192 sectors in the last cluster. Following stops
// before a cluster is entered a second time, and that cluster is reported as the loop's.
TEST(FollowClusterChain, EachClusterOnceWithItsSectorsAndWhereALoopComesRound) {
    // Each link as cluster and sectors; the loop's cluster when it loops.
    using links = std::vector<std::pair<unsigned, std::uint64_t>>;
    struct Case {
        const char* what;
        std::vector<std::pair<unsigned, std::uint8_t>> bytes;  // table bytes: cluster, value
        std::uint8_t start;
        links expected;
        // Empty for a chain that comes to an end.
        std::optional<unsigned> loop;
    };
    // With 3 holding 4 and 4 holding 192 the links are 3 with 8 sectors and 4 with none: the last
    // cluster is still a link. In the chain 20, 10, 11 and back to 10 the loop cluster is 10, not
    // the start. A start of 192 or more is itself an end mark, so there is nothing to follow.
    const Case cases[] = {
        {"end mark 192: a last cluster of no sectors", {{3, 4}, {4, 192}}, 3, {{3, 8}, {4, 0}}, {}},
        {"end mark 193: one sector", {{3, 193}}, 3, {{3, 1}}, {}},
        {"end mark 200: the whole cluster", {{3, 200}}, 3, {{3, 8}}, {}},
        {"end mark 255: 63 sectors", {{3, 255}}, 3, {{3, 63}}, {}},
        {"a start on an end mark: no links", {}, 192, {}, {}},
        {"a start of 255: no links", {}, 255, {}, {}},
        {"cluster 191, the last of the table's numbers",
         {{190, 191}, {191, 193}},
         190,
         {{190, 8}, {191, 1}},
         {}},
        {"a cluster that names itself", {{7, 7}}, 7, {{7, 8}}, 7},
        {"back to the start", {{7, 8}, {8, 7}}, 7, {{7, 8}, {8, 8}}, 7},
        {"back into the middle: the cluster reached twice",
         {{20, 10}, {10, 11}, {11, 10}},
         20,
         {{20, 8}, {10, 8}, {11, 8}},
         10},
    };
    for (const Case& c : cases) {
        allocation_table table;
        // Gives the bytes that a row does not mention a known value; the outcome then depends on
        // the row alone.
        table.fill(CLUSTER_FREE);
        for (const auto& [cluster, value] : c.bytes)
            table[cluster] = value;
        // The last argument is the number of sectors in a full cluster, the 8 that the expected
        // links show.
        const cluster_chain chain = follow_cluster_chain(table, c.start, HALF_TRACK_SECTORS);
        links followed;
        for (const chain_link& link : chain.links)
            followed.emplace_back(link.cluster, link.sectors);
        EXPECT_EQ(followed, c.expected) << c.what;
        EXPECT_EQ(chain.looping, c.loop.has_value()) << c.what;
        // loop_cluster is compared for the rows that loop and no others; for a chain that ends,
        // the test makes no claim about its value.
        if (c.loop) {
            EXPECT_EQ(chain.loop_cluster, *c.loop) << c.what;
        }
    }
}

// Puts the listing and the chains together on one disk: a deleted entry, a name used twice, a
// loop, a file without clusters and a used cluster that belongs to no file.
TEST(SurveyDisk, TheFilesInDirectoryOrderEachWithItsChainFollowedOnce) {
    disk_builder disk;
    // The chain runs 5, 9, 6 in table order rather than by number, with 3 sectors in its last
    // cluster. The first TWICE starts at 20 and is replaced by the later one at 40. EMPTY starts
    // at 0xC0, which is 192 and so an end mark.
    disk.chain({5, 9, 6}, 3)
        .add_entry("FIRST BAS", 5, 0x80)
        .add_entry(std::string("\0GONE BAS", 9), 20)
        .chain({20}, 8)
        .add_entry("TWICE    ", 20)
        .add_entry("LOOP     ", 30)
        .table(30, 31)
        .table(31, 30)
        .chain({40}, 1)
        .add_entry("TWICE    ", 40)
        .add_entry("EMPTY    ", 0xC0)
        .table(3, 0xC1);
    std::istringstream image(disk.image());
    const std::optional<disk_survey> survey = survey_disk(image, disk.image().size());
    ASSERT_TRUE(survey);
    struct Expected {
        std::string name;
        std::uint8_t attribute;
        std::vector<unsigned> clusters;
        std::uint64_t sectors;
        bool looping;
    };
    // TWICE comes after LOOP because its last entry does. LOOP counts both of its clusters once, 2
    // * 8 = 16 sectors, and EMPTY has no links and no sectors but is still a file.
    const std::vector<Expected> expected = {
        {"FIRST BAS", 0x80, {5, 9, 6}, 8 + 8 + 3, false},
        {"LOOP     ", 0x00, {30, 31}, 16, true},
        {"TWICE    ", 0x00, {40}, 1, false},
        {"EMPTY    ", 0x00, {}, 0, false},
    };
    // Asserted because the loop below indexes the files by the length of the expected list.
    ASSERT_EQ(survey->files.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const surveyed_file& file = survey->files[i];
        EXPECT_EQ(as_string(file.entry.name), expected[i].name) << i;
        EXPECT_EQ(file.entry.attribute, expected[i].attribute) << i;
        std::vector<unsigned> clusters;
        for (const chain_link& link : file.chain.links)
            clusters.push_back(link.cluster);
        EXPECT_EQ(clusters, expected[i].clusters) << expected[i].name;
        EXPECT_EQ(file.sectors, expected[i].sectors) << expected[i].name;
        EXPECT_EQ(file.chain.looping, expected[i].looping) << expected[i].name;
    }
    // Compares addresses: the survey must point at the shared row itself, as other code also
    // recognises a layout by its pointer.
    EXPECT_EQ(survey->layout.row, &LAYOUT_2D);
    // 80 clusters but the directory's two, less the six that the chains
    // hold, cluster 20 of the replaced TWICE, and cluster 3, which no file holds:
    // the free count is the table's, whoever holds a cluster.
    EXPECT_EQ(survey->free_clusters, 78u - 8);
    EXPECT_EQ(survey->kind, disk_kind::directory_reserved);

    // 0x20 is neither of the two media bytes that are read, so no survey is made although the rest
    // of the disk is well formed and the size fits.
    std::istringstream illegal(disk_builder().byte(MEDIA_OFFSET, 0x20).image());
    EXPECT_FALSE(survey_disk(illegal, disk.image().size()));
}

// Copies chains from disks that are whole, truncated, pointed elsewhere or looping. A copy always
// gives the sectors the table calls for: where the image has no bytes it writes zeros, and a loop
// ends it after each cluster has been written once.
TEST(CopyClusterChain, FollowsTheTableAndTheEndMark) {
    struct Case {
        const char* what;
        std::uint8_t media;
        // Changes the disk before the copy. The function for the expected bytes later gets the
        // same disk, already changed, so it can read what the copy should have read.
        std::function<void(disk_builder&)> setup;
        std::uint8_t start;
        std::function<std::string(const disk_builder&)> expected;
        chain_end end;
    };
    // Cluster c lies on cylinder c / 2, in records 0-7 when c is even and 8-15 when it is odd: 10
    // and 11 are the two halves of cylinder 5. An end mark above 200 reads on past the cluster.
    // From cluster 79, the last of the image, 63 sectors are 8 real ones and 55 of zeros.
    const Case cases[] = {
        {"one cluster 10, end mark 200: records 0-7 of cylinder 5", MEDIA_2D,
         [](disk_builder& d) { d.table(10, 200); }, 10,
         [](const disk_builder& d) { return sectors(d, 5, 0, 8); }, chain_end::complete},
        {"chain 10, 11 ending in 195: records 0-10 of cylinder 5", MEDIA_2D,
         [](disk_builder& d) { d.table(10, 11).table(11, 195); }, 10,
         [](const disk_builder& d) { return sectors(d, 5, 0, 11); }, chain_end::complete},
        {"the table, not its copies: 1 sector in the table, 8 in both copies", MEDIA_2D,
         [](disk_builder& d) { d.table(10, 193).table_copy(0, 10, 200).table_copy(1, 10, 200); },
         10, [](const disk_builder& d) { return sectors(d, 5, 0, 1); }, chain_end::complete},
        {"end mark 192: the last cluster gives no sector", MEDIA_2D,
         [](disk_builder& d) { d.table(10, 11).table(11, 192); }, 10,
         [](const disk_builder& d) { return sectors(d, 5, 0, 8); }, chain_end::complete},
        {"end mark 255: 63 sectors read on past the cluster", MEDIA_2D,
         [](disk_builder& d) { d.table(11, 255); }, 11,
         [](const disk_builder& d) { return sectors(d, 5, 8, 63); }, chain_end::complete},
        {"end mark 255 on the last track reads on past the image", MEDIA_2D,
         [](disk_builder& d) { d.table(79, 255); }, 79,
         [](const disk_builder& d) { return sectors(d, 39, 8, 8) + std::string(55 * 256, '\0'); },
         chain_end::complete},
        {"table bytes 128-191 are cluster numbers", MEDIA_2DD,
         [](disk_builder& d) { d.table(2, 150).table(150, 191).table(191, 193); }, 2,
         [](const disk_builder& d) {
             // Cluster 191 lies on cylinder 95, whose table entry is inside
             // track 0's first record: bytes that the builder wrote there.
             const std::uint64_t track = test_support::u32_at(d.image(), 32 + 8 * 95);
             // Clusters 2 and 150 are even, hence records 0-7 of cylinders 1 and 75. Cluster 191
             // is odd and begins at record 8, so its one sector lies 8 * 272 + 16 = 2192 bytes
             // after the position that those entry bytes happen to give.
             return sectors(d, 1, 0, 8) + sectors(d, 75, 0, 8) +
                    d.bytes_at(track + 8 * 272 + 16, 256);
         },
         chain_end::complete},
        {"start cluster 192 copies nothing", MEDIA_2D, [](disk_builder&) {}, 192,
         [](const disk_builder&) { return std::string(); }, chain_end::complete},
        {"start cluster 255 copies nothing", MEDIA_2D, [](disk_builder&) {}, 255,
         [](const disk_builder&) { return std::string(); }, chain_end::complete},
        {"a track pointed elsewhere is read there", MEDIA_2D,
         [](disk_builder& d) {
             // Cylinder 5 now begins where cylinder 30 is stored, so cluster 11 gives records 8-15
             // of cylinder 30. The chain then goes on to cluster 2 on cylinder 1, whose entry is
             // untouched: one moved track must not shift the others.
             d.track_position(5, stored_track_position(30)).table(11, 2).table(2, 193);
         },
         11, [](const disk_builder& d) { return sectors(d, 30, 8, 8) + sectors(d, 1, 0, 1); },
         chain_end::complete},
        {"track position zero reads from the image start", MEDIA_2D,
         [](disk_builder& d) { d.track_position(5, 0).table(10, 194); }, 10,
         [](const disk_builder& d) { return d.bytes_at(16, 256) + d.bytes_at(16 + 272, 256); },
         chain_end::complete},
        {"a track near 4 GiB lies past the end and never wraps round", MEDIA_2D,
         [](disk_builder& d) { d.track_position(5, 0xFFFFFFFF - 100).table(11, 2).table(2, 193); },
         11,
         [](const disk_builder& d) {
             // Then cluster 2: cylinder 1's track at 0x2B0 + 0x1100, its first
             // record's data 16 bytes on.
             return std::string(8 * 256, '\0') + d.bytes_at(0x13C0, 256);
         },
         chain_end::complete},
        {"a truncated cluster gives what is there, then zeros; the next one is whole", MEDIA_2D,
         [](disk_builder& d) {
             // Cluster 79 is records 8-15 of cylinder 39. The cut falls 100 bytes into the data of
             // record 11, which leaves records 8, 9 and 10 whole and 12 to 15 missing.
             d.table(79, 4).table(4, 193).truncate(stored_track_position(39) + 11 * 272 + 16 + 100);
         },
         79,
         [](const disk_builder& d) {
             // Three whole sectors, 100 bytes and 156 + 4 * 256 = 1180 zeros make 2048 bytes, a
             // full cluster. Without the zeros the sector of cluster 4 would come too early in the
             // output.
             return sectors(d, 39, 8, 3) + d.sector(39, 11).substr(0, 100) +
                    std::string(156 + 4 * 256, '\0') + sectors(d, 2, 0, 1);
         },
         chain_end::complete},
        {"a cluster that names itself loops", MEDIA_2D, [](disk_builder& d) { d.table(10, 10); },
         10, [](const disk_builder& d) { return sectors(d, 5, 0, 8); }, chain_end::looping},
        {"a chain back to its start loops after each cluster once", MEDIA_2D,
         [](disk_builder& d) { d.table(10, 11).table(11, 10); }, 10,
         [](const disk_builder& d) { return sectors(d, 5, 0, 16); }, chain_end::looping},
        {"a chain back into its middle loops", MEDIA_2D,
         [](disk_builder& d) { d.table(20, 10).table(10, 11).table(11, 10); }, 20,
         [](const disk_builder& d) { return sectors(d, 10, 0, 8) + sectors(d, 5, 0, 16); },
         chain_end::looping},
    };
    for (const Case& c : cases) {
        disk_builder disk(c.media);
        c.setup(disk);
        const Copy copy = copy_from(disk, c.start);
        EXPECT_EQ(copy.end, c.end) << c.what;
        // Asked for after the setup, because most of these functions read their bytes from the
        // disk as it now stands.
        const std::string expected = c.expected(disk);
        EXPECT_EQ(copy.output.size(), expected.size()) << c.what;
        // Sizes are compared first, for a readable message. The contents are compared as a plain
        // truth value, so that a failure does not print kilobytes of binary data.
        EXPECT_TRUE(copy.output == expected) << c.what;
    }
}

// The bytes of table record 13 of the track that the builder stored as
// stored track k: where a test sets what that track's table says.
std::uint64_t table_record_byte(const disk_builder& disk, unsigned stored_track, unsigned cluster) {
    // The table has one byte for each cluster, so the cluster number is the offset into the
    // record's data.
    return sector_data_position(disk.stored_track_at(stored_track), ALLOCATION_RECORD) + cluster;
}

// A double-sided 2D disk keeps its directory on stored track 37, and the table there reserves 74
// and 75. The rows that expect false change the media byte, clear the track's entry, drop one
// reservation, let stored track 36 reserve its own pair, or are another kind of disk.
TEST(FindLayout, TheDoubleSidedLayoutWhenAllFourOfItsSignsHold) {
    struct Case {
        const char* what;
        std::function<disk_builder()> make;
        bool double_sided;
    };
    const Case cases[] = {
        {"a double-sided disk", [] { return disk_builder::double_sided(); }, true},
        {"stored track 36 reserves cluster 36 alone",
         [] {
             // The disk needs a name here because table_record_byte asks it for the position to
             // change. The lambda returns a disk_builder by value, so the chained result is copied
             // before d goes out of scope.
             disk_builder d = disk_builder::double_sided();
             return d.byte(table_record_byte(d, 36, 36), CLUSTER_RESERVED);
         },
         true},
        {"stored track 36 reserves clusters 36 and 37: read as its own",
         [] {
             // Stored track 36 is cylinder 18 of a single-sided disk, whose own clusters are 36
             // and 37. With both marked it looks like a single-sided directory too; with 36 alone,
             // as in the row before, it does not.
             disk_builder d = disk_builder::double_sided();
             return d.byte(table_record_byte(d, 36, 36), CLUSTER_RESERVED)
                 .byte(table_record_byte(d, 36, 37), CLUSTER_RESERVED);
         },
         false},
        {"stored track 37 reserves 74 alone",
         [] { return disk_builder::double_sided().table(75, CLUSTER_FREE); }, false},
        {"stored track 37 reserves 75 alone",
         [] { return disk_builder::double_sided().table(74, 0xC1); }, false},
        {"the track table's entry 37 is 0, though a table read at 0 would reserve 74 and 75",
         [] {
             // An entry of 0 means that the track is not stored. Reading a table at position 0
             // anyway would find these two marks, 13 * 272 + 16 + 74 bytes and one more into the
             // file, and take the disk for double-sided.
             disk_builder d = disk_builder::double_sided();
             const std::uint64_t at_zero = sector_data_position(0, ALLOCATION_RECORD);
             return d.stored_track_entry(37, 0)
                 .byte(at_zero + 74, CLUSTER_RESERVED)
                 .byte(at_zero + 75, CLUSTER_RESERVED);
         },
         false},
        {"media byte 2DD",
         [] { return disk_builder::double_sided().byte(MEDIA_OFFSET, MEDIA_2DD); }, false},
        {"a 2DD disk whose stored track 75 reserves 150 and 151",
         [] {
             // The 2D rule carried over to 2DD would look at stored track 75 and clusters 150 and
             // 151. The disk shows exactly those signs, and its own reservation is broken by
             // freeing 74, yet it must not be read as the 2D double-sided layout.
             disk_builder d(MEDIA_2DD);
             d.table(74, CLUSTER_FREE)
                 .stored_track_entry(75, static_cast<std::uint32_t>(d.stored_track(20)));
             // Stored track 40 is cylinder 20, the track that entry 75 was just pointed at, so the
             // marks are seen through both entries.
             return d.byte(table_record_byte(d, 40, 150), CLUSTER_RESERVED)
                 .byte(table_record_byte(d, 40, 151), CLUSTER_RESERVED);
         },
         false},
        {"a single-sided disk", [] { return disk_builder(); }, false},
        {"a single-sided disk that does not reserve its directory track",
         [] { return disk_builder().table(36, CLUSTER_FREE); }, false},
    };
    for (const Case& c : cases) {
        const disk_builder disk = c.make();
        std::istringstream image(disk.image());
        const std::optional<found_layout> found = find_layout(image);
        ASSERT_TRUE(found) << c.what;
        const disk_layout& layout = found->layout;
        // The layout is recognised by the address of its row, so find_layout must return the
        // shared constant.
        EXPECT_EQ(layout.row == &LAYOUT_2D_DOUBLE_SIDED, c.double_sided) << c.what;
        // The directory position must be the one the track table gives: entry 37 for a
        // double-sided disk, otherwise the entry that belongs to the row found.
        EXPECT_EQ(layout.directory_position,
                  c.double_sided ? disk.stored_track_at(37)
                                 : test_support::u32_at(disk.image(),
                                                        stored_track_entry_position(
                                                            directory_stored_track(*layout.row))))
            << c.what;
    }
}

// Both layouts of a media type can show their signs at once. Single-sided then wins, unless the
// double-sided table gives a file room on the track where the single-sided directory would be: no
// file could be there if that track held a directory. A free or reserved mark does not count as a
// file.
TEST(FindLayout, EachRowWhenItsSignsHoldAndTheRuleWhenTwoFit) {
    struct Case {
        const char* what;
        std::function<disk_builder()> make;
        const layout_row* row;
        // The row that fitted as well but was not chosen; null when there was no second one.
        const layout_row* also_fits;
    };
    // On 2D the clusters that decide are 72 and 73, the halves of stored track 36 under
    // double-sided numbering. On 2DD it is 74 alone, because there a cluster is a whole stored
    // track.
    const Case cases[] = {
        {"a double-sided 2DD disk", [] { return disk_builder::double_sided_2dd(); },
         &LAYOUT_2DD_DOUBLE_SIDED, nullptr},
        {"2DD: stored track 74 reserves 74 and 75, and track 80 reserves 80: both fit, read "
         "single-sided",
         [] {
             // The builder's disk already reserves cluster 80 on stored track 80. These marks go
             // into the table record of stored track 74, where a single-sided 2DD disk has its own
             // table.
             return disk_builder::double_sided_2dd()
                 .table_on_track(74, 74, CLUSTER_RESERVED)
                 .table_on_track(74, 75, CLUSTER_RESERVED);
         },
         &LAYOUT_2DD, &LAYOUT_2DD_DOUBLE_SIDED},
        {"2DD: both fit, and the double-sided table gives cluster 74 to a file",
         [] {
             // The chain is written to the double-sided table and makes 74 a last cluster with 3
             // sectors. That is a file on stored track 74, which settles the choice for
             // double-sided.
             return disk_builder::double_sided_2dd()
                 .table_on_track(74, 74, CLUSTER_RESERVED)
                 .table_on_track(74, 75, CLUSTER_RESERVED)
                 .chain({74}, 3);
         },
         &LAYOUT_2DD_DOUBLE_SIDED, &LAYOUT_2DD},
        {"2DD: stored track 80 not in the track table",
         [] { return disk_builder::double_sided_2dd().stored_track_entry(80, 0); }, &LAYOUT_2DD,
         nullptr},
        {"2DD: track 80's table does not reserve 80",
         [] { return disk_builder::double_sided_2dd().table(80, CLUSTER_FREE); }, &LAYOUT_2DD,
         nullptr},
        {"a 2DD double-sided directory on a 2D disk is not read",
         [] { return disk_builder::double_sided_2dd().byte(MEDIA_OFFSET, MEDIA_2D); }, &LAYOUT_2D,
         nullptr},
        {"2D: both fit, the double-sided table gives neither 72 nor 73: single-sided",
         [] {
             // Here 72 and 73 stay free in the double-sided table, so nothing contradicts a
             // directory on stored track 36.
             return disk_builder::double_sided()
                 .table_on_track(36, 36, CLUSTER_RESERVED)
                 .table_on_track(36, 37, CLUSTER_RESERVED);
         },
         &LAYOUT_2D, &LAYOUT_2D_DOUBLE_SIDED},
        {"2D: both fit, the double-sided table gives 73 to a file: double-sided",
         [] {
             // The one difference from the row before is an end mark for cluster 73, the second
             // half of stored track 36. One of the two clusters in use is enough to turn the
             // choice.
             return disk_builder::double_sided()
                 .table_on_track(36, 36, CLUSTER_RESERVED)
                 .table_on_track(36, 37, CLUSTER_RESERVED)
                 .chain({73}, 1);
         },
         &LAYOUT_2D_DOUBLE_SIDED, &LAYOUT_2D},
        {"2D: both fit, the double-sided table reserves 72 and 73, as formatting would: "
         "single-sided",
         [] {
             // Marked reserved, the clusters are neither free nor a file's. The test for a file
             // must therefore look for a chain's bytes, not merely for a byte that is not free.
             return disk_builder::double_sided()
                 .table_on_track(36, 36, CLUSTER_RESERVED)
                 .table_on_track(36, 37, CLUSTER_RESERVED)
                 .table(72, CLUSTER_RESERVED)
                 .table(73, CLUSTER_RESERVED);
         },
         &LAYOUT_2D, &LAYOUT_2D_DOUBLE_SIDED},
        {"2DD: both fit, the double-sided table reserves 74: single-sided",
         [] {
             // The same as the 2D row above, with the one cluster that covers stored track 74.
             return disk_builder::double_sided_2dd()
                 .table_on_track(74, 74, CLUSTER_RESERVED)
                 .table_on_track(74, 75, CLUSTER_RESERVED)
                 .table(74, CLUSTER_RESERVED);
         },
         &LAYOUT_2DD, &LAYOUT_2DD_DOUBLE_SIDED},
        {"2D: a file in cluster 72 of a disk that only the double-sided layout fits",
         [] { return disk_builder::double_sided().chain({72}, 1); }, &LAYOUT_2D_DOUBLE_SIDED,
         nullptr},
        {"a single-sided disk", [] { return disk_builder(); }, &LAYOUT_2D, nullptr},
    };
    for (const Case& c : cases) {
        const disk_builder disk = c.make();
        std::istringstream image(disk.image());
        const std::optional<found_layout> found = find_layout(image);
        ASSERT_TRUE(found) << c.what;
        // The rows are compared by their words, so that a failure names the layouts; the row not
        // chosen is compared by pointer, because it may be null.
        EXPECT_EQ(found->layout.row->words, c.row->words) << c.what;
        EXPECT_EQ(found->also_fits, c.also_fits) << c.what;
        // The entry is looked up from the expected row, so a right row with the directory of the
        // other layout would still fail.
        EXPECT_EQ(found->layout.directory_position,
                  test_support::u32_at(disk.image(),
                                       stored_track_entry_position(directory_stored_track(*c.row))))
            << c.what;
    }
}

// On this layout a cluster is 16 sectors, a whole stored track, and its number is the track's
// number in the track table, with no division by two.
TEST(CopyClusterChain, OnTheDoubleSided2DDLayoutClusterCIsStoredTrackCWhole) {
    disk_builder disk = disk_builder::double_sided_2dd();
    // 20 sectors fill cluster 3 with 16 and leave 4 for cluster 81, so the end mark counts fewer
    // sectors than a cluster has.
    const std::string contents(20 * 256, 'x');
    disk.file("TWO   DAT", {3, 81}, contents);
    const Copy copy = copy_from(disk, 3);
    EXPECT_EQ(copy.end, chain_end::complete);
    // Sixteen records of stored track 3, then four of stored track 81,
    // at positions typed by hand: header 688, 16 records of 272 a track.
    std::string expected;
    // Stored track 3 begins at 688 + 3 * 4352 = 13744, and the data of its first record 16 bytes
    // on.
    for (std::uint64_t r = 0; r < 16; ++r)
        expected += disk.bytes_at(688 + 3 * 4352 + r * 272 + 16, 256);
    for (std::uint64_t r = 0; r < 4; ++r)
        expected += disk.bytes_at(688 + 81 * 4352 + r * 272 + 16, 256);
    EXPECT_EQ(copy.output, expected);
    // The output must also be the contents handed to the builder, which were a whole number of
    // sectors, so no padding is expected behind them.
    EXPECT_EQ(copy.output, contents);
    // An end mark past 16 sectors reads on into the next stored track.
    disk.chain({5}, 18).add_entry("LONG  DAT", 5);
    // The chain of cluster 5 asks for 18 sectors. The first 16 are skipped, and the other two must
    // be records 0 and 1 of stored track 6, the track after cluster 5's own.
    EXPECT_EQ(
        copy_from(disk, 5).output.substr(16 * 256, 512),
        disk.bytes_at(688 + 6 * 4352 + 16, 256) + disk.bytes_at(688 + 6 * 4352 + 272 + 16, 256));
}

// On the 2D double-sided layout cluster c lies on stored track c / 2, in the half that its lowest
// bit picks. The rows reach tracks of both sides and one track that has no entry.
TEST(CopyClusterChain, OnTheDoubleSidedLayoutClusterCIsOnStoredTrackCOverTwo) {
    struct Case {
        const char* what;
        std::function<void(disk_builder&)> setup;
        std::uint8_t start;
        std::function<std::string(const disk_builder&)> expected;
    };
    // The builder stores track k at 0x2B0 + k * 0x1100; record r's data lies
    // 272 r + 16 on. Positions here are typed from that, not from the layout.
    const auto records = [](const disk_builder& d, std::uint64_t track, std::uint64_t first,
                            std::uint64_t count) {
        std::string bytes;
        for (std::uint64_t r = first; r < first + count; ++r)
            bytes += d.bytes_at(0x2B0 + track * 0x1100 + r * 272 + 16, 256);
        return bytes;
    };
    // Cluster 72 is the first half of stored track 36, at 688 + 36 * 4352 = 157360. Cluster 160
    // would be on stored track 80, whose entry is 0, so its sector is read from the image's start,
    // 16 bytes on. The lambdas hold the helper above by reference, and it outlives them.
    const Case cases[] = {
        {"cluster 72: records 0-7 of stored track 36", [](disk_builder& d) { d.table(72, 0xC8); },
         72, [&](const disk_builder& d) { return records(d, 36, 0, 8); }},
        {"cluster 3: records 8-15 of stored track 1", [](disk_builder& d) { d.table(3, 0xC8); }, 3,
         [&](const disk_builder& d) { return records(d, 1, 8, 8); }},
        {"a chain 3, 150, 159 over both sides",
         [](disk_builder& d) {
             // The last cluster gets one sector, while 3 and 150 are copied whole.
             d.chain({3, 150, 159}, 1);
         },
         3,
         [&](const disk_builder& d) {
             // 3 is the second half of track 1, 150 the first half of track 75, and 159 the second
             // half of track 79, so its single sector is record 8.
             return records(d, 1, 8, 8) + records(d, 75, 0, 8) + records(d, 79, 8, 1);
         }},
        {"cluster 160 is on stored track 80, which the table does not hold",
         [](disk_builder& d) { d.table(160, 0xC1); }, 160,
         [](const disk_builder& d) { return d.bytes_at(16, 256); }},
    };
    for (const Case& c : cases) {
        disk_builder disk = disk_builder::double_sided();
        c.setup(disk);
        const Copy copy = copy_from(disk, c.start);
        EXPECT_EQ(copy.end, chain_end::complete) << c.what;
        EXPECT_TRUE(copy.output == c.expected(disk)) << c.what;
    }
}

// Guards against a limit on the number of steps, or a loop test, that stops a long but sound chain
// too early.
TEST(CopyClusterChain, ALongChainOfDistinctClustersIsNeverCutShort) {
    // Every cluster number once, in a scattered order, the last with end mark 255:
    // the longest output any table can give.
    std::vector<unsigned> order(CLUSTER_COUNT);
    std::iota(order.begin(), order.end(), 0u);
    // The assertions below hold for any order. The seed is fixed so that one library gives the
    // same order on each run.
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    disk_builder disk;
    // The chain passes through 36 and 37 as well and so overwrites the directory track's reserved
    // marks. The survey must still find the disk, which it does by its media byte.
    disk.chain(order, 63);
    // Cluster numbers end at 191, so the cast loses nothing.
    const Copy copy = copy_from(disk, static_cast<std::uint8_t>(order.front()));
    EXPECT_EQ(copy.end, chain_end::complete);
    // 191 full clusters of 8 sectors and 63 in the last make 1591 sectors, or 407296 bytes.
    EXPECT_EQ(copy.output.size(), (191 * 8 + 63) * 256u);
}

// A problem's kind and its named fields, as a row of a test writes them.
struct problem_fields {
    // std::visit needs an overload for every kind a problem can be, so a new kind without one here
    // stops the tests from compiling instead of going unseen.
    std::string operator()(const problem::header_cut_short& p) const {
        return "header_cut_short held=" + n(p.held) + " header_size=" + n(p.header_size);
    }
    std::string operator()(const problem::cut_short& p) const {
        return "cut_short held=" + n(p.held) + " disk_size=" + n(p.disk_size);
    }
    std::string operator()(const problem::bytes_follow& p) const {
        return "bytes_follow following=" + n(p.following) + " disk_size=" + n(p.disk_size);
    }
    std::string operator()(const problem::track_in_header& p) const {
        return "track_in_header track=" + n(p.track) + " position=" + n(p.position);
    }
    std::string operator()(const problem::track_shares_start& p) const {
        return "track_shares_start track=" + n(p.track) + " earlier_track=" + n(p.earlier_track) +
               " position=" + n(p.position);
    }
    std::string operator()(const problem::track_overlaps& p) const {
        return "track_overlaps track=" + n(p.track) + " earlier_track=" + n(p.earlier_track) +
               " position=" + n(p.position);
    }
    // Both layouts are printed by their words, so this problem must carry two rows that are not
    // null.
    std::string operator()(const problem::layouts_both_fit& p) const {
        return "layouts_both_fit read_as=" + std::string(p.read_as->words) +
               " other=" + std::string(p.other->words);
    }
    std::string operator()(const problem::directory_not_in_image&) const {
        return "directory_not_in_image";
    }
    std::string operator()(const problem::directory_not_reserved&) const {
        return "directory_not_reserved";
    }
    std::string operator()(const problem::copies_differ&) const { return "copies_differ"; }
    std::string operator()(const problem::track_sector_count& p) const {
        return "track_sector_count track=" + n(p.track) + " count=" + n(p.count);
    }
    std::string operator()(const problem::track_out_of_order& p) const {
        // A space goes before each number, which is why the expected texts have one right after
        // the equals sign.
        std::string numbers;
        for (const unsigned r : p.numbers)
            numbers += " " + n(r);
        return "track_out_of_order track=" + n(p.track) + " numbers=" + numbers;
    }
    std::string operator()(const problem::record_status& p) const {
        return "record_status track=" + n(p.track) + " record=" + n(p.record) +
               " status=" + n(p.status);
    }
    std::string operator()(const problem::record_deleted& p) const {
        return "record_deleted track=" + n(p.track) + " record=" + n(p.record);
    }
    // The three values are those found in the record's own header. R counts from 1 while the
    // record's place in the track counts from 0, so the first record is in place with R=1.
    std::string operator()(const problem::record_out_of_place& p) const {
        return "record_out_of_place track=" + n(p.track) + " record=" + n(p.record) +
               " C=" + n(p.header.cylinder) + " H=" + n(p.header.head) + " R=" + n(p.header.number);
    }
    std::string operator()(const problem::record_size& p) const {
        return "record_size track=" + n(p.track) + " record=" + n(p.record) +
               " bytes=" + n(p.bytes);
    }
    std::string operator()(const problem::track_unheld_faults& p) const {
        return "track_unheld_faults track=" + n(p.track) + " records=" + n(p.records) +
               " unreadable=" + n(p.unreadable);
    }
    std::string operator()(const problem::starts_at_end_mark& p) const {
        return "starts_at_end_mark start=" + n(p.start);
    }
    std::string operator()(const problem::loops& p) const {
        return "loops cluster=" + n(p.cluster);
    }
    std::string operator()(const problem::shared& p) const {
        return "shared cluster=" + n(p.cluster) + " other_file=" + n(p.other_file);
    }
    std::string operator()(const problem::on_directory_track& p) const {
        return "on_directory_track cluster=" + n(p.cluster);
    }
    std::string operator()(const problem::long_end_mark& p) const {
        return "long_end_mark cluster=" + n(p.cluster) + " mark=" + n(p.mark) +
               " sectors=" + n(p.sectors) + " cluster_sectors=" + n(p.cluster_sectors);
    }
    std::string operator()(const problem::not_in_image& p) const {
        return "not_in_image cluster=" + n(p.cluster);
    }
    std::string operator()(const problem::sectors_faulty& p) const {
        return "sectors_faulty sectors=" + n(p.sectors);
    }
    std::string operator()(const problem::sectors_out_of_place& p) const {
        return "sectors_out_of_place sectors=" + n(p.sectors);
    }
    std::string operator()(const problem::sector_unreadable& p) const {
        return "sector_unreadable cluster=" + n(p.cluster) + " sector=" + n(p.sector) +
               " sectors=" + n(p.sectors);
    }
    std::string operator()(const problem::used_unowned& p) const {
        // Joined like the numbers of a track out of order: clusters 3, 4 and 9 read as "clusters=
        // 3 4 9".
        std::string clusters;
        for (const unsigned c : p.clusters)
            clusters += " " + n(c);
        return "used_unowned clusters=" + clusters;
    }
    // Widens every field to one unsigned type, so that byte fields print as numbers: a status of
    // 0xE0 reads 224.
    static std::string n(std::uint64_t value) { return std::to_string(value); }
};

// Surveys an image and turns each problem into one line of text, in the order in which they are
// found; the tests compare that order too.
std::vector<std::string> found_problems(const std::string& bytes) {
    std::istringstream image(bytes);
    const std::optional<disk_survey> survey = survey_disk(image, bytes.size());
    // A disk that cannot be surveyed gives a text of its own, so that a case expecting no problems
    // cannot pass by accident.
    if (!survey) return {"no survey"};
    std::vector<std::string> found;
    for (const disk_problem& problem : find_problems(image, bytes.size(), *survey)) {
        // Problems of a single file begin with its index among the survey's files; those of the
        // disk as a whole have no prefix. The parentheses are needed, as the plus would otherwise
        // bind to the empty string of the second branch.
        found.push_back((problem.file ? "file " + std::to_string(*problem.file) + ": " : "") +
                        std::visit(problem_fields{}, problem.detail));
    }
    return found;
}

// Each row changes a formatted disk and lists the complete result, so a problem that is reported
// twice, or one more than expected, fails as well.
TEST(FindProblems, EachKindWithTheFieldsItIsAbout) {
    struct Case {
        const char* what;
        std::string image;
        std::vector<std::string> found;
    };
    // Cylinder 5 of a single-sided disk is entry 10 of the track table, and the problems name
    // entries: cylinder 6 is reported as track 12.
    const std::uint64_t track_5 = stored_track_position(5);
    // Tracks overlap when their starts are less than 16 * 272 = 4352 bytes apart. Cylinder 8 at
    // 544 past cylinder 5 lies over tracks 10, 12 and 14 and is reported once, against 10. At
    // exactly 4352 past cylinder 5 there is no overlap with track 10; the position is the start of
    // track 12 and is reported as shared. In the file rows a mark of 254 stands for 254 - 192 = 62
    // sectors.
    const Case cases[] = {
        {"a sound disk", disk_builder().file("A        ", {4}, "a").image(), {}},
        {"shorter than a header",
         disk_builder().truncate(600).image(),
         {"header_cut_short held=600 header_size=688"}},
        {"cut short",
         disk_builder().truncate(170000).image(),
         {"cut_short held=170000 disk_size=174768"}},
        {"bytes follow",
         disk_builder().image() + std::string(100, 'x'),
         {"bytes_follow following=100 disk_size=174768"}},
        {"entries into the header and onto an earlier track",
         disk_builder().track_position(3, 20).track_position(6, track_5).image(),
         {"track_in_header track=6 position=20",
          "track_shares_start track=12 earlier_track=10 position=" + std::to_string(track_5)}},
        {"an entry of 687 is in the header, 688 is not; one a record from another overlaps it",
         disk_builder()
             .track_position(3, 687)
             .track_position(0, 688)
             .track_position(6, static_cast<std::uint32_t>(track_5 + 272))
             .track_position(7, static_cast<std::uint32_t>(track_5 - 4351))
             .image(),
         {"track_in_header track=6 position=687",
          "track_overlaps track=12 earlier_track=10 position=" + std::to_string(track_5 + 272),
          "track_overlaps track=14 earlier_track=8 position=" + std::to_string(track_5 - 4351)}},
        {"an earlier entry lying after a later one by less than a track",
         disk_builder().track_position(1, 400000).track_position(7, 400000 - 100).image(),
         {"track_overlaps track=14 earlier_track=2 position=399900"}},
        {"a third track near the overlapping one, and one near both, each said once",
         disk_builder()
             .track_position(6, static_cast<std::uint32_t>(track_5 + 272))
             .track_position(7, static_cast<std::uint32_t>(track_5 + 4500))
             .track_position(8, static_cast<std::uint32_t>(track_5 + 544))
             .image(),
         {"track_overlaps track=12 earlier_track=10 position=" + std::to_string(track_5 + 272),
          "track_overlaps track=14 earlier_track=12 position=" + std::to_string(track_5 + 4500),
          "track_overlaps track=16 earlier_track=10 position=" + std::to_string(track_5 + 544)}},
        {"a track 16 records after another's start is apart from it",
         disk_builder().track_position(7, static_cast<std::uint32_t>(track_5 + 4352)).image(),
         {"track_shares_start track=14 earlier_track=12 position=" +
          std::to_string(track_5 + 4352)}},
        {"an entry inside the directory track overlaps it",
         disk_builder()
             .track_position(30, static_cast<std::uint32_t>(stored_track_position(18) + 100))
             .image(),
         {"track_overlaps track=60 earlier_track=36 position=" +
          std::to_string(stored_track_position(18) + 100)}},
        {"two layouts fit",
         disk_builder::double_sided()
             .table_on_track(36, 36, CLUSTER_RESERVED)
             .table_on_track(36, 37, CLUSTER_RESERVED)
             .file("F        ", {73}, "f")
             .image(),
         {"layouts_both_fit read_as=2D, double-sided other=2D"}},
        {"no directory track",
         disk_builder().track_position(18, 0).image(),
         {"directory_not_in_image"}},
        {"a table that does not reserve, copies apart",
         disk_builder().table(36, CLUSTER_FREE).table_copy(1, 3, 0).image(),
         {"directory_not_reserved", "copies_differ"}},
        {"a file's problems each once, at its first cluster",
         disk_builder()
             .file("A        ", {4, 5}, std::string(9 * 256, 'a'))
             .add_entry("B        ", 200)
             .add_entry("C        ", 5)
             .add_entry("D        ", 36)
             .chain({7}, 20)
             .add_entry("E        ", 7)
             .image(),
         {"file 1: starts_at_end_mark start=200", "file 2: shared cluster=5 other_file=0",
          "file 3: on_directory_track cluster=36",
          "file 3: long_end_mark cluster=36 mark=254 sectors=62 cluster_sectors=8",
          "file 4: long_end_mark cluster=7 mark=212 sectors=20 cluster_sectors=8"}},
        {"a loop",
         disk_builder().add_entry("L        ", 8).table(8, 9).table(9, 8).image(),
         {"file 0: loops cluster=8"}},
        {"a cluster not in the image",
         disk_builder().chain({79}, 8).add_entry("E        ", 79).truncate(174000).image(),
         {"cut_short held=174000 disk_size=174768", "file 0: not_in_image cluster=79"}},
        {"used clusters that no file owns",
         disk_builder().table(3, 0xC1).table(4, 0xC1).table(9, 0x20).image(),
         {"used_unowned clusters= 3 4 9"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found_problems(c.image), c.found) << c.what;
}

// Each fault that a dump records in a record's header, as the check finds
// it: a disk whose file A lies in cluster 4, records 0-7 of cylinder 2
// (stored track 4), its three sectors in records 0-2; the header bytes
// written by hand at their offsets in the record.
TEST(FindProblems, EachRecordFaultThatADumpRecords) {
    // Returns a new disk on every call, so a row starts from a sound one and carries the fault it
    // is about and no other.
    const auto sound = [] {
        disk_builder disk;
        disk.file("A        ", {4}, std::string(3 * 256, 'a'));
        return disk;
    };
    // Gives the position of one byte in a record's 16-byte header. The offsets used below are 0
    // for the cylinder, 1 the head, 2 the record number, 3 the size code, 4 the track's record
    // count, 7 the deleted mark, 8 the status, and 14 and 15 the data size.
    const auto header = [](const disk_builder& disk, unsigned cylinder, std::uint64_t record,
                           std::uint64_t offset) {
        return disk.stored_track(cylinder) + record * SECTOR_RECORD_SIZE + offset;
    };
    struct Case {
        std::string what;
        std::string image;
        std::vector<std::string> found;
    };
    std::vector<Case> cases;
    // Every status that dumps record: a CRC error in the ID (0xA0) or the
    // data (0xB0), no address mark (0xE0), no data mark (0xF0), a deleted
    // mark met (0x10).
    for (const std::uint8_t status : {0x10, 0xA0, 0xB0, 0xE0, 0xF0}) {
        disk_builder disk = sound();
        // Record 1 holds the file's second sector, so the fault is told twice: by its place on the
        // track and as one faulty sector of the file.
        disk.byte(header(disk, 2, 1, 8), status);
        cases.push_back({"status " + std::to_string(status),
                         disk.image(),
                         {"record_status track=4 record=1 status=" + std::to_string(status),
                          "file 0: sectors_faulty sectors=1"}});
    }
    for (const std::uint8_t mark : {0x10, 0x01}) {
        disk_builder disk = sound();
        // Both values, 0x10 and 0x01, must read as deleted, and a deleted sector counts as faulty
        // for the file that holds it.
        disk.byte(header(disk, 2, 0, 7), mark);
        cases.push_back({mark == 0x10 ? "a deleted-data mark" : "a deleted-data byte of 0x01",
                         disk.image(),
                         {"record_deleted track=4 record=0", "file 0: sectors_faulty sectors=1"}});
    }
    // Record 2 is sound with C=2, H=0 and R=3. Each row changes one of the three, and the sector
    // then counts as out of place for its file, not as faulty.
    for (const auto& [what, offset, value, id] :
         {std::tuple{"another cylinder", 0, 9, "C=9 H=0 R=3"},
          std::tuple{"another head", 1, 1, "C=2 H=1 R=3"},
          std::tuple{"another record number", 2, 7, "C=2 H=0 R=7"}}) {
        disk_builder disk = sound();
        disk.byte(header(disk, 2, 2, static_cast<std::uint64_t>(offset)),
                  static_cast<std::uint8_t>(value));
        cases.push_back({what,
                         disk.image(),
                         {std::string("record_out_of_place track=4 record=2 ") + id,
                          "file 0: sectors_out_of_place sectors=1"}});
    }
    // A size code of n stands for 128 << n bytes: 1 is the usual 256, 0 gives 128 and 2 gives 512.
    // The last row keeps the code and changes the stored data size instead.
    for (const auto& [what, offset, value, bytes] :
         {std::tuple{"size code 2", 3, 2, 512}, std::tuple{"size code 0", 3, 0, 128},
          std::tuple{"a data size of 128", 14, 128, 128}}) {
        disk_builder disk = sound();
        disk.byte(header(disk, 2, 0, static_cast<std::uint64_t>(offset)),
                  static_cast<std::uint8_t>(value));
        // The data size takes two bytes, the low one first, and 256 is stored as 0 and 1. Without
        // clearing the high byte the size would be 256 + 128 = 384.
        if (offset == 14) disk.byte(header(disk, 2, 0, 15), 0);
        cases.push_back({what,
                         disk.image(),
                         {"record_size track=4 record=0 bytes=" + std::to_string(bytes),
                          "file 0: sectors_faulty sectors=1"}});
    }
    {
        // Records 1, 14, 11, 8, ... as a CP/M disk interleaves them.
        disk_builder disk = sound();
        // The numbers 1 to 16 once each, every one 3 below the one before it, going round past 1:
        // 14, 11, 8, 5, 2, then 15.
        const unsigned order[16] = {1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3, 16, 13, 10, 7, 4};
        std::string numbers;
        for (unsigned r = 0; r < 16; ++r) {
            disk.byte(header(disk, 2, r, 2), static_cast<std::uint8_t>(order[r]));
            numbers += " " + std::to_string(order[r]);
        }
        // The whole order is told in one problem instead of one for each record. The file's
        // sectors are in records numbered 1, 14 and 11 where 1, 2 and 3 belong, so two of the
        // three are out of place.
        cases.push_back({"an interleaved track",
                         disk.image(),
                         {"track_out_of_order track=4 numbers=" + numbers,
                          "file 0: sectors_out_of_place sectors=2"}});
    }
    {
        // A track of 15 records: its 16th place holds the next track's first.
        disk_builder disk;
        // Cluster 5 is records 8-15 of cylinder 2, so this file holds the 16th place, which the
        // shorter track does not fill.
        disk.file("B        ", {5}, std::string(8 * 256, 'b'));
        for (unsigned r = 0; r < 16; ++r)
            disk.byte(header(disk, 2, r, 4), 15);
        // The 16th place gets the ID of cylinder 3's first record. It is reported by itself and as
        // one sector of the file, beside the wrong count for the track.
        disk.byte(header(disk, 2, 15, 0), 3).byte(header(disk, 2, 15, 2), 1);
        cases.push_back({"a short track",
                         disk.image(),
                         {"track_sector_count track=4 count=15",
                          "record_out_of_place track=4 record=15 C=3 H=0 R=1",
                          "file 0: sectors_out_of_place sectors=1"}});
    }
    {
        // Records 3-15 of the file's track and 12 of the directory track
        // are no file's: counted for the track, said for the directory.
        disk_builder disk = sound();
        // Records 9 and 12 belong to cluster 5, which no file has. Two faults of different kinds
        // become one problem with a count.
        disk.byte(header(disk, 2, 9, 8), 0xB0).byte(header(disk, 2, 12, 7), 0x10);
        // Cylinder 18 is entry 36, the directory track: a fault there is told record by record
        // although no file holds it.
        disk.byte(header(disk, 18, 12, 8), 0xE0);
        cases.push_back({"faults in records that no file holds",
                         disk.image(),
                         {"track_unheld_faults track=4 records=2 unreadable=0",
                          "record_status track=36 record=12 status=224"}});
    }
    for (const Case& c : cases)
        EXPECT_EQ(found_problems(c.image), c.found) << c.what;
}

// Puts three disk images one after the other in a single file and walks them. The third has a
// media byte that is not read: it is still counted and its header is given, but it has no survey.
TEST(FileDisks, EachDiskItsHeaderItsSurveyOrNoneAndItsOwnStream) {
    disk_builder first;
    first.file("ONE   BAS", {5}, "first disk");
    disk_builder second = disk_builder::double_sided();
    second.file("TWO   BAS", {3}, "second disk");
    disk_builder third;
    third.byte(MEDIA_OFFSET, 0x20);
    const std::string bytes = first.image() + second.image() + third.image();
    std::stringbuf file(bytes, std::ios::in);
    // The buffer is declared before the walker and so is destroyed after it.
    file_disks disks(file, bytes.size());
    ASSERT_TRUE(disks.accepted());
    ASSERT_EQ(disks.count(), 3u);
    const walked_disk one = disks.disk(0);
    ASSERT_TRUE(one.survey);
    // at() throws on an empty list, which fails the test cleanly where an index would read past
    // the end.
    EXPECT_EQ(one.survey->files.at(0).entry.start_cluster, 5);
    EXPECT_EQ(one.survey->layout.row, &LAYOUT_2D);
    const walked_disk two = disks.disk(1);
    // Disks follow each other without a gap, so the second starts where the first one's bytes end.
    EXPECT_EQ(two.extent.start, first.image().size());
    ASSERT_TRUE(two.survey);
    EXPECT_EQ(two.survey->layout.row, &LAYOUT_2D_DOUBLE_SIDED);
    // The stream shows the disk from its own header on.
    std::ostringstream copied;
    // The copy is made while disk 1 is the last one asked for. The track positions in its survey
    // count from its own header, so the stream has to begin there and not at the start of the
    // file.
    copy_chain(disks.stream(), two.survey->tracks, *two.survey->layout.row,
               two.survey->files.at(0).chain, copied);
    // The text has 11 bytes, but a copy gives whole sectors, so the rest of the sector is left out
    // of the comparison.
    EXPECT_EQ(copied.str().substr(0, 11), "second disk");
    const walked_disk three = disks.disk(2);
    EXPECT_EQ(three.header.media, 0x20);
    EXPECT_FALSE(three.survey);

    // The first disk's media byte decides whether the file is read.
    const std::string refused = third.image() + first.image();
    std::stringbuf refused_file(refused, std::ios::in);
    EXPECT_FALSE(file_disks(refused_file, refused.size()).accepted());
}

}  // namespace
