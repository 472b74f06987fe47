// End-to-end tests of fdpluck: the built program, run in a fresh folder
// holding a disk image.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/host_file.hpp"
#include "tests/support/end_to_end.hpp"
#include "tests/support/mounts.hpp"
#include "tests/support/named_disks.hpp"

namespace {

using namespace test_support;
using test_support::disk_builder;
using test_support::stored_track_position;

// Clusters 0 to 32, before the directory track: a file through them is longer
// than fdpluck's output buffer, so that it is written before the copy is done.
std::vector<unsigned> clusters_past_the_output_buffer() {
    // The quotient is the number of whole clusters that fill the buffer, and the one added takes
    // the chain past it. With clusters of 8 sectors of 256 bytes, 2,048 bytes each, the division
    // gives 32, so the vector has 33 elements. The round brackets matter: braces would make a list
    // of one number.
    std::vector<unsigned> clusters(OUTPUT_BUFFER_SIZE / (HALF_TRACK_SECTORS * SECTOR_DATA_SIZE) +
                                   1);
    std::iota(clusters.begin(), clusters.end(), 0u);
    return clusters;
}

// Each row writes its image into the folder, prepares what else it needs, runs the program and
// then compares the folder with what a copy should leave: the image and one output. What the
// program prints is compared too, so a message beside a correct file still fails the row.
TEST_F(EndToEnd, CopiesTheFileSilently) {
    // One run: the image is written first, then prepare is called with the folder's path, then the
    // program gets args. The output is looked up under file, a path relative to the folder, which
    // differs from the first argument where the host system changes the name.
    struct Case {
        const char* what;
        std::string image;
        std::function<void(const fs::path&)> prepare;
        strings args;
        std::string file;
        std::string expected;
    };
    const std::string sample = test_support::sample_disk();
    // A copy takes whole sectors, since the disk's table counts sectors and not bytes. The
    // expected text therefore carries the filler that stands after it on the disk, and a copy
    // trimmed to the text's own length would fail.
    const std::string hello = padded(test_support::HELLO_BAS, test_support::TEXT_PAD);
    const auto nothing = [](const fs::path&) {};
    // Builds a disk whose only file has the given 9-byte disk name, 6 bytes of name and 3 of
    // extension, without a dot. The rows on unusual names pass if the argument is turned into just
    // these bytes, as any other name would not be found.
    const auto unchanged = [](const std::string& disk_name) {
        return disk_builder().file(disk_name, {3}, "unchanged").image();
    };
    // The longest file of a 2D disk, 159,744 bytes: it fills the output
    // buffer twice and part of a third.
    disk_builder longest;
    std::vector<unsigned> all_clusters;
    // Clusters are numbered two to a cylinder, so 40 cylinders give 0 to 79. The division gives a
    // cluster's cylinder; clusters 36 and 37 both give 18, the directory's, and are left out. That
    // leaves 78 clusters for the file.
    for (unsigned cluster = 0; cluster < 2 * CYLINDERS_2D; ++cluster) {
        if (cluster / LAYOUT_2D.clusters_per_track != DIRECTORY_CYLINDER_2D)
            all_clusters.push_back(cluster);
    }
    // The chain runs in a mixed order, so that a copy that went by position on the disk rather
    // than by the table would give wrong bytes. The fixed seed gives the same order again on a
    // later run with the same standard library, which makes a failure repeatable.
    std::shuffle(all_clusters.begin(), all_clusters.end(), std::mt19937(5));
    // The chain's last cluster is used to all its 8 sectors, and the directory entry has to start
    // at the shuffled list's first cluster, not at cluster 0. The expected bytes are gathered
    // below in the same order as the chain.
    longest.chain(all_clusters, HALF_TRACK_SECTORS).add_entry("LONG  DAT", all_clusters.front());
    std::string longest_bytes;
    for (const unsigned cluster : all_clusters)
        longest_bytes += longest.cluster_sectors(cluster, 0, HALF_TRACK_SECTORS);
    // 78 clusters of 8 sectors of 256 bytes are 159,744 bytes. If the buffer grew to half of that
    // or more, the row would no longer pass it twice, and the build stops here instead of leaving
    // a test that shows less than it says.
    static_assert(2 * OUTPUT_BUFFER_SIZE < 78 * 8 * 256, "past the buffer twice");
    // A file of one sector in the table, of eight in both its copies.
    disk_builder copies;
    // The value 200 marks a last cluster with 8 sectors in use. A program that read either copy in
    // place of the table would write 2,048 bytes, where the row expects the 256 of the one sector
    // that the table itself gives.
    copies.file("COPIES   ", {3}, "one sector").table_copy(0, 3, 200).table_copy(1, 3, 200);
    // Names in the rows come in two forms: the builder takes 9 bytes padded with spaces, the
    // command line takes a dotted name. Where the expected bytes come from cluster_sectors, they
    // are the disk's own bytes, so no filler has to be added to them.
    std::vector<Case> cases = {
        {"a one-sector text file", sample, nothing, {"HELLO.BAS", "disk.d88"}, "HELLO.BAS", hello},
        {"a file longer than twice the output buffer",
         longest.image(),
         nothing,
         {"LONG.DAT", "disk.d88"},
         "LONG.DAT",
         longest_bytes},
        {"the table's chain, not its copies'",
         copies.image(),
         nothing,
         {"COPIES", "disk.d88"},
         "COPIES",
         copies.cluster_sectors(3, 0, 1)},
        {"three clusters out of order",
         sample,
         nothing,
         {"ADVENT.DAT", "disk.d88"},
         "ADVENT.DAT",
         padded(test_support::advent_dat(), '\0')},
        {"a double-sided disk: clusters 3, 150 and 73 on stored tracks 1, 75 and 36",
         test_support::double_sided_disk(),
         nothing,
         {"SIDES.DAT", "disk.d88"},
         "SIDES.DAT",
         padded(test_support::advent_dat(), '\0')},
        {"a double-sided 2DD disk: clusters 150 and 3 are stored tracks 150 and 3, whole",
         test_support::double_sided_2dd_disk(),
         nothing,
         {"SIDES.DAT", "disk.d88"},
         "SIDES.DAT",
         padded(test_support::advent_dat(), '\0')},
        {"further arguments are ignored",
         sample,
         nothing,
         {"HELLO.BAS", "disk.d88", "extra", "more"},
         "HELLO.BAS",
         hello},
        {"an existing output is emptied and rewritten",
         sample,
         [](const fs::path& f) {
             // The old file's 1,000 bytes are more than the one sector that is copied over them.
             // Were the file opened without being emptied, 744 bytes of x would stay behind the
             // new text, and the size would differ.
             test_support::write_file(f / "HELLO.BAS", std::string(1000, 'x'));
         },
         {"HELLO.BAS", "disk.d88"},
         "HELLO.BAS",
         hello},
        {"a folder part is part of both the disk name and the output path",
         disk_builder().file("sub/A BAS", {3}, "in a folder").image(),
         [](const fs::path& f) { fs::create_directory(f / "sub"); },
         {"sub/A.BAS", "disk.d88"},
         "sub/A.BAS",
         padded("in a folder", '\0')},
        {"an empty chain makes an empty file",
         disk_builder().add_entry("EMPTY    ", 0xFF).image(),
         nothing,
         {"EMPTY", "disk.d88"},
         "EMPTY",
         ""},
        {"a 2DD disk: the directory on cylinder 37, the file on cylinder 50",
         disk_builder(MEDIA_2DD).file("FAR   DAT", {100}, "on a 2DD disk").image(),
         nothing,
         {"FAR.DAT", "disk.d88"},
         "FAR.DAT",
         padded("on a 2DD disk", '\0')},
    };
    // The name's bytes reach the disk name unchanged; the host file is the
    // one that the system makes of them.
    if (windows()) {
        // The argument keeps its dot, while the expected file does not: the system drops the dot
        // when the file is made. On the disk the name is padded to 6 bytes and the extension is
        // three spaces.
        cases.push_back(
            {"a trailing dot: no extension on the disk; the host file is NOTE, as "
             "Windows drops trailing dots",
             unchanged("NOTE     "),
             nothing,
             {"NOTE.", "disk.d88"},
             "NOTE",
             padded("unchanged", '\0')});
        // The argument is typed as the two UTF-8 bytes C3 A9, but the name on the disk has the
        // single byte E9. The row passes only if the program looks up the name as the ANSI code
        // page gives it; the output is then found again under the UTF-8 name.
        cases.push_back({"a name outside ASCII, in the ANSI code page (1252: e acute is 0xE9)",
                         unchanged("\xE9     BAS"),
                         nothing,
                         {"\xC3\xA9.BAS", "disk.d88"},
                         "\xC3\xA9.BAS",
                         padded("unchanged", '\0')});
    } else {
        // Here the dot stays in the host name, as a POSIX file name is plain bytes, but it still
        // only separates name and extension for the disk. The disk name is the same as in the
        // Windows row.
        cases.push_back({"a trailing dot: no extension on the disk; the host file keeps the dot",
                         unchanged("NOTE     "),
                         nothing,
                         {"NOTE.", "disk.d88"},
                         "NOTE.",
                         padded("unchanged", '\0')});
        // B1 B2 is no valid UTF-8, so a program that decoded its arguments before using them would
        // lose these bytes. Both the disk name and the host file must have them as they were
        // given.
        cases.push_back({"bytes outside ASCII and outside UTF-8",
                         unchanged("\xB1\xB2    BAS"),
                         nothing,
                         {"\xB1\xB2.BAS", "disk.d88"},
                         "\xB1\xB2.BAS",
                         padded("unchanged", '\0')});
    }
    for (const Case& c : cases) {
        // The image has to be written before prepare runs, since a row may add to or alter the
        // folder that the image lies in. The program comes last, so that it finds both in place.
        image(c.image);
        c.prepare(folder.path());
        const auto result = run(c.args);
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.status, 0) << c.what;
        const file_map left = files();
        // Exactly two files may be left, the image and the output. A temporary file left behind,
        // or an output written under a second name, makes the count wrong even when the expected
        // file is right.
        EXPECT_EQ(left.size(), 2u) << c.what;
        // This one is an assertion, not an expectation, because the lines below use at(), which
        // throws on a key that is not there. The test stops here with the row's name instead.
        ASSERT_TRUE(left.count(c.file)) << c.what;
        // Sizes are compared on their own first, so that a failure shows two numbers. The contents
        // are then compared as a plain truth value, as printing both strings could mean more than
        // 300,000 bytes for the longest file.
        EXPECT_EQ(left.at(c.file).size(), c.expected.size()) << c.what;
        EXPECT_TRUE(left.at(c.file) == c.expected) << c.what;
    }
}

