// The programs that write a disk, end to end: fdnew's blanks byte for byte
// against disks formatted by the machine, fdput and fdrm in round trips
// that fdpluck, fddir and fdunpack read back, every refusal leaving the
// image as it was, and the replace holding under kills and runs at once.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fs/disk_format.hpp"
#include "fs/disk_survey.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/disk_builder.hpp"
#include "tests/support/end_to_end.hpp"
#include "tests/support/manual_pages.hpp"
#include "tests/support/mounts.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::program_command;
using test_support::program_result;
using test_support::read_file;
using test_support::strings;
using test_support::write_file;

strings fdnew_command() {
    return program_command("FDNEW_COMMAND", FDNEW_PROGRAM);
}
strings fdput_command() {
    return program_command("FDPUT_COMMAND", FDPUT_PROGRAM);
}
strings fdrm_command() {
    return program_command("FDRM_COMMAND", FDRM_PROGRAM);
}

const fs::path REAL_DISKS = REAL_DISKS_FOLDER;

// The files in folder whose names end as the new images' do.
std::vector<std::string> new_files_left(const fs::path& folder) {
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0) left.push_back(name);
    }
    return left;
}

// Each line printed has its entry in the DIAGNOSTICS of the program's page.
void expect_in_manual(const std::string& program, const std::vector<std::string>& printed) {
    test_support::expect_in_section(std::string(MANUAL_FOLDER) + "/" + program + ".1", printed,
                                    false);
}

class EndToEndWriting : public ::testing::Test {
  protected:
    program_result run(strings command, const strings& args) {
        command.insert(command.end(), args.begin(), args.end());
        program_result result = test_support::run_program(command, folder.path());
        result.out = test_support::unix_lines(result.out);
        result.err = test_support::unix_lines(result.err);
        return result;
    }
    program_result fdnew(const strings& args) { return run(fdnew_command(), args); }
    program_result fdput(const strings& args) { return run(fdput_command(), args); }
    program_result fdrm(const strings& args) { return run(fdrm_command(), args); }
    program_result fddir(const strings& args) { return run(test_support::fddir_command(), args); }
    program_result fdpluck(const strings& args) {
        return run(test_support::fdpluck_command(), args);
    }
    program_result fdunpack(const strings& args) {
        return run(test_support::fdunpack_command(), args);
    }

    std::string image() const { return read_file(folder / "disk.d88"); }
    void image(const std::string& bytes) { write_file(folder / "disk.d88", bytes); }
    // A host file to put, in the folder in/ so that fdpluck's copy in the
    // folder itself does not meet it.
    std::string input(const std::string& name, const std::string& bytes) {
        fs::create_directories(folder / "in");
        write_file(folder / "in" / name, bytes);
        return "in/" + name;
    }

    test_support::temp_folder folder;
};

// ---- fdnew ----

