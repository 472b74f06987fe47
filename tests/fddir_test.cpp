// End-to-end tests of fddir: the listing of a disk, its names for a loop,
// and the loop itself with fdpluck.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/end_to_end.hpp"
#include "tests/support/named_disks.hpp"

namespace {

using namespace test_support;
using test_support::disk_builder;

using EndToEndListing = EndToEnd;

std::string lines(const strings& each) {
    std::string text;
    for (const std::string& line : each)
        text += line + "\n";
    return text;
}

TEST_F(EndToEndListing, ShowsTheSampleDisk) {
    image(test_support::sample_disk());
    const auto table = list({"disk.d88"});
    EXPECT_EQ(table.out, lines({
                             "disk \"FDPLUCK TEST\": 2D",
                             "Name        Attr  Kind  Start  Sectors    Bytes  Note",
                             "HELLO.BAS     00  text     38        1      256",
                             "STARS.BAS     00  text     39        2      512",
                             "ADVENT.DAT    00  text     40       20     5120",
                             "NOTES         00  text     34        1      256",
                             "4 files, 6144 bytes; 72 clusters free, 147456 bytes",
                         }));
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.err, "") << "the sample's directory track is reserved: no note";
    const auto names = list({"-1", "disk.d88"});
    EXPECT_EQ(names.out, lines({"HELLO.BAS", "STARS.BAS", "ADVENT.DAT", "NOTES"}));
    EXPECT_EQ(names.status, 0);
    EXPECT_EQ(files().size(), 1u) << "a listing writes no file";
}

TEST_F(EndToEndListing, ReadsADoubleSidedDiskByItsLayout) {
    image(test_support::double_sided_disk());
    const auto table = list({"disk.d88"});
    // 160 clusters, less the directory track's two and the files' four.
    EXPECT_EQ(table.out, lines({
                             "disk \"FDPLUCK TEST\": 2D, double-sided",
                             "Name       Attr  Kind  Start  Sectors    Bytes  Note",
                             "HELLO.BAS    00  text     72        1      256",
                             "SIDES.DAT    00  text      3       20     5120",
                             "2 files, 5376 bytes; 154 clusters free, 315392 bytes",
                         }));
    EXPECT_EQ(table.err, "") << "a double-sided disk is read: no note";
    EXPECT_EQ(table.status, 0);
    const auto names = list({"-1", "disk.d88"});
    EXPECT_EQ(names.out, lines({"HELLO.BAS", "SIDES.DAT"}));
    EXPECT_EQ(names.status, 0);
    const auto check = list({"--check", "disk.d88"});
    EXPECT_EQ(check.out, "no problems found\n");
    EXPECT_EQ(check.status, 0);
}