// Each row expects one exact line, status 1 and a folder just as it was before the run. The
// comparison of the whole folder shows at once that no output was made, that an existing one was
// kept and that the image was not touched.
TEST_F(EndToEnd, FailuresPrintOneLineAndCreateOrChangeNothing) {
    struct Case {
        const char* what;
        std::string image;
        std::function<void(const fs::path&)> prepare;
        strings args;
        std::string out;
    };
    const std::string sample = test_support::sample_disk();
    // Used by the rows that fail before the directory is looked at: a missing argument, or an
    // image that cannot be opened. The rows that get as far as the name use the sample disk or one
    // that is built for them.
    const std::string small = small_disk();
    const auto nothing = [](const fs::path&) {};
    const std::string usage = "usage: fdpluck filename input.d88\n";
    // Text that the ANSI code page cannot hold (no omega in 1252). Windows
    // would make the path ?/../disk.d88, which is disk.d88.
    const std::string omega = "\xCE\xA9";
    // On Windows the message shows the path as the program received it, with the question mark in
    // place of the omega. Elsewhere the bytes arrive as typed and are shown so; the open fails
    // there because the folder named omega does not exist.
    const std::string inexact_shown = windows() ? "?/../disk.d88" : omega + "/../disk.d88";
    // The rows follow the order of the checks: the number of arguments, opening the image, the
    // media byte, finding the name, opening the output. A row that would fail two of them fixes
    // which one is reported. The image cut to 27 bytes has offsets 0 to 26, so that it ends just
    // before the media byte.
    std::vector<Case> cases = {
        {"no arguments", small, nothing, {}, usage},
        {"only the file name", small, nothing, {"HELLO.BAS"}, usage},
        {"the image does not exist",
         small,
         nothing,
         {"HELLO.BAS", "missing.d88"},
         "cannot open missing.d88\n"},
        {"a path's control bytes shown as escapes, never sent to the terminal",
         small,
         nothing,
         {"HELLO.BAS", "no\x1B[31mred.d88"},
         "cannot open no\\x1B[31mred.d88\n"},
        {"a name that the system cannot give exactly, and no image: the image is opened first",
         small,
         nothing,
         {omega + "X", "missing.d88"},
         "cannot open missing.d88\n"},
        {"an image path that the system cannot give exactly",
         disk_builder().file("HELLO BAS", {3}, "would be copied").image(),
         nothing,
         {"HELLO.BAS", omega + "/../disk.d88"},
         "cannot open " + inexact_shown + "\n"},
        {"the image is a folder",
         small,
         [](const fs::path& f) { fs::create_directory(f / "dir.d88"); },
         {"HELLO.BAS", "dir.d88"},
         "cannot open dir.d88\n"},
        {"media byte 0x20",
         disk_builder().byte(MEDIA_OFFSET, 0x20).image(),
         nothing,
         {"HELLO.BAS", "disk.d88"},
         "illegal d88 format\n"},
        {"image ends before the media byte",
         sample.substr(0, 27),
         nothing,
         {"HELLO.BAS", "disk.d88"},
         "illegal d88 format\n"},
        {"name not on the disk, a host file of that name is kept",
         sample,
         [](const fs::path& f) { test_support::write_file(f / "GAME.BAS", "keep me"); },
         {"GAME.BAS", "disk.d88"},
         "GAME  BAS not found\n"},
        {"name differs in case",
         sample,
         nothing,
         {"hello.bas", "disk.d88"},
         "hello bas not found\n"},
        {"the output is a folder",
         sample,
         [](const fs::path& f) { fs::create_directory(f / "HELLO.BAS"); },
         {"HELLO.BAS", "disk.d88"},
         "cannot open HELLO.BAS\n"},
        {"the output's folder does not exist",
         disk_builder().file("none/ABAS", {3}, "x").image(),
         nothing,
         {"none/A.BAS", "disk.d88"},
         "cannot open none/A.BAS\n"},
        // The output is compared with the image only once the name is found.
        {"the output would be the image, but the name is not on the disk",
         sample,
         nothing,
         {"disk.d88", "disk.d88"},
         "disk  d88 not found\n"},
        {"the output would be the image, but the media byte is not accepted",
         disk_builder().byte(MEDIA_OFFSET, 0x20).file("disk  d88", {3}, "x").image(),
         nothing,
         {"disk.d88", "disk.d88"},
         "illegal d88 format\n"},
    };
    // An image is read at absolute positions: a pipe, even one that holds a
    // whole image, is none. Devices that can be positioned are read as files.
    int pipe_ends[2] = {-1, -1};
    // Set by the FIFO row's prepare, which holds it by reference, and closed after the loop. It
    // has to outlive prepare, or the FIFO would have no writer when the program opens it.
    int fifo_writer = -1;
    cases.push_back({"a FIFO with a writer",
                     small,
                     [&fifo_writer](const fs::path& f) {
                         // ASSERT_EQ returns from the function that it stands in, here the lambda,
                         // which is why the lambda must return void. A failure is still recorded
                         // for the test, but the row goes on to its run.
                         ASSERT_EQ(mkfifo((f / "fifo.d88").c_str(), 0600), 0);
                         // Opening a FIFO for reading waits until there is a writer. With this
                         // descriptor held, the program's open returns at once and the test cannot
                         // hang. On Linux, opening it for reading and writing succeeds without a
                         // partner, so the test itself does not wait either.
                         fifo_writer = open((f / "fifo.d88").c_str(), O_RDWR | O_NONBLOCK);
                         ASSERT_GE(fifo_writer, 0);
                     },
                     {"HELLO.BAS", "fifo.d88"},
                     "cannot open fifo.d88\n"});
    if (!windows()) {
        ASSERT_EQ(pipe(pipe_ends), 0);
        // The first 4,096 bytes of a good image go into the pipe, so the refusal cannot be put
        // down to an empty input. The number is kept small because nobody is reading yet: a write
        // larger than the pipe's capacity would block the test here.
        ASSERT_EQ(write(pipe_ends[1], sample.data(), 4096), 4096);
        cases.push_back({"standard input from a pipe",
                         sample,
                         nothing,
                         {"HELLO.BAS", "/dev/stdin"},
                         "cannot open /dev/stdin\n"});
        // Its size is zero: nothing is read from it, not even zeros.
        cases.push_back(
            {"/dev/zero", sample, nothing, {"HELLO.BAS", "/dev/zero"}, "illegal d88 format\n"});
    }
    for (const Case& c : cases) {
        image(c.image);
        c.prepare(folder.path());
        // Taken after prepare and before the run, so that what the row itself made counts as
        // already there, and any later difference is the program's doing.
        const file_map before = files();
        // The pipe's read end is passed as standard input in every row, although only the row that
        // names /dev/stdin opens it. On Windows it is still -1, which stands for no descriptor.
        const auto result = run(c.args, pipe_ends[0]);
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_TRUE(files() == before) << c.what;
    }
    // The descriptors are closed once all rows have run, since each run is given the pipe. One
    // that was not opened is still -1 and is passed over, as on Windows both pipe ends are.
    for (const int fd : {pipe_ends[0], pipe_ends[1], fifo_writer}) {
        if (fd >= 0) close(fd);
    }
}

