/*
 * Builds whole disk images in memory, as strings, for tests, measurements and seeds. The contents
 * are fixed texts or come from generators with fixed seeds, so nothing depends on the clock or on
 * chance. Each maker hands contents and hand-picked clusters to a disk_builder and returns its
 * image; program_disk first has a program_builder write the file it stores. named_disks ties the
 * makers to names, so a caller can choose one by name and run it only then.
 */
#include "tests/support/named_disks.hpp"

#include <algorithm>
#include <cstdint>
#include <random>

#include "tests/support/disk_builder.hpp"
#include "tests/support/program_builder.hpp"

namespace test_support {

namespace {

// Saved as a file of ASCII text like HELLO_BAS, so the line ends are CR LF and TEXT_PAD goes with
// it when it is put on the disk.
constexpr std::string_view STARS_BAS =
    "10 REM STARS - A SKY FULL OF THEM\r\n"
    "20 WIDTH 40,25:CLS\r\n"
    "30 FOR I=1 TO 60\r\n"
    "40 X=INT(RND(1)*40):Y=INT(RND(1)*24)\r\n"
    "50 LOCATE X,Y:PRINT \"*\";\r\n"
    "60 NEXT I\r\n"
    "70 LOCATE 0,24:PRINT \"PRESS ANY KEY\";\r\n"
    "80 A$=INKEY$:IF A$=\"\" THEN 80\r\n"
    "90 CLS:GOTO 30\r\n"
    "100 REM THE SKY NEVER FILLS: EACH PASS CLEARS IT FIRST\r\n"
    "110 REM STARS LAND ANYWHERE ON THE 40 BY 24 FIELD\r\n"
    "120 REM AND THE LAST LINE IS KEPT FOR THE PROMPT\r\n"
    "130 REM TRY WIDTH 80,25 FOR A WIDER SKY\r\n"
    "140 REM OR FOR I=1 TO 200 FOR A BRIGHTER ONE\r\n"
    "150 END\r\n";

// The 20 sectors named here follow from the length that advent_dat gives, so the two change
// together.
constexpr std::string_view NOTES =
    "Disk notes\r\n"
    "HELLO.BAS  the first program, in ASCII form\r\n"
    "STARS.BAS  random stars, press a key for more\r\n"
    "ADVENT.DAT room table of the adventure, 20 sectors\r\n";

}  // namespace

std::string advent_dat() {
    // 19 full sectors of 256 bytes and 100 bytes of a twentieth, 4964 in all: in clusters of 8
    // sectors that is 8, 8 and 4.
    std::string data(19 * 256 + 100, '\0');
    std::uint32_t state = 0x2545F491;
    for (char& byte : data) {
        // The product wraps at 32 bits, which is the generator's modulus. The byte is taken from
        // the top of the state, since the low bits of such a sequence repeat after a short period.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return data;
}

std::string sample_disk() {
    disk_builder disk(MEDIA_2D);
    // Names are nine characters with no dot: six of name and three of extension, each filled up
    // with spaces. ADVENT.DAT runs 40, 41, 35, so a reader has to follow its chain backwards at
    // the end.
    disk.file("HELLO BAS", {38}, HELLO_BAS, TEXT_PAD)
        .file("STARS BAS", {39}, STARS_BAS, TEXT_PAD)
        .file("ADVENTDAT", {40, 41, 35}, advent_dat())
        .file("NOTES    ", {34}, NOTES, TEXT_PAD);
    return disk.image();
}

std::string double_sided_disk() {
    disk_builder disk = disk_builder::double_sided();
    // Cluster 73 lies on the same stored track as 72, HELLO.BAS's, and the chain jumps far out to
    // 150 before it comes back there.
    disk.file("HELLO BAS", {72}, HELLO_BAS, TEXT_PAD).file("SIDES DAT", {3, 150, 73}, advent_dat());
    return disk.image();
}

std::string double_sided_2dd_disk() {
    disk_builder disk = disk_builder::double_sided_2dd();
    // Two clusters are enough for the same 20 sectors, since a whole track takes 16 of them and
    // the second cluster the other 4.
    disk.file("HELLO BAS", {79}, HELLO_BAS, TEXT_PAD).file("SIDES DAT", {150, 3}, advent_dat());
    return disk.image();
}

std::string program_disk() {
    // A program of about 20 KB, of the pieces a real one holds: keywords,
    // names, strings with katakana, numbers of each form, line numbers.
    program_builder program(basic_dialect::a);
    // Gets no lines of its own: it only supplies the pieces whose bytes depend on the dialect.
    const program_builder forms(basic_dialect::a);
    std::size_t bytes = 0;
    for (std::uint16_t number = 10; bytes < 20 * 1024;
         number = static_cast<std::uint16_t>(number + 10)) {
        // Each line takes 62 bytes with its link, number and end, so the loop stops after 331
        // lines, at number 3310 and 20524 bytes. The listed texts are left empty where listing()
        // would need them, as only the bytes are used.
        program.line(
            number,
            {code(0x91, "PRINT"), string_literal("\xBC\xDD\xB8\xDE score", ""), typed(";A(I)*"),
             single_precision(1234.5, ""), typed(":X="), hex(0x8FFF), typed(":"), code(0x8B, "IF"),
             typed(" X>"), digit(10), code(0xDD, "THEN"), line_number(number), forms.else_keyword(),
             code(0x8D, "GOSUB"), line_number(10), forms.apostrophe(" next \xB1\xB2", "")});
        bytes = program.bytes().size();
    }
    const std::string saved = program.bytes();
    disk_builder disk = disk_builder::double_sided();
    std::vector<unsigned> clusters;
    // Takes clusters of 2048 bytes until they hold the program: ten hold 20480, too few for 20524,
    // so it gets eleven, 0 to 10.
    for (unsigned c = 0; clusters.size() * 8 * 256 < saved.size(); ++c) {
        // Stored track 37, clusters 74 and 75, stays out of the file's reach should the program
        // grow that far.
        if (c / 2 != 37) clusters.push_back(c);
    }
    disk.file("PROG  BAS", clusters, saved, '\0', 0x80);
    return disk.image();
}

namespace {

// LONG.DAT runs through every cluster of the disk outside the directory track,
// in a scattered order: the longest file such a disk can hold.
std::string longest_file_disk(std::uint8_t media) {
    disk_builder disk(media);
    const unsigned cylinders = media == MEDIA_2DD ? CYLINDERS_2DD : CYLINDERS_2D;
    std::vector<unsigned> clusters;
    for (unsigned c = 0; c < cylinders * LAYOUT_2D.clusters_per_track; ++c) {
        if (c / LAYOUT_2D.clusters_per_track != disk.directory_cylinder()) clusters.push_back(c);
    }
    // The fixed seed gives the same order on each run with one standard library; another library's
    // shuffle may order them differently.
    std::shuffle(clusters.begin(), clusters.end(), std::mt19937(1));
    // The entry has to name the cluster the chain starts from, which after the shuffle is
    // whichever came first.
    disk.chain(clusters, HALF_TRACK_SECTORS).add_entry("LONG  DAT", clusters.front());
    return disk.image();
}

// ONE.DAT: a single full cluster, to set against LONG.DAT.
std::string one_cluster_disk(std::uint8_t media) {
    return disk_builder(media).chain({5}, HALF_TRACK_SECTORS).add_entry("ONE   DAT", 5).image();
}

// F000.DAT to F149.DAT, one full cluster each, in the clusters from 0 on
// outside the directory track: what a run pays for each file.
constexpr unsigned MANY_FILES = 150;
constexpr unsigned FULL_2D_FILES = 78;  // every cluster outside the directory track

std::string many_files_disk(std::uint8_t media, unsigned files) {
    disk_builder disk(media);
    unsigned cluster = 0;
    for (unsigned f = 0; f < files; ++f, ++cluster) {
        // Counting up from 0 meets the directory track at its first cluster, so one jump of a
        // whole track clears it.
        if (cluster / LAYOUT_2D.clusters_per_track == disk.directory_cylinder())
            cluster += LAYOUT_2D.clusters_per_track;
        // Adding 1000 and dropping the first digit keeps the leading zeros: 7 gives 1007, then
        // F007. This holds for up to 1000 files.
        std::string name = "F" + std::to_string(1000 + f).substr(1) + "  DAT";
        disk.chain({cluster}, HALF_TRACK_SECTORS)
            .add_entry(name, static_cast<std::uint8_t>(cluster));
    }
    return disk.image();
}

}  // namespace

// No disk is built here: the entries hold plain function pointers. Makers that need a medium or a
// count are wrapped in lambdas without captures, since only those convert to such a pointer.
std::vector<named_disk> named_disks() {
    return {
        {"sample", "the sample disk: HELLO.BAS, STARS.BAS, ADVENT.DAT, NOTES", sample_disk},
        {"double-sided", "a double-sided 2D disk: HELLO.BAS, SIDES.DAT", double_sided_disk},
        {"double-sided-2dd", "a double-sided 2DD disk: HELLO.BAS, SIDES.DAT",
         double_sided_2dd_disk},
        {"program-20k", "a double-sided 2D disk: PROG.BAS, a tokenised program of 20 KB",
         program_disk},
        {"longest-2d", "2D: LONG.DAT through all 78 clusters outside the directory track",
         [] { return longest_file_disk(MEDIA_2D); }},
        {"longest-2dd", "2DD: LONG.DAT through all 158 clusters outside the directory track",
         [] { return longest_file_disk(MEDIA_2DD); }},
        {"one-cluster-2d", "2D: ONE.DAT, one cluster", [] { return one_cluster_disk(MEDIA_2D); }},
        {"one-cluster-2dd", "2DD: ONE.DAT, one cluster",
         [] { return one_cluster_disk(MEDIA_2DD); }},
        {"many-files-2dd", "2DD: F000.DAT to F149.DAT, one cluster each",
         [] { return many_files_disk(MEDIA_2DD, MANY_FILES); }},
        {"full-2d", "2D: F000.DAT to F077.DAT, one cluster each, every cluster a file's",
         [] { return many_files_disk(MEDIA_2D, FULL_2D_FILES); }},
    };
}

}  // namespace test_support
