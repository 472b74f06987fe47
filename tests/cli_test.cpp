// End-to-end: the built program, run in a fresh folder holding a disk image.
// Each case checks what it printed, its exit status, the files it left and
// that the image is byte for byte as it was.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fs/disk_files.hpp"
#include "tests/support/disk_builder.hpp"
#include "tests/support/named_disks.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_disk::disk_builder;
using test_disk::stored_track_position;

using strings = std::vector<std::string>;
using file_map = std::map<std::string, std::string>;

// The program under test: FDPLUCK_COMMAND, a command line split at spaces
// (to run the program through another, such as an emulator), or the built one.
strings program_command() {
    strings command;
    if (const char* setting = std::getenv("FDPLUCK_COMMAND"); setting && *setting) {
        std::istringstream words(setting);
        for (std::string word; words >> word;)
            command.push_back(word);
    } else {
        command.push_back(FDPLUCK_PROGRAM);
    }
    return command;
}

std::string name_of(const std::string& argument) {
    const directory_name name = make_directory_name(argument);
    return std::string(name.begin(), name.end());
}

std::string padded(std::string_view contents, char pad) {
    std::string bytes(contents);
    bytes.resize((bytes.size() + 255) / 256 * 256, pad);
    return bytes;
}

class EndToEnd : public ::testing::Test {
  protected:
    // Empties the folder and writes the image into it as disk.d88.
    void image(const std::string& bytes) {
        for (const auto& item : fs::directory_iterator(folder.path()))
            fs::remove_all(item.path());
        image_bytes = bytes;
        test_disk::write_file(folder / "disk.d88", bytes);
    }

    test_disk::program_result run(const strings& args) {
        strings command = program_command();
        command.insert(command.end(), args.begin(), args.end());
        test_disk::program_result result = test_disk::run_program(command, folder.path());
        EXPECT_EQ(result.err, "") << "nothing goes to the error stream";
        if (fs::exists(folder / "disk.d88")) {
            EXPECT_TRUE(test_disk::read_file(folder / "disk.d88") == image_bytes)
                << "the image changed";
        }
        return result;
    }

    // Every regular file under the folder, by relative path, with its contents.
    file_map files() const {
        file_map found;
        for (const auto& item : fs::recursive_directory_iterator(folder.path())) {
            if (item.is_regular_file() && !item.is_symlink()) {
                found[fs::relative(item.path(), folder.path()).generic_string()] =
                    test_disk::read_file(item.path());
            }
        }
        return found;
    }

    test_disk::temp_folder folder;
    std::string image_bytes;
};