// The name in a message: its 9 bytes, in the locale's characters where the
// argument was typed in them, and never a control byte sent to the
// terminal; a path's control bytes as escapes, C1 ones in a UTF-8 locale.
// An ordinary name prints exactly as it is.
TEST_F(EndToEnd, NamesInMessagesAreShownSafelyInTheLocalesCharacters) {
    struct Case {
        const char* what;
        const char* locale;
        strings args;
        std::string out;
    };
    // A name without a dot runs on from its 6 bytes into the extension. The escape sequence with
    // RED is 8 bytes, one space fills it to 9, and the message adds its own space, hence two
    // before "not found". The OSC row is cut after 9 bytes, at "owne". Some literals are split in
    // two because a hex escape would otherwise take the digit 1 after it as part of its number.
    const Case cases[] = {
        {"an ordinary name, its spaces included",
         "C",
         {"GAME.BAS", "disk.d88"},
         "GAME  BAS not found\n"},
        {"katakana typed in UTF-8: the disk's 9 bytes in their characters",
         "C.UTF-8",
         {"\uFF92\uFF86\uFF6D\uFF70.BAX", "disk.d88"},
         "\uFF92\uFF86\uFF6D\uFF70  BAX not found\n"},
        {"and so in ja_JP.UTF-8",
         "ja_JP.UTF-8",
         {"\uFF92\uFF86\uFF6D\uFF70.BAX", "disk.d88"},
         "\uFF92\uFF86\uFF6D\uFF70  BAX not found\n"},
        {"in the C locale, the argument's 9 bytes as given",
         "C",
         {"\xD2\xC6.BAX", "disk.d88"},
         "\xD2\xC6    BAX not found\n"},
        {"an escape sequence", "C", {"\x1B[31mRED", "disk.d88"}, "\\x1B[31mRED  not found\n"},
        {"a newline that would forge a line",
         "C",
         {"A\nB", "disk.d88"},
         "A\\x0AB       not found\n"},
        {"an OSC sequence that would leave the title open",
         "C.UTF-8",
         {"A\x1B]0;owned\x07", "disk.d88"},
         "A\\x1B]0;owne not found\n"},
        {"a backslash beside an escape reads back one way",
         "C",
         {"\\\x01", "disk.d88"},
         "\\\\\\x01        not found\n"},
        {"a lone C1 control in a path, in UTF-8",
         "C.UTF-8",
         {"HELLO.BAS",
          "\x9B"
          "1m.d88"},
         "cannot open \\x9B1m.d88\n"},
        {"U+009B in a path, in UTF-8",
         "C.UTF-8",
         {"HELLO.BAS",
          "\xC2\x9B"
          "1m.d88"},
         "cannot open \\xC2\\x9B1m.d88\n"},
        {"katakana in a path, in UTF-8, as they are",
         "C.UTF-8",
         {"HELLO.BAS", "\uFF92.d88"},
         "cannot open \uFF92.d88\n"},
    };
    for (const Case& c : cases) {
        // The rows set a POSIX locale through env, so on Windows the loop ends before its first
        // run. A break and not a skip, because the checks on --help and --version below hold on
        // both systems.
        if (windows()) break;
        image(test_support::sample_disk());
        // env sets LC_ALL for the program alone and then becomes it, so the test's own locale
        // stays as it is. LC_ALL takes precedence over LANG and the other LC_ variables, which
        // makes the result independent of the caller's settings.
        strings command = {"env", std::string("LC_ALL=") + c.locale};
        const strings program = fdpluck_command();
        command.insert(command.end(), program.begin(), program.end());
        const auto result = run_command(command, c.args, -1);
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
    }
    // Alone, --help and --version are asked of the program; with an image,
    // an argument is a file name.
    image(test_support::sample_disk());
    const auto help = run({"--help"});
    // Only the first line is compared. If the output had no newline, find gives npos, and npos + 1
    // wraps to 0: the substring is then empty and the comparison fails instead of throwing.
    EXPECT_EQ(help.out.substr(0, help.out.find('\n') + 1), "usage: fdpluck filename input.d88\n");
    // The usage line with its newline is 34 bytes, so more than 40 means that further text follows
    // it. What that text says is left open here.
    EXPECT_GT(help.out.size(), 40u);
    EXPECT_EQ(help.status, 0);
    const auto version = run({"--version"});
    // The three parts are joined by the compiler, so FDPLUCK_VERSION has to be a string literal; a
    // number would not build.
    EXPECT_EQ(version.out, "fdpluck " FDPLUCK_VERSION "\n");
    EXPECT_EQ(version.status, 0);
    // The same word with a second argument is an ordinary file name. It is 6 bytes without a dot,
    // is filled with three spaces, and fails like any name that the disk does not have, with
    // status 1.
    const auto named = run({"--help", "disk.d88"});
    EXPECT_EQ(named.out, "--help    not found\n");
    EXPECT_EQ(named.status, 1);
}

// Each row damages a disk that has one directory entry, and then checks the message, the status
// and the bytes that were still written. Damage alone does not decide the status: the image that
// ends early gives 0, the looping chain 1.
TEST_F(EndToEnd, DamagedImagesAreCopiedAsFarAsTheyGo) {
    struct Case {
        const char* what;
        // Damage and expected bytes are functions of the builder, not ready strings, so that
        // expected can ask the damaged disk itself for its sectors. The loop calls damage first,
        // then writes the image, then works out what to expect.
        std::function<void(disk_builder&)> damage;
        std::uint8_t start;
        std::function<std::string(const disk_builder&)> expected;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"a cluster cut short by the end of the image: what is there, then zeros",
         [](disk_builder& d) {
             // Cluster 79 is the second half of cylinder 39, records 8 to 15. A record is 272
             // bytes, 16 of header and 256 of data, so the cut at 11 records plus 16 plus 100
             // leaves the cluster's first three sectors whole and 100 bytes of the fourth.
             d.chain({79, 4}, 1).truncate(stored_track_position(39) + 11 * 272 + 16 + 100);
         },
         79,
         [](const disk_builder& d) {
             // The parts add up to whole sectors: 768 bytes of three sectors, 100 that are left of
             // the fourth, 156 zeros to complete it and four sectors of zeros make 2,048. One
             // sector of cluster 4 follows, which shows that the chain is still followed after the
             // missing part.
             return d.cluster_sectors(79, 0, 3) + d.cluster_sectors(79, 3, 1).substr(0, 100) +
                    std::string(156 + 4 * 256, '\0') + d.cluster_sectors(4, 0, 1);
         },
         "", 0},
        {"a looping chain keeps what was copied before the loop",
         [](disk_builder& d) { d.table(10, 11).table(11, 10); }, 10,
         [](const disk_builder& d) {
             // The table sends 10 to 11 and 11 back to 10. Each cluster is expected once, with all
             // its 8 sectors, 4,096 bytes in all: the copy stops when the chain comes back to a
             // cluster that it has already taken.
             return d.cluster_sectors(10, 0, 8) + d.cluster_sectors(11, 0, 8);
         },
         "DAMAGED   has a looping cluster chain\n", 1},
    };
    for (const Case& c : cases) {
        disk_builder disk;
        disk.add_entry("DAMAGED  ", c.start);
        c.damage(disk);
        image(disk.image());
        const auto result = run({"DAMAGED", "disk.d88"});
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
        const std::string expected = c.expected(disk);
        const std::string output = test_support::read_file(folder / "DAMAGED");
        EXPECT_EQ(output.size(), expected.size()) << c.what;
        EXPECT_TRUE(output == expected) << c.what;
    }
}

// A file of two disks: fdpluck reads the first through its own bytes, and
// a position that its track table gives past them reads as past the image,
// as fddir and fdunpack read it, not as the second disk's bytes.
TEST_F(EndToEnd, ReadsTheFirstDiskOfAFileWithinItsOwnBytes) {
    // The two images lie one behind the other in the file, so the second disk's tracks are at
    // their usual positions plus the first disk's size. The cast fits the result to the 32-bit
    // entries of the track table.
    const auto into_second = [](unsigned cylinder) {
        return static_cast<std::uint32_t>(DISK_2D_SIZE + stored_track_position(cylinder));
    };
    // The second disk has the same name in the same cluster with other contents. A program that
    // followed the position past the first disk would find a valid directory or the text "second",
    // so the mistake would show and not end in an error by chance.
    const std::string second = disk_builder().file("HELLO BAS", {3}, "second").image();
    struct Case {
        const char* what;
        std::string first;
        std::string out;
        // Without a value the run must fail and leave no file; with one it must succeed with these
        // bytes. The status that the loop expects is derived from this, so the two cannot disagree
        // in a row.
        std::optional<std::string> file;
    };
    // Cluster 3 is on cylinder 1 and the directory on cylinder 18, which is why these two entries
    // are moved. The data track read as past the image gives a sector of zeros and a success,
    // while the directory track read so gives no entries, and the name is not found.
    const Case cases[] = {
        {"a cluster's track entry pointing into the second disk: zeros",
         disk_builder().file("HELLO BAS", {3}, "first").track_position(1, into_second(1)).image(),
         "", std::string(SECTOR_DATA_SIZE, '\0')},
        {"the directory track's entry pointing into the second disk: no directory there",
         disk_builder().file("HELLO BAS", {3}, "first").track_position(18, into_second(18)).image(),
         "HELLO BAS not found\n", std::nullopt},
        {"a first disk whole: its own file", disk_builder().file("HELLO BAS", {3}, "first").image(),
         "", padded("first", '\0')},
    };
    for (const Case& c : cases) {
        image(c.first + second);
        const auto result = run({"HELLO.BAS", "disk.d88"});
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.status, c.file ? 0 : 1) << c.what;
        const file_map left = files();
        EXPECT_EQ(left.count("HELLO.BAS"), c.file ? 1u : 0u) << c.what;
        // The count is tested again because at() would throw on a file that is not there; the
        // expectation above has then already recorded the failure, and the loop goes on to the
        // next row.
        if (c.file && left.count("HELLO.BAS")) {
            EXPECT_TRUE(left.at("HELLO.BAS") == *c.file) << c.what;
        }
        // Taken away so that a later row that expects no file, or other bytes, is not judged by
        // this row's output. When there is no file, remove returns false and does not throw.
        std::filesystem::remove(folder.path() / "HELLO.BAS");
    }
}

