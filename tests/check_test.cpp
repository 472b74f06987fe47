// fddir --check: the problems found on damaged disks, in process and as the
// program prints them, and the free space that the listing's last line gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/problem_text.hpp"
#include "fs/disk_problems.hpp"
#include "fs/disk_survey.hpp"
#include "tests/support/disk_builder.hpp"
#include "tests/support/end_to_end.hpp"
#include "tests/support/named_disks.hpp"

namespace {

using namespace test_support;
using test_support::disk_builder;
using test_support::stored_track_position;

// A 2D disk from the builder is 174768 bytes (DISK_2D_SIZE); its last track,
// cylinder 39, starts at 170416, and its cluster 79 at 170416 + 8 * 272 = 172592.
// A double-sided one is 348848 bytes, its directory track, stored track 37,
// at 688 + 37 * 4352 = 161712.

std::optional<strings> problems_of(const std::string& image) {
    // The image is read from memory, and its real size goes in beside the stream because the size
    // problems compare it with the header's: a cut image gives "cut short", a longer one gives
    // "bytes follow".
    std::istringstream stream(image);
    const std::optional<disk_survey> survey = survey_disk(stream, image.size());
    // No value and an empty list mean different things here: no value says that the survey refused
    // the disk, as for media byte 0x20, while an empty list says that it was read and no problem
    // was found.
    if (!survey) return std::nullopt;
    return problem_lines(find_problems(stream, image.size(), *survey), *survey);
}

// The whole list of lines is compared for each case, so an extra line, a missing one or a changed
// order fails as much as a changed text. The case with several problems at once holds the order
// between kinds: the image's size, the directory track's reservation, the table's copies, then the
// files' problems in directory order, and last the used clusters that belong to no file.
TEST(CheckDisk, FindsEachProblemWithItsText) {
    struct Case {
        const char* what;
        // Positions in the cases follow from the record size. A track is 16 records of 272 bytes,
        // 4352, so the directory track of a single-sided disk starts at 688 + 18 * 4352 = 79024.
        // Its table is the data of record 13, from 79024 + 13 * 272 + 16 = 82576 for 256 bytes. A
        // cut at 82831 thus loses the table's last byte and with it the directory track, while a
        // cut at 82832 keeps the table and loses just the copies after it.
        std::string image;
        // The sector counts in the end-mark lines are the mark less 192: 0xC9 is 201 and asks for
        // 9, 0xFE asks for 62 and 0xFF for 63. That is why a chain that runs into a reserved or a
        // free cluster is also reported for asking more than a cluster's 8. A mark of 200 asks for
        // exactly 8 and is accepted; 192 asks for none.
        strings problems;
    };
    // The sample is used twice: alone, where no problem may be found, and doubled, where the
    // second copy's 174768 bytes must be reported as following the first disk.
    const std::string sample = test_support::sample_disk();
    // Tracks in the texts are stored tracks. On a single-sided disk cluster c is on cylinder c /
    // 2, stored track 2 * (c / 2), so clusters 4 and 5 are on track 4. A double-sided 2D disk has
    // two clusters on each stored track, so cluster 180 is on track 90. Cluster 170 of a
    // single-sided disk needs entry 170, at 32 + 170 * 4 = 712: past the 688-byte header, in the
    // first record's data. Clearing the header's third size byte turns 174768, 0x2AAB0, into
    // 0xAAB0, 43696, which leaves 131072 bytes over.
    const Case cases[] = {
        {"the sample disk", sample, {}},
        {"a freshly formatted 2DD disk", disk_builder(MEDIA_2DD).image(), {}},
        {"the last cluster, its end mark 200, read up to the image's last byte",
         disk_builder().chain({79}, 8).add_entry("FULL     ", 79).image(),
         {}},

        {"an image cut short in its last track",
         disk_builder().truncate(170416 + 100).image(),
         {"disk: the image is cut short: 170516 of 174768 bytes"}},
        {"a second disk after the first in the same file",
         sample + sample,
         {"disk: 174768 bytes follow the disk's 174768"}},
        {"a header whose size is less than the file's",
         disk_builder().byte(DISK_SIZE_OFFSET + 2, 0).image(),
         {"disk: 131072 bytes follow the disk's 43696"}},

        {"the directory track's first cluster marked free",
         disk_builder().table(36, CLUSTER_FREE).image(),
         {"disk: the directory track's clusters are not reserved"}},
        {"the directory track's second cluster marked free",
         disk_builder().table(37, CLUSTER_FREE).image(),
         {"disk: the directory track's clusters are not reserved"}},
        {"2DD: the directory track is cylinder 37's, clusters 74 and 75",
         disk_builder(MEDIA_2DD).table(75, CLUSTER_FREE).image(),
         {"disk: the directory track's clusters are not reserved"}},

        {"the copy in record 14 differs",
         disk_builder().table_copy(0, 10, 0x0B).image(),
         {"disk: the allocation table's copies differ from it"}},
        {"the copy in record 15 differs, past the clusters' bytes",
         disk_builder().table_copy(1, 200, 0x00).image(),
         {"disk: the allocation table's copies differ from it"}},

        {"a start cluster of 192, the first end mark",
         disk_builder().add_entry("EMPTY    ", 192).image(),
         {"EMPTY: starts at 192, an end mark: no data"}},
        {"a chain that comes back to its second cluster",
         disk_builder()
             .add_entry("LOOP  BAS", 10)
             .table(10, 11)
             .table(11, 12)
             .table(12, 11)
             .image(),
         {"LOOP.BAS: the chain loops at cluster 11"}},

        {"chains that join: each file meets each listed before it, at its first shared cluster",
         disk_builder()
             .chain({3, 4}, 8)
             .add_entry("A        ", 3)
             .table(5, 4)
             .add_entry("B        ", 5)
             .table(6, 3)
             .add_entry("C        ", 6)
             .image(),
         {"B: cluster 4 is also in A", "C: cluster 3 is also in A", "C: cluster 4 is also in B"}},
        {"two entries with one start cluster",
         disk_builder().chain({7}, 1).add_entry("D        ", 7).add_entry("E        ", 7).image(),
         {"E: cluster 7 is also in D"}},

        {"a chain into the directory track, ending on its reserved byte",
         disk_builder().table(3, 36).add_entry("F        ", 3).image(),
         {"F: cluster 36 is on the directory track",
          "F: cluster 36's end mark 0xFE asks for 62 sectors, more than a cluster's 8"}},
        {"a chain whose second cluster is the directory track's second",
         disk_builder().table(3, 37).add_entry("F        ", 3).image(),
         {"F: cluster 37 is on the directory track",
          "F: cluster 37's end mark 0xFE asks for 62 sectors, more than a cluster's 8"}},
        {"a chain through both of the directory track's clusters: the first named",
         disk_builder()
             .table(3, 36)
             .table(36, 37)
             .table(37, 4)
             .table(4, 0xC8)
             .add_entry("F        ", 3)
             .image(),
         {"disk: the directory track's clusters are not reserved",
          "F: cluster 36 is on the directory track"}},

        {"an end mark of 201 reads on into the next cluster",
         disk_builder().chain({78}, 9).add_entry("G        ", 78).image(),
         {"G: cluster 78's end mark 0xC9 asks for 9 sectors, more than a cluster's 8"}},
        {"a chain that runs into a free cluster",
         disk_builder().table(3, 4).add_entry("H        ", 3).image(),
         {"H: cluster 4's end mark 0xFF asks for 63 sectors, more than a cluster's 8"}},

        {"a cylinder whose track entry is 0: its first cluster named",
         disk_builder().chain({3, 4, 5}, 8).add_entry("I        ", 3).track_position(2, 0).image(),
         {"I: cluster 4 is not in the image"}},
        {"a track that points past the end",
         disk_builder()
             .chain({4}, 1)
             .add_entry("J        ", 4)
             .track_position(2, 0xFFFFFF00)
             .image(),
         {"J: cluster 4 is not in the image"}},
        {"the last cluster's end mark of 201 reads past the end",
         disk_builder().chain({79}, 9).add_entry("K        ", 79).image(),
         {"K: cluster 79's end mark 0xC9 asks for 9 sectors, more than a cluster's 8",
          "K: cluster 79 is not in the image"}},
        {"a last cluster with end mark 192 on a track past the end: no sector is read there",
         disk_builder()
             .chain({3, 4}, 0)
             .add_entry("M        ", 3)
             .track_position(2, 0xFFFFFF00)
             .image(),
         {}},
        {"a last cluster with end mark 192 on a cylinder whose track entry is 0: named all the "
         "same",
         disk_builder().chain({3, 4}, 0).add_entry("N        ", 3).track_position(2, 0).image(),
         {"N: cluster 4 is not in the image"}},
        {"the last sector one byte short",
         disk_builder()
             .chain({79}, 8)
             .add_entry("L        ", 79)
             .truncate(DISK_2D_SIZE - 1)
             .image(),
         {"disk: the image is cut short: 174767 of 174768 bytes",
          "L: cluster 79 is not in the image"}},

        {"a cluster marked used that no file reaches",
         disk_builder().table(50, 0xC1).image(),
         {"disk: cluster 50 is marked used but belongs to no file"}},
        {"an earlier entry that a later one of the same name replaces",
         disk_builder()
             .chain({6}, 1)
             .add_entry("TWICE    ", 6)
             .chain({7}, 1)
             .add_entry("TWICE    ", 7)
             .image(),
         {"disk: cluster 6 is marked used but belongs to no file"}},
        {"a deleted file's chain",
         disk_builder().chain({8, 9}, 1).add_entry(std::string("\0OLD  BAS", 9), 8).image(),
         {"disk: clusters 8-9 are marked used but belong to no file"}},
        {"clusters in increasing order, runs of two or more as ranges, up to 191; the table's "
         "bytes past it are no clusters",
         disk_builder()
             .table(191, 0x00)
             .table(13, 0xC1)
             .table(12, 13)
             .table(192, 0x00)
             .table(255, 0x00)
             .image(),
         {"disk: clusters 12-13, 191 are marked used but belong to no file"}},

        {"an image shorter than its header: that line alone",
         disk_builder().truncate(600).image(),
         {"disk: the image is cut short: 600 of the header's 688 bytes"}},
        {"an image of 30 bytes: no size from a size field read in part",
         disk_builder().truncate(30).image(),
         {"disk: the image is cut short: 30 of the header's 688 bytes"}},
        {"an image of a header's 688 bytes and no more: a header, whole",
         disk_builder().truncate(688).image(),
         {"disk: the image is cut short: 688 of 174768 bytes",
          "disk: the directory track is not in the image"}},
        {"a cylinder's track inside the header",
         disk_builder().track_position(20, 16).image(),
         {"disk: track 40 starts at 16, inside the header"}},
        {"a cylinder's track at the directory track",
         disk_builder().track_position(20, 79024).image(),
         {"disk: track 40 starts where track 36 does, at 79024"}},
        {"a cylinder's track at the next cylinder's",
         disk_builder().track_position(20, 92080).image(),
         {"disk: track 42 starts where track 40 does, at 92080"}},
        {"entries that are 0, or that the layout does not read, are no tracks",
         disk_builder().track_position(20, 0).track_position(21, 0).byte(0x24, 0x10).image(),
         {}},
        {"the directory track's entry 0: nothing more",
         disk_builder().track_position(18, 0).table(3, 0xC1).image(),
         {"disk: the directory track is not in the image"}},
        {"the directory track past the end, through its table",
         disk_builder().truncate(79024 + 13 * 272 + 16 + 255).image(),
         {"disk: the image is cut short: 82831 of 174768 bytes",
          "disk: the directory track is not in the image"}},
        {"the directory track's table ending at the image's last byte: the track is in it, its "
         "copies after it are not",
         disk_builder().truncate(79024 + 13 * 272 + 16 + 256).image(),
         {"disk: the image is cut short: 82832 of 174768 bytes",
          "disk: the allocation table's copies differ from it"}},
        {"the directory track cut off inside its table: the track entries and both layouts said "
         "before it",
         disk_builder::double_sided()
             .table_on_track(36, 36, CLUSTER_RESERVED)
             .table_on_track(36, 37, CLUSTER_RESERVED)
             .file("F        ", {73}, "f")
             .stored_track_entry(50, 16)
             .truncate(161712 + 13 * 272 + 16 + 100)
             .image(),
         {"disk: the image is cut short: 165364 of 348848 bytes",
          "disk: track 50 starts at 16, inside the header",
          "disk: both 2D layouts fit this disk: it is read as double-sided",
          "disk: the directory track is not in the image"}},
        {"a cluster whose track entry lies past the header's 164, in the first track's bytes: "
         "read there, as the copy reads it",
         disk_builder()
             .track_position(85, 0x2B0)
             .chain({170}, 1)
             .add_entry("PAST     ", 170)
             .image(),
         {"disk: track 170 record 1 holds record 1 of cylinder 0 head 0",
          "PAST: 1 of its sectors is out of place"}},
        {"a cluster whose track entry lies past the header's 164 and names no track of the image",
         disk_builder()
             .track_position(85, 0x7FFFFFFF)
             .chain({170}, 1)
             .add_entry("PAST     ", 170)
             .image(),
         {"PAST: cluster 170 is not in the image"}},
        {"a chain into cluster 180 of a double-sided disk, past the 160 that its table counts: "
         "the entry of its track is checked too",
         disk_builder::double_sided()
             .stored_track_entry(90, 16)
             .chain({180}, 1)
             .add_entry("FAR      ", 180)
             .image(),
         {"disk: track 90 starts at 16, inside the header"}},
        {"a double-sided 2DD disk: the table's bytes from 160 on are no clusters, whatever "
         "they hold",
         disk_builder::double_sided_2dd()
             .table(160, 0x05)
             .table(175, 0xC3)
             .table(191, 0x00)
             .image(),
         {}},
        {"a double-sided disk: clusters 74 and 75 are the directory track's, copies in "
         "records 14-15 of stored track 37",
         disk_builder::double_sided()
             .table(3, 74)
             .table_copy(1, 9, 0)
             .add_entry("D        ", 3)
             .image(),
         {"disk: the allocation table's copies differ from it",
          "D: cluster 74 is on the directory track",
          "D: cluster 74's end mark 0xFE asks for 62 sectors, more than a cluster's 8"}},
        {"several at once, in their order",
         disk_builder()
             .table_copy(0, 60, 0x00)
             .table(36, CLUSTER_FREE)
             .add_entry("LOOP     ", 10)
             .table(10, 11)
             .table(11, 10)
             .add_entry("JOIN     ", 12)
             .table(12, 11)
             .chain({78}, 1)
             .add_entry("LAST     ", 78)
             .table(50, 0xC2)
             .truncate(170416)
             .image(),
         {"disk: the image is cut short: 170416 of 174768 bytes",
          "disk: the directory track's clusters are not reserved",
          "disk: the allocation table's copies differ from it",
          "LOOP: the chain loops at cluster 10", "JOIN: the chain loops at cluster 11",
          "JOIN: cluster 11 is also in LOOP", "LAST: cluster 78 is not in the image",
          "disk: cluster 50 is marked used but belongs to no file"}},
        {"a name as the table shows it",
         disk_builder().add_entry("\x1B[2J     ", 200).add_entry("..    BAS", 201).image(),
         {"\\x1B[2J: starts at 200, an end mark: no data",
          "\"..    BAS\": starts at 201, an end mark: no data"}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows each failing case, named by
    // its description.
    for (const Case& c : cases)
        EXPECT_EQ(problems_of(c.image), c.problems) << c.what;
    // A refused media byte must give no list at all; an empty list here would mean that an unread
    // disk had been reported as having no problems.
    EXPECT_EQ(problems_of(disk_builder().byte(MEDIA_OFFSET, 0x20).image()), std::nullopt)
        << "a media byte that is not accepted";
}

using EndToEndCheck = EndToEnd;

// The check's statuses in these rows are 0 when no problem is found, 1 when some are, and 2 when
// the disk cannot be checked or the arguments are wrong. The listing gives 1 for a usage error, so
// the same wrong option gives a different status with and without --check.
TEST_F(EndToEndCheck, PrintsTheProblemsWithTheStatusOfCmp) {
    const std::string sample = test_support::sample_disk();
    const std::string small = small_disk();
    const std::string usage = "usage: fddir [-1 | --check | --json] input.d88...\n";
    // Two separate problems, so that the plural count is printed: cluster 37 is one of the
    // directory track's two and is marked free, and the chain 10, 11, 10 comes back to its start.
    // The loop is named by the cluster met a second time, 10.
    const std::string damaged = disk_builder()
                                    .table(37, CLUSTER_FREE)
                                    .add_entry("LOOP  BAS", 10)
                                    .table(10, 11)
                                    .table(11, 10)
                                    .image();
    // The report goes to standard output together with its count. The row that uses it expects an
    // empty error stream, although the directory track is not reserved: for the check that is a
    // problem line and not a note.
    const std::string damaged_report =
        "disk: the directory track's clusters are not reserved\n"
        "LOOP.BAS: the chain loops at cluster 10\n"
        "2 problems found\n";
    // The mark 0xC1 makes cluster 50 the last of a chain, with one sector, that no directory entry
    // leads to. It is the single problem of this disk, so the last line must read "1 problem
    // found".
    const std::string one_problem = disk_builder().table(50, 0xC1).image();
    // A double-sided disk with a file in cluster 73, on stored track 36,
    // whose bytes there reserve clusters 36 and 37 as a table would.
    const std::string both_fit = disk_builder::double_sided()
                                     .table_on_track(36, 36, CLUSTER_RESERVED)
                                     .table_on_track(36, 37, CLUSTER_RESERVED)
                                     .file("F        ", {73}, "f")
                                     .image();
    // The same note has two places: the check prints it on standard output before its result, the
    // listing prints it on the error stream, so that the table on standard output stays as it is.
    // It does not count as a problem, and the status stays 0 in both.
    const std::string fits_note =
        "note: both 2D layouts fit this disk: it is read as double-sided\n";
    // Each row gives a description, the image, the arguments, the expected standard output, the
    // expected error stream and the status. In the row with "--" the word --check after it is an
    // image's name, so the listing runs, cannot open it and ends with the listing's 1 and not the
    // check's 2. The listing's free space is 160 clusters less the directory track's two and the
    // file's one: 157 * 2048 = 321536 bytes.
    expect_listing_rows({
        {"both 2D layouts fit, a file deciding: the check notes which it reads, no problem",
         both_fit,
         {"--check", "disk.d88"},
         fits_note + "no problems found\n",
         "",
         0},
        {"both 2D layouts fit: the listing notes it",
         both_fit,
         {"disk.d88"},
         "disk \"FDPLUCK TEST\": 2D, double-sided\n"
         "Name  Attr  Kind  Start  Sectors    Bytes  Note\n"
         "F       00  text     73        1      256\n"
         "1 file, 256 bytes; 157 clusters free, 321536 bytes\n",
         fits_note,
         0},
        {"the sample disk", sample, {"--check", "disk.d88"}, "no problems found\n", "", 0},
        {"the option after the image",
         sample,
         {"disk.d88", "--check"},
         "no problems found\n",
         "",
         0},
        {"a damaged disk: no note on the error stream",
         damaged,
         {"--check", "disk.d88"},
         damaged_report,
         "",
         1},
        {"one problem",
         one_problem,
         {"--check", "disk.d88"},
         "disk: cluster 50 is marked used but belongs to no file\n1 problem found\n",
         "",
         1},
        {"no image", small, {"--check"}, "", usage, 2},
        {"with -1 after it", small, {"--check", "-1", "disk.d88"}, "", usage, 2},
        {"with -1 before it", small, {"-1", "--check", "disk.d88"}, "", usage, 2},
        {"an unknown option before it", small, {"-x", "--check", "disk.d88"}, "", usage, 2},
        {"with -1 and two images", small, {"--check", "-1", "disk.d88", "disk.d88"}, "", usage, 2},
        {"the image does not exist",
         small,
         {"--check", "missing.d88"},
         "",
         "cannot open missing.d88" + reason(refusal::missing) + "\n",
         2},
        {"media byte 0x20",
         disk_builder::sparse(MEDIA_2D, {DIRECTORY_CYLINDER_2D}).byte(MEDIA_OFFSET, 0x20).image(),
         {"--check", "disk.d88"},
         "",
         "media byte 0x20 (2HD): not read\n",
         2},
        {"after --, an image's name",
         small,
         {"--", "--check"},
         "",
         "cannot open --check" + reason(refusal::missing) + "\n",
         1},
        {"the listing's usage error keeps its status", small, {"-x", "disk.d88"}, "", usage, 1},
    });
}

// A track stored out of order, as an interleaved format leaves it: the
// check and fdunpack say it, fdpluck reads by place all the same.
TEST_F(EndToEndCheck, AnInterleavedTrackIsSaidByTheCheckAndFdunpack) {
    // The disk has one file on the track that is about to be reordered and one on another track.
    // Cluster 4 is on cylinder 2, stored track 4; cluster 6 is on cylinder 3 and must come through
    // unaffected.
    disk_builder disk;
    disk.file("GAME  BAS", {4}, std::string(3 * 256, 'g')).file("OTHER    ", {6}, "other");
    // Each number is 13 more than the one before, less 16 when it passes 16: 1, 14, 27 - 16 = 11,
    // 8. The 16 numbers are all different, so the track lacks no record and repeats none; just
    // their order is unusual.
    const unsigned order[16] = {1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3, 16, 13, 10, 7, 4};
    // Byte 2 of a record's header is its record number in the ID. The data stays where it was, so
    // reading by place still gives the file's bytes while the IDs now tell another order.
    for (unsigned r = 0; r < 16; ++r)
        disk.byte(disk.stored_track(2) + r * SECTOR_RECORD_SIZE + 2,
                  static_cast<std::uint8_t>(order[r]));
    image(disk.image());
    const auto check = list({"--check", "disk.d88"});
    // GAME.BAS takes the cluster's first three records, now numbered 1, 14 and 11 where 1, 2 and 3
    // are expected. The first still fits, so two sectors are out of place and not three. With the
    // track's own line that makes two problems.
    EXPECT_EQ(check.out,
              "disk: track 4 stores its records out of order (R 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, "
              "3, 16, 13, 10, 7, 4)\n"
              "GAME.BAS: 2 of its sectors are out of place\n"
              "2 problems found\n");
    EXPECT_EQ(check.status, 1);
    const auto unpacked = unpack({"disk.d88"});
    // fdunpack names the file and the track on the error stream and ends with 1. OTHER has no
    // line, since its track is in order.
    EXPECT_EQ(unpacked.err,
              "disk.d88: GAME.BAS is read from track 4, which stores its records out of order\n");
    EXPECT_EQ(unpacked.status, 1);
    // The status of 1 does not mean that the run stopped: the file on the ordinary track must
    // still be written, with its one sector.
    EXPECT_EQ(files()["disk/OTHER"], disk.cluster_sectors(6, 0, 1));
    // fdpluck takes the same file without looking at the record numbers, so it ends with 0, and
    // its three sectors are the track's first three in stored order.
    const auto plucked = run({"GAME.BAS", "disk.d88"});
    EXPECT_EQ(plucked.status, 0);
    EXPECT_EQ(files()["GAME.BAS"], disk.cluster_sectors(4, 0, 3)) << "by place, as stored";
}

// The disks that other software made, in shared/realdisks beside the source
// tree when it is there; they are read, never copied into the repository.
// Each is expected by name: its listing's last line and note, its check's
// first line and status.
TEST_F(EndToEndCheck, TheSharedRealDisksListAndCheckAsWhatTheyAre) {
    const fs::path folder_path = REAL_DISKS_FOLDER;
    // The skip leaves the test here when the folder is absent, so a source tree without these
    // disks does not fail. Once the folder is there, each disk of the table below must be in it.
    if (!fs::is_directory(folder_path)) GTEST_SKIP() << "no real disks at " << folder_path.string();
    struct Expected {
        std::string disk_line;  // the listing's first line; empty when it fails
        std::string last_line;  // of the listing; empty when it fails
        std::string note;       // on standard error
        // Empty for the disk whose media byte is refused: its message goes to the error stream,
        // and standard output stays empty.
        std::string first_check_line;
        int check_status;
    };
    // The listing says this as a note on the error stream and the check says it as a problem line
    // on standard output, hence the two strings for one finding.
    const std::string not_reserved =
        "note: the directory track's clusters are not reserved: this may not be a disk that "
        "fdpluck reads\n";
    const std::string not_reserved_line = "disk: the directory track's clusters are not reserved";
    const std::string illegal = "media byte 0x20 (2HD): not read\n";
    // The free bytes are clusters times the cluster's size: 78 * 2048 = 159744 and 158 * 2048 =
    // 323584 on 2D disks, 159 * 4096 = 651264 on the 2DD disk. A blank disk lacks just its
    // directory track: two clusters of 80 or 160 on a 2D disk, one of 160 on the double-sided 2DD
    // one.
    const std::map<std::string, Expected> disks = {
        {"blank-1d.d88",
         {"disk \"\": 2D", "0 files, 0 bytes; 78 clusters free, 159744 bytes", "",
          "no problems found", 0}},
        {"other-2d-blank.d88",
         {"disk \"\": 2D, double-sided", "0 files, 0 bytes; 158 clusters free, 323584 bytes", "",
          "no problems found", 0}},
        {"other-2d-one-file.d88",
         {"disk \"\": 2D, double-sided", "1 file, 256 bytes; 157 clusters free, 321536 bytes", "",
          "no problems found", 0}},
        {"other-2d-system-one-file.d88",
         {"disk \"\": 2D, double-sided", "1 file, 256 bytes; 149 clusters free, 305152 bytes", "",
          "no problems found", 0}},
        {"other-2dd-blank.d88",
         {"disk \"\": 2DD, double-sided", "0 files, 0 bytes; 159 clusters free, 651264 bytes", "",
          "no problems found", 0}},
        {"other-2hd-blank.d88", {"", "", illegal, "", 2}},
        {"mucom88em_sdk.d88",
         {"disk \"MUCOM88em_SDK\": 2D, double-sided",
          "39 files, 149504 bytes; 68 clusters free, 139264 bytes", "", "no problems found", 0}},
        {"other-fs-2d-a.d88",
         {"disk \"by_github_ORYZAPA\": 2D", "1 file, 0 bytes; 0 clusters free, 0 bytes",
          not_reserved, not_reserved_line, 1}},
        {"other-fs-2d-b.d88",
         {"disk \"\": 2D", "1 file, 0 bytes; 0 clusters free, 0 bytes", not_reserved,
          not_reserved_line, 1}},
        {"other-fs-2d-c.d77",
         {"disk \"D77IMG\": 2D", "0 files, 0 bytes; 78 clusters free, 159744 bytes", not_reserved,
          not_reserved_line, 1}},
    };
    // Counted so that an absent disk is noticed. The loop goes over the files that exist, and
    // without the comparison after it an empty folder would pass.
    int checked = 0;
    for (const auto& item : fs::directory_iterator(folder_path)) {
        const std::string name = item.path().filename().string();
        const std::string extension = item.path().extension().string();
        // Other files may lie in the folder and are passed over. The comparison is exact, so an
        // extension in capitals is passed over too.
        if (extension != ".d88" && extension != ".d77") continue;
        const auto known = disks.find(name);
        // An unknown disk ends the test at once, because known would otherwise be used below while
        // it points at no entry. A disk added to the folder therefore needs its row in the table.
        ASSERT_NE(known, disks.end()) << name << ": a disk that this test does not know";
        const Expected& expected = known->second;
        image(test_support::read_file(item.path()));

        const auto listing = list({"disk.d88"});
        // With no line end in the output, find gives npos and substr takes the whole text. For the
        // refused disk that is the empty string, which is what the table expects.
        EXPECT_EQ(listing.out.substr(0, listing.out.find('\n')), expected.disk_line) << name;
        // The search starts at the last byte but one, to pass over the line end that closes the
        // output. For "a\nb\n", 4 bytes, it starts at 2 and finds the line end at 1, so the last
        // line starts at 2. On empty output the subtraction wraps round and rfind finds nothing;
        // the next statement does not use the result then.
        const std::size_t last = listing.out.rfind('\n', listing.out.size() - 2);
        EXPECT_EQ(listing.out.empty() ? "" : listing.out.substr(last + 1),
                  expected.last_line.empty() ? "" : expected.last_line + "\n")
            << name;
        EXPECT_EQ(listing.err, expected.note) << name;
        // The listing ends with 0 even when it notes that the directory track is not reserved:
        // just the refused disk, which has no last line in the table, gives 1. The check gives 1
        // and 2 for these.
        EXPECT_EQ(listing.status, expected.last_line.empty() ? 1 : 0) << name;

        const auto check = list({"--check", "disk.d88"});
        // The first line alone is compared for a disk with problems, so what follows it on the
        // disks of another file system is not held to any text.
        EXPECT_EQ(check.out.substr(0, check.out.find('\n')), expected.first_check_line) << name;
        // A sound disk of the kinds the programs read: every record's header
        // as the layout expects it, every sector read.
        if (expected.check_status == 0) {
            // Here the whole output is compared, since a first line that fits would not show that
            // nothing follows it.
            EXPECT_EQ(check.out, "no problems found\n") << name;
        }
        // The check's error stream carries the refusal and nothing else. The note on unreserved
        // clusters must not turn up there, as it is already in the report.
        EXPECT_EQ(check.err, expected.check_status == 2 ? illegal : "") << name;
        EXPECT_EQ(check.status, expected.check_status) << name;
        ++checked;
    }
    // The names in a folder differ and each one counted was found in the table, so equal numbers
    // mean that each row of the table met its disk.
    EXPECT_EQ(checked, static_cast<int>(disks.size()))
        << "not every disk is in " << folder_path.string();

    // The one file of a double-sided disk: cluster 72, record 0 of stored
    // track 36, which the track table's entry 36 itself gives.
    const std::string one_file = test_support::read_file(folder_path / "other-2d-one-file.d88");
    image(one_file);
    const auto copied = run({"hello.bas", "disk.d88"});
    EXPECT_EQ(copied.out, "");
    EXPECT_EQ(copied.status, 0);
    // The position is taken from the image's own track table, entry 36 at 32 + 36 * 4 = 176, and
    // not computed from a track size, so the expected bytes do not depend on how the tracks are
    // laid out in the file.
    const std::uint64_t track_36 = test_support::u32_at(one_file, stored_track_entry_position(36));
    // The file's single sector starts 16 bytes into the record, after its header, and is copied
    // whole: 256 bytes, with whatever follows the program in the sector.
    EXPECT_EQ(files()["hello.bas"], one_file.substr(sector_data_position(track_36, 0), 256));

    // The CP/M disk stores its tracks interleaved, its directory track's too.
    image(test_support::read_file(folder_path / "other-fs-2d-b.d88"));
    // Just the start of the line is looked for, anywhere in the report, since other problems are
    // printed before it.
    EXPECT_NE(list({"--check", "disk.d88"})
                  .out.find("disk: track 36 stores its records out of order (R 1, 14, 11, 8, 5, "),
              std::string::npos);

    // The SDK's 39 files by their kinds: five programs, 33 binaries whose
    // header fits (voice.dat's 8,192 bytes from 0x6000), one text.
    image(test_support::read_file(folder_path / "mucom88em_sdk.d88"));
    const std::string sdk_table = list({"disk.d88"}).out;
    std::map<std::string, int> kinds;
    std::istringstream rows(sdk_table);
    std::string row;
    // The first call drops the line with the disk's name; the second leaves the row of column
    // titles in row, from which the place of the kind column is taken.
    std::getline(rows, row);
    std::getline(rows, row);
    // The column's place is taken from its title because it moves with the longest name of the
    // disk. Each row below is cut at the same place.
    const std::size_t kind_column = row.find("Kind");
    while (std::getline(rows, row)) {
        if (row.find(" files, ") != std::string::npos) continue;  // the total
        // The cell ends at the first two blanks together. A single blank does not end it, because
        // a kind may hold one, as "binary 6000-8000" does.
        const std::string kind = row.substr(kind_column, row.find("  ", kind_column) - kind_column);
        // The address range differs from file to file, so the binaries are gathered under one key.
        // The pattern must fit the whole cell: a kind without a proper range stays a key of its
        // own and makes the comparison below fail.
        ++kinds[std::regex_match(kind, std::regex("binary [0-9A-F]{4}-[0-9A-F]{4}")) ? "binary"
                                                                                     : kind];
    }
    // The map is compared whole, so a fourth kind fails even when these three counts are right. 5
    // + 33 + 1 gives the 39 files of the listing's total.
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"program", 5}, {"binary", 33}, {"text", 1}}))
        << sdk_table;
    // The end address is the one after the last byte: 0x6000 + 8192 is 0x8000.
    EXPECT_NE(sdk_table.find("voice.dat     01  binary 6000-8000"), std::string::npos) << sdk_table;

    // With --text, the program as the machine lists it, and the SDK's
    // assembler source as text: up to its 0x1A, CR line ends made the host's.
    const std::string end = windows() ? "\r\n" : "\n";
    image(one_file);
    const auto listed = unpack({"--text", "disk.d88"});
    EXPECT_EQ(listed.out, "disk.d88: 1 file, " + std::to_string(23 + end.size()) +
                              " bytes into disk, 1 as text\n");
    EXPECT_EQ(files()["disk/hello.bas"], "10 PRINT \"hello world!\"" + end);
    const std::string sdk = test_support::read_file(folder_path / "mucom88em_sdk.d88");
    image(sdk);
    // The plain copy is fetched first, as the source that the converted one is measured against.
    // It is an ASSERT because nothing after it would mean anything without that file.
    ASSERT_EQ(run({"music2.asm", "disk.d88"}).status, 0);
    const std::string source = files()["music2.asm"];
    // The text is what stands before the first 0x1A. Its size is checked next, so that the counts
    // of line ends below cannot agree merely because both texts are empty.
    const std::string text = source.substr(0, source.find('\x1A'));
    EXPECT_EQ(text.size(), 34645u);
    const auto unpacked = unpack({"--text", "disk.d88"});
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    const std::string converted = files()["disk/music2.asm"];
    // A CR of the source becomes CR LF on Windows, which keeps the number of CRs, and a lone LF
    // elsewhere, which leaves none.
    EXPECT_EQ(std::count(converted.begin(), converted.end(), '\r'),
              windows() ? std::count(text.begin(), text.end(), '\r') : 0);
    // On either host each CR of the text gives one LF, so a line end lost, doubled or taken from
    // beyond the 0x1A changes this count.
    EXPECT_EQ(std::count(converted.begin(), converted.end(), '\n'),
              std::count(text.begin(), text.end(), '\r'));
    // Its machine code stays as it is, setup among it, which reads as a
    // one-line program.
    EXPECT_EQ(files()["disk/setup"].size(), 256u);
}

}  // namespace