// A disk's header name: its 17 bytes, the rest of the header as the builder
// made it.
disk_builder named(std::string_view name, disk_builder disk = disk_builder()) {
    for (std::size_t i = 0; i < 17; ++i)
        disk.byte(i, i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
    return disk;
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The Kind column: the attribute in words, and a binary's header read from
// its first sector, where it fits the file's bytes.
TEST_F(EndToEndListing, TheKindColumnSaysWhatEachFileIs) {
    const auto header = [](std::uint16_t load, std::uint16_t end, std::size_t size) {
        std::string bytes(size, 'x');
        bytes[0] = static_cast<char>(load & 0xFF);
        bytes[1] = static_cast<char>(load >> 8);
        bytes[2] = static_cast<char>(end & 0xFF);
        bytes[3] = static_cast<char>(end >> 8);
        return bytes;
    };
    disk_builder disk;
    disk.file("TEXT     ", {3}, "10 PRINT", '\x1A', 0x00)
        .file("PROG  BAS", {4}, "\x01\x00", '\0', 0x80)
        .file("FITS  BIN", {5}, header(0xC000, 0xC0FC, 10), '\0', 0x01)
        .file("LONG  BIN", {6}, header(0xC000, 0xC0FD, 10), '\0', 0x01)
        .file("BACK  BIN", {7}, header(0xC000, 0xBFFF, 10), '\0', 0x01)
        .file("TWO   BIN", {8, 9}, header(0x9000, 0x9000 + 8 * 256 + 10, 9 * 256), '\0', 0x01)
        .file("ODD      ", {10}, "odd", '\0', 0x8A)
        .add_entry("NONE  BIN", 200, 0x01);
    image(disk.image());
    const auto table = list({"disk.d88"});
    EXPECT_EQ(table.out, lines({"disk \"FDPLUCK TEST\": 2D",
                                "Name      Attr  Kind               Start  Sectors    Bytes  Note",
                                "TEXT        00  text                   3        1      256",
                                "PROG.BAS    80  program                4        1      256",
                                "FITS.BIN    01  binary C000-C0FC       5        1      256",
                                "LONG.BIN    01  binary, no header      6        1      256",
                                "BACK.BIN    01  binary, no header      7        1      256",
                                "TWO.BIN     01  binary 9000-980A       8        9     2304",
                                "ODD         8A  0x8A                  10        1      256",
                                "NONE.BIN    01  binary, no header    200        0        0",
                                "8 files, 3840 bytes; 70 clusters free, 143360 bytes"}));
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(list({"-1", "disk.d88"}).out, lines({"TEXT", "PROG.BAS", "FITS.BIN", "LONG.BIN",
                                                   "BACK.BIN", "TWO.BIN", "ODD", "NONE.BIN"}))
        << "-1 does not change";
}

TEST_F(EndToEndListing, TheDiskLineSaysWhichDiskItIs) {
    struct Case {
        const char* what;
        disk_builder disk;
        std::string line;
    };
    const Case cases[] = {
        {"a name of 17 bytes, no 0x00 after it", named("ABCDEFGHIJKLMNOPQ"),
         "disk \"ABCDEFGHIJKLMNOPQ\": 2D"},
        {"the name up to its first 0x00", named(std::string("AB\0CD", 5)), "disk \"AB\": 2D"},
        {"trailing spaces dropped, others kept", named(" GAME  DISK   "),
         "disk \" GAME  DISK\": 2D"},
        {"a name of spaces", named("                 "), "disk \"\": 2D"},
        {"no name", named(""), "disk \"\": 2D"},
        {"control bytes, a quote and a backslash", named("A\x1B[2J\"\\"),
         windows() ? "disk \"A\\x1B[2J\\x22\\\": 2D" : "disk \"A\\x1B[2J\\x22\\\\\": 2D"},
        {"bytes from 0x80 up", named("\xB1\xC3"),
         windows() ? "disk \"\xB1\xC3\": 2D" : "disk \"\\xB1\\xC3\": 2D"},
        {"2DD", named("D", disk_builder(MEDIA_2DD)), "disk \"D\": 2DD"},
        {"write-protected", named("W").byte(0x1A, 0x10), "disk \"W\": 2D, write-protected"},
        {"any byte but 0 protects", named("W").byte(0x1A, 0x01), "disk \"W\": 2D, write-protected"},
        {"double-sided and write-protected",
         named("B", disk_builder::double_sided()).byte(0x1A, 0x10),
         "disk \"B\": 2D, double-sided, write-protected"},
    };
    for (const Case& c : cases) {
        image(c.disk.image());
        const auto result = list({"disk.d88"});
        EXPECT_EQ(first_line(result.out), c.line) << c.what;
        EXPECT_EQ(result.status, 0) << c.what;
    }
}

TEST_F(EndToEndListing, EveryDiskOfAFileInItsOwnBlock) {
    const std::string first = named("ONE").file("A        ", {3}, "a").image();
    const std::string second =
        named("TWO", disk_builder::double_sided()).file("B        ", {3}, "b").image();
    const std::string unread = named("HD").byte(MEDIA_OFFSET, 0x20).image();
    const auto block = [](const std::string& line, const std::string& row,
                          const std::string& total) {
        return lines({line, "Name  Attr  Kind  Start  Sectors    Bytes  Note", row, total});
    };
    const std::string one = "A       00  text      3        1      256";
    const std::string two = "B       00  text      3        1      256";

    image(first + second);
    auto result = list({"disk.d88"});
    EXPECT_EQ(result.out, block("disk 1 of 2 \"ONE\": 2D", one,
                                "1 file, 256 bytes; 77 clusters free, 157696 bytes") +
                              "\n" +
                              block("disk 2 of 2 \"TWO\": 2D, double-sided", two,
                                    "1 file, 256 bytes; 157 clusters free, 321536 bytes"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    result = list({"-1", "disk.d88"});
    EXPECT_EQ(result.out, "A\n") << "the first disk's names, as fdpluck reads it";
    EXPECT_EQ(result.err,
              "note: this file holds 2 disks; -1 and fdpluck read the first, fdunpack takes the "
              "files of all\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(run({"B", "disk.d88"}).out, "B         not found\n")
        << "fdpluck reads the first disk";

    // The middle disk's media byte is not read; the last is cut short, and
    // its table's copies differ, which the check says of disk 3 alone.
    const std::string third = named("THREE").table_copy(0, 9, 0).truncate(170416).image();
    image(first + unread + third);
    result = list({"disk.d88"});
    EXPECT_EQ(
        result.out,
        block("disk 1 of 3 \"ONE\": 2D", one, "1 file, 256 bytes; 77 clusters free, 157696 bytes") +
            "\n" + lines({"disk 2 of 3 \"HD\": media byte 0x20 (2HD): not read"}) + "\n" +
            lines({"disk 3 of 3 \"THREE\": 2D", "Name  Attr  Kind  Start  Sectors    Bytes  Note",
                   "0 files, 0 bytes; 76 clusters free, 155648 bytes"}));
    EXPECT_EQ(result.status, 0);
    result = list({"--check", "disk.d88"});
    EXPECT_EQ(result.out,
              lines({"disk 2: media byte 0x20 (2HD): not read",
                     "disk 3: the image is cut short: 170416 of 174768 bytes",
                     "disk 3: the allocation table's copies differ from it", "2 problems found"}));
    EXPECT_EQ(result.status, 2) << "a disk not read is a disk not checked";

    // Bytes after the last disk that make no header are bytes that follow;
    // a file's notes and check lines name its disk.
    image(first + named("FOUR").table(36, CLUSTER_FREE).table(50, 0xC1).image() +
          std::string(1000, '\x55'));
    result = list({"disk.d88"});
    EXPECT_EQ(result.err,
              "note: disk 2: the directory track's clusters are not reserved: this may not be a "
              "disk that fdpluck reads\n");
    result = list({"--check", "disk.d88"});
    EXPECT_EQ(result.out, lines({"disk 2: 1000 bytes follow the disk's 174768",
                                 "disk 2: the directory track's clusters are not reserved",
                                 "disk 2: cluster 50 is marked used but belongs to no file",
                                 "3 problems found"}));

    // The first disk's media byte decides the file's format, for the check
    // too, though a later disk is one that it reads.
    image(unread + first);
    result = list({"disk.d88"});
    EXPECT_EQ(result.err, "media byte 0x20 (2HD): not read\n")
        << "the words of a later disk not read";
    EXPECT_EQ(result.status, 1);
    result = list({"--check", "disk.d88"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "media byte 0x20 (2HD): not read\n");
    EXPECT_EQ(result.status, 2) << "a file that cannot be checked";
}

// A control byte in a name reaches no script as itself: DEL too.
TEST_F(EndToEndListing, JsonShowsDelInANameAsAnEscape) {
    image(disk_builder()
              .file("A\x7F"
                    "B   BAS",
                    {3}, "del")
              .image());
    const auto result = list({"--json", "disk.d88"});
    const nlohmann::json document = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << result.out;
    const nlohmann::json& entry = document[0]["disks"][0]["files"][0];
    EXPECT_EQ(entry["name"], "A\\x7FB.BAS");
    EXPECT_EQ(entry["notes"], nlohmann::json::array({"control byte in name"}));
    EXPECT_EQ(result.out.find('\x7F'), std::string::npos);
}

// --json: one document for scripts, an object for each image in the order
// given, its text UTF-8 whatever the locale, its keys in the order shown.
TEST_F(EndToEndListing, JsonListsEveryImageForScripts) {
    using json = nlohmann::ordered_json;
    const std::string kana =
        named("\xB6\xC5")
            .file("\xB1\xC3    BAS", {3}, "a te", '\0', 0x80)
            .file("A\x1B]0;X\x07  ", {4}, std::string("\x00\xC0\x03\xC0osc", 7), '\0', 0x01)
            .file("\xE0X       ", {5}, "graphic")
            .file("..    BAS", {6}, "unreachable")
            .image();
    const std::string unread = named("HD").byte(MEDIA_OFFSET, 0x20).image();
    const std::string not_d88 = named("X").byte(MEDIA_OFFSET, 0x7A).image();
    image(test_support::sample_disk());
    test_support::write_file(folder / "kana.d88", kana);
    test_support::write_file(folder / "two.d88", kana + unread);
    test_support::write_file(folder / "hd.d88", unread);
    test_support::write_file(folder / "junk.d88", not_d88);
    const json file = {{"name", "HELLO.BAS"},
                       {"argument", "HELLO.BAS"},
                       {"entry", "48454c4c4f20424153"},
                       {"attribute", 0},
                       {"kind", "text"},
                       {"start_cluster", 38},
                       {"sectors", 1},
                       {"bytes", 256},
                       {"notes", json::array()}};
    const auto kana_file = [](const char* name, const json& argument, const char* entry,
                              int attribute, const char* kind, int start, int sectors,
                              const json& notes) {
        return json{{"name", name},           {"argument", argument},   {"entry", entry},
                    {"attribute", attribute}, {"kind", kind},           {"start_cluster", start},
                    {"sectors", sectors},     {"bytes", 256 * sectors}, {"notes", notes}};
    };
    const json kana_disk = {
        {"number", 1},
        {"name", "\uFF76\uFF85"},
        {"media", "2D"},
        {"sides", 1},
        {"error", nullptr},
        {"free_clusters", 74},
        {"free_bytes", 74 * 2048},
        {"notes", json::array()},
        {"files",
         {// The argument as the system types it: on Windows, code page
          // 1252's characters for the bytes.
          kana_file("\uFF71\uFF83.BAS", windows() ? "\u00B1\u00C3.BAS" : "\uFF71\uFF83.BAS",
                    "b1c320202020424153", 0x80, "program", 3, 1, json::array()),
          // A binary with its header: its addresses as numbers.
          json::parse(R"({"name": "A\\x1B]0;X.\\x07", "argument": null,
                          "entry": "411b5d303b58072020", "attribute": 1, "kind": "binary",
                          "load": 49152, "end": 49155, "start_cluster": 4, "sectors": 1,
                          "bytes": 256, "notes": ["control byte in name"]})"),
          // A graphic byte: no character in UTF-8; on Windows, code page
          // 1252's U+00E0.
          windows()
              ? kana_file("\\xE0X", "\u00E0X", "e05820202020202020", 0, "text", 5, 1, json::array())
              : kana_file("\\xE0X", nullptr, "e05820202020202020", 0, "text", 5, 1,
                          {"not text in the locale"}),
          kana_file("...BAS", nullptr, "2e2e20202020424153", 0, "text", 6, 1,
                    {"not reachable by name"})}}};
    const json unread_disk = {{"number", 2}, {"error", "media byte 0x20 (2HD): not read"}};
    const json expected = {
        {{"image", "disk.d88"},
         {"error", nullptr},
         {"disks", {json::parse(R"({"number": 1, "name": "FDPLUCK TEST", "media": "2D",
                                    "sides": 1, "error": null, "free_clusters": 72,
                                    "free_bytes": 147456, "notes": []})")}}},
        {{"image", "kana.d88"}, {"error", nullptr}, {"disks", {kana_disk}}},
        {{"image", "two.d88"}, {"error", nullptr}, {"disks", {kana_disk, unread_disk}}},
        {{"image", "hd.d88"},
         {"error", nullptr},
         {"disks", {{{"number", 1}, {"error", "media byte 0x20 (2HD): not read"}}}}},
        {{"image", "junk.d88"}, {"error", "illegal d88 format"}},
        {{"image", "missing.d88"}, {"error", "cannot open" + reason(refusal::missing)}},
    };
    const strings images = {"disk.d88", "kana.d88", "two.d88", "hd.d88", "junk.d88", "missing.d88"};
    strings args = {"--json"};
    args.insert(args.end(), images.begin(), images.end());
    for (const char* locale : {"C", "C.UTF-8"}) {
        strings command = {"env", std::string("LC_ALL=") + locale};
        const strings program = fddir_command();
        command.insert(command.end(), program.begin(), program.end());
        const auto result = run_command(command, args, -1);
        EXPECT_EQ(result.err, "") << locale;
        EXPECT_EQ(result.status, 1) << locale << ": the table's status for these images";
        const json document = json::parse(result.out, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << result.out;
        ASSERT_EQ(document.size(), expected.size()) << locale;
        json sample_disk = document[0]["disks"][0];
        ASSERT_EQ(sample_disk["files"].size(), 4u);
        EXPECT_EQ(sample_disk["files"][0], file) << locale;
        sample_disk.erase("files");
        json found = document;
        found[0]["disks"][0] = sample_disk;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(found[i], expected[i]) << locale << ", " << images[i];
        // Katakana as their characters, no \u escape; no control byte reaches
        // the terminal.
        EXPECT_EQ(result.out.find("\\u"), std::string::npos);
        EXPECT_EQ(result.out.find('\x1B'), std::string::npos);
    }
    // One image's names stay -1's; --json goes with no other option.
    for (const strings& refused :
         {strings{"--json", "-1", "disk.d88"}, strings{"--check", "--json", "disk.d88"}}) {
        const auto result = list(refused);
        EXPECT_EQ(result.err, "usage: fddir [-1 | --check | --json] input.d88...\n");
        EXPECT_EQ(result.status, refused.front() == "--check" ? 2 : 1) << "as --check's failures";
    }
}

TEST_F(EndToEndListing, ArgumentsAndFailures) {
    const std::string sample = test_support::sample_disk();
    const std::string small = small_disk();
    const std::string sample_names = lines({"HELLO.BAS", "STARS.BAS", "ADVENT.DAT", "NOTES"});
    const std::string usage = "usage: fddir [-1 | --check | --json] input.d88...\n";
    const std::string empty_table =
        lines({"disk \"FDPLUCK TEST\": 2D", "Name  Attr  Kind  Start  Sectors    Bytes  Note",
               "0 files, 0 bytes; 78 clusters free, 159744 bytes"});
    const std::string not_reserved =
        "note: the directory track's clusters are not reserved: this may not be a disk that "
        "fdpluck reads\n";
    const disk_builder unreserved =
        disk_builder().table(36, CLUSTER_FREE).file("GAME  BAS", {3}, "on a disk of another kind");
    // A path that the ANSI code page cannot hold (no omega in 1252): Windows
    // would make it ?/../disk.d88, which is disk.d88; exactly, it names none.
    const std::string inexact = "\xCE\xA9/../disk.d88";
    const std::string inexact_shown = windows() ? "?/../disk.d88" : inexact;
    // Windows takes no name with a control character for any file's.
    const refusal control_in_name = windows() ? refusal::bad_name : refusal::missing;
    std::vector<command_row> rows = {
        {"no argument", small, {}, "", usage, 1},
        {"only the option", small, {"-1"}, "", usage, 1},
        {"an unknown option", small, {"-l", "disk.d88"}, "", usage, 1},
        {"-1 of two images", small, {"-1", "disk.d88", "disk.d88"}, "", usage, 1},
        {"the version", small, {"--version"}, "fddir " FDPLUCK_VERSION "\n", "", 0},
        {"the image does not exist",
         small,
         {"missing.d88"},
         "",
         "cannot open missing.d88" + reason(refusal::missing) + "\n",
         1},
        {"the image is a folder",
         small,
         {"folder"},
         "",
         "cannot open folder" + reason(refusal::folder) + "\n",
         1,
         "folder/disk.d88"},
        {"a path's control bytes shown as escapes, never sent to the terminal",
         small,
         {"no\x1B[31mred.d88"},
         "",
         "cannot open no\\x1B[31mred.d88" + reason(control_in_name) + "\n",
         1},
        {"a newline cannot forge a line; a backslash then doubled",
         small,
         {"a\\b\nc.d88"},
         "",
         "cannot open a\\\\b\\x0Ac.d88" + reason(control_in_name) + "\n",
         1},
        {"an image path that the system cannot give exactly",
         small,
         {"-1", inexact},
         "",
         "cannot open " + inexact_shown + reason(windows() ? refusal::inexact : refusal::missing) +
             "\n",
         1},
        {"media byte 0x20",
         disk_builder::sparse(MEDIA_2D, {DIRECTORY_CYLINDER_2D}).byte(MEDIA_OFFSET, 0x20).image(),
         {"disk.d88"},
         "",
         "media byte 0x20 (2HD): not read\n",
         1},
        {"image ends before the media byte: no D88 file",
         sample.substr(0, 27),
         {"-1", "disk.d88"},
         "",
         "illegal d88 format\n",
         1},
        {"a freshly formatted disk", disk_builder().image(), {"disk.d88"}, empty_table, "", 0},
        {"an image that ends inside the directory track: a note, the listing still given",
         disk_builder().truncate(79024 + 100).image(),
         {"disk.d88"},
         lines({"disk \"FDPLUCK TEST\": 2D", "Name  Attr  Kind  Start  Sectors    Bytes  Note",
                "0 files, 0 bytes; 0 clusters free, 0 bytes"}),
         "note: the directory track is not in the image\n",
         0},
        {"a freshly formatted disk, names only",
         disk_builder().image(),
         {"-1", "disk.d88"},
         "",
         "",
         0},
        {"a disk whose directory track is not reserved: the listing, then the note",
         unreserved.image(),
         {"disk.d88"},
         lines({"disk \"FDPLUCK TEST\": 2D", "Name      Attr  Kind  Start  Sectors    Bytes  Note",
                "GAME.BAS    00  text      3        1      256",
                "1 file, 256 bytes; 77 clusters free, 157696 bytes"}),
         not_reserved,
         0},
        {"a disk whose directory track is not reserved: the names, then the note",
         unreserved.image(),
         {"-1", "disk.d88"},
         "GAME.BAS\n",
         not_reserved,
         0},
        {"an image whose name looks like an option, after --",
         sample,
         {"-1", "--", "-x.d88"},
         sample_names,
         "",
         0,
         "-x.d88"},
        {"an image named -1, after --", sample, {"-1", "--", "-1"}, sample_names, "", 0, "-1"},
        {"an image named -, which is no option", sample, {"-1", "-"}, sample_names, "", 0, "-"},
        {"a 2DD disk: the directory on cylinder 37, the file on cylinder 50",
         disk_builder(MEDIA_2DD).file("FAR   DAT", {100}, "on a 2DD disk").image(),
         {"disk.d88"},
         lines({"disk \"FDPLUCK TEST\": 2DD", "Name     Attr  Kind  Start  Sectors    Bytes  Note",
                "FAR.DAT    00  text    100        1      256",
                "1 file, 256 bytes; 157 clusters free, 321536 bytes"}),
         "",
         0},
        {"the table counts, not its copies: 1 sector in the table, 8 in both copies",
         disk_builder()
             .file("COPIES   ", {3}, "one sector")
             .table_copy(0, 3, 200)
             .table_copy(1, 3, 200)
             .image(),
         {"disk.d88"},
         lines({"disk \"FDPLUCK TEST\": 2D", "Name    Attr  Kind  Start  Sectors    Bytes  Note",
                "COPIES    00  text      3        1      256",
                "1 file, 256 bytes; 77 clusters free, 157696 bytes"}),
         "",
         0},
    };
    int pipe_ends[2] = {-1, -1};
    const test_support::temp_folder fifo_place;
    if (!windows()) {
        ASSERT_EQ(pipe(pipe_ends), 0);
        const std::string pipe_path = "/dev/fd/" + std::to_string(pipe_ends[0]);
        rows.push_back({"a pipe",
                        small,
                        {pipe_path},
                        "",
                        "cannot open " + pipe_path + reason(refusal::no_position) + "\n",
                        1});
        rows.push_back({"/dev/zero", small, {"/dev/zero"}, "", "illegal d88 format\n", 1});
        // A FIFO with no writer: its opening must not wait for one.
        const std::string fifo = (fifo_place.path() / "fifo.d88").string();
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        rows.push_back({"a FIFO that nothing writes",
                        small,
                        {fifo},
                        "",
                        "cannot open " + fifo + reason(refusal::no_position) + "\n",
                        1});
    }
    expect_listing_rows(rows);
    for (const int fd : pipe_ends) {
        if (fd >= 0) close(fd);
    }
}

TEST_F(EndToEndListing, AnImageThatMayNotBeReadGetsTheSystemsReason) {
    image(small_disk());
    fs::permissions(folder / "disk.d88", fs::perms::none);
    const std::optional<strings> fddir = without_root(fddir_command());
    if (!fddir) GTEST_SKIP() << "root, and no other user to run the Windows build as";
    const std::string said = "cannot open disk.d88" + reason(refusal::not_permitted) + "\n";
    const auto listed = run_command(*fddir, {"disk.d88"}, -1);
    EXPECT_EQ(listed.err, said);
    EXPECT_EQ(listed.status, 1);
    const auto checked = run_command(*fddir, {"--check", "disk.d88"}, -1);
    EXPECT_EQ(checked.err, said);
    EXPECT_EQ(checked.status, 2);
}

TEST_F(EndToEndListing, SeveralImagesEachAfterItsPathAndTheCheckSummedUp) {
    const std::string small = small_disk();
    const disk_builder damaged = disk_builder().table(50, 0xC1);
    image(small, "a.d88");
    test_support::write_file(folder / "b.d88", damaged.image());
    test_support::write_file(folder / "c.d88", std::string(20, '\0'));
    test_support::write_file(folder / "d.d88", disk_builder().table(36, CLUSTER_FREE).image());
    test_support::write_file(folder / "e\x7F.d88", small);
    const std::string small_table =
        lines({"disk \"FDPLUCK TEST\": 2D", "Name  Attr  Kind  Start  Sectors    Bytes  Note",
               "0 files, 0 bytes; 0 clusters free, 0 bytes"});
    struct Case {
        const char* what;
        strings args;
        std::string out;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {"two listings, as ls lists folders",
         {"a.d88", "b.d88"},
         "a.d88:\n" + small_table + "\nb.d88:\n" +
             lines({"disk \"FDPLUCK TEST\": 2D", "Name  Attr  Kind  Start  Sectors    Bytes  Note",
                    "0 files, 0 bytes; 77 clusters free, 157696 bytes"}),
         "",
         0},
        {"a note keeps its image's path",
         {"a.d88", "d.d88"},
         "a.d88:\n" + small_table + "\nd.d88:\n" +
             lines({"disk \"FDPLUCK TEST\": 2D", "Name  Attr  Kind  Start  Sectors    Bytes  Note",
                    "0 files, 0 bytes; 78 clusters free, 159744 bytes"}),
         "d.d88: note: the directory track's clusters are not reserved: this may not be a disk "
         "that fdpluck reads\n",
         0},
        {"DEL in a path, shown as an escape",
         {"a.d88", "e\x7F.d88"},
         "a.d88:\n" + small_table + "\ne\\x7F.d88:\n" + small_table,
         "",
         0},
        {"a failing image does not stop the next",
         {"missing.d88", "c.d88", "a.d88"},
         "a.d88:\n" + small_table,
         "cannot open missing.d88" + reason(refusal::missing) + "\nc.d88: illegal d88 format\n",
         1},
        {"checks, each line after its path, then the sum",
         {"--check", "a.d88", "b.d88"},
         lines({"a.d88: no problems found",
                "b.d88: disk: cluster 50 is marked used but belongs to no file",
                "b.d88: 1 problem found",
                "2 images: 1 with no problems, 1 with problems, 0 not checked"}),
         "",
         1},
        {"an image not checked makes the status 2",
         {"--check", "a.d88", "c.d88", "missing.d88"},
         lines({"a.d88: no problems found",
                "3 images: 1 with no problems, 0 with problems, 2 not checked"}),
         "c.d88: illegal d88 format\ncannot open missing.d88" + reason(refusal::missing) + "\n",
         2},
        {"all clean",
         {"--check", "a.d88", "a.d88"},
         lines({"a.d88: no problems found", "a.d88: no problems found",
                "2 images: 2 with no problems, 0 with problems, 0 not checked"}),
         "",
         0},
    };
    for (const Case& c : cases) {
        const auto result = list(c.args);
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
    }
}

// Whether the system has the locale, asked in this process and put back.
bool have_locale(const char* name) {
    const std::string was = std::setlocale(LC_CTYPE, nullptr);
    const bool there = std::setlocale(LC_CTYPE, name) != nullptr;
    std::setlocale(LC_CTYPE, was.c_str());
    return there;
}

// In a UTF-8 locale the disk's katakana are their characters: the table
// shows them one column wide, -1 prints them, fdpluck takes them, fdunpack
// writes them; a graphic byte has no character there. In the C locale all
// is as the bytes are.
TEST_F(EndToEndListing, KatakanaNamesInAUtf8Locale) {
    if (windows()) GTEST_SKIP() << "Windows shows the code page's bytes themselves";
    // NORUHO (C9 D9 CE); A TE.BAS (B1 C3); a graphic byte E0 in its name;
    // and a name whose bytes are the UTF-8 of another's (EF BD B1 is "A"
    // in katakana, B1, in UTF-8).
    disk_builder disk;
    disk.file("\xC9\xD9\xCE      ", {3}, "noruho")
        .file("\xB1\xC3    BAS", {4}, "a te")
        .file("\xE0X       ", {5}, "graphic")
        .file("\xB1        ", {6}, "a")
        .file("\xEF\xBD\xB1      ", {7}, "its bytes are a's UTF-8");
    image(disk.image());
    const strings utf8 = {"env", "LC_ALL=C.UTF-8"};
    const auto in_utf8 = [&utf8](const strings& program) {
        strings command = utf8;
        command.insert(command.end(), program.begin(), program.end());
        return command;
    };
    const auto table = run_command(in_utf8(fddir_command()), {"disk.d88"}, -1);
    if (!have_locale("C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale here";
    EXPECT_EQ(
        table.out,
        lines({"disk \"FDPLUCK TEST\": 2D", "Name    Attr  Kind  Start  Sectors    Bytes  Note",
               "\uFF89\uFF99\uFF8E       00  text      3        1      256",
               "\uFF71\uFF83.BAS    00  text      4        1      256",
               "\\xE0X     00  text      5        1      256  not text in the locale",
               "\uFF71         00  text      6        1      256  its UTF-8 form is another file's "
               "name",
               "\\xEF\uFF7D\uFF71    00  text      7        1      256  not text in the locale",
               "5 files, 1280 bytes; 73 clusters free, 149504 bytes"}));
    const auto names = run_command(in_utf8(fddir_command()), {"-1", "disk.d88"}, -1);
    EXPECT_EQ(names.out, lines({"\uFF89\uFF99\uFF8E", "\uFF71\uFF83.BAS"}));
    // fdpluck takes a name in its characters, and in its bytes; the name as
    // given is searched first, so the UTF-8 of A is the file of those bytes.
    struct Taken {
        const char* what;
        std::string argument;
        std::string out;
        std::string contents;
    };
    const Taken taken[] = {
        {"katakana typed in UTF-8", "\uFF89\uFF99\uFF8E", "", "noruho"},
        {"the disk's bytes", "\xC9\xD9\xCE", "", "noruho"},
        {"a UTF-8 form that is another name's bytes takes that one", "\uFF71", "",
         "its bytes are a's UTF-8"},
        {"not found: the 9 bytes of the disk's form, in the locale's characters", "\uFF8A",
         "\uFF8A         not found\n", ""},
    };
    for (const Taken& t : taken) {
        image(disk.image());
        const auto result = run_command(in_utf8(fdpluck_command()), {t.argument, "disk.d88"}, -1);
        EXPECT_EQ(result.out, t.out) << t.what;
        if (t.out.empty()) {
            EXPECT_EQ(test_support::read_file(folder / t.argument).substr(0, t.contents.size()),
                      t.contents)
                << t.what;
        }
    }
    // fdunpack writes the characters, a graphic byte as _, and keeps two
    // names that come out alike apart.
    image(disk.image());
    const auto unpacked = run_command(in_utf8(fdunpack_command()), {"disk.d88"}, -1);
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    strings written;
    for (const auto& [name, bytes] : files())
        written.push_back(name);
    EXPECT_EQ(written, (strings{"disk.d88", "disk/_X", "disk/_\uFF7D\uFF71", "disk/\uFF71",
                                "disk/\uFF71\uFF83.BAS", "disk/\uFF89\uFF99\uFF8E"}));
    // DEL is a control byte in the locale's characters too, beside katakana.
    image(disk_builder().file("\xB1\x7F       ", {3}, "del").image());
    const auto del = run_command(in_utf8(fddir_command()), {"disk.d88"}, -1);
    EXPECT_NE(del.out.find("\uFF71\\x7F    00  text      3        1      256  control byte in "
                           "name\n"),
              std::string::npos)
        << del.out;
    // In the C locale: the bytes, escaped in the table, as they are.
    image(disk.image());
    const auto c_table = list({"disk.d88"});
    EXPECT_NE(c_table.out.find("\\xC9\\xD9\\xCE"), std::string::npos);
    EXPECT_EQ(list({"-1", "disk.d88"}).out,
              lines({"\xC9\xD9\xCE", "\xB1\xC3.BAS", "\xE0X", "\xB1", "\xEF\xBD\xB1"}));
}

TEST_F(EndToEndListing, TheHelpGivesTheUsageThenEveryOption) {
    image(small_disk());
    const auto help = list({"--help"});
    const std::string usage = "usage: fddir [-1 | --check | --json] input.d88...\n";
    EXPECT_EQ(help.out.substr(0, usage.size()), usage);
    for (const char* option : {"-1", "--check", "--help", "--version"}) {
        EXPECT_NE(help.out.find("\n  " + std::string(option) + " "), std::string::npos)
            << option << " is not listed:\n"
            << help.out;
    }
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
}

// A table's line without its Kind column, which runs from the header's
// "Kind" to its "Start" less the width of the start numbers' column.
std::string without_kind(const std::string& line, const std::string& header) {
    const std::size_t kind = header.find("Kind");
    const std::size_t start = header.find("Start");
    if (header.empty() || kind == std::string::npos || line.size() < start ||
        line.rfind("disk ", 0) == 0)
        return line;
    return line.substr(0, kind - 2) + line.substr(start - 2);
}

TEST_F(EndToEndListing, HostileNamesAreShownSafelyAndLeftOutOfTheNames) {
    struct Case {
        const char* what;
        std::string entry;  // the 9 bytes
        std::uint8_t start;
        std::string row;       // as the table shows it; empty: not listed
        const char* argument;  // as -1 prints it; none: not printed
        std::uint8_t attribute = 0;
    };
    const bool win = windows();
    // A row that differs by system: as Linux shows it, as Windows does.
    const auto by_system = [win](const char* linux_row, const char* windows_row) {
        return std::string(win ? windows_row : linux_row);
    };
    const Case cases[] = {
        {"a path from the root", "/ETC/PASS", 1,
         "/ETC/P.ASS        00      1        1      256  path separator in name", nullptr},
        {"dots after the name part", "A     .B ", 2,
         "A..B              00      2        1      256", "A..B"},
        {"a dot in the name part", "..    BAS", 3,
         "\"..    BAS\"       00      3        1      256  not reachable by name", nullptr},
        {"an escape sequence", "\x1B[2J     ", 4,
         "\\x1B[2J           00      4        1      256  control byte in name", nullptr},
        {"a newline", "A\nB   BAS", 5,
         "A\\x0AB.BAS        00      5        1      256  control byte in name", nullptr},
        {"a looping chain", "LOOP  BAS", 10,
         "LOOP.BAS          00     10       16     4096  looping", "LOOP.BAS"},
        {"deleted", std::string("\0OLD  BAS", 9), 12, "", nullptr},
        {"never used", "\xFFNEW  BAS", 13, "", nullptr},
        {"a start cluster of 200: an empty file; attribute 0x01 as two digits", "EMPTY    ", 200,
         "EMPTY             01    200        0        0", "EMPTY", 0x01},
        {"a zero byte inside the name", std::string("AB\0   BAS", 9), 7,
         "\"AB\\x00   BAS\"    00      7        1      256  not reachable by name", nullptr},
        {"the same name twice: the later entry counts", "TWICE BAS", 8,
         "TWICE.BAS         00      8        3      768", "TWICE.BAS"},
        {"a byte above 0x7F; attribute 0x80", "\xB1     BAS", 9,
         by_system("\\xB1.BAS          80      9        1      256",
                   "\xB1.BAS             80      9        1      256"),
         "\xB1.BAS", 0x80},
        {"the attribute: byte 9 of the entry, in upper-case hex", "ATTR  BIN", 14,
         "ATTR.BIN          8A     14        1      256", "ATTR.BIN", 0x8A},
        {"a C1 control byte, CSI on an 8-bit terminal; a character of code page 1252",
         "\x9B     BAS", 15,
         by_system("\\x9B.BAS          00     15        1      256  control byte in name",
                   "\x9B.BAS             00     15        1      256"),
         win ? "\x9B.BAS" : nullptr},
        {"the parent folder", "      .  ", 16,
         by_system("..                00     16        1      256  folder name",
                   "..                00     16        1      256  folder name, trailing dot or "
                   "space"),
         nullptr},
        {"a character Windows forbids", "A<B   BAS", 17,
         by_system("A<B.BAS           00     17        1      256",
                   "A<B.BAS           00     17        1      256  character Windows forbids in "
                   "name"),
         win ? nullptr : "A<B.BAS"},
        {"a quote, which Windows forbids", "\"&MD  X  ", 18,
         by_system("\"&MD.X            00     18        1      256",
                   "\"&MD.X            00     18        1      256  character Windows forbids in "
                   "name"),
         win ? nullptr : "\"&MD.X"},
        {"a trailing dot, which Windows drops", "X     A. ", 19,
         by_system("X.A.              00     19        1      256",
                   "X.A.              00     19        1      256  trailing dot or space"),
         win ? nullptr : "X.A."},
        {"a Windows device", "NUL      ", 20,
         by_system("NUL               00     20        1      256",
                   "NUL               00     20        1      256  device name"),
         win ? nullptr : "NUL"},
        {"a Windows device before an extension", "CON   BAS", 21,
         by_system("CON.BAS           00     21        1      256",
                   "CON.BAS           00     21        1      256  device name"),
         win ? nullptr : "CON.BAS"},
        {"a numbered Windows device, in lower case", "com1     ", 22,
         by_system("com1              00     22        1      256",
                   "com1              00     22        1      256  device name"),
         win ? nullptr : "com1"},
        {"a numbered printer before an extension", "LPT1  TXT", 23,
         by_system("LPT1.TXT          00     23        1      256",
                   "LPT1.TXT          00     23        1      256  device name"),
         win ? nullptr : "LPT1.TXT"},
        {"number 0 is no device", "COM0     ", 24, "COM0              00     24        1      256",
         "COM0"},
        {"a numbered device with a superscript number, code page 1252's byte 0xB9", "COM\xB9     ",
         33,
         by_system("COM\\xB9           00     33        1      256",
                   "COM\xB9              00     33        1      256  device name"),
         win ? nullptr : "COM\xB9"},
        {"and with a superscript 3, 0xB3", "COM\xB3     ", 46,
         by_system("COM\\xB3           00     46        1      256",
                   "COM\xB3              00     46        1      256  device name"),
         win ? nullptr : "COM\xB3"},
        {"a name", "GAME  BAS", 25, "GAME.BAS          00     25        1      256", "GAME.BAS"},
        {"the same name in lower case: one file name on Windows", "game  bas", 26,
         by_system("game.bas          00     26        1      256",
                   "game.bas          00     26        1      256  same name as an earlier file "
                   "but for case"),
         win ? nullptr : "game.bas"},
        {"the same name in mixed case", "Game  Bas", 27,
         by_system("Game.Bas          00     27        1      256",
                   "Game.Bas          00     27        1      256  same name as an earlier file "
                   "but for case"),
         win ? nullptr : "Game.Bas"},
        {"the same name part with another extension is another file", "GAME  DAT", 28,
         "GAME.DAT          00     28        1      256", "GAME.DAT"},
        {"a backslash: an ordinary byte on Linux, shown doubled; a separator on Windows",
         "A\\B   BAS", 29,
         by_system("A\\\\B.BAS          00     29        1      256",
                   "A\\B.BAS           00     29        1      256  path separator in name"),
         win ? nullptr : "A\\B.BAS"},
        {"a colon: a drive's separator on Windows", "C:X   BAS", 30,
         by_system("C:X.BAS           00     30        1      256",
                   "C:X.BAS           00     30        1      256  path separator in name"),
         win ? nullptr : "C:X.BAS"},
        {"a semicolon first", ";X    BAS", 31, ";X.BAS            00     31        1      256",
         ";X.BAS"},
        {"two notes: a control byte and a looping chain", "\aBELL BAS", 32,
         "\\x07BELL.BAS      00     32        8     2048  control byte in name, looping", nullptr},
        {"a C1 control byte, the last of them, 0x9F; a character of code page 1252", "\x9F     BAS",
         34,
         by_system("\\x9F.BAS          00     34        1      256  control byte in name",
                   "\x9F.BAS             00     34        1      256"),
         win ? "\x9F.BAS" : nullptr},
        {"a quote inside a name that no argument reaches", "A.\"   BAS", 35,
         "\"A.\\x22   BAS\"    00     35        1      256  not reachable by name", nullptr},
        {"an asterisk, which Windows forbids", "A*B   BAS", 38,
         by_system(
             "A*B.BAS           00     38        1      256",
             "A*B.BAS           00     38        1      256  character Windows forbids in name"),
         win ? nullptr : "A*B.BAS"},
        {"a bar, which Windows forbids", "A|B   BAS", 39,
         by_system(
             "A|B.BAS           00     39        1      256",
             "A|B.BAS           00     39        1      256  character Windows forbids in name"),
         win ? nullptr : "A|B.BAS"},
        {"a question mark, which Windows forbids", "A?B   BAS", 40,
         by_system(
             "A?B.BAS           00     40        1      256",
             "A?B.BAS           00     40        1      256  character Windows forbids in name"),
         win ? nullptr : "A?B.BAS"},
        {"a greater-than sign, which Windows forbids", "A>B   BAS", 41,
         by_system(
             "A>B.BAS           00     41        1      256",
             "A>B.BAS           00     41        1      256  character Windows forbids in name"),
         win ? nullptr : "A>B.BAS"},
        {"DEL, a control byte everywhere",
         "A\x7F"
         "B   BAS",
         42, "A\\x7FB.BAS        00     42        1      256  control byte in name", nullptr},
        {"the printer device", "PRN      ", 43,
         by_system("PRN               00     43        1      256",
                   "PRN               00     43        1      256  device name"),
         win ? nullptr : "PRN"},
        {"the console input device", "CONIN$   ", 44,
         by_system("CONIN$            00     44        1      256",
                   "CONIN$            00     44        1      256  device name"),
         win ? nullptr : "CONIN$"},
        {"CONOUT, six letters: no device (CONOUT$ has seven, more than a name part holds)",
         "CONOUT   ", 45, "CONOUT            00     45        1      256", "CONOUT"},
    };
    disk_builder disk;
    // An earlier entry of the name that a later one replaces.
    disk.add_entry("TWICE BAS", 6).table(6, 193);
    for (const Case& c : cases) {
        disk.add_entry(c.entry, c.start, c.attribute);
        if (c.start < 192) disk.table(c.start, 193);
    }
    // LOOP.BAS runs 10, 11, 10, the file with a bell 32, 32; the later
    // TWICE.BAS has 3 sectors.
    disk.table(10, 11).table(11, 10).table(32, 32).table(8, 195);
    image(disk.image());
    const auto table = list({"disk.d88"});
    const auto names = list({"-1", "disk.d88"});
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(names.status, 0);
    // The rows without their Kind column, which the table's own test holds.
    std::set<std::string> rows;
    std::istringstream table_lines(table.out);
    std::string header;
    for (std::string line; std::getline(table_lines, line);) {
        if (line.rfind("Name", 0) == 0) header = line;
        rows.insert(without_kind(line, header));
    }
    strings printed;
    std::size_t listed = 0;
    for (const Case& c : cases) {
        if (c.row.empty()) continue;
        ++listed;
        EXPECT_EQ(rows.count(c.row), 1u) << c.what << "\n" << table.out;
        if (c.argument) printed.push_back(c.argument);
    }
    EXPECT_EQ(rows.size(), listed + 3) << "the disk line, a header, the files and the total\n"
                                       << table.out;
    EXPECT_EQ(names.out, lines(printed));
}

// The rows of a table, by the name they show: the name column, then
// attribute, kind, start cluster, sectors, bytes and the note.
struct table_row {
    std::uint64_t bytes;
    std::string note;
};

std::map<std::string, table_row> table_rows(const std::string& table) {
    std::istringstream text(table);
    std::string disk_line, header;
    std::getline(text, disk_line);
    std::getline(text, header);
    const std::size_t width = header.find("Attr") - 2;
    std::map<std::string, table_row> rows;
    for (std::string line; std::getline(text, line);) {
        if (line.size() <= width) continue;  // the total
        std::string name = line.substr(0, width);
        name.erase(name.find_last_not_of(' ') + 1);
        std::istringstream fields(without_kind(line, header).substr(width));
        std::string attribute, start, note;
        std::uint64_t sectors = 0, bytes = 0;
        fields >> attribute >> start >> sectors >> bytes;
        std::getline(fields >> std::ws, note);
        rows[name] = {bytes, note};
    }
    return rows;
}

// The host file that Windows makes of a name: no trailing dots or spaces.
std::string host_name(std::string name) {
    if (windows()) name.erase(name.find_last_not_of(". ") + 1);
    return name;
}

TEST_F(EndToEndListing, EveryNameListedComesOutAtItsListedSize) {
    // Random disks of names that are plain, hostile or unreachable, and of
    // chains that end, loop, start past the end marks or read on past a cluster.
    const std::string alphabet = "ABCXYZ019 .-_/\x1B";
    std::mt19937 random(17);
    int extracted = 0;
    int looping = 0;
    for (int d = 0; d < 8; ++d) {
        disk_builder disk;
        for (int e = 0; e < 12; ++e) {
            std::string name(9, ' ');
            for (char& c : name)
                c = alphabet[random() % alphabet.size()];
            disk.add_entry(name,
                           static_cast<std::uint8_t>(random() % 28 == 0 ? 200 : random() % 30));
        }
        // Every other disk keeps its directory track reserved; the rest get
        // random bytes there too, and with them the note on another kind.
        const bool reserved = d % 2 == 0;
        for (unsigned c = 0; c < 80; ++c) {
            if (reserved && (c == 36 || c == 37)) continue;
            disk.table(c, static_cast<std::uint8_t>(random() % 3 == 0 ? 192 + random() % 12
                                                                      : random() % 24));
        }
        image(disk.image());
        const std::string note =
            reserved ? ""
                     : "note: the directory track's clusters are not reserved: this may not be "
                       "a disk that fdpluck reads\n";
        const auto table = list({"disk.d88"});
        EXPECT_EQ(table.err, note) << "disk " << d;
        const auto rows = table_rows(table.out);
        const auto names = list({"-1", "disk.d88"});
        EXPECT_EQ(names.err, note) << "disk " << d;
        std::istringstream printed(names.out);
        for (std::string name; std::getline(printed, name);) {
            ASSERT_EQ(rows.count(name), 1u) << name;
            const table_row& row = rows.at(name);
            const directory_name disk_name = make_directory_name(name);
            const bool loops = row.note == "looping";
            const auto result = run({name, "disk.d88"});
            EXPECT_EQ(result.out, loops ? std::string(disk_name.begin(), disk_name.end()) +
                                              " has a looping cluster chain\n"
                                        : "")
                << name;
            EXPECT_EQ(result.status, loops ? 1 : 0) << name;
            EXPECT_EQ(test_support::read_file(folder / host_name(name)).size(), row.bytes) << name;
            ++(loops ? looping : extracted);
        }
    }
    EXPECT_GT(extracted, 10) << looping;
    EXPECT_GT(looping, 3);
}

// The folder that holds the built programs (both lie side by side).
std::string program_folder() {
    return fs::path(fdpluck_command().back()).parent_path().string();
}

// The loops as the README gives them, for a POSIX shell and for the Windows
// console, over the image given.
std::string shell_loop(const std::string& image) {
    return "names=$(fddir -1 " + image + ") && printf '%s\\n' \"$names\" | " +
           "while LC_ALL=C IFS= read -r name; do [ -z \"$name\" ] || fdpluck \"$name\" " + image +
           "; done";
}
std::string console_loop(const std::string& image) {
    return "for /f \"eol=| delims=\" %n in ('fddir -1 " + image + "') do fdpluck \"%n\" " + image;
}

// Writes the console's loop over image into folder as loop.bat, to run as
// the console would run the line typed, with the programs found on the PATH;
// gives what it wrote.
std::string write_console_loop(const fs::path& folder, const std::string& image) {
    std::string folder_path = "Z:" + program_folder();
    std::replace(folder_path.begin(), folder_path.end(), '/', '\\');
    std::string batch_loop;
    for (const char ch : console_loop(image)) {
        batch_loop += ch;
        if (ch == '%') batch_loop += '%';
    }
    const std::string contents = "@set PATH=" + folder_path + ";%PATH%\r\n@" + batch_loop + "\r\n";
    test_support::write_file(folder / "loop.bat", contents);
    return contents;
}

// The jq line of the READMEs finds a program by name across a collection,
// whatever the case of the images' extensions.
TEST_F(EndToEndListing, TheDocumentedJqLineFindsAProgramAcrossACollection) {
    if (windows()) GTEST_SKIP() << "a POSIX shell's line, with the programs on its PATH";
    const std::string readme = test_support::read_file(README_PATH);
    const std::size_t start = readme.find("fddir --json disks/");
    ASSERT_NE(start, std::string::npos) << "README: no jq line";
    const std::string line = readme.substr(start, readme.find('\n', start) - start);
    EXPECT_NE(
        test_support::read_file(std::string(PACKAGING_FOLDER) + "/README-installed.md").find(line),
        std::string::npos)
        << "README-installed.md: not the README's jq line";
    const disk_builder program =
        disk_builder().file("NOTES    ", {3}, "notes").file("GAME  BAS", {4}, "game", '\0', 0x80);
    const std::string as_text = disk_builder().file("GAME  BAS", {4}, "game").image();
    const std::string another = disk_builder().file("GAMES BAS", {4}, "games", '\0', 0x80).image();
    image(program.image(), "disks/a.D88");
    test_support::write_file(folder / "disks/b.d77", program.image());
    test_support::write_file(folder / "disks/c.d88", as_text);
    test_support::write_file(folder / "disks/d.d88", another);
    test_support::write_file(folder / "disks/e.d88", program.image() + as_text);
    test_support::write_file(folder / "disks/notes.txt", "not an image");
    const auto result =
        run_command({"sh", "-c", "PATH=\"$0:$PATH\"; " + line, program_folder()}, {}, -1);
    EXPECT_EQ(result.out, lines({"disks/a.D88", "disks/b.d77", "disks/e.d88"}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// The POSIX shell's loops that the docs show: the README's, the installed
// README's block, and those of the manual pages' EXAMPLES, each as a shell
// runs it.
strings documented_shell_loops() {
    strings loops;
    const std::string readme = test_support::read_file(README_PATH);
    const std::size_t line = readme.find("names=$(fddir -1 disk.d88)");
    if (line != std::string::npos)
        loops.push_back(readme.substr(line, readme.find('\n', line) - line));
    // The installed README: the sh block after the words that lead to it.
    const std::string installed =
        test_support::read_file(std::string(PACKAGING_FOLDER) + "/README-installed.md");
    const std::size_t lead = installed.find("To take out only some files");
    const std::size_t block = installed.find("```sh\n", lead);
    if (lead != std::string::npos && block != std::string::npos) {
        const std::size_t from = block + 6;
        loops.push_back(installed.substr(from, installed.find("```", from) - from));
    }
    // A manual page's example: "$ " and the lines after it, up to .EE, with
    // roff's escapes read back.
    for (const char* page : {"fdpluck.1", "fddir.1"}) {
        std::istringstream lines(test_support::read_file(std::string(MANUAL_FOLDER) + "/" + page));
        std::string loop;
        bool inside = false;
        for (std::string text; std::getline(lines, text);) {
            if (text.rfind("$ names=", 0) == 0) inside = true;
            if (!inside) continue;
            if (text == ".EE") break;
            loop += (loop.empty() ? text.substr(2) : " " + text) + "\n";
        }
        for (const auto& [escape, meant] :
             {std::pair<std::string, std::string>{"\\-", "-"}, {"\\(aq", "'"}, {"\\e", "\\"}}) {
            for (std::size_t at = 0; (at = loop.find(escape, at)) != std::string::npos;
                 at += meant.size())
                loop.replace(at, escape.size(), meant);
        }
        if (!loop.empty()) loops.push_back(loop);
    }
    return loops;
}

// Every loop of the docs takes out, in C, C.UTF-8 and ja_JP.UTF-8, on a disk
// of katakana names and names with spaces, what fdunpack takes out in that
// locale: the same files under the same names.
TEST_F(EndToEndListing, EveryDocumentedLoopTakesOutWhatFdunpackDoesInEachLocale) {
    if (windows()) GTEST_SKIP() << "the POSIX shell's loops; the console's is the Windows run's";
    const strings loops = documented_shell_loops();
    ASSERT_EQ(loops.size(), 4u) << "the README's, the installed README's, fdpluck(1)'s, fddir(1)'s";
    // TESUTO (C3 BD C4) ends in a byte that starts a character of UTF-8; A
    // TE.BAS holds a space; so do two ASCII names.
    const std::string disk = disk_builder()
                                 .file("\xC3\xBD\xC4      ", {3}, "tesuto")
                                 .file("\xB1 \xC3   BAS", {4}, "a te")
                                 .file("MY GAMBAS", {5}, "my game")
                                 .file("A B   TXT", {6}, "a b")
                                 .file("NOTES    ", {7}, "notes")
                                 .image();
    for (const char* locale : {"C", "C.UTF-8", "ja_JP.UTF-8"}) {
        if (!have_locale(locale)) {
            ADD_FAILURE() << "no " << locale << " locale here: make it with localedef";
            continue;
        }
        const std::string setting = std::string("LC_ALL=") + locale;
        image(disk);
        strings unpack_command = {"env", setting};
        const strings program = fdunpack_command();
        unpack_command.insert(unpack_command.end(), program.begin(), program.end());
        ASSERT_EQ(run_command(unpack_command, {"disk.d88"}, -1).status, 0) << locale;
        file_map expected;
        for (const auto& [name, bytes] : files()) {
            if (name.rfind("disk/", 0) == 0) expected[name.substr(5)] = bytes;
        }
        ASSERT_EQ(expected.size(), 5u) << locale;
        for (const std::string& loop : loops) {
            for (const char* shell : {"sh", "bash"}) {
                image(disk);
                fs::create_directory(folder / "out");
                test_support::write_file(folder / "out/disk.d88", disk);
                const auto result =
                    run_command({"env", setting, shell, "-c",
                                 "cd out && PATH=\"$0:$PATH\" && " + loop, program_folder()},
                                {}, -1);
                EXPECT_EQ(result.status, 0)
                    << locale << ", " << shell << ": " << loop << result.err;
                file_map taken;
                for (const auto& [name, bytes] : files()) {
                    if (name.rfind("out/", 0) == 0 && name != "out/disk.d88")
                        taken[name.substr(4)] = bytes;
                }
                EXPECT_TRUE(taken == expected) << locale << ", " << shell << ": " << loop;
            }
        }
    }
}

TEST_F(EndToEndListing, TheDocumentedLoopTakesOutEveryFileItNames) {
    const std::string readme = test_support::read_file(README_PATH);
    ASSERT_NE(readme.find(shell_loop("disk.d88")), std::string::npos);
    ASSERT_NE(readme.find(console_loop("disk.d88")), std::string::npos);

    // Names that Windows would make into one file, another file or none: only
    // the first of each is printed there, and comes out whole. Wine's cmd
    // expands a loop variable's value again, which the real console does not,
    // so no name here holds a %.
    disk_builder hostile;
    unsigned cluster = 0;
    for (const char* name : {"GAME  BAS", "game  bas", "Game  Bas", "X     A  ", "X     A. ",
                             "NUL      ", "AUX      ", "COM1     ", "CON      ", "CON   BAS",
                             "LPT1  TXT", "\"&MD  X  ", ";X    BAS", "A&B   BAS", "(X)   BAS"}) {
        hostile.file(name, {cluster}, std::string("contents of ") + name);
        cluster = cluster == 34 ? 40 : cluster + 1;
    }
    // Names that end in a byte that starts a character of UTF-8 (half-width
    // katakana: TESUTO is C3 BD C4, A TE is B1 C3): a shell that reads
    // characters of the locale's takes the newline after them into the
    // character and joins two names, or loses one.
    disk_builder katakana;
    katakana.file("\xC3\xBD\xC4      ", {3}, "tesuto")
        .file("\xB1\xC3       ", {4}, "a te")
        .file("GAME  BA\xC3", {5}, "game")
        .file("NOTES    ", {6}, "notes");
    struct Case {
        const char* what;
        std::string image;
        std::string image_name;
        std::string err;         // what fddir says, through the loop
        int status;              // the shell loop's; the console's for says nothing of its commands
        strings shell = {"sh"};  // for the POSIX loop, with its environment
    };
    const Case cases[] = {
        {"the sample disk", test_support::sample_disk(), "disk.d88", "", 0},
        {"names that could lose a file", hostile.image(), "disk.d88", "", 0},
        {"a missing image: fddir's message is no name", test_support::sample_disk(), "missing.d88",
         "cannot open missing.d88" + reason(refusal::missing) + "\n", 1},
        {"an empty disk: no name, and no fdpluck run", disk_builder().image(), "disk.d88", "", 0},
        {"names ending in a byte that starts a UTF-8 character, read by bash in C.UTF-8",
         katakana.image(),
         "disk.d88",
         "",
         0,
         {"env", "LC_ALL=C.UTF-8", "bash"}},
    };
    for (const Case& c : cases) {
        // The console's loop has no locale of bash's to read in.
        if (windows() && c.shell != strings{"sh"}) continue;
        image(c.image);
        // What each name printed gives when taken out alone, in the loop's
        // locale: in UTF-8 the names are printed and taken in it.
        const strings locale =
            c.shell.front() == "env" ? strings(c.shell.begin(), c.shell.end() - 1) : strings{};
        const auto in_locale = [&locale](const strings& program) {
            strings command = locale;
            command.insert(command.end(), program.begin(), program.end());
            return command;
        };
        file_map alone;
        const auto names = run_command(in_locale(fddir_command()), {"-1", c.image_name}, -1);
        std::istringstream printed(names.out);
        for (std::string name; std::getline(printed, name);) {
            ASSERT_EQ(run_command(in_locale(fdpluck_command()), {name, "disk.d88"}, -1).status, 0)
                << c.what << ": " << name;
            alone[name] = test_support::read_file(folder / name);
            fs::remove(folder / name);
        }
        alone["disk.d88"] = image_bytes;

        test_support::program_result result;
        if (windows()) {
            alone["loop.bat"] = write_console_loop(folder.path(), c.image_name);
            result = run_command({fdpluck_command().front(), "cmd", "/c", "loop.bat"}, {}, -1);
        } else {
            strings command = c.shell;
            command.insert(command.end(), {"-c", "PATH=\"$0:$PATH\"; " + shell_loop(c.image_name),
                                           program_folder()});
            result = run_command(command, {}, -1);
        }
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        if (!windows()) {
            EXPECT_EQ(result.status, c.status) << c.what;
        }
        EXPECT_TRUE(files() == alone) << c.what;
    }
}

TEST_F(EndToEndListing, ALostListingIsAFailure) {
    image(test_support::sample_disk());
    struct Case {
        strings args;
        int status;  // a check that cannot print its report cannot check: 2
    };
    const Case cases[] = {
        {{"disk.d88"}, 1},
        {{"-1", "disk.d88"}, 1},
        {{"--check", "disk.d88"}, 2},
    };
    for (const Case& c : cases) {
        const auto result = list_into_full_disk(c.args);
        EXPECT_EQ(result.out, "") << c.args.front();
        EXPECT_EQ(result.err, "cannot write standard output\n") << c.args.front();
        EXPECT_EQ(result.status, c.status) << c.args.front();
    }
}

TEST_F(EndToEndListing, NoLookAlikeNamesOnAJapaneseSystem) {
    const char* code_page = std::getenv("FDPLUCK_CODE_PAGE");
    if (!windows() || !code_page || std::string_view(code_page) != "932")
        GTEST_SKIP() << "for the Windows build in a Japanese Wine prefix (code page 932)";
    // Code page 932 has no yen sign U+00A5; a best fit would make it the
    // backslash, a path separator, so that \X is written at the drive's root
    // and ..\X in the parent folder.
    const std::string yen = "\xC2\xA5";  // as the host's UTF-8 types it
    const bool root_had_x = fs::exists("/X");
    image(disk_builder().file("\\X       ", {3}, "at the root").image());
    const auto result = run({yen + "X", "disk.d88"});
    EXPECT_EQ(result.out, "cannot open ?X\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(fs::exists("/X"), root_had_x) << "nothing is written at the root";
    const auto listed = list({yen + "X.d88"});
    // With the system's reason, in Japanese.
    EXPECT_EQ(listed.err.rfind("cannot open ?X.d88: ", 0), 0u) << listed.err;
    EXPECT_EQ(listed.err.find('\n'), listed.err.size() - 1) << listed.err;
    EXPECT_EQ(listed.status, 1);

    // A lead byte with no trail byte after it is no text in code page 932: no
    // argument can give it, so -1 leaves it out. 0xB9 is a katakana here, not
    // a superscript 1: COM and it make no device. A and the middle dot
    // 0x81 0x45 is what the system's conversion makes of A and a lone lead
    // byte, but the name that no argument reaches takes no later name's
    // place in the rule on case.
    image(disk_builder()
              .file("A\x83       ", {3}, "unreachable")
              .file("COM\xB9     ", {4}, "a katakana")
              .file("A\x81\x45      ", {5}, "A and a middle dot")
              .image());
    EXPECT_EQ(list({"-1", "disk.d88"}).out, "COM\xB9\nA\x81\x45\n");
    EXPECT_NE(list({"disk.d88"}).out.find("not text in the code page"), std::string::npos);

    // The loop, in a folder below the test's: a name whose byte 0xA5 the
    // console may hand on as the yen sign writes nothing in the parent.
    image(disk_builder().file("      .\xA5X", {3}, "in the parent").image(), "sub/disk.d88");
    write_console_loop(folder / "sub", "disk.d88");
    run_command({fdpluck_command().front(), "cmd", "/c", "cd sub && loop.bat"}, {}, -1);
    for (const auto& [name, bytes] : files())
        EXPECT_EQ(name.rfind("sub/", 0), 0u) << name << " was written outside the folder";
}

TEST_F(EndToEndListing, KatakanaNamesOnAJapaneseSystem) {
    const char* code_page = std::getenv("FDPLUCK_CODE_PAGE");
    if (!windows() || !code_page || std::string_view(code_page) != "932")
        GTEST_SKIP() << "for the Windows build in a Japanese Wine prefix (code page 932)";
    // The rules of Windows hold on characters: the second byte of a
    // character of two may be a backslash's or a bar's, and is neither.
    struct Case {
        const char* what;
        const char* entry;  // the 9 bytes
        const char* typed;  // as the host's UTF-8 types it
        const char* row;    // the start of its row in the table
    };
    const Case cases[] = {
        {"half-width katakana A and I, 0xB1 0xB2", "\xB1\xB2    BAS",
         "\xEF\xBD\xB1\xEF\xBD\xB2.BAS", "\xB1\xB2.BAS "},
        {"SO, 0x83 0x5C: its second byte is a backslash's", "\x83\x5C    BAS", "\xE3\x82\xBD.BAS",
         "\x83\x5C.BAS "},
        {"PO, 0x83 0x7C: its second byte is a bar's", "\x83\x7C    BAS", "\xE3\x83\x9D.BAS",
         "\x83\x7C.BAS "},
    };
    disk_builder disk;
    std::string printed;
    unsigned cluster = 3;
    for (const Case& c : cases) {
        disk.file(c.entry, {cluster++}, c.what);
        printed += std::string(c.entry, 0, std::string_view(c.entry).find(' ')) + ".BAS\n";
    }
    // After a katakana of one byte, 0x5C is a backslash.
    disk.file("\xB1\\X   BAS", {cluster}, "a separator");
    image(disk.image());
    const auto names = list({"-1", "disk.d88"});
    EXPECT_EQ(names.out, printed);
    const std::string table = list({"disk.d88"}).out;
    for (const Case& c : cases) {
        const std::size_t row = table.find(std::string("\n") + c.row);
        ASSERT_NE(row, std::string::npos) << c.what << "\n" << table;
        const std::string line = table.substr(row + 1, table.find('\n', row + 1) - row - 1);
        EXPECT_EQ(line.find("name"), std::string::npos) << c.what << ": noted\n" << line;
        const auto result = run({c.typed, "disk.d88"});
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.status, 0) << c.what;
        EXPECT_EQ(test_support::read_file(folder / c.typed), padded(c.what, '\0')) << c.what;
    }
    const std::size_t separated = table.find("\n\xB1\\X.BAS ");
    ASSERT_NE(separated, std::string::npos) << table;
    EXPECT_NE(table.substr(separated, table.find('\n', separated + 1) - separated)
                  .find("path separator in name"),
              std::string::npos)
        << table;
    image(disk_builder().file("\xB1\xB2    BAS", {3}, "katakana").image());
    // The table shows them raw, for the console's code page to draw.
    EXPECT_NE(list({"disk.d88"}).out.find("\n\xB1\xB2.BAS "), std::string::npos);
    // On a console, which Wine gives a program run on a terminal: what the
    // terminal gets, in the host's UTF-8, is the katakana, not each byte as
    // a Latin-1 character (as the C runtime's text mode would have them).
    std::string table_command;
    for (const std::string& word : fddir_command())
        table_command += word + " ";
    const auto on_console =
        run_command({"script", "-qec", table_command + "disk.d88", "/dev/null"}, {}, -1);
    ASSERT_EQ(on_console.status, 0) << on_console.out << on_console.err;
    // The console's cursor movements and titles between the characters.
    const std::string drawn = std::regex_replace(
        on_console.out, std::regex("\x1B\\[[?0-9;]*[A-Za-z]|\x1B\\][^\x07]*\x07"), "");
    EXPECT_NE(drawn.find("\xEF\xBD\xB1\xEF\xBD\xB2.BAS"), std::string::npos) << drawn;
}

}  // namespace