// Opening the output empties it, so the refusal has to come before that. The rows reach one file
// by different names, which a comparison of the two path strings would miss: links, detours
// through a folder, and on Windows another case or a dropped dot.
TEST_F(EndToEnd, AnOutputThatIsTheImageItselfIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        std::string output;
        std::string image_path;
        std::string image_name = "disk.d88";  // on the host
        // The default takes the value of output, which works because members are initialized in
        // the order of their declaration. Moving this member above output would read a string that
        // is not yet made.
        std::string shown = output;           // argument 1 as the program has it, when it differs
    };
    const auto nothing = [](const fs::path&) {};
    // The last two members are left to their defaults here: the image is disk.d88, and the message
    // shows the output as it was typed. In the symbolic link rows the link has a relative target,
    // which is resolved from the link's own folder.
    std::vector<Case> cases = {
        {"the same path", nothing, "disk.d88", "disk.d88"},
        {"another spelling", nothing, "./disk.d88", "disk.d88"},
        {"through a folder and back", [](const fs::path& f) { fs::create_directory(f / "sub"); },
         "sub/../disk.d88", "disk.d88"},
        {"a hard link",
         [](const fs::path& f) { fs::create_hard_link(f / "disk.d88", f / "link.d88"); },
         "link.d88", "disk.d88"},
        {"a symbolic link as the output",
         [](const fs::path& f) { fs::create_symlink("disk.d88", f / "sym.d88"); }, "sym.d88",
         "disk.d88"},
        {"a symbolic link as the image",
         [](const fs::path& f) { fs::create_symlink("disk.d88", f / "sym.d88"); }, "disk.d88",
         "sym.d88"},
    };
    if (windows()) {
        // Wine shows the host's root as drive Z:.
        std::string absolute = "Z:" + (folder / "disk.d88").string();
        // The folder's path comes with the host's slashes. Turned round, it is an absolute path in
        // the usual Windows form, while the image is still named by its short relative name.
        std::replace(absolute.begin(), absolute.end(), '/', '\\');
        cases.push_back({"an absolute Windows path", nothing, absolute, "disk.d88"});
        cases.push_back({"a backslash spelling", nothing, ".\\disk.d88", "disk.d88"});
        cases.push_back({"another case: Windows names ignore it", nothing, "DISK.D88", "disk.d88"});
        cases.push_back({"a trailing dot, which Windows drops", nothing, "disk.d88.", "disk.d88"});
        // The host command line is UTF-8; the program gets its arguments in the
        // ANSI code page, 1252 here, where the euro sign is byte 0x80.
        cases.push_back({"a name outside ASCII, in the ANSI code page", nothing, "\xE2\x82\xAC.d88",
                         "\xE2\x82\xAC.d88", "\xE2\x82\xAC.d88", "\x80.d88"});
    } else {
        cases.push_back({"an absolute path", nothing, (folder / "disk.d88").string(), "disk.d88"});
        // All four names are given although they are equal: the output, the image argument, the
        // file on the host and the name in the message. The third must be given, as the image has
        // to lie under this name and not under disk.d88.
        cases.push_back(
            {"a name outside ASCII", nothing, "\xB1.d88", "\xB1.d88", "\xB1.d88", "\xB1.d88"});
    }
    for (const Case& c : cases) {
        // The name must be on the disk, or the run would stop before the output.
        image(disk_builder().file(name_of(c.shown), {3}, "would empty the image").image(),
              c.image_name);
        c.prepare(folder.path());
        const file_map before = files();
        const auto result = run({c.output, c.image_path});
        // The message names the output, the first argument, and not the image, although both are
        // the same file. It is the output that could not be opened.
        EXPECT_EQ(result.out, "cannot open " + c.shown + "\n") << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_TRUE(files() == before) << c.what;
    }
}

// The output is captured on standard error here, since the shell has taken standard output away.
// Each row compares the message, the status and the two names of the image, whose bytes must be as
// they were written.
TEST_F(EndToEnd, StandardOutputThatIsTheImageIsNeverWritten) {
    // The shell opens standard output on the image, to append to it; both
    // programs say so on standard error, write nothing there, and fail.
    struct Case {
        const char* what;
        strings program;
        strings args;
        std::string standard_output;  // the file that the shell appends to
        // fddir with --check keeps 1 for a disk with problems and gives 2 where it cannot check,
        // so its row differs from the others in the status alone.
        int status;
    };
    const std::string message = "standard output is the image\n";
    const Case cases[] = {
        {"fddir's listing", fddir_command(), {"disk.d88"}, "disk.d88", 1},
        {"fddir's names", fddir_command(), {"-1", "disk.d88"}, "disk.d88", 1},
        {"fddir's check: its status for a disk it cannot check",
         fddir_command(),
         {"--check", "disk.d88"},
         "disk.d88",
         2},
        {"fddir, through a hard link", fddir_command(), {"disk.d88"}, "link.d88", 1},
        {"fdpluck's message of a name not found",
         fdpluck_command(),
         {"NOPE", "disk.d88"},
         "disk.d88",
         1},
        {"fdpluck, which would copy silently",
         fdpluck_command(),
         {"HELLO.BAS", "disk.d88"},
         "disk.d88",
         1},
    };
    for (const Case& c : cases) {
        image(test_support::sample_disk());
        // The second name lies there in all rows, though only one appends through it. Both names
        // lead to the same bytes, so the comparison below expects the image's bytes under each.
        fs::create_hard_link(folder / "disk.d88", folder / "link.d88");
        // The words that follow the script become "$0" and "$@", so the program and its arguments
        // need no quoting inside it. The redirection must be an append: a plain > would empty the
        // image in the shell, before the program could refuse. With exec the program takes the
        // shell's place, and its status is the one seen.
        strings command = {"sh", "-c", "exec \"$0\" \"$@\" >> " + c.standard_output};
        command.insert(command.end(), c.program.begin(), c.program.end());
        const auto result = run_command(command, c.args, -1);
        EXPECT_EQ(result.err, message) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_TRUE(files() == file_map({{"disk.d88", image_bytes}, {"link.d88", image_bytes}}))
            << c.what;
    }
    // Appended to another file, the listing goes there as always.
    image(test_support::sample_disk());
    // The counterpart to the rows above: a redirection to a file that is not the image must work,
    // or a program that refused any file as its standard output would pass them all.
    strings command = {"sh", "-c", "exec \"$0\" \"$@\" >> listing.txt"};
    const strings fddir = fddir_command();
    command.insert(command.end(), fddir.begin(), fddir.end());
    const auto elsewhere = run_command(command, {"-1", "disk.d88"}, -1);
    EXPECT_EQ(elsewhere.status, 0);
    // Line ends are brought to one form before the comparison, as a listing may have Windows ones.
    // The names come in the order of the disk's directory, not sorted.
    EXPECT_EQ(unix_lines(test_support::read_file(folder / "listing.txt")),
              "HELLO.BAS\nSTARS.BAS\nADVENT.DAT\nNOTES\n");
}