TEST_F(EndToEndWriting, FdnewWritesTheBlanksThatTheMachineFormats) {
    struct row {
        strings args;
        const char* real;
    };
    const std::vector<row> rows = {
        {{"-t", "1d"}, "blank-1d.d88"},
        {{"-t", "2dd"}, "other-2dd-blank.d88"},
        {{"-n", "                "}, "other-2d-blank.d88"},
        {{"-t", "2d", "-n", "                "}, "other-2d-blank.d88"},
    };
    int compared = 0;
    for (const row& r : rows) {
        const fs::path real = REAL_DISKS / r.real;
        if (!fs::exists(real)) continue;
        fs::remove(folder / "new.d88");
        strings args = r.args;
        args.push_back("new.d88");
        const program_result made = fdnew(args);
        EXPECT_EQ(made.status, 0) << r.real << made.err;
        EXPECT_EQ(made.err, "");
        EXPECT_TRUE(read_file(folder / "new.d88") == read_file(real)) << r.real;
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no real disks at " << REAL_DISKS.string();
}

TEST_F(EndToEndWriting, FdnewsBlanksListCheckAndNameTheirDisk) {
    struct row {
        const char* type;
        const char* disk_line;
        const char* last_line;
    };
    const std::vector<row> rows = {
        {"1d", "disk \"SDK\": 2D", "0 files, 0 bytes; 78 clusters free, 159744 bytes"},
        {"2d", "disk \"SDK\": 2D, double-sided",
         "0 files, 0 bytes; 158 clusters free, 323584 bytes"},
        {"2dd", "disk \"SDK\": 2DD, double-sided",
         "0 files, 0 bytes; 159 clusters free, 651264 bytes"},
    };
    for (const row& r : rows) {
        fs::remove(folder / "disk.d88");
        ASSERT_EQ(fdnew({"-t", r.type, "-n", "SDK", "disk.d88"}).status, 0);
        const std::string listing = fddir({"disk.d88"}).out;
        EXPECT_EQ(listing.substr(0, listing.find('\n')), r.disk_line) << r.type;
        EXPECT_NE(listing.find(std::string("\n") + r.last_line + "\n"), std::string::npos)
            << r.type;
        EXPECT_EQ(fddir({"--check", "disk.d88"}).out, "no problems found\n") << r.type;
        EXPECT_TRUE(new_files_left(folder.path()).empty()) << r.type;
    }
}

TEST_F(EndToEndWriting, FdnewNeverTouchesWhatIsThere) {
    write_file(folder / "new.d88", "kept");
    std::vector<std::string> printed;
    // Wine shows a Windows program no link to nothing: a Windows link is
    // held by the Linux runs alone.
    fs::create_symlink("nowhere", folder / "link.d88");
    std::vector<const char*> names = {"new.d88"};
    if (!test_support::windows()) names.push_back("link.d88");
    for (const char* name : names) {
        const program_result result = fdnew({name});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, std::string(name) + ": already there\n");
        EXPECT_EQ(result.out, "");
        printed.push_back(result.err.substr(0, result.err.size() - 1));
    }
    EXPECT_EQ(read_file(folder / "new.d88"), "kept");
    EXPECT_TRUE(fs::is_symlink(folder / "link.d88"));
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    EXPECT_TRUE(new_files_left(folder.path()).empty());
    for (const strings& args :
         {strings{"-t", "2hd", "x.d88"}, strings{"-n", "seventeen bytes!!", "x.d88"}, strings{},
          strings{"a.d88", "b.d88"}}) {
        const program_result result = fdnew(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(fs::exists(folder / "x.d88"));
        printed.push_back(result.err.substr(0, result.err.find('\n')));
    }
    expect_in_manual("fdnew", printed);
}

// ---- fdput and fdrm: round trips ----

// A random text in UTF-8 of ASCII and halfwidth katakana, lines ended by LF
// or CR LF, and the bytes that the disk holds for it.
struct text_pair {
    std::string host;
    std::string disk;
};
text_pair random_text(std::mt19937& random, std::size_t size) {
    text_pair text;
    if (random() % 2) text.host = "\xEF\xBB\xBF";
    while (text.disk.size() < size) {
        const unsigned pick = random() % 40;
        if (pick == 0) {
            text.host += "\n";
            text.disk += "\r\n";
        } else if (pick == 1) {
            text.host += "\r\n";
            text.disk += "\r\n";
        } else if (pick < 5) {
            const unsigned k = random() % 63;  // U+FF61 + k
            const char32_t c = 0xFF61 + k;
            text.host += static_cast<char>(0xE0 | (c >> 12));
            text.host += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text.host += static_cast<char>(0x80 | (c & 0x3F));
            text.disk += static_cast<char>(0xA1 + k);
        } else {
            const char c = static_cast<char>(0x20 + random() % 95);
            text.host += c;
            text.disk += c;
        }
    }
    text.disk += '\x1A';
    return text;
}

std::string padded_zeros(std::string bytes) {
    bytes.resize(std::max<std::size_t>(1, (bytes.size() + 255) / 256) * 256, '\0');
    return bytes;
}

// The free clusters and bytes that fddir's last line gives.
std::pair<std::uint64_t, std::uint64_t> free_space(const std::string& listing) {
    const std::size_t at = listing.rfind("bytes; ");
    std::istringstream words(listing.substr(at + 7));
    std::uint64_t clusters = 0;
    std::uint64_t bytes = 0;
    std::string word;
    words >> clusters >> word >> word >> bytes;
    return {clusters, bytes};
}

struct directory_track_bytes {
    std::string directory;            // records 0-11
    std::vector<std::string> tables;  // records 13-15
};
directory_track_bytes directory_track_of(const std::string& image) {
    std::istringstream stream(image);
    const std::optional<disk_survey> survey = survey_disk(stream, image.size());
    directory_track_bytes found;
    if (!survey) return found;
    const std::uint64_t track = survey->layout.directory_position;
    for (std::uint64_t record = 0; record < DIRECTORY_RECORDS; ++record)
        found.directory += image.substr(sector_data_position(track, record), SECTOR_DATA_SIZE);
    for (std::uint64_t record = ALLOCATION_RECORD; record < ALLOCATION_RECORD + 3; ++record)
        found.tables.push_back(image.substr(sector_data_position(track, record), SECTOR_DATA_SIZE));
    return found;
}

// A random file for fdput in one of its forms (0 as it is, 1 --text,
// 2 --load, 3 -a 80) of about size bytes on the disk: its options, its host
// bytes and the bytes the disk holds for it before its padding.
struct put_case {
    strings args;
    std::string host;
    std::string disk;
};
put_case random_file(unsigned form, std::size_t size, std::mt19937& random) {
    put_case file;
    if (form == 1) {
        text_pair text = random_text(random, size);
        return {{"--text"}, std::move(text.host), std::move(text.disk)};
    }
    if (form == 2) {
        file.host = test_support::random_bytes(std::max<std::size_t>(size, 1), random());
        const std::uint32_t end = 0x9000 + static_cast<std::uint32_t>(file.host.size());
        file.disk = std::string{'\x00', '\x90', static_cast<char>(end & 0xFF),
                                static_cast<char>(end >> 8)} +
                    file.host;
        file.args = {"--load", "0x9000"};
        return file;
    }
    file.host = test_support::random_bytes(size, random());
    file.disk = file.host;
    if (form == 3) file.args = {"-a", "80"};
    return file;
}

// After fdrm of every file put: the tables as they were before, the
// directory as written but for the removed entries' first bytes, 0.
void expect_removed(const std::string& before, const std::string& written_image,
                    const std::string& now_image) {
    const directory_track_bytes was = directory_track_of(before);
    const directory_track_bytes written = directory_track_of(written_image);
    const directory_track_bytes now = directory_track_of(now_image);
    EXPECT_TRUE(now.tables == was.tables);
    std::string expected = written.directory;
    for (std::size_t i = 0; i < expected.size(); i += DIRECTORY_ENTRY_SIZE) {
        if (was.directory[i] != written.directory[i] && expected.compare(i, 1, "F") == 0)
            expected[i] = '\0';
    }
    EXPECT_TRUE(now.directory == expected);
}

TEST_F(EndToEndWriting, PutFilesComeBackAndRemovingThemGivesTheTablesBack) {
    struct start {
        const char* what;
        std::string type;  // fdnew's, or empty for a real disk
        const char* real;
    };
    const std::vector<start> starts = {
        {"1d blank", "1d", nullptr},
        {"2d blank", "2d", nullptr},
        {"2dd blank", "2dd", nullptr},
        {"the SDK disk", "", "mucom88em_sdk.d88"},
        {"a 2D disk with one file", "", "other-2d-one-file.d88"},
        {"a 2D system disk", "", "other-2d-system-one-file.d88"},
        {"a 1D blank", "", "blank-1d.d88"},
        {"a 2DD blank", "", "other-2dd-blank.d88"},
    };
    std::mt19937 random(41);
    for (const start& s : starts) {
        SCOPED_TRACE(s.what);
        fs::remove_all(folder / "in");
        fs::remove(folder / "disk.d88");
        if (s.real) {
            if (!fs::exists(REAL_DISKS / s.real)) continue;
            image(read_file(REAL_DISKS / s.real));
        } else {
            ASSERT_EQ(fdnew({"-t", s.type, "disk.d88"}).status, 0);
        }
        const std::string before = image();
        const auto [free_clusters, free_bytes] = free_space(fddir({"disk.d88"}).out);
        ASSERT_GT(free_clusters, 2u);
        const std::uint64_t cluster_bytes = free_bytes / free_clusters;

        // name, the disk's bytes fdpluck gives back.
        std::vector<std::pair<std::string, std::string>> put;
        std::uint64_t used = 0;
        const std::vector<std::size_t> sizes = {0, 1, 255, 256, 257, 3000, 9000};
        for (std::size_t i = 0; i < sizes.size() + 1; ++i) {
            const std::uint64_t left = free_clusters - used;
            // The last file fills the disk.
            const std::size_t size = i == sizes.size() ? left * cluster_bytes : sizes[i];
            const std::string name = "F" + std::to_string(i) + "." + "BIN";
            put_case file = random_file(i == sizes.size() ? 0 : i % 4, size, random);
            strings& args = file.args;
            const std::string& host = file.host;
            const std::string& disk_bytes = file.disk;
            args.insert(args.begin(), {"-n", name});
            args.push_back("disk.d88");
            args.push_back(input("file" + std::to_string(i), host));
            const std::uint64_t clusters =
                (std::max<std::uint64_t>(1, (disk_bytes.size() + 255) / 256) * 256 + cluster_bytes -
                 1) /
                cluster_bytes;
            if (used + clusters > free_clusters) continue;
            const program_result result = fdput(args);
            ASSERT_EQ(result.status, 0) << name << ": " << result.err;
            used += clusters;
            put.emplace_back(name, padded_zeros(disk_bytes));
        }
        // A full disk refuses the next, and stays as it is.
        const std::string full = image();
        const program_result refused = fdput({"disk.d88", input("ONE", "1")});
        EXPECT_EQ(refused.err, "ONE needs 1 cluster, 0 are free\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(image() == full);

        for (const auto& [name, bytes] : put) {
            ASSERT_EQ(fdpluck({name, "disk.d88"}).status, 0) << name;
            EXPECT_TRUE(read_file(folder / name) == bytes) << name;
        }
        EXPECT_EQ(free_space(fddir({"disk.d88"}).out),
                  std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
        EXPECT_EQ(fddir({"--check", "disk.d88"}).out, "no problems found\n");

        strings names = {"disk.d88"};
        for (const auto& [name, bytes] : put)
            names.push_back(name);
        const program_result removed = fdrm(names);
        ASSERT_EQ(removed.status, 0) << removed.err;
        expect_removed(before, full, image());
        EXPECT_EQ(free_space(fddir({"disk.d88"}).out), std::make_pair(free_clusters, free_bytes));
        EXPECT_EQ(fddir({"--check", "disk.d88"}).out, "no problems found\n");
    }
}

TEST_F(EndToEndWriting, TextPutComesBackAsTheHostsText) {
    ASSERT_EQ(fdnew({"disk.d88"}).status, 0);
    const std::string host =
        "\xEF\xBB\xBF"
        "10 PRINT \"\xEF\xBD\xB1\"\r\n20 END\nlast";
    ASSERT_EQ(fdput({"--text", "disk.d88", input("PROG.ASC", host)}).status, 0);
    ASSERT_EQ(fdpluck({"PROG.ASC", "disk.d88"}).status, 0);
    EXPECT_TRUE(read_file(folder / "PROG.ASC") ==
                padded_zeros("10 PRINT \"\xB1\"\r\n20 END\r\nlast\x1A"));
    ASSERT_EQ(fdunpack({"--text", "disk.d88"}).status, 0);
    // The host's line ends: CR LF on Windows.
    const std::string line_end = test_support::windows() ? "\r\n" : "\n";
    EXPECT_EQ(read_file(folder / "disk" / "PROG.ASC"),
              "10 PRINT \"\xEF\xBD\xB1\"" + line_end + "20 END" + line_end + "last");
}

// The files of the directory's entries, by entry: the name's first byte,
// then each file's name and start cluster, "-" for an entry that holds none.
std::vector<std::string> entries_of(const std::string& directory, std::size_t count) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string entry = directory.substr(i * DIRECTORY_ENTRY_SIZE, DIRECTORY_ENTRY_SIZE);
        const auto first = static_cast<std::uint8_t>(entry[0]);
        if (first == ENTRY_DELETED || first == ENTRY_NEVER_USED) {
            found.push_back("-");
            continue;
        }
        found.push_back(entry.substr(0, entry.find(' ')) + " " +
                        std::to_string(static_cast<std::uint8_t>(entry[START_CLUSTER_BYTE])));
    }
    return found;
}

TEST_F(EndToEndWriting, FilesTakeTheClustersNearestTheDirectoryAndTheEntryFreedFirst) {
    // As the machine puts its first file on a blank double-sided disk: 72.
    ASSERT_EQ(fdnew({"disk.d88"}).status, 0);
    ASSERT_EQ(fdput({"disk.d88", input("A", std::string(2048 * 3, 'a')), input("B", "b"),
                     input("C", "c")})
                  .status,
              0);
    // A: 72 and 73 on cylinder 18, then 68, at distance 1 the lower
    // cylinder first; B and C the next of cylinder 17.
    EXPECT_EQ(entries_of(directory_track_of(image()).directory, 4),
              (strings{"A 72", "B 69", "C 70", "-"}));
    EXPECT_EQ(free_space(fddir({"disk.d88"}).out).first, 153u);
    // -f takes B off, then puts the new B in the first free entry, its own
    // again, and its clusters again the nearest: 69, then 71.
    ASSERT_EQ(fdput({"-f", "disk.d88", input("B", std::string(4096, 'B'))}).status, 0);
    EXPECT_EQ(entries_of(directory_track_of(image()).directory, 4),
              (strings{"A 72", "B 69", "C 70", "-"}));
    ASSERT_EQ(fdrm({"disk.d88", "A"}).status, 0);
    ASSERT_EQ(fdput({"-a", "01", "disk.d88", input("D", "d")}).status, 0);
    EXPECT_EQ(entries_of(directory_track_of(image()).directory, 4),
              (strings{"D 72", "B 69", "C 70", "-"}));
    EXPECT_EQ(free_space(fddir({"disk.d88"}).out).first, 154u);
    const std::string entry = directory_track_of(image()).directory.substr(0, 16);
    EXPECT_EQ(entry, std::string("D        \x01\x48\xFF\xFF\xFF\xFF\xFF"));
    // -a's hex digits in either case.
    ASSERT_EQ(fdput({"-a", "fE", "disk.d88", input("E", "e")}).status, 0);
    EXPECT_EQ(directory_track_of(image()).directory[3 * DIRECTORY_ENTRY_SIZE + ATTRIBUTE_BYTE],
              '\xFE');

    // An entry that another program freed keeps its bytes after the start
    // cluster (the builder's are zeros): the new file's entry has none of them.
    image(test_support::disk_builder::double_sided()
              .entry(0, std::string("\0OLD     ", 9), 10)
              .image());
    ASSERT_EQ(fdput({"disk.d88", input("F", "f")}).status, 0);
    EXPECT_EQ(directory_track_of(image()).directory.substr(0, DIRECTORY_ENTRY_SIZE),
              std::string("F        \x00\x48", 11) + std::string(5, '\xFF'));
}

TEST_F(EndToEndWriting, AFileThatLooksLikeTheSingleSidedTableLeavesTheDiskDoubleSided) {
    // The first file lies in clusters 72 and 73, stored track 36: its bytes
    // at record 13's clusters 36 and 37 reserve them as a table would. The
    // layout rule reads the disk double-sided all the same, and the check
    // notes it without a problem; the disk is written on.
    ASSERT_EQ(fdnew({"disk.d88"}).status, 0);
    std::string bytes(4096, '\0');
    bytes[2048 + 5 * 256 + 36] = bytes[2048 + 5 * 256 + 37] = '\xFE';
    ASSERT_EQ(fdput({"disk.d88", input("TABLE", bytes)}).status, 0);
    const program_result check = fddir({"--check", "disk.d88"});
    EXPECT_EQ(check.out,
              "note: both 2D layouts fit this disk: it is read as double-sided\n"
              "no problems found\n");
    EXPECT_EQ(check.status, 0);
    // fdunpack agrees: the same note, and all came out.
    const program_result unpacked = fdunpack({"disk.d88"});
    EXPECT_EQ(unpacked.err,
              "disk.d88: both 2D layouts fit this disk: it is read as double-sided\n");
    EXPECT_EQ(unpacked.status, 0);
    EXPECT_TRUE(read_file(folder / "disk" / "TABLE") == bytes);
    ASSERT_EQ(fdput({"disk.d88", input("NEXT", "n")}).status, 0);
    // Taken off, it would leave its bytes a table that nothing tells from
    // the disk's: refused, the image as it was.
    const std::string before = image();
    const program_result removed = fdrm({"disk.d88", "TABLE"});
    EXPECT_EQ(removed.err, "TABLE: taking it off would make the disk read by another layout\n");
    EXPECT_EQ(removed.status, 1);
    EXPECT_TRUE(image() == before);
    expect_in_manual("fdrm", {removed.err.substr(0, removed.err.size() - 1)});

    // A 2DD disk read single-sided: a file's twelfth cluster, 81, is the
    // second half of stored track 80, where a double-sided disk's table
    // lies. Bytes there that reserve its cluster 80 would leave both
    // layouts fitting the disk, which no later write takes: refused.
    const std::string single_2dd = test_support::disk_builder(MEDIA_2DD).image();
    image(single_2dd);
    std::string table_bytes(12 * 2048, '\0');
    for (const std::uint64_t record : TABLE_RECORDS) {
        std::string table(SECTOR_DATA_SIZE, '\xFF');
        table[80] = '\xFE';
        table_bytes.replace(11 * 2048 + (record - 8) * SECTOR_DATA_SIZE, SECTOR_DATA_SIZE, table);
    }
    const program_result both = fdput({"disk.d88", input("BOTH", table_bytes)});
    EXPECT_EQ(both.err, "BOTH: its bytes would make the disk read by another layout\n");
    EXPECT_EQ(both.status, 1);
    EXPECT_TRUE(image() == single_2dd);
}

// A path of 261 characters or more, past Windows' MAX_PATH: an image there
// is made, written on and read back, and a host file or a listing there is
// read; on Windows through the wide calls and the long-path prefix, the
// replace and its mutex too.
TEST_F(EndToEndWriting, PathsPastTheOldLimitOfWindows) {
    const std::string part(100, 'p');
    const std::string deep = part + "/" + part + "/" + part;  // 302 characters
    fs::create_directories(folder / deep);
    const std::string disk = deep + "/disk.d88";
    const program_result made = fdnew({disk});
    EXPECT_EQ(made.err, "");
    ASSERT_EQ(made.status, 0);
    write_file(folder / deep / "LONG", "long");
    const program_result put = fdput({disk, deep + "/LONG"});
    EXPECT_EQ(put.err, "");
    EXPECT_EQ(put.status, 0);
    const program_result plucked = fdpluck({"LONG", disk});
    EXPECT_EQ(plucked.status, 0);
    EXPECT_EQ(read_file(folder / "LONG"), "long" + std::string(252, '\0'));
    write_file(folder / deep / "game.txt", "10 END\n");
    const strings tokenise = program_command("FDTOKENISE_COMMAND", FDTOKENISE_PROGRAM);
    const program_result saved = run(tokenise, {deep + "/game.txt", deep + "/GAME.BAS"});
    EXPECT_EQ(saved.err, "");
    EXPECT_EQ(saved.status, 0);
    const program_result program = fdput({"--program", disk, deep + "/game.txt"});
    EXPECT_EQ(program.err, "");
    EXPECT_EQ(program.status, 0);
    const program_result removed = fdrm({disk, "LONG"});
    EXPECT_EQ(removed.err, "");
    EXPECT_EQ(removed.status, 0);
    const program_result listed = fddir({"-1", disk});
    EXPECT_EQ(listed.out, "game.txt\n");
    EXPECT_TRUE(fs::exists(folder / deep / "GAME.BAS"));
    EXPECT_TRUE(new_files_left(folder / deep).empty());
}

// cmd hands a program its arguments as typed: on Windows each program
// expands the wildcards of its host paths alone, as a shell would, an image
// only where it matches one file. An option's value and a disk's file name
// are kept as given, though a host file beside matches them.
TEST_F(EndToEndWriting, WildcardsOnlyInHostPathsOnWindows) {
    for (const char* host : {"A1", "X1", "G1.BAS", "b1", "l1.txt"})
        write_file(folder / host, "10 END\n");
    ASSERT_EQ(fdnew({"disk.d88"}).status, 0);
    // The disk's names, as its table lists them (fddir -1 leaves out on
    // Windows those that no host file can take).
    const auto names = [this] {
        std::istringstream table(fddir({"disk.d88"}).out);
        std::string line, names;
        for (int i = 0; std::getline(table, line); ++i) {
            // After the disk's line and the heading, before the sums.
            if (i >= 2 && !line.empty() && !std::isdigit(static_cast<unsigned char>(line[0])))
                names += line.substr(0, line.find(' ')) + "\n";
        }
        return names;
    };

    const program_result named = fdnew({"-n", "A*", "new.d88"});
    EXPECT_EQ(named.err, "");
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(read_file(folder / "new.d88").substr(0, 17), "A*" + std::string(15, '\0'));

    for (const strings& put :
         {strings{"disk.d88", "G1.BAS"}, strings{"-n", "G*.BAS", "disk.d88", "G1.BAS"},
          strings{"-n", "X*", "disk.d88", "X1"}}) {
        const program_result result = fdput(put);
        EXPECT_EQ(result.err, "") << put[1];
        EXPECT_EQ(result.status, 0) << put[1];
    }
    EXPECT_EQ(names(), "G1.BAS\nG*.BAS\nX*\n");
    // fdrm's NAME is the disk's: G*.BAS itself, then not found.
    const program_result removed = fdrm({"disk.d88", "G*.BAS"});
    EXPECT_EQ(removed.err, "");
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(names(), "G1.BAS\nX*\n");
    const program_result again = fdrm({"disk.d88", "G*.BAS"});
    EXPECT_EQ(again.err, "G*.BAS not found\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(names(), "G1.BAS\nX*\n");
    // An image that matches two files is neither, nor the second a NAME.
    const program_result two = fdrm({"*.d88", "X*"});
    EXPECT_NE(two.err.find("cannot open *.d88"), std::string::npos) << two.err;
    EXPECT_EQ(two.status, 1);
    const strings tokenise = program_command("FDTOKENISE_COMMAND", FDTOKENISE_PROGRAM);
    const program_result dialect = run(tokenise, {"--dialect", "b*", "l1.txt", "GAME.BAS"});
    EXPECT_EQ(dialect.err, "--dialect b*: a or b\n");
    EXPECT_EQ(dialect.status, 1);

    // An image, a host file and a listing given by a wildcard that matches one.
    const program_result put = fdput({"d*.d88", "A?"});
    const program_result taken = fdrm({"d?sk.d88", "X*"});
    const program_result saved = run(tokenise, {"l*.txt", "GAME.BAS"});
    if (!test_support::windows()) {
        // Elsewhere the shell expands them, and each stands as given here.
        EXPECT_NE(put.err.find("cannot open"), std::string::npos) << put.err;
        EXPECT_EQ(taken.err.find("cannot open d?sk.d88"), 0u) << taken.err;
        EXPECT_EQ(saved.err.find("cannot open l*.txt"), 0u) << saved.err;
        EXPECT_EQ(names(), "G1.BAS\nX*\n");
        return;
    }
    EXPECT_EQ(put.err, "");
    EXPECT_EQ(put.status, 0);
    EXPECT_EQ(taken.err, "");
    EXPECT_EQ(taken.status, 0);
    EXPECT_EQ(names(), "G1.BAS\nA1\n");
    EXPECT_EQ(saved.err, "");
    EXPECT_EQ(saved.status, 0);
    EXPECT_TRUE(fs::exists(folder / "GAME.BAS"));
}

TEST_F(EndToEndWriting, KatakanaNamesOnAJapaneseSystem) {
    // Linux takes the name's UTF-8 whatever the locale; Windows its ANSI
    // code page, which holds katakana only as 932 does.
    const char* code_page = std::getenv("FDPLUCK_CODE_PAGE");
    if (test_support::windows() && (!code_page || std::string_view(code_page) != "932"))
        GTEST_SKIP() << "for Linux, or the Windows build in a Japanese Wine prefix (code page 932)";
    ASSERT_EQ(fdnew({"disk.d88"}).status, 0);
    const program_result put = fdput({"disk.d88", input("\xEF\xBD\xB6\xEF\xBE\x85.TXT", "kana")});
    ASSERT_EQ(put.status, 0) << put.err;
    EXPECT_EQ(directory_track_of(image()).directory.substr(0, 9), "\xB6\xC5    TXT");
    // fdnew's name for the disk by the same rule, which fddir shows again.
    ASSERT_EQ(fdnew({"-n", "\xEF\xBD\xB6\xEF\xBE\x85", "named.d88"}).status, 0);
    EXPECT_EQ(read_file(folder / "named.d88").substr(0, 3), std::string("\xB6\xC5\0", 3));
    EXPECT_NE(fddir({"--json", "named.d88"}).out.find("\"name\": \"\xEF\xBD\xB6\xEF\xBE\x85\""),
              std::string::npos);
    const program_result refused = fdnew({"-n", "\xE3\x81\x82", "refused.d88"});
    // Shown as given: in the code page on Windows.
    EXPECT_EQ(refused.err, std::string(test_support::windows() ? "\x82\xA0" : "\xE3\x81\x82") +
                               ": U+3042 has no byte in a disk's name\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(fs::exists(folder / "refused.d88"));
    expect_in_manual("fdnew", {refused.err.substr(0, refused.err.find('\n'))});
    // fdrm takes the name as fdpluck does: in a UTF-8 locale, its katakana.
    strings remove = fdrm_command();
    if (!test_support::windows()) remove.insert(remove.begin(), {"env", "LC_ALL=C.UTF-8"});
    const program_result removed = run(remove, {"disk.d88", "\xEF\xBD\xB6\xEF\xBE\x85.TXT"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(directory_track_of(image()).directory[0], '\0');
}

// A double-sided disk from the builder, and ways of spoiling it.
std::string blank_2d() {
    return test_support::disk_builder::double_sided().image();
}

TEST_F(EndToEndWriting, EachRefusalSaysWhyAndLeavesTheImageAsItWas) {
    using test_support::disk_builder;
    std::string full_directory = blank_2d();
    {
        disk_builder disk = disk_builder::double_sided();
        for (unsigned i = 0; i < DIRECTORY_ENTRIES; ++i) {
            char name[10];
            std::snprintf(name, sizeof name, "N%-5u   ", i);
            disk.entry(i, std::string_view(name, 9), 0xC1);
        }
        full_directory = disk.image();
    }
    std::string two_disks = blank_2d() + blank_2d();
    std::string both_fit = disk_builder::double_sided()
                               .table_on_track(36, 36, CLUSTER_RESERVED)
                               .table_on_track(36, 37, CLUSTER_RESERVED)
                               .image();
    struct row {
        const char* what;
        std::string image;
        strings args;  // the program's, then its arguments; IN/NAME writes in/NAME
        std::string err;
    };
    const std::string big(158 * 2048 + 1, 'x');
    const std::string inexact_refused =
        test_support::windows() ? "cannot open ?/../disk.d88" +
                                      test_support::reason(test_support::refusal::inexact) + "\n"
                                : "cannot open \xCE\xA9/../disk.d88" +
                                      test_support::reason(test_support::refusal::missing) + "\n";
    const std::vector<row> rows = {
        {"no room",
         blank_2d(),
         {"fdput", "disk.d88", "in/BIG"},
         "BIG needs 159 clusters, 158 are free\n"},
        {"no room for the second",
         blank_2d(),
         {"fdput", "disk.d88", "in/A", "in/BIG"},
         "BIG needs 159 clusters, 157 are free\n"},
        {"no free entry",
         full_directory,
         {"fdput", "disk.d88", "in/A"},
         "disk.d88: no free directory entry for A\n"},
        {"write-protected",
         disk_builder::double_sided().byte(0x1A, 0x10).image(),
         {"fdput", "disk.d88", "in/A"},
         "disk.d88: the disk is write-protected\n"},
        {"several disks",
         two_disks,
         {"fdrm", "disk.d88", "A"},
         "disk.d88: the file holds several disks: fdrm writes a file of one\n"},
        {"a media byte not read",
         disk_builder::double_sided().byte(0x1B, 0x20).image(),
         {"fdput", "disk.d88", "in/A"},
         "disk.d88: illegal d88 format\n"},
        {"both layouts fit",
         both_fit,
         {"fdput", "disk.d88", "in/A"},
         "disk.d88: both layouts of its media byte fit this disk: it is not written\n"},
        {"unreserved",
         disk_builder::double_sided().table(74, 0xFF).table(75, 0xFF).image(),
         {"fdput", "disk.d88", "in/A"},
         "disk.d88: the directory track's clusters are not reserved: this may not be a disk "
         "that fdput writes\n"},
        {"copies differ",
         disk_builder::double_sided().table_copy(1, 3, 0x00).image(),
         {"fdrm", "disk.d88", "A"},
         "disk.d88: fddir --check finds problems with its directory, its table or their "
         "tracks: it is not written\n"},
        {"a looping chain",
         disk_builder::double_sided()
             .add_entry("LOOP     ", 10)
             .chain({10, 11}, 1)
             .table(11, 10)
             .image(),
         {"fdrm", "disk.d88", "LOOP"},
         "disk.d88: fddir --check finds problems with its directory, its table or their "
         "tracks: it is not written\n"},
        {"crossing chains",
         disk_builder::double_sided()
             .add_entry("ONE      ", 10)
             .add_entry("TWO      ", 11)
             .chain({10, 11}, 1)
             .image(),
         {"fdput", "disk.d88", "in/A"},
         "disk.d88: fddir --check finds problems with its directory, its table or their "
         "tracks: it is not written\n"},
        {"the name there",
         disk_builder::double_sided().file("A        ", {10}, "a").image(),
         {"fdput", "disk.d88", "in/A"},
         "A is on the disk already\n"},
        {"a name too long",
         blank_2d(),
         {"fdput", "disk.d88", "in/SEVENTH.BAS"},
         "SEVENTH.BAS: a disk name is 1 to 6 bytes, then a dot and up to 3\n"},
        {"an extension too long",
         blank_2d(),
         {"fdput", "disk.d88", "in/A.TEXT"},
         "A.TEXT: a disk name is 1 to 6 bytes, then a dot and up to 3\n"},
        {"a character of no disk",
         blank_2d(),
         {"fdput", "disk.d88", "in/caf\xC3\xA9"},
         // On Windows the name comes in the ANSI code page: 1252's byte.
         test_support::windows() ? "caf\xE9: U+00E9 has no byte in a disk name\n"
                                 : "caf\xC3\xA9: U+00E9 has no byte in a disk name\n"},
        // On Windows every name comes in the code page, and is UTF-8 here.
        {"a name of no UTF-8",
         blank_2d(),
         {"fdput", "disk.d88", test_support::windows() ? "in/x\xC3\xA9" : "in/x\xE9"},
         test_support::windows() ? "x\xE9: U+00E9 has no byte in a disk name\n"
                                 : "x\xE9: byte 0xE9 has no place in a disk name\n"},
        {"a delete byte in the name",
         blank_2d(),
         {"fdput", "disk.d88", "in/A\x7F"},
         "A\\x7F: byte 0x7F has no place in a disk name\n"},
        {"-n with several",
         blank_2d(),
         {"fdput", "-n", "X", "disk.d88", "in/A", "in/B"},
         "-n names a single file: 2 are given\n"},
        {"text with no byte",
         blank_2d(),
         {"fdput", "--text", "disk.d88", "in/CAFE"},
         "in/CAFE: line 2, column 5: U+00E9 has no byte on the disk\n"},
        {"text no UTF-8",
         blank_2d(),
         {"fdput", "--text", "disk.d88", "in/LATIN"},
         "in/LATIN: line 1, column 2: not UTF-8\n"},
        {"a binary past 0xFFFF",
         blank_2d(),
         {"fdput", "--load", "0xFFFF", "disk.d88", "in/A"},
         "in/A: 1 bytes from 0xFFFF pass 0xFFFF\n"},
        {"an empty binary",
         blank_2d(),
         {"fdput", "--load", "49152", "disk.d88", "in/EMPTY"},
         "in/EMPTY: empty: a binary holds at least one byte\n"},
        {"a device to put",
         blank_2d(),
         {"fdput", "-n", "Z", "disk.d88", test_support::windows() ? "NUL" : "/dev/zero"},
         test_support::windows() ? "NUL: not a regular file\n" : "/dev/zero: not a regular file\n"},
        {"not every name found",
         disk_builder::double_sided().file("A        ", {10}, "a").image(),
         {"fdrm", "disk.d88", "A", "NOPE"},
         "NOPE not found\n"},
        // Windows would make it ?/../disk.d88, which is disk.d88; exactly, it
        // names none (no omega in code page 1252).
        {"an image path that the system cannot give exactly",
         disk_builder::double_sided().file("A        ", {10}, "a").image(),
         {"fdrm", "\xCE\xA9/../disk.d88", "A"},
         inexact_refused},
        {"fdput's, likewise",
         blank_2d(),
         {"fdput", "\xCE\xA9/../disk.d88", "in/A"},
         inexact_refused},
        {"a folder", "", {"fdput", "in", "in/A"}, "in: not a regular file\n"},
        {"a host file that is not there",
         blank_2d(),
         {"fdput", "disk.d88", "in/A", "in/NOPE"},
         "cannot open in/NOPE" + test_support::reason(test_support::refusal::missing) + "\n"},
        {"a host file that is a folder",
         blank_2d(),
         {"fdput", "disk.d88", "in"},
         "cannot open in" + test_support::reason(test_support::refusal::folder) + "\n"},
        {"a device",
         "",
         {"fdrm", test_support::windows() ? "NUL" : "/dev/null", "A"},
         test_support::windows() ? "NUL: not a regular file\n" : "/dev/null: not a regular file\n"},
        {"no image",
         "",
         {"fdrm", "none.d88", "A"},
         test_support::windows() ? "cannot open none.d88: File not found\n"
                                 : "cannot open none.d88: No such file or directory\n"},
    };
    std::map<std::string, std::vector<std::string>> printed;  // by program
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(folder / "in");
        input("A", "a");
        input("B", "b");
        input("BIG", big);
        input("SEVENTH.BAS", "7");
        input("A.TEXT", "t");
        input("caf\xC3\xA9", "e");
        input("CAFE", "line 1\nline\xC3\xA9");
        input("LATIN", "a\xE9");
        input(test_support::windows() ? "x\xC3\xA9" : "x\xE9", "x");
        input("EMPTY", "");
        input("A\x7F", "d");
        image(r.image);
        const strings command = r.args[0] == "fdput" ? fdput_command() : fdrm_command();
        const program_result result = run(command, strings(r.args.begin() + 1, r.args.end()));
        EXPECT_EQ(result.err, r.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(image() == r.image) << "the image changed";
        EXPECT_TRUE(new_files_left(folder.path()).empty());
        printed[r.args[0]].push_back(result.err.substr(0, result.err.find('\n')));
    }
    for (const auto& [program, lines] : printed)
        expect_in_manual(program, lines);
}

TEST_F(EndToEndWriting, ReplacingAFileOfTwoEntriesLeavesTheNameToTheNewOne) {
    // Two entries of one name, a free one before them: the name finds the
    // later. -f takes both off, and the new file in the free entry is A.
    using test_support::disk_builder;
    image(disk_builder::double_sided()
              .entry(0, std::string("\0ONE     ", 9), 0)
              .file("A        ", {10}, "old1")
              .file("A        ", {11}, "old2")
              .image());
    ASSERT_EQ(fdput({"-f", "disk.d88", input("A", "new")}).status, 0);
    ASSERT_EQ(fdpluck({"A", "disk.d88"}).status, 0);
    EXPECT_EQ(read_file(folder / "A").substr(0, 4), std::string("new\0", 4));
    EXPECT_EQ(fddir({"--check", "disk.d88"}).out, "no problems found\n");
}

TEST_F(EndToEndWriting, RemovingAChainLedPastTheClustersKeepsTheTablesBytesThere) {
    // A double-sided 2D table's bytes from 160 on are no clusters: a damaged
    // chain that reaches one frees its clusters alone, the bytes there kept.
    using test_support::disk_builder;
    image(disk_builder::double_sided()
              .add_entry("OUT      ", 10)
              .chain({10, 160}, 1)
              .table(164, 0x48)
              .image());
    ASSERT_EQ(fdrm({"disk.d88", "OUT"}).status, 0);
    EXPECT_TRUE(image() == disk_builder::double_sided()
                               .entry(0, std::string("\0UT      ", 9), 10)
                               .table(160, 0xC1)
                               .table(164, 0x48)
                               .image());
}

TEST_F(EndToEndWriting, NoFileOrImageLargerThanAnyDiskIsReadIntoMemory) {
    // Sparse: their sizes cost no disk.
    image(blank_2d());
    input("HUGE", "");
    fs::resize_file(folder / "in" / "HUGE", std::uintmax_t{1} << 32);
    program_result result = fdput({"disk.d88", "in/HUGE"});
    EXPECT_EQ(result.err, "in/HUGE: more than any disk holds\n");
    EXPECT_EQ(result.status, 1);
    // Three times the largest disk's clusters, each a whole track, and 3:
    // read; a byte more is not.
    const std::uintmax_t most = 3 * CLUSTER_COUNT * TRACK_RECORDS * SECTOR_DATA_SIZE + 3;
    fs::resize_file(folder / "in" / "HUGE", most);
    EXPECT_EQ(fdput({"disk.d88", "in/HUGE"}).err, "HUGE needs 1153 clusters, 158 are free\n");
    fs::resize_file(folder / "in" / "HUGE", most + 1);
    EXPECT_EQ(fdput({"disk.d88", "in/HUGE"}).err, "in/HUGE: more than any disk holds\n");
    EXPECT_TRUE(image() == blank_2d());
    fs::resize_file(folder / "disk.d88", std::uintmax_t{65} << 20);
    result = fdrm({"disk.d88", "A"});
    EXPECT_EQ(result.err, "disk.d88: more than 64 MiB: no image of a disk that is written\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(fs::file_size(folder / "disk.d88"), std::uintmax_t{65} << 20);
    EXPECT_TRUE(new_files_left(folder.path()).empty());
}

TEST_F(EndToEndWriting, TheImageMustBeARegularFileThatCanBeWrittenAndNoStandardStream) {
    image(blank_2d());
    input("A", "a");
    program_result result;
    // Wine follows a Linux link for a Windows program: held on Linux alone.
    if (!test_support::windows()) {
        fs::create_symlink("disk.d88", folder / "link.d88");
        result = fdput({"link.d88", "in/A"});
        EXPECT_EQ(result.err, "link.d88: a link: the image it names is not written through it\n");
        EXPECT_EQ(result.status, 1);
    }

    fs::permissions(folder / "disk.d88",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    result = fdput({"disk.d88", "in/A"});
    EXPECT_EQ(result.err, "disk.d88: read-only\n");
    EXPECT_EQ(result.status, 1);
    fs::permissions(folder / "disk.d88", fs::perms::owner_write, fs::perm_options::add);

    const strings fdput_into = {"sh", "-c", "exec \"$@\" >> disk.d88", "sh"};
    strings command = fdput_into;
    for (const std::string& word : fdput_command())
        command.push_back(word);
    result = run(command, {"disk.d88", "in/A"});
    EXPECT_EQ(result.err, "standard output is the image\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(image() == blank_2d());
    EXPECT_TRUE(new_files_left(folder.path()).empty());

    // The mode stays the image's (Windows keeps its attributes alone).
    if (test_support::windows()) return;
    fs::permissions(folder / "disk.d88",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(fdput({"disk.d88", "in/A"}).status, 0);
    EXPECT_EQ(fs::status(folder / "disk.d88").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// ---- faults ----

// A FIFO that nothing writes, as the image, a host file or a listing, is
// refused at once, never waited on; and so is one put in the image's place
// between the look at its path and its opening, which a swap over and over
// meets now and then.
TEST_F(EndToEndWriting, AFifoIsRefusedAtOnceNeverWaitedOn) {
    if (test_support::windows()) GTEST_SKIP() << "FIFOs are the POSIX systems'";
    // Each run bounded: a run that waits is ended, and its status says so.
    const strings bounded = {"timeout", "20"};
    const auto within = [&bounded](const strings& command) {
        strings all = bounded;
        all.insert(all.end(), command.begin(), command.end());
        return all;
    };
    image(blank_2d());
    input("A", "a");
    ASSERT_EQ(mkfifo((folder / "in" / "FIFO").c_str(), 0600), 0);
    program_result result = run(within(fdput_command()), {"disk.d88", "in/FIFO"});
    EXPECT_EQ(result.err, "cannot open in/FIFO" +
                              test_support::reason(test_support::refusal::no_position) + "\n");
    EXPECT_EQ(result.status, 1);
    result =
        run(within(program_command("FDTOKENISE_COMMAND", FDTOKENISE_PROGRAM)), {"in/FIFO", "out"});
    EXPECT_EQ(result.err, "cannot open in/FIFO" +
                              test_support::reason(test_support::refusal::no_position) + "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(image() == blank_2d());

    // The image and a FIFO change places over and over while fdrm runs, a
    // name that is not there: it never writes, whatever it meets.
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::atomic<bool> stop{false};
    std::thread swapping([&] {
        const std::string disk = (folder / "disk.d88").string();
        const std::string fifo = (folder / "fifo").string();
        const std::string held = (folder / "held").string();
        while (!stop) {
            std::rename(disk.c_str(), held.c_str());
            std::rename(fifo.c_str(), disk.c_str());
            std::rename(disk.c_str(), fifo.c_str());
            std::rename(held.c_str(), disk.c_str());
        }
    });
    const std::string refused[] = {
        "NOPE not found\n",
        "disk.d88: not a regular file\n",
        "cannot open disk.d88" + test_support::reason(test_support::refusal::no_position) + "\n",
        "cannot open disk.d88" + test_support::reason(test_support::refusal::missing) + "\n",
    };
    constexpr int TRIES = 100;
    std::map<std::string, int> said;
    for (int i = 0; i < TRIES; ++i) {
        result = run(within(fdrm_command()), {"disk.d88", "NOPE"});
        ++said[result.err];
        EXPECT_EQ(result.status, 1) << result.err;
        if (result.status != 1) break;
        EXPECT_NE(std::find(std::begin(refused), std::end(refused), result.err), std::end(refused))
            << result.err;
    }
    stop = true;
    swapping.join();
    for (const auto& [line, times] : said)
        std::cout << times << " of " << TRIES << ": " << line;
    EXPECT_TRUE(image() == blank_2d());
    EXPECT_TRUE(new_files_left(folder.path()).empty());
}

pid_t start(const strings& command, const fs::path& folder) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

int wait_for(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(EndToEndWriting, AKilledRunLeavesTheImageAsItWasOrAsItBecomes) {
    // Under Wine too the program is a Linux process, which the kill ends.
    constexpr int tries = 200;
    const std::string before = blank_disk(BLANK_2DD, "");
    image(before);
    input("BIG", test_support::random_bytes(400000, 7));
    strings command = fdput_command();
    command.insert(command.end(), {"disk.d88", "in/BIG"});
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(wait_for(start(command, folder.path())), 0);
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string after = image();
    ASSERT_FALSE(after == before);

    std::mt19937 random(41);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count() + 1;
    int as_it_was = 0;
    for (int i = 0; i < tries; ++i) {
        image(before);
        const pid_t child = start(command, folder.path());
        std::this_thread::sleep_for(std::chrono::microseconds(random() % span));
        kill(child, SIGKILL);
        wait_for(child);
        const std::string now = image();
        ASSERT_TRUE(now == before || now == after) << "try " << i;
        if (now == before) ++as_it_was;
        // What killed runs leave does not stand in a later run's way.
        if (i < tries - 10) {
            for (const std::string& left : new_files_left(folder.path()))
                fs::remove(folder / left);
        }
    }
    image(before);
    EXPECT_EQ(wait_for(start(command, folder.path())), 0);
    EXPECT_TRUE(image() == after);
    std::cout << as_it_was << " of " << tries << " killed runs left the image as it was\n";
}

TEST_F(EndToEndWriting, RunsAtOnceAllLand) {
    image(blank_2d());
    std::vector<pid_t> runs;
    for (int i = 0; i < 16; ++i) {
        const std::string name = "R" + std::to_string(i);
        input(name, std::string(3000, static_cast<char>('a' + i)));
        strings command = fdput_command();
        // On Windows, half of them by the name in other case: one image, one
        // mutex.
        const bool other_case = test_support::windows() && i % 2 == 1;
        command.insert(command.end(), {other_case ? "DISK.D88" : "disk.d88", "in/" + name});
        runs.push_back(start(command, folder.path()));
    }
    for (const pid_t run : runs)
        EXPECT_EQ(wait_for(run), 0);
    const std::string listing = fddir({"-1", "disk.d88"}).out;
    for (int i = 0; i < 16; ++i) {
        const std::string name = "R" + std::to_string(i);
        EXPECT_NE(listing.find(name + "\n"), std::string::npos) << name;
        ASSERT_EQ(fdpluck({name, "disk.d88"}).status, 0);
        EXPECT_TRUE(read_file(folder / name) ==
                    padded_zeros(std::string(3000, static_cast<char>('a' + i))));
    }
    EXPECT_EQ(fddir({"--check", "disk.d88"}).out, "no problems found\n");
    EXPECT_TRUE(new_files_left(folder.path()).empty());
}

// Runs at once on an image 261 characters or more away, by two spellings
// of its path, all land: on Windows the mutex's name is made from the one
// full path that both name, with or without the long-path prefix.
TEST_F(EndToEndWriting, RunsAtOnceOnAnImagePastTheOldLimitOfWindowsAllLand) {
    const std::string part(100, 'p');
    const std::string deep = part + "/" + part + "/" + part;  // 302 characters
    const std::string spelled[] = {deep + "/disk.d88",
                                   part + "/./" + part + "/" + part + "/disk.d88"};
    fs::create_directories(folder / deep);
    write_file(folder / deep / "disk.d88", blank_2d());
    std::vector<pid_t> runs;
    constexpr int RUNS = 8;
    for (int i = 0; i < RUNS; ++i) {
        const std::string name = "R" + std::to_string(i);
        input(name, std::string(3000, static_cast<char>('a' + i)));
        strings command = fdput_command();
        command.insert(command.end(), {spelled[i % 2], "in/" + name});
        runs.push_back(start(command, folder.path()));
    }
    for (const pid_t run : runs)
        EXPECT_EQ(wait_for(run), 0);
    const std::string listing = fddir({"-1", spelled[0]}).out;
    for (int i = 0; i < RUNS; ++i)
        EXPECT_NE(listing.find("R" + std::to_string(i) + "\n"), std::string::npos) << i;
    EXPECT_TRUE(new_files_left(folder / deep).empty());
}

// The image in a folder of its own, on a file system that refuses the new
// image: nothing changed, nothing left.
void expect_refused_there(EndToEndWriting& test, const fs::path& at, const std::string& reason,
                          program_result result) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "cannot write place/disk.d88: " + reason + "\n");
    EXPECT_TRUE(read_file(at / "disk.d88") == blank_2d());
    EXPECT_TRUE(new_files_left(at).empty());
    (void)test;
}

TEST_F(EndToEndWriting, AWriteThatTheDiskCannotKeepLeavesTheImageAsItWas) {
    if (test_support::windows()) GTEST_SKIP() << "the flush is made to fail by Linux's loader";
    const std::string library = READ_ERRORS_LIBRARY;
    if (library.empty()) GTEST_SKIP() << "no library to make a flush fail here";
    image(blank_2d());
    input("A", "a");
    // The new image's bytes flushed to the disk fail: nothing is replaced
    // or made, and no new file is left.
    for (const strings& args :
         {strings{"fdput", "disk.d88", "in/A"}, strings{"fdnew", "new.d88"}}) {
        strings command = {"env", "LD_PRELOAD=" + library, "ASAN_OPTIONS=verify_asan_link_order=0",
                           "FDPLUCK_SYNC_FAILS=1"};
        const strings program = args[0] == "fdput" ? fdput_command() : fdnew_command();
        command.insert(command.end(), program.begin(), program.end());
        const program_result result = run(command, strings(args.begin() + 1, args.end()));
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_EQ(result.err, "cannot write " + args[1] +
                                  test_support::reason(test_support::refusal::read_error) + "\n")
            << args[0];
    }
    EXPECT_TRUE(image() == blank_2d());
    EXPECT_FALSE(fs::exists(folder / "new.d88"));
    EXPECT_TRUE(new_files_left(folder.path()).empty());
}

TEST_F(EndToEndWriting, AFullFileSystemAndAReadOnlyMountAreRefused) {
    input("A", std::string(5000, 'a'));
    {
        const fs::path place = folder / "place";
        test_support::mounted small("none", place, "tmpfs", "size=512k");
        if (!small.ok()) GTEST_SKIP() << "no tmpfs can be mounted here (root only)";
        write_file(place / "disk.d88", blank_2d());
        // The rest of the file system filled, but for less than an image.
        write_file(place / "filler", std::string(512 * 1024 - blank_2d().size() - 4096, 'f'));
        expect_refused_there(*this, place,
                             test_support::windows() ? "Disk full" : "No space left on device",
                             fdput({"place/disk.d88", "in/A"}));
    }
    {
        const fs::path place = folder / "place";
        test_support::mounted read_only("none", place, "tmpfs", "size=2m");
        ASSERT_TRUE(read_only.ok());
        write_file(place / "disk.d88", blank_2d());
        ASSERT_EQ(mount("none", place.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=2m"), 0);
        expect_refused_there(*this, place,
                             test_support::windows() ? "Access denied" : "Read-only file system",
                             fdput({"place/disk.d88", "in/A"}));
    }
}

TEST_F(EndToEndWriting, AFileSystemWithoutLinksTakesNewAndReplacedImages) {
    // exFAT has no hard links: fdnew's new image is renamed into place.
    if (test_support::windows()) GTEST_SKIP() << "a Linux file system's rules";
    const test_support::exfat_volume volume(folder / "exfat.img", folder / "place");
    if (!volume.why_not().empty()) GTEST_SKIP() << volume.why_not();
    ASSERT_EQ(fdnew({"place/disk.d88"}).status, 0);
    EXPECT_EQ(fdnew({"place/disk.d88"}).err, "place/disk.d88: already there\n");
    ASSERT_EQ(fdput({"place/disk.d88", input("A", "a")}).status, 0);
    ASSERT_EQ(fdpluck({"A", "place/disk.d88"}).status, 0);
    EXPECT_TRUE(read_file(folder / "A") == padded_zeros("a"));
    EXPECT_TRUE(new_files_left(folder / "place").empty());
}

TEST_F(EndToEndWriting, AReadOnlyFolderIsRefused) {
    const fs::path place = folder / "place";
    fs::create_directories(place);
    write_file(place / "disk.d88", blank_2d());
    input("A", "a");
    strings command = fdput_command();
    if (geteuid() == 0) {
        if (test_support::windows())
            GTEST_SKIP() << "root writes a read-only folder, and Wine's prefix is root's alone";
        // Root writes into any folder: the run is another user's.
        if (std::system("setpriv --version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "root writes a read-only folder, and no setpriv runs as another";
        command.insert(command.begin(),
                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        fs::permissions(folder.path(), fs::perms::all);
        fs::permissions(folder / "in", fs::perms::all);
        fs::permissions(place / "disk.d88", fs::perms::all);
    }
    fs::permissions(place, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
    const program_result result = run(command, {"place/disk.d88", "in/A"});
    fs::permissions(place, fs::perms::owner_all, fs::perm_options::add);
    expect_refused_there(*this, place, "Permission denied", result);
}

}  // namespace