TEST_F(EndToEnd, TooFewArgumentsPrintUsage) {
    for (const strings& args : {strings{}, strings{"HELLO.BAS"}}) {
        const auto result = run(args);
        EXPECT_EQ(result.out, "usage: fdpluck filename input.d88\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(EndToEnd, CopiesTheFileSilently) {
    struct Case {
        const char* what;
        strings args;
        std::string file;
        std::string expected;
    };
    const Case cases[] = {
        {"a one-sector text file",
         {"HELLO.BAS", "disk.d88"},
         "HELLO.BAS",
         padded(test_disk::HELLO_BAS, test_disk::TEXT_PAD)},
        {"three clusters out of order",
         {"ADVENT.DAT", "disk.d88"},
         "ADVENT.DAT",
         padded(test_disk::advent_dat(), '\0')},
        {"further arguments are ignored",
         {"HELLO.BAS", "disk.d88", "extra", "more"},
         "HELLO.BAS",
         padded(test_disk::HELLO_BAS, test_disk::TEXT_PAD)},
    };
    for (const Case& c : cases) {
        image(test_disk::sample_disk());
        const auto result = run(c.args);
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_EQ(result.status, 0) << c.what;
        const file_map left = files();
        EXPECT_EQ(left.size(), 2u) << c.what;
        ASSERT_EQ(left.count(c.file), 1u) << c.what;
        EXPECT_TRUE(left.at(c.file) == c.expected) << c.what;
    }
}

TEST_F(EndToEnd, AnExistingOutputIsRewritten) {
    image(test_disk::sample_disk());
    test_disk::write_file(folder / "HELLO.BAS", std::string(1000, 'x'));
    const auto result = run({"HELLO.BAS", "disk.d88"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(test_disk::read_file(folder / "HELLO.BAS"),
              padded(test_disk::HELLO_BAS, test_disk::TEXT_PAD));
}

TEST_F(EndToEnd, FolderPartOfTheNameIsPartOfBothNameAndPath) {
    image(disk_builder().file("sub/A BAS", {3}, "in a folder").image());
    fs::create_directory(folder / "sub");
    const auto result = run({"sub/A.BAS", "disk.d88"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(test_disk::read_file(folder / "sub" / "A.BAS"), padded("in a folder", '\0'));
}

TEST_F(EndToEnd, AnEmptyChainMakesAnEmptyFile) {
    image(disk_builder().add_entry("EMPTY    ", 0xFF).image());
    const auto result = run({"EMPTY", "disk.d88"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(test_disk::read_file(folder / "EMPTY"), "");
}

TEST_F(EndToEnd, FailuresPrintOneLineAndCreateOrChangeNothing) {
    struct Case {
        const char* what;
        std::string image;
        std::function<void(const fs::path&)> prepare;
        strings args;
        std::string out;
    };
    const std::string sample = test_disk::sample_disk();
    const auto nothing = [](const fs::path&) {};
    const Case cases[] = {
        {"the image does not exist",
         sample,
         nothing,
         {"HELLO.BAS", "missing.d88"},
         "cannot open missing.d88\n"},
        {"the image is a folder",
         sample,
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
        {"name not on the disk",
         sample,
         nothing,
         {"GAME.BAS", "disk.d88"},
         "GAME  BAS not found\n"},
        {"name not on the disk, a host file of that name is kept",
         sample,
         [](const fs::path& f) { test_disk::write_file(f / "GAME.BAS", "keep me"); },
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
    };
    for (const Case& c : cases) {
        image(c.image);
        c.prepare(folder.path());
        const file_map before = files();
        const auto result = run(c.args);
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_TRUE(files() == before) << c.what;
    }
}

TEST_F(EndToEnd, DamagedImagesAreCopiedAsFarAsTheyGo) {
    struct Case {
        const char* what;
        std::function<void(disk_builder&)> damage;
        std::uint8_t start;
        std::function<std::string(const disk_builder&)> expected;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"a cluster cut short by the end of the image: what is there, then zeros",
         [](disk_builder& d) {
             d.chain({79, 4}, 1).truncate(stored_track_position(39) + 11 * 272 + 16 + 100);
         },
         79,
         [](const disk_builder& d) {
             return d.cluster_sectors(79, 0, 3) + d.cluster_sectors(79, 3, 1).substr(0, 100) +
                    std::string(156 + 4 * 256, '\0') + d.cluster_sectors(4, 0, 1);
         },
         "", 0},
        {"a track position near 4 GiB lies past the end",
         [](disk_builder& d) {
             d.track_position(5, 0xFFFFFF00).chain({11, 2}, 1);
         },
         11,
         [](const disk_builder& d) {
             return std::string(8 * 256, '\0') + d.cluster_sectors(2, 0, 1);
         },
         "", 0},
        {"a looping chain keeps what was copied before the loop",
         [](disk_builder& d) { d.table(10, 11).table(11, 10); }, 10,
         [](const disk_builder& d) {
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
        const std::string output = test_disk::read_file(folder / "DAMAGED");
        EXPECT_EQ(output.size(), expected.size()) << c.what;
        EXPECT_TRUE(output == expected) << c.what;
    }
}

TEST_F(EndToEnd, AnOutputThatIsTheImageItselfIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        std::string output;
        std::string image_path;
    };
    const std::string absolute = (folder / "disk.d88").string();
    const Case cases[] = {
        {"the same path", [](const fs::path&) {}, "disk.d88", "disk.d88"},
        {"another spelling", [](const fs::path&) {}, "./disk.d88", "disk.d88"},
        {"through a folder and back", [](const fs::path& f) { fs::create_directory(f / "sub"); },
         "sub/../disk.d88", "disk.d88"},
        {"an absolute path", [](const fs::path&) {}, absolute, "disk.d88"},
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
    for (const Case& c : cases) {
        // The name must be on the disk, or the run would stop before the output.
        image(disk_builder().file(name_of(c.output), {3}, "would empty the image").image());
        c.prepare(folder.path());
        const file_map before = files();
        const auto result = run({c.output, c.image_path});
        EXPECT_EQ(result.out, "cannot open " + c.output + "\n") << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_TRUE(files() == before) << c.what;
    }
}

TEST_F(EndToEnd, AFailedWriteIsReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    image(disk_builder().file(name_of("/dev/full"), {3, 4}, std::string(3000, 'f')).image());
    const auto result = run({"/dev/full", "disk.d88"});
    EXPECT_EQ(result.out, "cannot write /dev/full\n");
    EXPECT_EQ(result.status, 1);
}

}  // namespace