TEST_F(EndToEnd, NoStandardStreamThatIsAnImageOfTheRunIsWritten) {
    // Each program checks every standard stream it may write to against
    // every image of the run before it writes anything; the message goes to
    // the other stream, where that is no image, and nowhere when both are.
    struct Case {
        const char* what;
        strings program;
        strings args;
        std::string redirect;  // the shell's, of the stream that is not captured
        std::string out;
        std::string err;
        int status;
        // Only the names are given. The loop checks that each is there and takes it off the list,
        // after which nothing but the two images may remain, byte for byte.
        strings made;  // the files the run leaves, beside the two images
    };
    // A file whose chain goes from 10 to 11 and back gives the programs a complaint to write. On a
    // sound disk a stream could stay empty for want of anything to say, and its row would show
    // nothing.
    const std::string looping =
        disk_builder().add_entry("LOOP  BAS", 10).table(10, 11).table(11, 10).image();
    // With out and err both expected, a row shows where the message went as well as its words. In
    // the last row the image is a.d88 and standard error is appended to disk.d88, so the unchanged
    // disk.d88 afterwards is what shows that nothing was written to it.
    const Case cases[] = {
        {"fdunpack's standard error, which would take its looping line",
         fdunpack_command(),
         {"disk.d88"},
         "2>> disk.d88",
         "disk.d88: standard error is the image\n",
         "",
         1,
         {}},
        {"fdunpack's standard output, another image's: nothing of the first comes out",
         fdunpack_command(),
         {"a.d88", "disk.d88"},
         ">> disk.d88",
         "",
         "disk.d88: standard output is the image\n",
         1,
         {}},
        {"fddir's standard error",
         fddir_command(),
         {"disk.d88"},
         "2>> disk.d88",
         "standard error is the image\n",
         "",
         1,
         {}},
        {"fddir --check's standard error: the status for a disk it cannot check",
         fddir_command(),
         {"--check", "disk.d88"},
         "2>> disk.d88",
         "standard error is the image\n",
         "",
         2,
         {}},
        {"fddir's standard output, the second image's",
         fddir_command(),
         {"a.d88", "disk.d88"},
         ">> disk.d88",
         "",
         "disk.d88: standard output is the image\n",
         1,
         {}},
        {"fdpluck, both streams the image: nothing anywhere",
         fdpluck_command(),
         {"NOPE", "disk.d88"},
         ">> disk.d88 2>> disk.d88",
         "",
         "",
         1,
         {}},
        {"fdpluck's standard error alone is no reason: it writes nothing there",
         fdpluck_command(),
         {"LOOP.BAS", "a.d88"},
         "2>> disk.d88",
         "LOOP  BAS has a looping cluster chain\n",
         "",
         1,
         {"LOOP.BAS"}},
    };
    for (const Case& c : cases) {
        image(looping);
        // A second file with the same bytes but an identity of its own. Rows with two images can
        // redirect a stream into the one that is named second, and the other must stay untouched
        // as well.
        test_support::write_file(folder / "a.d88", looping);
        strings command = {"sh", "-c", "exec \"$0\" \"$@\" " + c.redirect};
        command.insert(command.end(), c.program.begin(), c.program.end());
        const auto result = run_command(command, c.args, -1);
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
        file_map expected = {{"disk.d88", looping}, {"a.d88", looping}};
        file_map left = files();
        for (const std::string& made : c.made) {
            EXPECT_EQ(left.count(made), 1u) << c.what << ": " << made;
            left.erase(made);
        }
        EXPECT_TRUE(left == expected) << c.what;
    }
}

// A read that fails must not pass for the image's end, where missing bytes count as zeros. A
// preloaded library makes reads fail from a chosen position or within a range, or cuts the image
// short during the run, and the rows follow the effect through all three programs.
TEST_F(EndToEnd, AReadErrorIsNoEndOfTheImage) {
    if (windows()) GTEST_SKIP() << "the reads are made to fail by Linux's loader";
    const std::string library = READ_ERRORS_LIBRARY;
    if (library.empty()) GTEST_SKIP() << "no library to make reads fail here";
    // FIRST and LAST on cylinder 2, LONG on cylinders 10 and 35: the reads
    // fail from cylinder 30 on, or from within the directory track.
    disk_builder disk;
    // Each file is placed for the failing positions: clusters 4 and 5 are the two halves of
    // cylinder 2, while LONG.DAT fills cluster 20 before cylinder 30 and cluster 70 after it. A
    // run can therefore read two files whole and the third by half.
    disk.file("FIRST BAS", {4}, "first")
        .file("LONG  DAT", {20, 70}, std::string(16 * 256, 'L'))
        .file("LAST  BAS", {5}, "last");
    const std::string from_cylinder_30 = std::to_string(stored_track_position(30));
    // 1,000 bytes into the track is within its fourth record, as three records take 816 bytes. The
    // header and the track table before it can still be read, so the programs get as far as the
    // directory.
    const std::string in_the_directory = std::to_string(stored_track_position(18) + 1000);
    // One record alone: record 0 of cylinder 3, in a free cluster 2.4 KB
    // past FIRST.BAS and LAST.BAS, inside the blocks that their reads take;
    // and record 2 of cylinder 35, LONG.DAT's sector 3 of cluster 70.
    const auto record = [](unsigned cylinder, std::uint64_t r) {
        const std::uint64_t at = stored_track_position(cylinder) + r * SECTOR_RECORD_SIZE;
        return std::to_string(at) + "-" + std::to_string(at + SECTOR_RECORD_SIZE);
    };
    const std::string free_record = record(3, 0);
    const std::string long_record = record(35, 2);
    struct Case {
        const char* what;
        strings program;
        strings args;
        std::string failing_from;  // FROM, or FROM-TO
        std::string out;
        std::string err;
        int status;
        // The complete contents of the files that the run leaves. The loop adds the image to them
        // and compares the whole folder, so a row with an empty map also shows that no file was
        // made.
        file_map made;  // beside the image
        // Where another program cuts the image short, as a read first passes
        // there: what it cut off is no end of the image, nor a bad sector,
        // but a read that fails.
        std::string cut_at = "";
    };
    // fdpluck says its message as it stands; fddir and fdunpack add the reason.
    const std::string cannot_read = "cannot read disk.d88\n";
    const std::string changed = "cannot read disk.d88: it changed while it was read\n";
    const std::string cannot_read_because =
        "cannot read disk.d88" + reason(refusal::read_error) + "\n";
    // The byte totals count what was written: 256 + 4,096 + 256 = 4,608 for three whole files,
    // 2,560 when LONG.DAT ends after its first cluster, and 3,072 when it ends two sectors into
    // the second. For fddir --check, status 2 means that something could not be checked, 1 that a
    // problem was found, and 0 that there was none.
    const Case cases[] = {
        {"fdpluck, a file that reads well",
         fdpluck_command(),
         {"FIRST.BAS", "disk.d88"},
         from_cylinder_30,
         "",
         "",
         0,
         {{"FIRST.BAS", disk.cluster_sectors(4, 0, 1)}}},
        {"fdpluck keeps what it copied before the error",
         fdpluck_command(),
         {"LONG.DAT", "disk.d88"},
         from_cylinder_30,
         cannot_read,
         "",
         1,
         {{"LONG.DAT", disk.cluster_sectors(20, 0, 8)}}},
        {"fdpluck, the directory unread: no file",
         fdpluck_command(),
         {"FIRST.BAS", "disk.d88"},
         in_the_directory,
         cannot_read,
         "",
         1,
         {}},
        {"fddir: no listing",
         fddir_command(),
         {"disk.d88"},
         in_the_directory,
         "",
         cannot_read_because,
         1,
         {}},
        {"fddir --check: not checked",
         fddir_command(),
         {"--check", "disk.d88"},
         in_the_directory,
         "",
         cannot_read_because,
         2,
         {}},
        {"fddir --json: the image's error, and the status of a failure",
         fddir_command(),
         {"--json", "disk.d88"},
         in_the_directory,
         "[\n  {\n    \"image\": \"disk.d88\",\n    \"error\": \"cannot read" +
             reason(refusal::read_error) + "\"\n  }\n]\n",
         "",
         1,
         {}},
        {"fdunpack cuts the file short there, and takes the others out",
         fdunpack_command(),
         {"disk.d88"},
         from_cylinder_30,
         "disk.d88: 3 files, 2560 bytes into disk\n",
         "disk.d88: LONG.DAT is cut short: cannot read sector 1 of cluster 70\n",
         1,
         {{"disk/FIRST.BAS", disk.cluster_sectors(4, 0, 1)},
          {"disk/LONG.DAT", disk.cluster_sectors(20, 0, 8)},
          {"disk/LAST.BAS", disk.cluster_sectors(5, 0, 1)}}},
        {"fdunpack, the directory unread: nothing",
         fdunpack_command(),
         {"disk.d88"},
         in_the_directory,
         "",
         "disk.d88: cannot read the image" + reason(refusal::read_error) + "\n",
         1,
         {}},
        {"fdpluck, a bad record in a free cluster near the file",
         fdpluck_command(),
         {"LAST.BAS", "disk.d88"},
         free_record,
         "",
         "",
         0,
         {{"LAST.BAS", disk.cluster_sectors(5, 0, 1)}}},
        {"fddir, a bad record that no file holds",
         fddir_command(),
         {"-1", "disk.d88"},
         free_record,
         "FIRST.BAS\nLONG.DAT\nLAST.BAS\n",
         "",
         0,
         {}},
        {"fdunpack, a bad record that no file holds",
         fdunpack_command(),
         {"disk.d88"},
         free_record,
         "disk.d88: 3 files, 4608 bytes into disk\n",
         "",
         0,
         {{"disk/FIRST.BAS", disk.cluster_sectors(4, 0, 1)},
          {"disk/LONG.DAT", disk.cluster_sectors(20, 0, 8) + disk.cluster_sectors(70, 0, 8)},
          {"disk/LAST.BAS", disk.cluster_sectors(5, 0, 1)}}},
        {"fdpluck, a bad record inside the file",
         fdpluck_command(),
         {"LONG.DAT", "disk.d88"},
         long_record,
         cannot_read,
         "",
         1,
         {{"LONG.DAT", disk.cluster_sectors(20, 0, 8) + disk.cluster_sectors(70, 0, 2)}}},
        {"fddir --check, a bad record inside a file: its line, not checked whole",
         fddir_command(),
         {"--check", "disk.d88"},
         long_record,
         "LONG.DAT: cannot read sector 3 of cluster 70\n1 problem found\n",
         "",
         2,
         {}},
        {"fddir --check, three bad records inside a file: the first, and how many more",
         fddir_command(),
         {"--check", "disk.d88"},
         std::to_string(stored_track_position(35) + 2 * SECTOR_RECORD_SIZE) + "-" +
             std::to_string(stored_track_position(35) + 5 * SECTOR_RECORD_SIZE),
         "LONG.DAT: cannot read sector 3 of cluster 70 (and 2 more)\n1 problem found\n",
         "",
         2,
         {}},
        {"fddir --check, a bad record on a file's track that no file holds: counted",
         fddir_command(),
         {"--check", "disk.d88"},
         record(2, 5),
         "disk: track 4: 1 record that no file holds was recorded with an error or cannot be "
         "read\n1 problem found\n",
         "",
         1,
         {}},
        {"fddir --check, a bad record in a free cluster: not read",
         fddir_command(),
         {"--check", "disk.d88"},
         free_record,
         "no problems found\n",
         "",
         0,
         {}},
        {"fdunpack, a bad record inside a file: that file alone cut short",
         fdunpack_command(),
         {"disk.d88"},
         long_record,
         "disk.d88: 3 files, 3072 bytes into disk\n",
         "disk.d88: LONG.DAT is cut short: cannot read sector 3 of cluster 70\n",
         1,
         {{"disk/FIRST.BAS", disk.cluster_sectors(4, 0, 1)},
          {"disk/LONG.DAT", disk.cluster_sectors(20, 0, 8) + disk.cluster_sectors(70, 0, 2)},
          {"disk/LAST.BAS", disk.cluster_sectors(5, 0, 1)}}},
        {"fdpluck, the image cut short while a file is copied: its one failure",
         fdpluck_command(),
         {"LONG.DAT", "disk.d88"},
         "",
         cannot_read,
         "",
         1,
         {{"LONG.DAT", disk.cluster_sectors(20, 0, 8)}},
         from_cylinder_30},
        {"fddir, the image cut short in its directory track",
         fddir_command(),
         {"disk.d88"},
         "",
         "",
         changed,
         1,
         {},
         in_the_directory},
        {"fddir --check, the same: not checked",
         fddir_command(),
         {"--check", "disk.d88"},
         "",
         "",
         changed,
         2,
         {},
         in_the_directory},
        {"fdunpack, the image cut short while a file is written: no zeros, no more of it",
         fdunpack_command(),
         {"disk.d88"},
         "",
         "",
         "disk.d88: cannot read the image: it changed while it was read\n",
         1,
         {{"disk/FIRST.BAS", disk.cluster_sectors(4, 0, 1)},
          {"disk/LONG.DAT", disk.cluster_sectors(20, 0, 8)}},
         from_cylinder_30},
    };
    for (const Case& c : cases) {
        // Written anew for each row, as some rows have the file cut during the run and the next
        // one needs it whole.
        image(disk.image());
        // Cut short by the other program: the programs change nothing more.
        if (!c.cut_at.empty()) image_bytes.resize(std::stoull(c.cut_at));
        // Without a dash, find gives npos: the first substr then takes the whole text, and the end
        // of the range is passed as empty. With 100-372 the program would get 100 and 372.
        const std::size_t dash = c.failing_from.find('-');
        // env passes the variables to the program alone, so the library is not loaded into the
        // test itself. The ASAN option is needed in a build with AddressSanitizer, whose runtime
        // otherwise refuses to start when a preloaded library comes before it. Variables that a
        // row does not use are set but empty.
        strings command = {"env",
                           "LD_PRELOAD=" + library,
                           "ASAN_OPTIONS=verify_asan_link_order=0",
                           "FDPLUCK_READ_ERROR_FROM=" + c.failing_from.substr(0, dash),
                           "FDPLUCK_READ_ERROR_TO=" +
                               (dash == std::string::npos ? "" : c.failing_from.substr(dash + 1)),
                           "FDPLUCK_CUT_SHORT_AT=" + c.cut_at};
        command.insert(command.end(), c.program.begin(), c.program.end());
        const auto result = run_command(command, c.args, -1);
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
        file_map expected = c.made;
        // The image is expected as image_bytes has it, which is the shortened form where the row
        // cuts it. Anything that a program wrote into the image would show here.
        expected["disk.d88"] = image_bytes;
        EXPECT_TRUE(files() == expected) << c.what;
    }
}

