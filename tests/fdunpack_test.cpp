// End-to-end tests of fdunpack: every file of every disk of an image out
// into a folder of its own, under host names that the host takes as they
// are, and the folder refused when anything is in the way.

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/end_to_end.hpp"
#include "tests/support/mounts.hpp"
#include "tests/support/named_disks.hpp"
#include "tests/support/program_builder.hpp"

namespace {

using namespace test_support;
using test_support::disk_builder;

class EndToEndUnpacking : public EndToEnd {
  protected:
    // Runs fdunpack with the subfolder given as its current folder.
    program_result unpack_in(const std::string& subfolder, const strings& args) {
        strings command = {"sh", "-c", "cd \"$0\" && exec \"$@\"", subfolder};
        const strings program = fdunpack_command();
        command.insert(command.end(), program.begin(), program.end());
        return run_command(command, args, -1);
    }

    // The files that fdpluck writes for each name, as fdunpack's folder
    // should hold them, each under folder_name/.
    file_map plucked(const strings& names, const std::string& folder_name) {
        file_map taken;
        for (const std::string& name : names) {
            EXPECT_EQ(run({name, image_name}).status, 0) << name;
            taken[folder_name + "/" + name] = test_support::read_file(folder / name);
            fs::remove(folder / name);
        }
        return taken;
    }
};

// A folder inside another as the programs print it: with the host's
// separator.
std::string inside(const std::string& folder, const std::string& name) {
    return folder + (windows() ? "\\" : "/") + name;
}

std::string lines(const strings& each) {
    std::string text;
    for (const std::string& line : each)
        text += line + "\n";
    return text;
}

// A name as Wine writes it on the Linux side: each character of the ANSI
// code page (1252 in the test's prefix) in UTF-8. The names here hold only
// ASCII, 0x9B and bytes from 0xA0 up, which 1252 has as Latin-1 has them.
std::string on_host(const std::string& name) {
    if (!windows()) return name;
    std::string text;
    for (const char byte : name) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            text += byte;
        } else if (c == 0x9B) {
            text += "\xE2\x80\xBA";  // U+203A
        } else {
            text += static_cast<char>(0xC0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

TEST_F(EndToEndUnpacking, TakesEveryFileOutAsFdpluckWritesIt) {
    image(test_support::sample_disk());
    const file_map expected_files =
        plucked({"HELLO.BAS", "STARS.BAS", "ADVENT.DAT", "NOTES"}, "disk");
    const auto result = unpack({"disk.d88"});
    EXPECT_EQ(result.out, "disk.d88: 4 files, 6144 bytes into disk\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    file_map expected = expected_files;
    expected["disk.d88"] = image_bytes;
    EXPECT_TRUE(files() == expected);

    // Both layouts: a double-sided disk by its own.
    // A disk that both 2D layouts fit comes out as it is read, and says so.
    image(disk_builder::double_sided()
              .table_on_track(36, 36, CLUSTER_RESERVED)
              .table_on_track(36, 37, CLUSTER_RESERVED)
              .file("F        ", {73}, "f")
              .image());
    const auto both_fit = unpack({"disk.d88"});
    EXPECT_EQ(both_fit.out, "disk.d88: 1 file, 256 bytes into disk\n");
    EXPECT_EQ(both_fit.err,
              "disk.d88: both 2D layouts fit this disk: it is read as double-sided\n");
    // The file on the single-sided layout's directory track decides it, as
    // fddir --check notes without a problem: a note, not a failure.
    EXPECT_EQ(both_fit.status, 0);
    // No file decides it: the layout rule guesses, and says which it took
    // (the single-sided reading's junk lines after it).
    fs::remove_all(folder / "disk");
    image(disk_builder::double_sided()
              .table_on_track(36, 36, CLUSTER_RESERVED)
              .table_on_track(36, 37, CLUSTER_RESERVED)
              .image());
    const auto guessed = unpack({"disk.d88"});
    EXPECT_EQ(guessed.err.substr(0, guessed.err.find('\n') + 1),
              "disk.d88: both 2D layouts fit this disk: it is read as single-sided\n");
    EXPECT_EQ(guessed.status, 1);

    // A cluster on a cylinder past the header's 164 entries: its entry is
    // read in the first track's bytes, where it names cylinder 3's track,
    // and the file comes out whole from there, not cut short.
    disk_builder past;
    past.track_position(85, static_cast<std::uint32_t>(stored_track_position(3)))
        .chain({170}, 1)
        .add_entry("PAST     ", 170);
    image(past.image());
    const file_map past_expected = plucked({"PAST"}, "disk");
    const auto past_164 = unpack({"disk.d88"});
    EXPECT_EQ(past_164.out, "disk.d88: 1 file, 256 bytes into disk\n");
    EXPECT_EQ(past_164.err, "");
    EXPECT_EQ(past_164.status, 0);
    EXPECT_TRUE(past_expected.at("disk/PAST") == past.sector(3, 0));
    expected = past_expected;
    expected["disk.d88"] = image_bytes;
    EXPECT_TRUE(files() == expected);

    image(test_support::double_sided_disk());
    const file_map sides = plucked({"HELLO.BAS", "SIDES.DAT"}, "disk");
    const auto double_sided = unpack({"disk.d88"});
    EXPECT_EQ(double_sided.out, "disk.d88: 2 files, 5376 bytes into disk\n");
    EXPECT_EQ(double_sided.status, 0);
    expected = sides;
    expected["disk.d88"] = image_bytes;
    EXPECT_TRUE(files() == expected);
}

TEST_F(EndToEndUnpacking, ArgumentsFoldersAndFailures) {
    struct Case {
        const char* what;
        std::string image;
        std::string image_name;
        strings args;
        std::string out;
        std::string err;
        int status;
        std::set<std::string> made;  // the folders left, beside the image's own
        bool output_full = false;    // standard output on a full disk
    };
    const std::string sample = test_support::sample_disk();
    const std::string usage = "usage: fdunpack [-n] [--text] [-d DIR] input.d88...\n";
    const std::string one_file = disk_builder().file("ONE   BAS", {3}, "one").image();
    // A path that the ANSI code page cannot hold (no omega in 1252): Windows
    // would make it ?/../disk.d88, which is disk.d88; exactly, it names none.
    const std::string inexact = "\xCE\xA9/../disk.d88";
    const std::string inexact_shown = windows() ? "?/../disk.d88" : inexact;
    const Case cases[] = {
        {"no argument", sample, "disk.d88", {}, "", usage, 1, {}},
        {"only --", sample, "disk.d88", {"--"}, "", usage, 1, {}},
        {"an unknown option", sample, "disk.d88", {"-x", "disk.d88"}, "", usage, 1, {}},
        {"the version",
         sample,
         "disk.d88",
         {"--version"},
         "fdunpack " FDPLUCK_VERSION "\n",
         "",
         0,
         {}},
        {"a missing image",
         sample,
         "disk.d88",
         {"missing.d88"},
         "",
         "missing.d88: cannot open" + reason(refusal::missing) + "\n",
         1,
         {}},
        {"a path's control bytes shown as escapes",
         sample,
         "disk.d88",
         {"no\x1B[31mred.d88"},
         "",
         "no\\x1B[31mred.d88: cannot open" +
             reason(windows() ? refusal::bad_name : refusal::missing) + "\n",
         1,
         {}},
        {"an image path that the system cannot give exactly",
         sample,
         "disk.d88",
         {inexact},
         "",
         inexact_shown + ": cannot open" + reason(windows() ? refusal::inexact : refusal::missing) +
             "\n",
         1,
         {}},
        {"a folder is no image",
         sample,
         "sub/disk.d88",
         {"sub"},
         "",
         "sub: cannot open" + reason(refusal::folder) + "\n",
         1,
         {"sub"}},
        {"media byte 0x20: no folder",
         disk_builder().byte(27, 0x20).image(),
         "disk.d88",
         {"disk.d88"},
         "",
         "disk.d88: media byte 0x20 (2HD): not read\n",
         1,
         {}},
        {"an image cut before its media byte: no D88 file",
         sample.substr(0, 27),
         "disk.d88",
         {"disk.d88"},
         "",
         "disk.d88: illegal d88 format\n",
         1,
         {}},
        {"the folders before the image's name are left out, and its last extension",
         one_file,
         "disks/GAME.v1.D88",
         {"disks/GAME.v1.D88"},
         "disks/GAME.v1.D88: 1 file, 256 bytes into GAME.v1\n",
         "",
         0,
         {"disks", "GAME.v1"}},
        {"a name with no extension",
         one_file,
         "disk",
         {"disk"},
         "disk: 1 file, 256 bytes into disk.files\n",
         "",
         0,
         {"disk.files"}},
        {"a name that is all extension",
         one_file,
         ".d88",
         {".d88"},
         ".d88: 1 file, 256 bytes into .d88.files\n",
         "",
         0,
         {".d88.files"}},
        {"an image whose name looks like an option, after --",
         one_file,
         "-x.d88",
         {"--", "-x.d88"},
         "-x.d88: 1 file, 256 bytes into -x\n",
         "",
         0,
         {"-x"}},
        {"a failing image does not stop the next",
         one_file,
         "disk.d88",
         {"missing.d88", "disk.d88"},
         "disk.d88: 1 file, 256 bytes into disk\n",
         "missing.d88: cannot open" + reason(refusal::missing) + "\n",
         1,
         {"disk"}},
        {"a freshly formatted disk: an empty folder",
         disk_builder().image(),
         "disk.d88",
         {"disk.d88"},
         "disk.d88: 0 files, 0 bytes into disk\n",
         "",
         0,
         {"disk"}},
        {"a lost standard output fails the run, its folder made",
         one_file,
         "disk.d88",
         {"disk.d88"},
         "",
         "disk.d88: cannot write standard output\n",
         1,
         {"disk"},
         true},
    };
    for (const Case& c : cases) {
        image(c.image, c.image_name);
        const auto result =
            c.output_full ? into_full_disk(fdunpack_command(), c.args) : unpack(c.args);
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
        std::set<std::string> made;
        for (const auto& item : fs::directory_iterator(folder.path())) {
            if (item.is_directory()) made.insert(item.path().filename().string());
        }
        EXPECT_EQ(made, c.made) << c.what;
    }
    const auto help = unpack({"--help"});
    EXPECT_EQ(help.out.substr(0, usage.size()), usage);
    EXPECT_EQ(help.status, 0);
}

TEST_F(EndToEndUnpacking, ADiskThatDoesNotComeOutWholeIsSaid) {
    const std::string sample = test_support::sample_disk();
    const std::string unreserved_note =
        "the directory track's clusters are not reserved: this may not be a disk that fdunpack "
        "reads";
    struct Case {
        const char* what;
        std::string image;
        std::string out;
        std::string err;
        strings left;  // the files it leaves beside the image
    };
    const Case cases[] = {
        {"the directory track's entry zeroed: nothing written, no folder",
         disk_builder().file("GAME  BAS", {3}, "g").track_position(18, 0).image(),
         "",
         "disk.d88: the directory track is not in the image\n",
         {}},
        {"a disk of another kind: nothing written, no folder",
         disk_builder().file("GAME  BAS", {3}, "g").table(36, CLUSTER_FREE).image(),
         "",
         "disk.d88: " + unreserved_note + "\n",
         {}},
        {"a cut dump: every file, and the one cut short said",
         sample.substr(0, 90000),
         "disk.d88: 4 files, 6144 bytes into disk\n",
         "disk.d88: ADVENT.DAT is cut short: 8 of its sectors are not in the image\n",
         {"disk/ADVENT.DAT", "disk/HELLO.BAS", "disk/NOTES", "disk/STARS.BAS"}},
        {"a file of two disks, the second of another kind: its folder is not made",
         sample + disk_builder().table(37, CLUSTER_FREE).image(),
         "disk.d88: disk 1: 4 files, 6144 bytes into " + inside("disk", "1") + "\n",
         "disk.d88: disk 2: " + unreserved_note + "\n",
         {"disk/1/ADVENT.DAT", "disk/1/HELLO.BAS", "disk/1/NOTES", "disk/1/STARS.BAS"}},
    };
    for (const Case& c : cases) {
        image(c.image);
        const auto result = unpack({"disk.d88"});
        EXPECT_EQ(result.out, on_host(c.out)) << c.what;
        EXPECT_EQ(result.err, on_host(c.err)) << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
        strings left;
        for (const auto& [name, contents] : files()) {
            if (name != "disk.d88") left.push_back(name);
        }
        EXPECT_EQ(left, c.left) << c.what;
        // Where nothing is written, no folder is made either.
        EXPECT_EQ(fs::exists(folder / "disk"), !c.left.empty()) << c.what;
        EXPECT_EQ(files()["disk.d88"], c.image) << c.what;
    }
}

// cmd hands a program its arguments as typed: on Windows the programs expand
// the wildcards of their image arguments themselves, as a shell does
// elsewhere; fdpluck's file name is never expanded.
TEST_F(EndToEndUnpacking, WildcardsInImageArgumentsOnWindows) {
    const std::string sample = test_support::sample_disk();
    image(sample, "a.d88");
    test_support::write_file(folder / "b.d88", small_disk());
    // A folder that a pattern matches is no image.
    fs::create_directory(folder / "ab.d88");
    const auto unpacked = unpack({"*.d88"});
    const auto checked = list({"--check", "?.d88"});
    const auto plucked = run({"HELLO.*", "a*.d88"});
    // fdpluck's one image: a pattern that matches two names none.
    const auto two = run({"HELLO.BAS", "*.d88"});
    EXPECT_EQ(two.out, "cannot open *.d88\n");
    EXPECT_EQ(two.status, 1);
    if (!windows()) {
        EXPECT_EQ(unpacked.err, "*.d88: cannot open" + reason(refusal::missing) + "\n");
        EXPECT_EQ(checked.err, "cannot open ?.d88" + reason(refusal::missing) + "\n");
        EXPECT_EQ(plucked.out, "cannot open a*.d88\n");
        return;
    }
    EXPECT_EQ(unpacked.out, "a.d88: 4 files, 6144 bytes into a\nb.d88: 0 files, 0 bytes into b\n");
    EXPECT_EQ(unpacked.err, "");
    EXPECT_EQ(unpacked.status, 0);
    EXPECT_TRUE(fs::exists(folder / "a/ADVENT.DAT") && fs::is_directory(folder / "b"));
    EXPECT_EQ(checked.out, lines({"a.d88: no problems found", "b.d88: no problems found",
                                  "2 images: 2 with no problems, 0 with problems, 0 not checked"}));
    // The image alone is expanded: no file is named HELLO.*.
    EXPECT_EQ(plucked.out, "HELLO *   not found\n");
    EXPECT_EQ(plucked.status, 1);

    // A wildcard in a folder's part of the path too, as a shell expands it:
    // each folder that it matches, in the order of their names.
    image(sample, "s1/a.d88");
    fs::create_directories(folder / "s2");
    test_support::write_file(folder / "s2/a.d88", small_disk());
    fs::create_directories(folder / "t1");
    test_support::write_file(folder / "t1/a.d88", small_disk());
    test_support::write_file(folder / "s3", "a file, no folder");
    const auto in_folders = list({"--check", "s*\\a.d88", "s?/*.d88"});
    EXPECT_EQ(in_folders.out,
              lines({"s1\\a.d88: no problems found", "s2\\a.d88: no problems found",
                     "s1/a.d88: no problems found", "s2/a.d88: no problems found",
                     "4 images: 4 with no problems, 0 with problems, 0 not checked"}));
    EXPECT_EQ(in_folders.err, "");
    EXPECT_EQ(in_folders.status, 0);
}

// A path of 261 characters or more, past Windows' MAX_PATH: an image there
// is read, and a folder there is made and written into, on every system:
// on Windows through the wide calls and the long-path prefix.
TEST_F(EndToEndUnpacking, PathsPastTheOldLimitOfWindows) {
    const std::string part(100, 'p');
    const std::string deep = part + "/" + part + "/" + part;  // 302 characters
    image(test_support::sample_disk(), deep + "/disk.d88");
    fs::create_directories(folder / deep / "out");
    const std::string image_path = deep + "/disk.d88";
    const auto listed = list({image_path});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("4 files, 6144 bytes"), std::string::npos);
    const auto result = unpack({"-d", deep + "/out", image_path});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(test_support::read_file(folder / deep / "out/disk/NOTES").size(), 256u);
    const auto plucked = run({"NOTES", image_path});
    EXPECT_EQ(plucked.out, "");
    EXPECT_EQ(plucked.status, 0);
}

// With --text, a text file comes out as text for the host, a tokenised
// program as the machine lists it, every other file as the disk holds it.
TEST_F(EndToEndUnpacking, TextFilesAndProgramsAsTextWithText) {
    const std::string end = windows() ? "\r\n" : "\n";
    test_support::program_builder program(basic_dialect::a);
    program
        .line(10, {test_support::code(0x91, "PRINT"), test_support::typed(" "),
                   test_support::string_literal("\xB1\xE0", "\uFF71\uFFFD")})
        .line(20, {test_support::code(0xFF, "<FF>")})
        .after_end("old data");
    const std::string long_text = std::string(300, 'x') + "\r\n" + std::string(300, 'y');
    struct Case {
        const char* what;
        std::string name;  // the disk's 9 bytes
        std::string host;  // as written
        std::uint8_t attribute;
        std::string contents;
        std::string written;
        std::string line;  // said of it on standard output, after "disk.d88: "
    };
    const Case cases[] = {
        {"CR LF and a lone CR become the host's line end", "LINES    ", "LINES", 0x00,
         "a\r\nb\rc\nd\x1A\x1A", "a" + end + "b" + end + "c" + end + "d", ""},
        {"no 0x1A: all of it, the padding's zeros no text", "NOEND    ", "NOEND", 0x00,
         std::string(256, 'z'), std::string(256, 'z'), ""},
        {"0x1A first and only padding after it: empty", "EMPTY    ", "EMPTY", 0x00,
         std::string("\x1A\x1A\0\x1A", 4), "", ""},
        {"data after its first 0x1A (MKI$(26)): no text, written as stored", "RANDOM   ", "RANDOM",
         0x00,
         "\x1A"
         "after",
         std::string("\x1A"
                     "after") +
             std::string(250, '\0'),
         ""},
        {"katakana in UTF-8, a graphic byte as U+FFFD", "KANA     ", "KANA", 0x00,
         "\xB1\xDF\xE0\x1A", "\uFF71\uFF9F\uFFFD",
         "KANA: 1 bytes with no character, written as U+FFFD"},
        {"text of several clusters", "LONG     ", "LONG", 0x00, long_text + "\x1A",
         std::string(300, 'x') + end + std::string(300, 'y'), ""},
        {"a binary file as it is", "CODE     ", "CODE", 0x01, "ab\r\n\x1A",
         std::string("ab\r\n\x1A") + std::string(251, '\0'), ""},
        {"text bytes whose attribute says binary, as they are", "BIN      ", "BIN", 0x01, "plain",
         "plain" + std::string(251, '\0'), ""},
        {"a control byte: no text", "CTRL     ", "CTRL", 0x00,
         "a\x01"
         "b",
         std::string("a\x01"
                     "b") +
             std::string(253, '\0'),
         ""},
        {"a program as the machine lists it", "PROG  BAS", "PROG.BAS", 0x80, program.bytes(),
         program.listing(end),
         "PROG.BAS: 1 codes with no keyword\ndisk.d88: PROG.BAS: 1 bytes with no character, "
         "written as U+FFFD"},
    };
    disk_builder disk;
    unsigned cluster = 0;
    for (const Case& c : cases) {
        const std::uint64_t sectors = (c.contents.size() + 255) / 256;
        std::vector<unsigned> clusters;
        for (std::uint64_t s = 0; s < sectors; s += 8)
            clusters.push_back(cluster++);
        disk.file(c.name, clusters, c.contents, '\0', c.attribute);
    }
    disk.add_entry("LOOP     ", 60).table(60, 61).table(61, 60);
    image(disk.image());
    const auto result = unpack({"--text", "disk.d88"});
    std::string said;
    std::uint64_t bytes = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(test_support::read_file(folder / "disk" / c.host), c.written) << c.what;
        if (!c.line.empty()) said += "disk.d88: " + c.line + "\n";
        bytes += c.written.size();
    }
    // A looping file: what was copied, as text, its 16 sectors of the
    // builder's bytes holding control bytes.
    const std::string loop = test_support::read_file(folder / "disk/LOOP");
    EXPECT_EQ(loop.size(), 16u * 256);
    bytes += loop.size();
    EXPECT_EQ(result.out, said + "disk.d88: 11 files, " + std::to_string(bytes) +
                              " bytes into disk, 6 as text\n");
    EXPECT_EQ(result.err, "disk.d88: LOOP has a looping cluster chain\n");
    EXPECT_EQ(result.status, 1);
    // Without --text every file comes out as the disk holds it.
    image(disk.image());
    EXPECT_EQ(unpack({"disk.d88"}).out,
              "disk.d88: 11 files, " +
                  std::to_string((1 + 1 + 1 + 1 + 1 + 3 + 1 + 1 + 1 + 1 + 16) * 256) +
                  " bytes into disk\n");
}

// The README's summary of the sample taken out with --text is the one
// that fdunpack prints.
TEST_F(EndToEndUnpacking, TheReadmesTextSummaryIsTheSamples) {
    if (windows()) GTEST_SKIP() << "the README's figure is of LF line ends; Windows writes CR LF";
    std::string readme;
    bool blank = false;
    for (const char c : test_support::read_file(README_PATH)) {
        const bool space = c == ' ' || c == '\n';
        if (space && blank) continue;
        readme += space ? ' ' : c;
        blank = space;
    }
    const std::string lead = "the summary counts the files written as text: `";
    const std::size_t start = readme.find(lead);
    ASSERT_NE(start, std::string::npos) << "README: no summary of --text";
    const std::size_t from = start + lead.size();
    const std::string shown = readme.substr(from, readme.find('`', from) - from);
    image(test_support::sample_disk());
    const auto result = unpack({"--text", "disk.d88"});
    EXPECT_EQ(result.out, shown + "\n");
    EXPECT_EQ(result.status, 0);
}

// A collection in one run: -d puts the folders into a folder that is there;
// an image whose folder an earlier image of the run made gets its whole
// file name with .files.
TEST_F(EndToEndUnpacking, FoldersForACollection) {
    const std::string sample = test_support::sample_disk();
    const std::string usage = "usage: fdunpack [-n] [--text] [-d DIR] input.d88...\n";
    struct Case {
        const char* what;
        strings args;
        std::string out;
        std::string err;
        int status;
        strings folders;                  // made, beside the images and out
        bool image_folder_there = false;  // out/CLASH there before, empty
    };
    const Case cases[] = {
        {"into the folder -d names",
         {"-d", "out", "CLASH.d88"},
         "CLASH.d88: 4 files, 6144 bytes into " + inside("out", "CLASH") + "\n",
         "",
         0,
         {"out/CLASH"}},
        {"two images of one folder name: the second by its whole name",
         {"CLASH.d88", "CLASH.D88"},
         "CLASH.d88: 4 files, 6144 bytes into CLASH\nCLASH.D88: 4 files, 6144 bytes into "
         "CLASH.D88.files\n",
         "",
         0,
         {"CLASH", "CLASH.D88.files"}},
        {"and so in -d's folder",
         {"-d", "out/", "CLASH.d88", "CLASH.D88"},
         "CLASH.d88: 4 files, 6144 bytes into out/CLASH\nCLASH.D88: 4 files, 6144 bytes into "
         "out/CLASH.D88.files\n",
         "",
         0,
         {"out/CLASH", "out/CLASH.D88.files"}},
        {"-d's folder given with a slash: the folders printed after it as given",
         {"-d", "out/", "CLASH.d88"},
         "CLASH.d88: 4 files, 6144 bytes into out/CLASH\n",
         "",
         0,
         {"out/CLASH"}},
        {"an empty folder of the image's name in -d's folder is used",
         {"-d", "out", "CLASH.d88"},
         "CLASH.d88: 4 files, 6144 bytes into " + inside("out", "CLASH") + "\n",
         "",
         0,
         {"out/CLASH"},
         true},
        {"-d naming a file: not a folder",
         {"-d", "CLASH.d88", "CLASH.d88"},
         "",
         "CLASH.d88: not a folder\n",
         1,
         {}},
        {"-d's folder must be there",
         {"-d", "missing", "CLASH.d88"},
         "",
         "missing: no such folder\n",
         1,
         {}},
        {"-d without its folder", {"CLASH.d88", "-d"}, "", usage, 1, {}},
    };
    for (const Case& c : cases) {
        image(sample, "CLASH.d88");
        if (!windows()) test_support::write_file(folder / "CLASH.D88", sample);
        fs::create_directory(folder / "out");
        if (c.image_folder_there) fs::create_directory(folder / "out/CLASH");
        if (windows() && c.args.size() > 2 && c.args.back() == "CLASH.D88") continue;
        const auto result = unpack(c.args);
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
        strings made;
        for (const auto& item : fs::recursive_directory_iterator(folder.path())) {
            const std::string name = fs::relative(item.path(), folder.path()).generic_string();
            if (item.is_directory() && name != "out" && name.find('/', 4) == std::string::npos)
                made.push_back(name);
        }
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, c.folders) << c.what;
    }
    // A folder that holds anything refuses its image, and says so.
    image(sample, "CLASH.d88");
    fs::create_directory(folder / "CLASH");
    test_support::write_file(folder / "CLASH/KEEP", "kept");
    const auto refused = unpack({"CLASH.d88"});
    EXPECT_EQ(refused.err, "CLASH.d88: CLASH is not empty\n");
    EXPECT_EQ(test_support::read_file(folder / "CLASH/KEEP"), "kept");
}

// -n fills in what is missing: a re-run after adding an image takes out
// just that image; a file whose name is there is passed over and counted,
// never overwritten; a file taken away since comes back under its name.
TEST_F(EndToEndUnpacking, FillingInWhatIsMissing) {
    const std::string sample = test_support::sample_disk();
    const std::string two = disk_builder().file("A        ", {3}, "a").image() +
                            disk_builder().file("B        ", {3}, "b").image();
    const std::string numbered =
        disk_builder().file("A/B      ", {3}, "slash").file("A_B      ", {4}, "underscore").image();
    image(sample, "disks/a.d88");
    test_support::write_file(folder / "disks/b.d88", two);
    fs::create_directory(folder / "out");
    const auto first = unpack({"-d", "out", "disks/a.d88", "disks/b.d88"});
    ASSERT_EQ(first.status, 0) << first.err;
    test_support::write_file(folder / "disks/c.d88", numbered);
    // Changed and taken away since the first run.
    test_support::write_file(folder / "out/a/HELLO.BAS", "mine");
    fs::remove(folder / "out/a/NOTES");
    fs::remove(folder / "out/b/2/B");
    const strings all = {"disks/a.d88", "disks/b.d88", "disks/c.d88"};
    const std::string a = inside("out", "a");
    const std::string b = inside("out", "b");
    const std::string c = inside("out", "c");

    strings args = {"-d", "out"};
    args.insert(args.end(), all.begin(), all.end());
    const auto without = unpack(args);
    EXPECT_EQ(without.err,
              lines({"disks/a.d88: " + a + " is not empty", "disks/b.d88: " + b + " is not empty"}))
        << "without -n a folder that holds files refuses its image";
    EXPECT_EQ(without.status, 1);
    fs::remove_all(folder / "out/c");

    args.insert(args.begin(), "-n");
    const auto filled = unpack(args);
    EXPECT_EQ(filled.out, lines({"disks/a.d88: 1 file, 256 bytes into " + a + ", 3 already there",
                                 "disks/b.d88: disk 1: 0 files, 0 bytes into " + inside(b, "1") +
                                     ", 1 already there",
                                 "disks/b.d88: disk 2: 1 file, 256 bytes into " + inside(b, "2"),
                                 "disks/c.d88: A/B -> A_B", "disks/c.d88: A_B -> A_B~2",
                                 "disks/c.d88: 2 files, 512 bytes into " + c}));
    EXPECT_EQ(filled.err, "");
    EXPECT_EQ(filled.status, 0);
    EXPECT_EQ(test_support::read_file(folder / "out/a/HELLO.BAS"), "mine") << "never overwritten";
    EXPECT_EQ(test_support::read_file(folder / "out/a/NOTES").size(), 256u);
    EXPECT_EQ(test_support::read_file(folder / "out/b/2/B"), padded("b", '\0'));

    // A second file given the number of a first: taken away, it comes back
    // under the number the first run gave it, not over the first.
    fs::remove(folder / "out/c/A_B~2");
    const auto again = unpack(args);
    EXPECT_EQ(
        again.out,
        lines({"disks/a.d88: 0 files, 0 bytes into " + a + ", 4 already there",
               "disks/b.d88: disk 1: 0 files, 0 bytes into " + inside(b, "1") + ", 1 already there",
               "disks/b.d88: disk 2: 0 files, 0 bytes into " + inside(b, "2") + ", 1 already there",
               "disks/c.d88: A_B -> A_B~2",
               "disks/c.d88: 1 file, 256 bytes into " + c + ", 1 already there"}));
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(test_support::read_file(folder / "out/c/A_B"), padded("slash", '\0'));
    EXPECT_EQ(test_support::read_file(folder / "out/c/A_B~2"), padded("underscore", '\0'));

    // Filling in enters only a folder: a file or a link in its place is
    // still refused, and nothing is written through it.
    image(sample);
    test_support::write_file(folder / "disk", "a file");
    const auto a_file = unpack({"-n", "disk.d88"});
    EXPECT_EQ(a_file.err, "disk.d88: disk is not empty\n");
    EXPECT_EQ(a_file.status, 1);
    if (!windows()) {
        image(sample);
        fs::create_directory(folder / "elsewhere");
        fs::create_directory_symlink("elsewhere", folder / "disk");
        const auto a_link = unpack({"-n", "disk.d88"});
        EXPECT_EQ(a_link.err, "disk.d88: disk is not empty\n");
        EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
    }
}

TEST_F(EndToEndUnpacking, WhatIsInTheWayIsLeftAsItIs) {
    const std::string disk = disk_builder().file("ONE   BAS", {3}, "one").image();
    const std::string one = padded("one", '\0');
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& folder);
        std::string out;
        std::string err;
        file_map left;  // beside the image
    };
    const Case cases[] = {
        {"an empty folder of that name is used",
         [](const fs::path& at) { fs::create_directory(at / "disk"); },
         "disk.d88: 1 file, 256 bytes into disk\n",
         "",
         {{"disk/ONE.BAS", one}}},
        {"a folder that holds a file is refused, the file untouched",
         [](const fs::path& at) {
             fs::create_directory(at / "disk");
             test_support::write_file(at / "disk/ONE.BAS", "mine");
         },
         "",
         "disk.d88: disk is not empty\n",
         {{"disk/ONE.BAS", "mine"}}},
        {"a folder that holds an empty folder is refused",
         [](const fs::path& at) { fs::create_directories(at / "disk/inner"); },
         "",
         "disk.d88: disk is not empty\n",
         {}},
        {"a file of that name is refused, untouched",
         [](const fs::path& at) { test_support::write_file(at / "disk", "a file"); },
         "",
         "disk.d88: disk is not empty\n",
         {{"disk", "a file"}}},
    };
    for (const Case& c : cases) {
        image(disk);
        c.prepare(folder.path());
        const auto result = unpack({"disk.d88"});
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.status, c.err.empty() ? 0 : 1) << c.what;
        file_map expected = c.left;
        expected["disk.d88"] = image_bytes;
        EXPECT_TRUE(files() == expected) << c.what;
    }
    // A link to an empty folder would write elsewhere: it is refused, and
    // nothing is written where it leads. Under Wine the host's symbolic link
    // is a folder marked as a reparse point, as a link made on Windows is.
    image(disk);
    fs::create_directory(folder / "elsewhere");
    fs::create_directory_symlink("elsewhere", folder / "disk");
    const auto linked = unpack({"disk.d88"});
    EXPECT_EQ(linked.err, "disk.d88: disk is not empty\n");
    EXPECT_EQ(linked.status, 1);
    EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
    // So too in -d's folder, where the folder is made inside one held open.
    fs::create_directory(folder / "out");
    fs::create_directory_symlink("../elsewhere", folder / "out/disk");
    const auto linked_inside = unpack({"-d", "out", "disk.d88"});
    EXPECT_EQ(linked_inside.out, "");
    EXPECT_EQ(linked_inside.err, "disk.d88: " + inside("out", "disk") + " is not empty\n");
    EXPECT_EQ(linked_inside.status, 1);
    EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
}