// A closed stream must not be taken for a file, but what was meant for it is still lost. fdpluck
// has nothing to print and succeeds; fddir and fdunpack report the loss with status 1, and
// fdunpack writes its files nevertheless.
TEST_F(EndToEnd, AClosedStandardStreamIsNoFileOfTheRun) {
    // A program's first file takes the lowest free number: with standard
    // output closed, the image was standard output too, and refused as such.
    struct Case {
        const char* what;
        strings program;
        // In the shell, >&- closes standard output, <&- standard input and 2>&- standard error.
        // The shell applies them in the exec, so the program starts without these descriptors.
        std::string closing;  // the shell's redirections
        strings args;
        std::string err;
        int status;
        std::set<std::string> made;  // the files left beside the image
    };
    // The row with all three closed expects empty text on both captured streams because nothing
    // can arrive there. Its status and its output file are what shows that the copy was made.
    const Case cases[] = {
        {"fdpluck, standard output closed",
         fdpluck_command(),
         ">&-",
         {"HELLO.BAS", "disk.d88"},
         "",
         0,
         {"HELLO.BAS"}},
        {"fdpluck, all three closed",
         fdpluck_command(),
         "<&- >&- 2>&-",
         {"HELLO.BAS", "disk.d88"},
         "",
         0,
         {"HELLO.BAS"}},
        {"fddir, standard output closed: the listing is lost, and said",
         fddir_command(),
         ">&-",
         {"disk.d88"},
         "cannot write standard output\n",
         1,
         {}},
        {"fdunpack, standard output closed: the files come out, their lines are lost",
         fdunpack_command(),
         ">&-",
         {"disk.d88"},
         "disk.d88: cannot write standard output\n",
         1,
         {"disk/ADVENT.DAT", "disk/HELLO.BAS", "disk/NOTES", "disk/STARS.BAS"}},
    };
    const std::string hello = padded(test_support::HELLO_BAS, test_support::TEXT_PAD);
    for (const Case& c : cases) {
        image(test_support::sample_disk());
        // The redirections stand outside the quoted words, at the end of the exec, so that the
        // shell reads them as its own and does not pass them on as arguments.
        strings command = {"sh", "-c", "exec \"$0\" \"$@\" " + c.closing};
        command.insert(command.end(), c.program.begin(), c.program.end());
        const auto result = run_command(command, c.args, -1);
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
        std::set<std::string> made;
        for (const auto& [name, bytes] : files()) {
            if (name != "disk.d88") made.insert(name);
        }
        EXPECT_EQ(made, c.made) << c.what;
        // The names were compared as a set above; here the contents of the copy are checked too.
        // Output sent by mistake to the number that the output file received would change these
        // bytes.
        if (made.count("HELLO.BAS")) {
            EXPECT_TRUE(test_support::read_file(folder / "HELLO.BAS") == hello) << c.what;
        }
    }
    // The same in a mount namespace whose /dev holds no null device: a
    // closed stream is still no image.
    if (windows()) GTEST_SKIP() << "mount namespaces are Linux's";
    // From here on the test needs root. The loop above has already run in full at this point, so a
    // skip leaves out only the second half.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may make a mount namespace with a /dev of its own";
    for (const Case& c : cases) {
        image(test_support::sample_disk());
        // unshare gives the shell a mount table of its own. It is first made private, so that the
        // empty file system put over /dev does not spread to the rest of the machine. After that
        // no device can be found there, /dev/null included, when the program starts.
        strings command = {"unshare", "-m", "sh", "-c",
                           "mount --make-rprivate / && mount -t tmpfs none /dev && "
                           "exec \"$0\" \"$@\" " +
                               c.closing};
        command.insert(command.end(), c.program.begin(), c.program.end());
        const auto result = run_command(command, c.args, -1);
        // Tells a refusal by the tool from a failure of the program: unshare names itself in its
        // message. A container may forbid new mount namespaces even to root, and that is no fault
        // of the programs under test.
        if (result.status != 0 && result.err.find("unshare") != std::string::npos)
            GTEST_SKIP() << "unshare cannot make a mount namespace here: " << result.err;
        EXPECT_EQ(result.err, c.err) << c.what << ", without /dev/null";
        EXPECT_EQ(result.status, c.status) << c.what << ", without /dev/null";
        std::set<std::string> made;
        for (const auto& [name, bytes] : files()) {
            if (name != "disk.d88") made.insert(name);
        }
        EXPECT_EQ(made, c.made) << c.what << ", without /dev/null";
    }
}

// The device and the file behind it have different device and inode numbers, so comparing those
// does not show that they hold the same bytes. Each row names the image through one and the output
// through the other, or the device through two nodes, and expects a refusal.
TEST_F(EndToEnd, ALoopDeviceOverTheImageIsTheImage) {
    if (windows()) GTEST_SKIP() << "loop devices are Linux's";
    if (geteuid() != 0) GTEST_SKIP() << "only root may make a loop device";
    struct Case {
        const char* what;
        std::string output;      // through the device: {} is replaced by its path
        std::string image_path;  // likewise
        // The device's path is known only at run time, so it is passed in beside the folder. The
        // rows use it to link to the device or to make a second node for it.
        std::function<void(const fs::path&, const std::string&)> prepare;
    };
    const auto nothing = [](const fs::path&, const std::string&) {};
    const Case cases[] = {
        {"the output a link to the device over the image", "ONEDEV", "disk.d88",
         [](const fs::path& f, const std::string& device) {
             fs::create_symlink(device, f / "ONEDEV");
         }},
        {"the output the device over the image", "{}", "disk.d88", nothing},
        {"the image the device, the output a hard link to the file it reads", "HARD.D88", "{}",
         [](const fs::path& f, const std::string&) {
             fs::create_hard_link(f / "disk.d88", f / "HARD.D88");
         }},
        {"the image the device, the output another node of that device", "NODE", "{}",
         [](const fs::path& f, const std::string& device) {
             struct stat status;
             ASSERT_EQ(stat(device.c_str(), &status), 0);
             // The new node takes the device number of the first, st_rdev, and so leads to the
             // same device, though it is another file with another inode. Making a node needs
             // root, which the test has made sure of above.
             ASSERT_EQ(mknod((f / "NODE").c_str(), S_IFBLK | 0600, status.st_rdev), 0);
         }},
    };
    for (const Case& c : cases) {
        // The disk holds the output's name, which depends on the device's: it
        // is written once the device is there, into the file that it reads.
        image(disk_builder().image());
        // The object is made anew for each row and lives to the end of the loop's body, so the
        // device is there for prepare, the run and the comparison.
        loop_device device(folder / "disk.d88");
        if (device.path().empty()) GTEST_SKIP() << "losetup cannot make a loop device here";
        // Replaces an argument that is {} as a whole; braces inside a longer path would stay. Only
        // the rows that name the device itself use it.
        const auto place = [&device](const std::string& path) {
            return path == "{}" ? device.path() : path;
        };
        const std::string output = place(c.output);
        // The file's name on the disk is made from the output's path, so the lookup succeeds and
        // the run gets as far as the output. Otherwise it would end with "not found" and say
        // nothing about the device.
        image_bytes =
            disk_builder().file(name_of(output), {3}, "would overwrite the image").image();
        test_support::write_file(folder / "disk.d88", image_bytes);
        c.prepare(folder.path(), device.path());
        const file_map before = files();
        const auto result = run({output, place(c.image_path)});
        EXPECT_EQ(result.out, "cannot open " + output + "\n") << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_TRUE(files() == before) << c.what;
    }
    // A loop device bound to no file holds no bytes of anything: as standard
    // output it is no image, and the listing written there is lost, and said.
    // A node of a number far past the ones losetup hands out makes one.
    image(disk_builder().image());
    // 7 is Linux's major number for loop devices. The minor number lies between 600 and 899 and
    // depends on the process: a process 12345 takes 645. Two runs of the test at the same time
    // thus seldom use the same device.
    const dev_t unbound = makedev(7, 600 + static_cast<unsigned>(getpid()) % 300);
    ASSERT_EQ(mknod((folder / "UNBOUND").c_str(), S_IFBLK | 0600, unbound), 0);
    // Here "sh" is given as $0, so the program starts at $1 and "$@" is the whole command. A plain
    // > is enough, as there is no content to keep in this node.
    strings into_unbound = {"sh", "-c", "exec \"$@\" > UNBOUND", "sh"};
    const strings fddir = fddir_command();
    into_unbound.insert(into_unbound.end(), fddir.begin(), fddir.end());
    const auto lost = run_command(into_unbound, {"disk.d88"}, -1);
    EXPECT_EQ(lost.err, "cannot write standard output\n");
    EXPECT_EQ(lost.status, 1);
}

TEST_F(EndToEnd, PositionsPast2And4GiBAreReached) {
    // A sparse image of just over 4 GiB: the directory track at 3 GiB, the
    // data track of cylinder 6 just below 4 GiB, so that cluster 12 crosses it
    // and cluster 13 lies wholly past it. Neither survives a 32-bit signed file
    // offset, nor an unsigned one.
    disk_builder disk;
    // 0xC0000000 is 3 GiB, more than a signed 32-bit number can hold. 0xFFFFFF00 is 256 bytes
    // below 4 GiB: a record of 272 bytes that starts there has its last 16 bytes past the limit.
    // Cluster 13 starts 8 records, 2,176 bytes, later, which is 1,920 bytes past 4 GiB.
    const std::uint64_t directory = 0xC0000000;
    const std::uint64_t data = 0xFFFFFF00;
    disk.add_entry("FAR   DAT", 12).table(12, 200).add_entry("FARTHRDAT", 13).table(13, 200);
    // Both tracks and the expected files are taken from the builder while they lie at their usual
    // places. Only then are the two entries of the track table changed, and the tracks are written
    // by hand where these now point.
    const std::string directory_track =
        disk.bytes_at(disk.directory_position(), test_support::TRACK_SIZE);
    const std::string data_track =
        disk.bytes_at(stored_track_position(6), test_support::TRACK_SIZE);
    const file_map expected = {{"FAR.DAT", disk.cluster_sectors(12, 0, 8)},
                               {"FARTHR.DAT", disk.cluster_sectors(13, 0, 8)}};
    disk.track_position(18, static_cast<std::uint32_t>(directory))
        .track_position(6, static_cast<std::uint32_t>(data));
    {
        // Only the header and two tracks are written. The seeks leave holes between them, which
        // read as zeros and take no room on a file system with sparse files. The block closes the
        // stream, so that all bytes are in the file before the program runs.
        std::ofstream out(folder / "far.d88", std::ios::binary);
        out.write(disk.image().data(), static_cast<std::streamsize>(test_support::HEADER_SIZE));
        out.seekp(static_cast<std::streamoff>(directory));
        out.write(directory_track.data(), static_cast<std::streamsize>(directory_track.size()));
        out.seekp(static_cast<std::streamoff>(data));
        out.write(data_track.data(), static_cast<std::streamsize>(data_track.size()));
        // Looked at once after all writes: a stream that has failed stays so, and a failure in any
        // seek or write above is still seen here.
        if (!out) GTEST_SKIP() << "no room for a sparse 4 GiB file here";
    }
    // This image is written without the fixture's help, and its size is compared again after the
    // runs in place of its more than 4 GiB of bytes.
    const auto size = fs::file_size(folder / "far.d88");
    for (const auto& [file, bytes] : expected) {
        const auto result = run({file, "far.d88"});
        EXPECT_EQ(result.out, "") << file;
        EXPECT_EQ(result.status, 0) << file;
        EXPECT_TRUE(test_support::read_file(folder / file) == bytes) << file;
    }
    EXPECT_EQ(fs::file_size(folder / "far.d88"), size);
}

TEST_F(EndToEnd, AFailedWriteIsReported) {
    // /dev/full is a device that opens like a file and fails each write for want of space. It lets
    // a failed write be tested without filling a disk.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    // The program looks on the disk for the name that it makes from its first argument. That
    // argument is the device's path here, so the disk needs an entry with the name made in the
    // same way, or the run would end before the output is opened.
    const std::string name = name_of("/dev/full");
    struct Case {
        const char* what;
        std::string image;
    };
    // The rows differ in when the failure appears. The long file makes the buffer overflow during
    // the copy; the looping chain gives 4,096 bytes, which stay in the buffer until the file is
    // closed. In both the failed write must be the one message.
    const Case cases[] = {
        // A write fails before the copy is done.
        {"a file longer than the output buffer",
         disk_builder()
             .file(name, clusters_past_the_output_buffer(),
                   std::string(OUTPUT_BUFFER_SIZE + 1000, 'f'))
             .image()},
        // The write fails only when the output is closed, after the loop has
        // been found: the failed write is what the run reports.
        {"a looping chain shorter than the output buffer",
         disk_builder().add_entry(name, 10).table(10, 11).table(11, 10).image()},
    };
    for (const Case& c : cases) {
        image(c.image);
        const auto result = run({"/dev/full", "disk.d88"});
        EXPECT_EQ(result.out, "cannot write /dev/full\n") << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
    }
}