TEST_F(EndToEndUnpacking, AFolderSwappedForALinkWhileItIsWrittenLeadsNothingElsewhere) {
    if (windows())
        GTEST_SKIP() << "Linux's programs ignore what Windows shares: under Wine the swap is "
                        "no Windows program's";
    // Another program renames the folder away and puts a link to another
    // folder in its place, and back, over and over, while the disk's files
    // are written: each goes into the folder made, wherever it is by then.
    disk_builder disk;
    unsigned cluster = 0;
    for (unsigned f = 0; f < 60; ++f, cluster = cluster == 35 ? 38 : cluster + 1) {
        const std::string number = std::to_string(100 + f);
        disk.file("F" + number + "  DAT", {cluster}, "file " + number);
    }
    image(disk.image());
    const fs::path made = folder / "disk";
    const fs::path moved = folder / "moved";
    const fs::path other = folder / "other";
    constexpr int RUNS = 100;
    std::atomic<unsigned> swaps{0};
    unsigned written_whole = 0;
    std::vector<std::string> outside;  // each file written outside it, in any run
    for (int run = 0; run < RUNS; ++run) {
        fs::create_directory(other);
        std::atomic<bool> running{true};
        std::thread swapper([&] {
            while (running) {
                if (rename(made.c_str(), moved.c_str()) != 0) {
                    std::this_thread::yield();  // not made yet, or refused already
                    continue;
                }
                symlink("other", made.c_str());
                ++swaps;
                std::this_thread::yield();
                unlink(made.c_str());
                rename(moved.c_str(), made.c_str());
            }
        });
        const auto result = unpack({"disk.d88"});
        running = false;
        swapper.join();
        for (const auto& [name, bytes] : files()) {
            if (name != "disk.d88" && name.rfind("disk/", 0) != 0)
                outside.push_back("run " + std::to_string(run) + ": " + name);
        }
        // The folder was made and written whole, or refused for the link
        // found in its place: before it was made, or between its making and
        // its opening, which does not follow a link.
        if (result.status == 0) {
            EXPECT_EQ(result.out, "disk.d88: 60 files, 15360 bytes into disk\n") << run;
            ++written_whole;
        } else {
            // The folder gone from under its name: the system's reason.
            const bool cannot_make = result.err.rfind("disk.d88: cannot make disk", 0) == 0 &&
                                     result.err.find('\n') == result.err.size() - 1;
            EXPECT_TRUE(result.err == "disk.d88: disk is not empty\n" || cannot_make)
                << run << ": " << result.err;
        }
        fs::remove_all(made);
        fs::remove_all(other);
    }
    ASSERT_GT(swaps, 0u) << "the folder was never swapped";
    EXPECT_TRUE(outside.empty()) << outside.size() << " files written outside the folder, " << swaps
                                 << " swaps in " << RUNS << " runs, the first " << outside.front();
    EXPECT_GT(written_whole, 0u) << "no run got to write its files";
}

TEST_F(EndToEndUnpacking, NoFolderOnTheStorageOfAnyImageOfTheRun) {
    if (windows()) GTEST_SKIP() << "loop devices are Linux's";
    if (geteuid() != 0) GTEST_SKIP() << "only root may make and mount a loop device";
    image(disk_builder().file("ONE   BAS", {3}, "one").image(), "a.d88");
    const fs::path backing = folder / "fs.img";
    test_support::write_file(backing, std::string(4 << 20, '\0'));
    if (std::system(("mkfs.ext2 -q -F '" + backing.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no mkfs.ext2 here";
    {
        // The file system's image is a disk too: its header in the boot
        // block, which ext2 leaves alone, its directory track in the free
        // blocks at the end, empty and formatted, so that it comes out.
        const std::uint32_t track = (4 << 20) - 8192;
        std::string directory(16 * 272, '\0');
        for (unsigned r = 0; r < 16; ++r) {
            const char fill = r < 12 || r > 12 ? '\xFF' : '\0';
            std::fill_n(directory.begin() + r * 272 + 16, 256, fill);
        }
        for (unsigned r = 13; r < 16; ++r)
            directory[r * 272 + 16 + 36] = directory[r * 272 + 16 + 37] = '\xFE';
        std::fstream disk(backing, std::ios::in | std::ios::out | std::ios::binary);
        disk.seekp(176);
        for (int i = 0; i < 4; ++i)
            disk.put(static_cast<char>(track >> (8 * i)));
        disk.seekp(track);
        disk.write(directory.data(), static_cast<std::streamsize>(directory.size()));
    }
    {
        // The image holds the file system of the current folder, through a
        // loop device: the folder made there is removed again.
        const test_support::loop_device device(backing);
        if (device.path().empty()) GTEST_SKIP() << "losetup cannot make a loop device here";
        const test_support::mounted on_device(device.path(), folder / "a", "ext2");
        if (!on_device.ok()) GTEST_SKIP() << "cannot mount the loop device here";
        fs::remove(folder / "a/lost+found");
        const auto made = unpack_in("a", {"../fs.img"});
        EXPECT_EQ(made.out, "");
        EXPECT_EQ(made.err, "../fs.img: cannot make fs\n");
        EXPECT_EQ(made.status, 1);
        EXPECT_TRUE(fs::is_empty(folder / "a")) << "the folder made is left";
    }
    // The run's second image is a device that holds the file system which
    // the first image's folder lies on: writing that folder changes it. ext2
    // leaves its first sectors alone: a media byte there that no disk has.
    std::fstream patch(backing, std::ios::in | std::ios::out | std::ios::binary);
    patch.seekp(27);
    patch.put('\x20');
    patch.close();
    const test_support::loop_device device(backing);
    ASSERT_FALSE(device.path().empty());
    const test_support::mounted on_device(device.path(), folder / "a", "ext2");
    ASSERT_TRUE(on_device.ok());
    const auto result = unpack({"a.d88", device.path()});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "a.d88: cannot make a\n" + device.path() + ": media byte 0x20 (2HD): not read\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(fs::is_empty(folder / "a"));
}

TEST_F(EndToEndUnpacking, MoreImagesThanTheLimitOfOpenFiles) {
    if (windows()) GTEST_SKIP() << "the limit of open files is Linux's (ulimit -n)";
    // Each image of a run is opened at its start and again when it is read.
    constexpr int IMAGES = 40;
    const std::string disk = disk_builder().file("ONE   BAS", {3}, "one").image();
    image(disk, "d0.d88");
    strings args;
    std::string out;
    for (int i = 0; i < IMAGES; ++i) {
        const std::string name = "d" + std::to_string(i) + ".d88";
        test_support::write_file(folder / name, disk);
        args.push_back(name);
        out += name + ": 1 file, 256 bytes into d" + std::to_string(i) + "\n";
    }
    // Under a soft limit that the program may raise, and under a hard one
    // that it may not: each image is open only while it is read.
    for (const char* limit : {"ulimit -S -n 16", "ulimit -S -n 16 && ulimit -H -n 16"}) {
        for (int i = 0; i < IMAGES; ++i)
            fs::remove_all(folder / ("d" + std::to_string(i)));
        strings command = {"sh", "-c", std::string(limit) + " && exec \"$0\" \"$@\""};
        const strings program = fdunpack_command();
        command.insert(command.end(), program.begin(), program.end());
        const auto result = run_command(command, args, -1);
        EXPECT_EQ(result.out, out) << limit;
        EXPECT_EQ(result.err, "") << limit;
        EXPECT_EQ(result.status, 0) << limit;
        // fddir's check over them all, under the same limit.
        strings check = {"sh", "-c", std::string(limit) + " && exec \"$0\" \"$@\""};
        const strings fddir = fddir_command();
        check.insert(check.end(), fddir.begin(), fddir.end());
        check.push_back("--check");
        const auto checked = run_command(check, args, -1);
        EXPECT_EQ(checked.err, "") << limit;
        EXPECT_EQ(checked.status, 0) << limit;
        EXPECT_NE(checked.out.find(std::to_string(IMAGES) + " images: " + std::to_string(IMAGES) +
                                   " with no problems, 0 with problems, 0 not checked"),
                  std::string::npos)
            << limit;
    }
}

TEST_F(EndToEndUnpacking, TwoImagesOfOneNameFromTwoFolders) {
    image(disk_builder().file("FIRST BAS", {3}, "first").image(), "a/GAME.d88");
    fs::create_directory(folder / "b");
    test_support::write_file(folder / "b/GAME.d88",
                             disk_builder().file("SECONDBAS", {4}, "second").image());
    // The second's folder is the run's first's: it goes by its whole name.
    const auto result = unpack({"a/GAME.d88", "b/GAME.d88"});
    EXPECT_EQ(result.out,
              "a/GAME.d88: 1 file, 256 bytes into GAME\n"
              "b/GAME.d88: 1 file, 256 bytes into GAME.d88.files\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    const file_map found = files();
    EXPECT_EQ(found.count("GAME/FIRST.BAS"), 1u);
    EXPECT_EQ(found.count("GAME.d88.files/SECOND.BAS"), 1u);
    EXPECT_EQ(found.size(), 4u) << "the two images and their files";
    // So too when the first's folder was there before, empty: it is the
    // run's first's all the same.
    fs::remove_all(folder / "GAME");
    fs::remove_all(folder / "GAME.d88.files");
    fs::create_directory(folder / "GAME");
    const auto into_empty = unpack({"a/GAME.d88", "b/GAME.d88"});
    EXPECT_EQ(into_empty.out,
              "a/GAME.d88: 1 file, 256 bytes into GAME\n"
              "b/GAME.d88: 1 file, 256 bytes into GAME.d88.files\n");
    EXPECT_EQ(into_empty.err, "");
    EXPECT_EQ(into_empty.status, 0);

    // A third image of the name: the next free name, never a folder that
    // the run itself just filled.
    fs::remove_all(folder / "GAME");
    fs::remove_all(folder / "GAME.d88.files");
    fs::create_directory(folder / "c");
    test_support::write_file(folder / "c/GAME.d88",
                             disk_builder().file("THIRD BAS", {5}, "third").image());
    const auto three = unpack({"a/GAME.d88", "b/GAME.d88", "c/GAME.d88"});
    EXPECT_EQ(three.out,
              "a/GAME.d88: 1 file, 256 bytes into GAME\n"
              "b/GAME.d88: 1 file, 256 bytes into GAME.d88.files\n"
              "c/GAME.d88: 1 file, 256 bytes into GAME~2.d88.files\n");
    EXPECT_EQ(three.err, "");
    EXPECT_EQ(three.status, 0);
    EXPECT_EQ(files().count("GAME~2.d88.files/THIRD.BAS"), 1u);
}

// A folder's name in the messages is shown as every path is: a control
// byte of the image's name escaped, never sent to the terminal.
TEST_F(EndToEndUnpacking, FolderNamesInMessagesAreEscaped) {
    if (windows()) GTEST_SKIP() << "Windows names hold no control byte";
    const std::string disk = disk_builder().file("ONE   BAS", {3}, "one").image();
    image(disk, "a\x1B]0;x\x07.d88");
    const auto made = unpack({"a\x1B]0;x\x07.d88"});
    EXPECT_EQ(made.out, "a\\x1B]0;x\\x07.d88: 1 file, 256 bytes into a\\x1B]0;x\\x07\n");
    const auto refused = unpack({"a\x1B]0;x\x07.d88"});
    EXPECT_EQ(refused.err, "a\\x1B]0;x\\x07.d88: a\\x1B]0;x\\x07 is not empty\n");
    // A lone C1 control in a UTF-8 locale.
    image(disk,
          "b\x9B"
          "2J.d88");
    strings command = {"env", "LC_ALL=C.UTF-8"};
    const strings program = fdunpack_command();
    command.insert(command.end(), program.begin(), program.end());
    const auto c1 = run_command(command,
                                {"b\x9B"
                                 "2J.d88"},
                                -1);
    EXPECT_EQ(c1.out, "b\\x9B2J.d88: 1 file, 256 bytes into b\\x9B2J\n");
}

TEST_F(EndToEndUnpacking, TheFolderMadeIsTheOneNamed) {
    // Windows drops a name's trailing dots and spaces: a folder's name
    // follows a file's rules there. (An image named after a device is none
    // there: Windows opens the device.)
    struct Case {
        const char* what;
        std::string image_name;
        std::string linux_folder;
        std::string windows_folder;
    };
    const Case cases[] = {
        {"a dot left at the end", "GAME..d88", "GAME.", "GAME_"},
        {"a space left at the end", "SP .d88", "SP ", "SP_"},
    };
    const std::string disk = disk_builder().file("ONE   BAS", {3}, "one").image();
    for (const Case& c : cases) {
        image(disk, c.image_name);
        const std::string& made = windows() ? c.windows_folder : c.linux_folder;
        const auto result = unpack({c.image_name});
        EXPECT_EQ(result.out, c.image_name + ": 1 file, 256 bytes into " + made + "\n") << c.what;
        EXPECT_EQ(result.err, "") << c.what;
        EXPECT_EQ(result.status, 0) << c.what;
        EXPECT_TRUE(files() == file_map({{c.image_name, image_bytes},
                                         {made + "/ONE.BAS", padded("one", '\0')}}))
            << c.what;
    }
}

TEST_F(EndToEndUnpacking, HostNamesByTheHostsRules) {
    struct Case {
        const char* what;
        std::string entry;         // the 9 bytes
        std::string linux_host;    // the file written, on Linux
        std::string windows_host;  // on Windows, in the code page's bytes
        std::string linux_line;    // after "disk.d88: "; empty: none
        std::string windows_line;
    };
    const Case cases[] = {
        {"a plain name", "GAME  BAS", "GAME.BAS", "GAME.BAS", "", ""},
        {"another case of it: another file on Linux, one name on Windows", "game  bas", "game.bas",
         "game~2.bas", "", "game.bas -> game~2.bas"},
        {"a third case: the first number that is free", "Game  Bas", "Game.Bas", "Game~3.Bas", "",
         "Game.Bas -> Game~3.Bas"},
        {"a disk's own name that a number would give", "GAME~2BAS", "GAME~2.BAS", "GAME~2~2.BAS",
         "", "GAME~2.BAS -> GAME~2~2.BAS"},
        {"a path from the root", "/ETC/PASS", "_ETC_P.ASS", "_ETC_P.ASS",
         "/ETC/P.ASS -> _ETC_P.ASS", "/ETC/P.ASS -> _ETC_P.ASS"},
        {"a slash and a newline that make one name: the second is numbered", "A\nB   BAS",
         "A_B.BAS", "A_B.BAS", "A\\x0AB.BAS -> A_B.BAS", "A\\x0AB.BAS -> A_B.BAS"},
        {"the same after a slash", "A/B   BAS", "A_B~2.BAS", "A_B~2.BAS", "A/B.BAS -> A_B~2.BAS",
         "A/B.BAS -> A_B~2.BAS"},
        {"an escape sequence", "\x1B[2J     ", "_[2J", "_[2J", "\\x1B[2J -> _[2J",
         "\\x1B[2J -> _[2J"},
        {"a dot in the name part: no argument reaches it", "..    BAS", "...BAS", "...BAS",
         "\"..    BAS\" -> ...BAS", "\"..    BAS\" -> ...BAS"},
        {"a dot in the name part and a slash", "A.B/  BAS", "A.B_.BAS", "A.B_.BAS",
         "\"A.B/  BAS\" -> A.B_.BAS", "\"A.B/  BAS\" -> A.B_.BAS"},
        {"the same name again: the number before its first dot", "A.B\x01  BAS", "A~2.B_.BAS",
         "A~2.B_.BAS", "\"A.B\\x01  BAS\" -> A~2.B_.BAS", "\"A.B\\x01  BAS\" -> A~2.B_.BAS"},
        {"a zero byte", std::string("AB\0   BAS", 9), "AB_.BAS", "AB_.BAS",
         "\"AB\\x00   BAS\" -> AB_.BAS", "\"AB\\x00   BAS\" -> AB_.BAS"},
        {"the parent folder", "      .  ", "_..", "___", ".. -> _..", ".. -> ___"},
        {"a name of spaces: the empty name", "         ", "_", "_", "\"         \" -> _",
         "\"         \" -> _"},
        {"a dot and a space after the name part: kept", "A     .B ", "A..B", "A..B", "", ""},
        {"a C1 control byte on Linux, a character of code page 1252", "\x9B     BAS", "_.BAS",
         "\x9B.BAS", "\\x9B.BAS -> _.BAS", ""},
        {"a byte above 0x9F", "\xB1     BAS", "\xB1.BAS", "\xB1.BAS", "", ""},
        {"a backslash: a separator on Windows", "A\\B   BAS", "A\\B.BAS", "A_B~3.BAS", "",
         "A\\B.BAS -> A_B~3.BAS"},
        {"a colon", "C:X   BAS", "C:X.BAS", "C_X.BAS", "", "C:X.BAS -> C_X.BAS"},
        {"characters Windows forbids", "<>|?* \"  ", "<>|?*.\"", "_____._", "",
         "<>|?*.\" -> _____._"},
        {"a trailing dot", "X     A. ", "X.A.", "X.A_", "", "X.A. -> X.A_"},
        {"a device", "NUL      ", "NUL", "NUL_", "", "NUL -> NUL_"},
        {"a device before an extension", "CON   BAS", "CON.BAS", "CON_.BAS", "",
         "CON.BAS -> CON_.BAS"},
        {"a numbered device in lower case", "com1     ", "com1", "com1_", "", "com1 -> com1_"},
        {"a numbered device with a superscript number", "LPT\xB9  TXT", "LPT\xB9.TXT",
         "LPT\xB9_.TXT", "", "LPT\xB9.TXT -> LPT\xB9_.TXT"},
        {"a device word inside a name is none", "CONSOLBAS", "CONSOL.BAS", "CONSOL.BAS", "", ""},
        {"a device before a space and a dot, which Windows drops", "NUL .ABAS", "NUL .A.BAS",
         "NUL _.A.BAS", "\"NUL .ABAS\" -> NUL .A.BAS", "\"NUL .ABAS\" -> NUL _.A.BAS"},
    };
    const bool win = windows();
    disk_builder disk;
    unsigned cluster = 0;
    file_map expected;
    std::string out;
    for (const Case& c : cases) {
        const std::string contents = "contents of " + c.entry;
        disk.file(c.entry, {cluster}, contents);
        cluster = cluster == 34 ? 38 : cluster + 1;
        expected["disk/" + on_host(win ? c.windows_host : c.linux_host)] = padded(contents, '\0');
        const std::string& line = win ? c.windows_line : c.linux_line;
        // Names shown as the table shows them: on Linux bytes from 0x80 up as escapes.
        std::string shown_line = line;
        if (!win) {
            for (std::size_t at = 0; (at = shown_line.find('\xB1', at)) != std::string::npos;)
                shown_line.replace(at, 1, "\\xB1");
        }
        if (!line.empty()) out += "disk.d88: " + shown_line + "\n";
    }
    image(disk.image());
    const auto result = unpack({"disk.d88"});
    const std::string count = std::to_string(std::size(cases));
    EXPECT_EQ(result.out, out + "disk.d88: " + count + " files, " +
                              std::to_string(256 * std::size(cases)) + " bytes into disk\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    expected["disk.d88"] = image_bytes;
    const file_map found = files();
    EXPECT_TRUE(found == expected);
    for (const auto& [name, bytes] : found) {
        EXPECT_EQ(expected.count(name), 1u) << "not expected: " << name;
    }
    for (const auto& [name, bytes] : expected) {
        EXPECT_EQ(found.count(name), 1u) << "missing: " << name;
    }
}

TEST_F(EndToEndUnpacking, RandomHostileDisksLoseNoFile) {
    // Random disks of names plain, hostile, unreachable and twins, and of
    // chains that end, loop, start past the end marks or read on past a
    // cluster: every file listed comes out at its listed size, in the folder.
    const std::string alphabet = "ABab019 ./\\:*?<>\x1B\x7F\x9B\xB9";
    std::mt19937 random(24);
    for (int d = 0; d < 6; ++d) {
        disk_builder disk;
        for (int e = 0; e < 40; ++e) {
            std::string name(9, ' ');
            for (char& c : name)
                c = alphabet[random() % alphabet.size()];
            if (e % 7 == 0) name = "CON   " + name.substr(6);
            disk.add_entry(name,
                           static_cast<std::uint8_t>(random() % 28 == 0 ? 200 : random() % 30));
        }
        // The directory track's clusters stay reserved: a disk whose table
        // does not reserve them is of another kind, and is not written.
        for (unsigned c = 0; c < 80; ++c) {
            const auto value =
                static_cast<std::uint8_t>(random() % 3 == 0 ? 192 + random() % 12 : random() % 24);
            if (c / 2 != DIRECTORY_CYLINDER_2D) disk.table(c, value);
        }
        image(disk.image());
        // The table's last line: "N files, B bytes; ...".
        const std::string table = list({"disk.d88"}).out;
        const std::string last = table.substr(table.rfind('\n', table.size() - 2) + 1);
        std::istringstream total(last);
        std::uint64_t listed = 0, bytes = 0;
        std::string word;
        total >> listed >> word >> bytes;
        const auto result = unpack({"disk.d88"});
        std::uint64_t written = 0, found = 0;
        for (const auto& [name, contents] : files()) {
            if (name == "disk.d88") continue;
            EXPECT_EQ(name.rfind("disk/", 0), 0u) << name << " was written outside the folder";
            EXPECT_EQ(name.find('/', 5), std::string::npos) << name;
            ++found;
            written += contents.size();
        }
        EXPECT_EQ(found, listed) << table << result.out << result.err;
        EXPECT_EQ(written, bytes);
        const std::string summary = "disk.d88: " + std::to_string(listed) +
                                    (listed == 1 ? " file, " : " files, ") + std::to_string(bytes) +
                                    " bytes into disk\n";
        ASSERT_GE(result.out.size(), summary.size());
        EXPECT_EQ(result.out.substr(result.out.size() - summary.size()), summary);
        // Only a looping chain fails.
        std::istringstream errors(result.err);
        for (std::string line; std::getline(errors, line);) {
            EXPECT_NE(line.find(" has a looping cluster chain"), std::string::npos) << line;
        }
        EXPECT_EQ(result.status, result.err.empty() ? 0 : 1);
    }
}

TEST_F(EndToEndUnpacking, AFileOfSeveralDisks) {
    const std::string sample = test_support::sample_disk();
    const std::string sides = test_support::double_sided_disk();
    const std::string other = disk_builder().byte(27, 0x20).image();
    image(sample + sides);
    const file_map first = plucked({"HELLO.BAS", "STARS.BAS", "ADVENT.DAT", "NOTES"}, "disk/1");
    const auto two = unpack({"disk.d88"});
    EXPECT_EQ(two.out,
              lines({"disk.d88: disk 1: 4 files, 6144 bytes into " + inside("disk", "1"),
                     "disk.d88: disk 2: 2 files, 5376 bytes into " + inside("disk", "2")}));
    EXPECT_EQ(two.err, "");
    EXPECT_EQ(two.status, 0);
    file_map found = files();
    for (const auto& [name, bytes] : first)
        EXPECT_TRUE(found[name] == bytes) << name;
    EXPECT_EQ(found.count("disk/2/SIDES.DAT"), 1u);
    EXPECT_TRUE(found["disk/2/SIDES.DAT"] == test_support::advent_dat() + std::string(156, '\0'));
    EXPECT_EQ(found.size(), 7u);

    // A track entry of the first disk that points into the second: past
    // the first disk's end, where fdpluck and fdunpack both read zeros.
    image(
        disk_builder()
            .file("HELLO BAS", {3}, "first")
            .track_position(1, static_cast<std::uint32_t>(DISK_2D_SIZE + stored_track_position(1)))
            .image() +
        disk_builder().file("HELLO BAS", {3}, "second").image());
    const file_map zeros = plucked({"HELLO.BAS"}, "disk/1");
    fs::remove_all(folder / "disk");
    const auto pointing = unpack({"disk.d88"});
    EXPECT_EQ(pointing.err,
              "disk.d88: disk 1: HELLO.BAS is cut short: 1 of its sectors are not in the image\n");
    EXPECT_TRUE(zeros.at("disk/1/HELLO.BAS") == std::string(SECTOR_DATA_SIZE, '\0'));
    EXPECT_TRUE(files()["disk/1/HELLO.BAS"] == zeros.at("disk/1/HELLO.BAS"));

    // A middle disk of a media byte not read: said, left out, and the next
    // still comes out.
    image(sample + other + sides);
    const auto three = unpack({"disk.d88"});
    EXPECT_EQ(three.out,
              lines({"disk.d88: disk 1: 4 files, 6144 bytes into " + inside("disk", "1"),
                     "disk.d88: disk 3: 2 files, 5376 bytes into " + inside("disk", "3")}));
    EXPECT_EQ(three.err, "disk.d88: disk 2: media byte 0x20 (2HD): not read\n");
    EXPECT_EQ(three.status, 1);
    EXPECT_FALSE(fs::exists(folder / "disk/2"));
    EXPECT_EQ(files().size(), 7u);

    // A first disk not read says the same, and the next still comes out.
    image(other + sides);
    const auto first_unread = unpack({"disk.d88"});
    EXPECT_EQ(first_unread.out,
              lines({"disk.d88: disk 2: 2 files, 5376 bytes into " + inside("disk", "2")}));
    EXPECT_EQ(first_unread.err, "disk.d88: disk 1: media byte 0x20 (2HD): not read\n");
    EXPECT_EQ(first_unread.status, 1);
    EXPECT_FALSE(fs::exists(folder / "disk/1"));
}

TEST_F(EndToEndUnpacking, ALoopingChainKeepsWhatWasCopied) {
    disk_builder disk;
    disk.add_entry("LOOP  BAS", 10).table(10, 11).table(11, 10);
    disk.file("AFTER BAS", {12}, "after the loop");
    image(disk.image());
    const file_map expected_files = plucked({"AFTER.BAS"}, "disk");
    const auto looped = run({"LOOP.BAS", "disk.d88"});
    EXPECT_EQ(looped.status, 1);
    const std::string loop_bytes = test_support::read_file(folder / "LOOP.BAS");
    fs::remove(folder / "LOOP.BAS");
    const auto result = unpack({"disk.d88"});
    EXPECT_EQ(result.out, "disk.d88: 2 files, 4352 bytes into disk\n");
    EXPECT_EQ(result.err, "disk.d88: LOOP.BAS has a looping cluster chain\n");
    EXPECT_EQ(result.status, 1);
    file_map expected = expected_files;
    expected["disk/LOOP.BAS"] = loop_bytes;
    expected["disk.d88"] = image_bytes;
    EXPECT_EQ(loop_bytes.size(), 16u * 256);
    EXPECT_TRUE(files() == expected);
}

TEST_F(EndToEndUnpacking, StandardOutputThatIsTheImage) {
    image(test_support::sample_disk());
    strings command = {"sh", "-c", "exec \"$@\" >> disk.d88", "sh"};
    const strings program = fdunpack_command();
    command.insert(command.end(), program.begin(), program.end());
    const auto result = run_command(command, {"disk.d88"}, -1);
    EXPECT_EQ(result.err, "disk.d88: standard output is the image\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(fs::exists(folder / "disk")) << "a refused image leaves no folder";
}

TEST_F(EndToEndUnpacking, AnImageThatMayNotBeReadGetsTheSystemsReason) {
    image(test_support::sample_disk());
    fs::permissions(folder / "disk.d88", fs::perms::none);
    const std::optional<strings> fdunpack = without_root(fdunpack_command());
    if (!fdunpack) GTEST_SKIP() << "root, and no other user to run the Windows build as";
    const auto result = run_command(*fdunpack, {"disk.d88"}, -1);
    EXPECT_EQ(result.err, "disk.d88: cannot open" + reason(refusal::not_permitted) + "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(fs::exists(folder / "disk"));
}

TEST_F(EndToEndUnpacking, ACurrentFolderThatCannotBeWritten) {
    image(test_support::sample_disk(), "img/disk.d88");
    fs::create_directory(folder / "ro");
    const test_support::unwritable_folder read_only(folder / "ro");
    if (!read_only.ok()) GTEST_SKIP() << "root, and no read-only mount here";
    const auto result = unpack_in("ro", {"../img/disk.d88"});
    EXPECT_EQ(result.out, "");
    // Root, whom no mode stops, is stopped by a read-only mount.
    const refusal why = geteuid() == 0 ? refusal::read_only : refusal::not_permitted;
    EXPECT_EQ(result.err, "../img/disk.d88: cannot make disk" + reason(why) + "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(fs::is_empty(folder / "ro"));
}

TEST_F(EndToEndUnpacking, AFileSystemThatFillsUpMidway) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may mount the small tmpfs";
    // Five files of 6 KiB on a file system of 16 KiB: the first two fit.
    disk_builder disk;
    const std::string six_kib(6 * 1024, 'x');
    for (unsigned f = 0; f < 5; ++f)
        disk.file("FILE" + std::to_string(f) + " DAT", {3 * f, 3 * f + 1, 3 * f + 2}, six_kib);
    image(disk.image(), "img/disk.d88");
    // With --text too, whose summary counts as text only the files written.
    for (const bool text : {false, true}) {
        SCOPED_TRACE(text ? "--text" : "as stored");
        const std::string into = text ? "small-text" : "small";
        const test_support::mounted small("tmpfs", folder / into, "tmpfs", "size=16k");
        if (!small.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
        strings args{"../img/disk.d88"};
        if (text) args.insert(args.begin(), "--text");
        const auto result = unpack_in(into, args);
        EXPECT_EQ(result.status, 1);
        std::istringstream errors(result.err);
        int failed = 0;
        for (std::string line; std::getline(errors, line); ++failed) {
            EXPECT_EQ(line.rfind("../img/disk.d88: cannot write FILE", 0), 0u) << line;
            EXPECT_EQ(
                line.substr(line.size() - std::min(line.size(), reason(refusal::full).size())),
                reason(refusal::full))
                << line;
        }
        EXPECT_GE(failed, 1);
        // What the summary counts came out whole.
        int whole = 0;
        for (unsigned f = 0; f < 5; ++f) {
            const fs::path written = folder / into / "disk" / ("FILE" + std::to_string(f) + ".DAT");
            if (fs::exists(written) && test_support::read_file(written) == six_kib) ++whole;
        }
        EXPECT_EQ(whole + failed, 5);
        const std::string as_text = text ? ", " + std::to_string(whole) + " as text" : "";
        EXPECT_EQ(result.out, "../img/disk.d88: " + std::to_string(whole) + " files, " +
                                  std::to_string(whole * 6 * 1024) + " bytes into disk" + as_text +
                                  "\n");
    }
}

TEST_F(EndToEndUnpacking, AFileSystemThatIgnoresCaseAndRefusesSomeNames) {
    // exFAT through FUSE takes GAME.BAS and game.bas for one file, which
    // Linux's rules give two names, and refuses a name with a question mark.
    if (windows()) GTEST_SKIP() << "for Linux's names, which exFAT may refuse or take for one";
    if (geteuid() != 0) GTEST_SKIP() << "only root may mount a FUSE file system here";
    if (std::system("command -v mkfs.exfat >/dev/null && command -v mount.exfat-fuse >/dev/null") !=
        0)
        GTEST_SKIP() << "no mkfs.exfat and mount.exfat-fuse here (Debian's exfatprogs, exfat-fuse)";
    disk_builder disk;
    disk.file("GAME  BAS", {3}, "the first")
        .file("A?B   BAS", {4}, "a name that exFAT refuses")
        .file("game  bas", {5}, "another case")
        .file("Game  Bas", {6}, "a third case")
        .file("NOTES    ", {7}, "after them");
    image(disk.image(), "img/disk.d88");
    const test_support::exfat_volume exfat(folder / "EXFAT.IMG", folder / "ex");
    if (!exfat.why_not().empty()) GTEST_SKIP() << exfat.why_not();
    // A twin is never created over the file it names: each is numbered,
    // the next number tried while the file system finds the name taken.
    // The name refused is said, and the files after it still come out.
    const auto result = unpack_in("ex", {"../img/disk.d88"});
    EXPECT_EQ(result.out, lines({"../img/disk.d88: game.bas -> game~2.bas",
                                 "../img/disk.d88: Game.Bas -> Game~3.Bas",
                                 "../img/disk.d88: 4 files, 1024 bytes into disk"}));
    // With the reason that the file system gives.
    EXPECT_EQ(result.err.rfind("../img/disk.d88: cannot write A?B.BAS: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.status, 1);
    file_map written;
    for (const auto& [name, bytes] : files()) {
        if (name.rfind("ex/", 0) == 0) written[name] = bytes;
    }
    EXPECT_TRUE(written == file_map({{"ex/disk/GAME.BAS", padded("the first", '\0')},
                                     {"ex/disk/game~2.bas", padded("another case", '\0')},
                                     {"ex/disk/Game~3.Bas", padded("a third case", '\0')},
                                     {"ex/disk/NOTES", padded("after them", '\0')}}));
}

// On a file system that ignores case, two images Game.d88 and GAME.d88
// from two folders each get a folder of their own, also filling in.
TEST_F(EndToEndUnpacking, TwoImagesOfOneNameButForCaseOnAFileSystemThatIgnoresCase) {
    if (windows()) GTEST_SKIP() << "for Linux's names, which exFAT takes for one";
    if (geteuid() != 0) GTEST_SKIP() << "only root may mount a FUSE file system here";
    if (std::system("command -v mkfs.exfat >/dev/null && command -v mount.exfat-fuse >/dev/null") !=
        0)
        GTEST_SKIP() << "no mkfs.exfat and mount.exfat-fuse here (Debian's exfatprogs, exfat-fuse)";
    image(disk_builder().file("FIRST BAS", {3}, "first").image(), "d1/Game.d88");
    fs::create_directory(folder / "d2");
    test_support::write_file(folder / "d2/GAME.d88",
                             disk_builder().file("SECONDBAS", {4}, "second").image());
    const test_support::exfat_volume exfat(folder / "EXFAT.IMG", folder / "ex");
    if (!exfat.why_not().empty()) GTEST_SKIP() << exfat.why_not();
    const strings images = {"../d1/Game.d88", "../d2/GAME.d88"};
    const std::string out = lines({"../d1/Game.d88: 1 file, 256 bytes into Game",
                                   "../d2/GAME.d88: 1 file, 256 bytes into GAME.d88.files"});
    const auto result = unpack_in("ex", images);
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(test_support::read_file(folder / "ex/Game/FIRST.BAS"), padded("first", '\0'));
    EXPECT_EQ(test_support::read_file(folder / "ex/GAME.d88.files/SECOND.BAS"),
              padded("second", '\0'));
    // Filling in, each image enters its own folder again.
    strings again = {"-n"};
    again.insert(again.end(), images.begin(), images.end());
    const auto filled = unpack_in("ex", again);
    EXPECT_EQ(filled.out,
              lines({"../d1/Game.d88: 0 files, 0 bytes into Game, 1 already there",
                     "../d2/GAME.d88: 0 files, 0 bytes into GAME.d88.files, 1 already there"}));
    EXPECT_EQ(filled.status, 0);
    // Filling in, a name that this run wrote in the other case is no file
    // of a run before: the next name, as without -n.
    fs::create_directory(folder / "d3");
    test_support::write_file(
        folder / "d3/Pair.d88",
        disk_builder().file("PAIR  BAS", {3}, "upper").file("pair  BAS", {4}, "lower").image());
    const auto pair = unpack_in("ex", {"-n", "../d3/Pair.d88"});
    EXPECT_EQ(pair.out, lines({"../d3/Pair.d88: pair.BAS -> pair~2.BAS",
                               "../d3/Pair.d88: 2 files, 512 bytes into Pair"}));
    EXPECT_EQ(pair.err, "");
    EXPECT_EQ(pair.status, 0);
    EXPECT_EQ(test_support::read_file(folder / "ex/Pair/pair~2.BAS"), padded("lower", '\0'));
}

// Whether the system has the locale, asked in this process and put back.
bool have_locale(const char* name) {
    const std::string was = std::setlocale(LC_CTYPE, nullptr);
    const bool there = std::setlocale(LC_CTYPE, name) != nullptr;
    std::setlocale(LC_CTYPE, was.c_str());
    return there;
}

// A line says a name only where the file was written under another, both
// in the locale's characters: in a UTF-8 locale a katakana written as its
// character is the disk's own name, and a line shows both in characters.
TEST_F(EndToEndUnpacking, KatakanaNamesInEachLocaleGetTrueLines) {
    if (windows()) GTEST_SKIP() << "Windows writes and shows the code page's bytes themselves";
    struct Case {
        const char* what;
        const char* entry;      // the 9 bytes
        const char* c_host;     // the file written in the C locale
        const char* c_line;     // after "disk.d88: "; empty: none
        const char* utf8_host;  // in a UTF-8 locale
        const char* utf8_line;
    };
    const Case cases[] = {
        {"katakana alone", "\xD2\xC6\xAD\xB0  BAS", "\xD2\xC6\xAD\xB0.BAS", "",
         "\uFF92\uFF86\uFF6D\uFF70.BAS", ""},
        {"katakana and a space", "\xB6\xDE \xD1  BAS", "\xB6\xDE \xD1.BAS", "",
         "\uFF76\uFF9E \uFF91.BAS", ""},
        {"a slash between katakana", "\xB1/\xB2      ", "\xB1_\xB2", "\\xB1/\\xB2 -> \\xB1_\\xB2",
         "\uFF71_\uFF72", "\uFF71/\uFF72 -> \uFF71_\uFF72"},
        {"the name the slash gave: numbered", "\xB1_\xB2      ", "\xB1_\xB2~2",
         "\\xB1_\\xB2 -> \\xB1_\\xB2~2", "\uFF71_\uFF72~2", "\uFF71_\uFF72 -> \uFF71_\uFF72~2"},
        {"a graphic byte, no character in UTF-8", "\xE0\xB1       ", "\xE0\xB1", "", "_\uFF71",
         "\\xE0\uFF71 -> _\uFF71"},
        {"a C1 control after a katakana", "\xB1\x9B       ", "\xB1_", "\\xB1\\x9B -> \\xB1_",
         "\uFF71_", "\uFF71\\x9B -> \uFF71_"},
        {"a katakana", "\xB3        ", "\xB3", "", "\uFF73", ""},
        {"the bytes of that katakana's UTF-8", "\xEF\xBD\xB3      ", "\xEF\xBD\xB3", "",
         "_\uFF7D\uFF73", "\\xEF\uFF7D\uFF73 -> _\uFF7D\uFF73"},
    };
    disk_builder disk;
    unsigned cluster = 3;
    for (const Case& c : cases)
        disk.file(c.entry, {cluster++}, c.what);
    for (const char* locale : {"C", "C.UTF-8", "ja_JP.UTF-8"}) {
        if (!have_locale(locale)) {
            ADD_FAILURE() << "no " << locale << " locale here: make it with localedef";
            continue;
        }
        const bool utf8 = std::string_view(locale) != "C";
        image(disk.image());
        strings command = {"env", std::string("LC_ALL=") + locale};
        const strings program = fdunpack_command();
        command.insert(command.end(), program.begin(), program.end());
        const auto result = run_command(command, {"disk.d88"}, -1);
        std::string out;
        file_map expected = {{"disk.d88", image_bytes}};
        for (const Case& c : cases) {
            const char* line = utf8 ? c.utf8_line : c.c_line;
            if (*line) out += std::string("disk.d88: ") + line + "\n";
            expected[std::string("disk/") + (utf8 ? c.utf8_host : c.c_host)] = padded(c.what, '\0');
        }
        EXPECT_EQ(result.out, out + "disk.d88: " + std::to_string(std::size(cases)) + " files, " +
                                  std::to_string(256 * std::size(cases)) + " bytes into disk\n")
            << locale;
        EXPECT_EQ(result.err, "") << locale;
        EXPECT_EQ(result.status, 0) << locale;
        EXPECT_TRUE(files() == expected) << locale;
    }
}

TEST_F(EndToEndUnpacking, HostileNamesOnAJapaneseSystem) {
    const char* code_page = std::getenv("FDPLUCK_CODE_PAGE");
    if (!windows() || !code_page || std::string_view(code_page) != "932")
        GTEST_SKIP() << "for the Windows build in a Japanese Wine prefix (code page 932)";
    // The rules hold on characters of code page 932: a second byte that is
    // a backslash's or a bar's is neither, and a lead byte alone is no text.
    struct Case {
        const char* what;
        const char* entry;    // the 9 bytes
        const char* host;     // the file Wine writes, in the host's UTF-8
        const char* printed;  // the line after "disk.d88: "; empty: none
    };
    const Case cases[] = {
        {"half-width katakana", "\xB1\xB2    BAS", "\xEF\xBD\xB1\xEF\xBD\xB2.BAS", ""},
        {"SO, 0x83 0x5C", "\x83\x5C    BAS", "\xE3\x82\xBD.BAS", ""},
        {"PO, 0x83 0x7C", "\x83\x7C    BAS", "\xE3\x83\x9D.BAS", ""},
        {"a backslash after a katakana of one byte", "\xB1\\X   BAS", "\xEF\xBD\xB1_X.BAS",
         "\xB1\\X.BAS -> \xB1_X.BAS"},
        {"a lead byte with no trail byte", "A\x83    BAS", "A_.BAS", "A\x83.BAS -> A_.BAS"},
        {"a lead byte before a space, which is no trail byte", "A\x83 B  BAS", "A_ B.BAS",
         "A\x83 B.BAS -> A_ B.BAS"},
        {"0xB9 is a katakana here: COM and it make no device", "COM\xB9  BAS",
         "COM\xEF\xBD\xB9.BAS", ""},
    };
    disk_builder disk;
    unsigned cluster = 3;
    file_map expected;
    std::string out;
    for (const Case& c : cases) {
        disk.file(c.entry, {cluster++}, c.what);
        expected[std::string("disk/") + c.host] = padded(c.what, '\0');
        if (*c.printed) out += std::string("disk.d88: ") + c.printed + "\n";
    }
    image(disk.image());
    const auto result = unpack({"disk.d88"});
    EXPECT_EQ(result.out, out + "disk.d88: " + std::to_string(std::size(cases)) + " files, " +
                              std::to_string(256 * std::size(cases)) + " bytes into disk\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    expected["disk.d88"] = image_bytes;
    EXPECT_TRUE(files() == expected);
    for (const auto& [name, bytes] : files())
        EXPECT_EQ(expected.count(name), 1u) << name;

    // An image's name: the kanji U+8868 is 0x95 0x5C, and its second byte is
    // no separator either. The folder is the whole name before the extension.
    const std::string kanji = "\xE8\xA1\xA8";  // as the host's UTF-8 types it
    image(disk_builder().file("ONE   BAS", {3}, "one").image(), kanji + ".d88");
    const auto named = unpack({kanji + ".d88"});
    EXPECT_EQ(named.out, "\x95\x5C.d88: 1 file, 256 bytes into \x95\x5C\n");
    EXPECT_EQ(named.err, "");
    EXPECT_EQ(named.status, 0);
    EXPECT_TRUE(files() == file_map({{kanji + ".d88", image_bytes},
                                     {kanji + "/ONE.BAS", padded("one", '\0')}}));
}

}  // namespace