// Runs that are ended from outside: by a limit on the file's size or by a reader that goes away.
// The bytes that reached the file must stay there, and a program ended by a signal prints nothing.
TEST_F(EndToEnd, RunsThatTheSystemCutsShortKeepWhatWasWritten) {
    if (windows()) GTEST_SKIP() << "signals and the file-size limit are POSIX's";
    // LONG.DAT is longer than the output buffer; the limit of 64 blocks of 512
    // bytes lies inside it. The first write stops at the limit, the next
    // passes it: SIGXFSZ, or when that is ignored, a failed write.
    const std::vector<unsigned> clusters = clusters_past_the_output_buffer();
    disk_builder disk;
    // The entry starts at cluster 0, the first of the list. The last cluster too is used to all
    // its 8 sectors, so the file is 33 clusters of 2,048 bytes, 67,584 bytes in all.
    disk.chain(clusters, HALF_TRACK_SECTORS).add_entry("LONG  DAT", 0);
    std::string written;
    for (const unsigned cluster : clusters)
        written += disk.cluster_sectors(cluster, 0, HALF_TRACK_SECTORS);
    // 64 blocks of 512 bytes are 32,768 bytes, which is what a file may grow to under the limit.
    // The expected file is cut to this length: what came before the limit has to be kept.
    written.resize(64 * 512);
    // A pipe whose reader is gone before the program starts: its first write
    // raises SIGPIPE.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The read end is closed before any program starts. A copy of it still open in some process
    // would count as a reader, and the write would fill the pipe without a signal.
    close(ends[0]);
    struct Case {
        const char* what;
        strings program;
        std::string script;  // for sh -c, "$0" "$@" the program and its arguments
        strings args;
        std::string out;
        // A run that a signal ends is counted as 128 plus the signal's number: SIGXFSZ is 25 on
        // common Linux systems, giving 153, and SIGPIPE is 13, giving 141.
        int status;
        std::optional<std::string> left;  // LONG.DAT after the run; none: not there
        bool output_fifo = false;         // LONG.DAT a FIFO, made before the run
    };
    // fddir's status through a pipe, where sh keeps only the last command's.
    const std::string fddir_status_in_a_pipe =
        "exec 4>&1; status=$({ { \"$0\" \"$@\"; echo $? >&3; } | head -n 1 >&4; } 3>&1); "
        "exit $status";
    // In the script for the pipe, descriptor 4 keeps the real standard output for what head
    // prints, and descriptor 3 leads into the command substitution. The program's status is
    // written to 3 and so lands in the variable, while its listing goes to head. One exit at the
    // end then gives that status to the test.
    const Case cases[] = {
        {"past the file-size limit: SIGXFSZ, status 153",
         fdpluck_command(),
         "ulimit -f 64; exec \"$0\" \"$@\"",
         {"LONG.DAT", "disk.d88"},
         "",
         153,
         written},
        {"past the file-size limit, its signal ignored: the write fails",
         fdpluck_command(),
         "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"",
         {"LONG.DAT", "disk.d88"},
         "cannot write LONG.DAT\n",
         1,
         written},
        {"fddir's listing into a pipe nobody reads: SIGPIPE, status 141",
         fddir_command(),
         "exec \"$0\" \"$@\" >&" + std::to_string(ends[1]),
         {"disk.d88"},
         "",
         141,
         std::nullopt},
        {"fddir's listing into a reader that quits after its first line: status 0",
         fddir_command(),
         fddir_status_in_a_pipe,
         {"disk.d88"},
         "disk \"FDPLUCK TEST\": 2D\n",
         0,
         std::nullopt},
        // The reader takes one byte and quits: the pipe fills up with the
        // first 64 KiB, and the next write finds no reader.
        {"fdpluck into a FIFO whose reader has gone: SIGPIPE, status 141",
         fdpluck_command(),
         "head -c 1 LONG.DAT > /dev/null & exec \"$0\" \"$@\"",
         {"LONG.DAT", "disk.d88"},
         "",
         141,
         std::nullopt,
         true},
    };
    for (const Case& c : cases) {
        image(disk.image());
        if (c.output_fifo) {
            // The FIFO must be there before the script starts: head opens it in the background,
            // and the program has to find it and not make a plain file of that name.
            ASSERT_EQ(mkfifo((folder / "LONG.DAT").c_str(), 0600), 0) << c.what;
        }
        strings command = {"sh", "-c", c.script};
        command.insert(command.end(), c.program.begin(), c.program.end());
        const auto result = run_command(command, c.args, -1);
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.err, "") << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
        if (c.output_fifo) {
            // The output must still be a FIFO, which shows that the program wrote into it and did
            // not replace it by a file. Its contents are not read, since a read would wait for a
            // writer.
            EXPECT_TRUE(fs::is_fifo(folder / "LONG.DAT")) << c.what;
        } else if (c.left) {
            ASSERT_TRUE(fs::exists(folder / "LONG.DAT")) << c.what;
            EXPECT_TRUE(test_support::read_file(folder / "LONG.DAT") == *c.left) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(folder / "LONG.DAT")) << c.what;
        }
    }
    // The write end stayed open through all rows, as the shell's redirection names it by number
    // and the child inherits it.
    close(ends[1]);
}

TEST_F(EndToEnd, TheImageIsOpenedForReadingOnly) {
    // Root opens any file for writing whatever its mode, and Wine runs as
    // root here too: for root, the read-only image also lies in a folder
    // mounted read-only, which refuses root as well, and the image that
    // cannot be read is given to the program run as nobody.
    const bool root = geteuid() == 0;
    // 65534 is the usual number of the user and group nobody. The supplementary groups are dropped
    // as well, since one of root's could still give access to the image.
    const strings as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    struct Case {
        const char* what;
        // Decides both the image's mode and the way of running: a readable image gets a read-only
        // mount when the test runs as root, an unreadable one a program run as nobody.
        bool readable;
        strings program;
        strings args;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"a read-only image is copied from",
         true,
         fdpluck_command(),
         {"HELLO.BAS", "ro/disk.d88"},
         "",
         0},
        {"a read-only image is listed",
         true,
         fddir_command(),
         {"-1", "ro/disk.d88"},
         "HELLO.BAS\nSTARS.BAS\nADVENT.DAT\nNOTES\n",
         0},
        {"an image that cannot be read cannot be opened",
         false,
         fdpluck_command(),
         {"HELLO.BAS", "ro/disk.d88"},
         "cannot open ro/disk.d88\n",
         1},
    };
    // A row that this system cannot run is passed over, and named at the end;
    // the others still run.
    strings passed_over;
    for (const Case& c : cases) {
        image(test_support::sample_disk());
        fs::create_directory(folder / "ro");
        fs::rename(folder / "disk.d88", folder / "ro/disk.d88");
        // The fixture is told of the new place, because the checks below look for the image under
        // this name. The file itself was moved by the rename above.
        image_name = "ro/disk.d88";
        // The mode is replaced as a whole: read for owner, group and others, or no permission at
        // all. No write permission is left in either case, so a program that asked for it would be
        // refused unless it runs as root.
        fs::permissions(folder / image_name,
                        c.readable
                            ? fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read
                            : fs::perms::none);
        strings command = c.program;
        // Declared outside the if, so that the mount lasts to the end of this pass of the loop and
        // covers the run and the comparison. For rows that need no mount it stays empty.
        std::optional<test_support::read_only_folder> read_only;
        if (c.readable && root) {
            read_only.emplace(folder / "ro");
            if (!read_only->mounted()) {
                passed_over.push_back(std::string(c.what) + ": root, and no read-only mount here");
                continue;
            }
        }
        if (!c.readable && windows()) {
            passed_over.push_back(std::string(c.what) +
                                  ": Wine runs as root here: it reads a file whatever its mode");
            continue;
        }
        if (!c.readable && root) {
            strings probe = as_nobody;
            // Tries in advance what the row needs: that setpriv works, and that nobody can reach
            // and execute the program. Its path is the last word of its command. Without this, a
            // build folder closed to other users would look like a failure of the program.
            probe.insert(probe.end(), {"test", "-x", c.program.back()});
            if (test_support::run_program(probe, folder.path()).status != 0) {
                passed_over.push_back(
                    std::string(c.what) +
                    ": nobody cannot run the program here (setpriv, or folders' modes)");
                continue;
            }
            // setpriv and its options go in front of the program, and the arguments follow later
            // as usual. Only this command runs as nobody; the test keeps its rights for the
            // checks.
            command.insert(command.begin(), as_nobody.begin(), as_nobody.end());
        }
        const auto result = run_command(command, c.args, -1);
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.err, "") << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
        file_map expected = {{image_name, image_bytes}};
        // Only a successful fdpluck leaves a file; fddir also ends with 0 but merely lists. The
        // output lies in the folder itself, outside the read-only one, so it can be written there.
        if (c.status == 0 && c.program == fdpluck_command())
            expected["HELLO.BAS"] = padded(test_support::HELLO_BAS, test_support::TEXT_PAD);
        EXPECT_TRUE(files() == expected) << c.what;
    }
    // The skip comes after the loop, so the rows that could run have been checked by then. It
    // gathers the reasons in one message, and the test does not count as fully passed when a row
    // was left out.
    if (!passed_over.empty()) {
        std::string reasons;
        for (const std::string& reason : passed_over)
            reasons += "\n" + reason;
        GTEST_SKIP() << "rows passed over:" << reasons;
    }
}

}  // namespace
