// The manual pages and the README against the programs: every message that a
// program prints has its entry in the DIAGNOSTICS of its page, every entry
// there is a message that it prints, and the README's table of fdpluck's
// messages names the same ones; what their examples show a program print is
// what it prints.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/end_to_end.hpp"
#include "tests/support/manual_pages.hpp"
#include "tests/support/mounts.hpp"
#include "tests/support/named_disks.hpp"

namespace {

using namespace test_support;
using test_support::disk_builder;

using EndToEndManual = EndToEnd;

void expect_same_messages(const std::string& page, const strings& printed,
                          const std::string& section = "DIAGNOSTICS") {
    expect_in_section(page, printed, true, section);
}

// A manual page's section, from its .SH line to the next.
std::string page_section(const std::string& page, const std::string& section) {
    std::istringstream lines(test_support::read_file(page));
    std::string text;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SH", 0) == 0) inside = line == ".SH " + section;
        if (inside) text += line + "\n";
    }
    return text;
}

// Every page's OPTIONS gives each option that its program's --help gives,
// and its SEE ALSO names each of the other programs.
TEST_F(EndToEndManual, EachPageGivesEveryOptionAndNamesTheOtherPrograms) {
    if (windows()) GTEST_SKIP() << "the pages are the same; the Linux build's help is read";
    strings programs;
    for (const auto& item : fs::directory_iterator(MANUAL_FOLDER)) {
        if (item.path().extension() == ".1") programs.push_back(item.path().stem().string());
    }
    std::sort(programs.begin(), programs.end());
    ASSERT_GE(programs.size(), 3u);
    const fs::path built = fs::path(FDPLUCK_PROGRAM).parent_path();
    for (const std::string& program : programs) {
        const std::string page = std::string(MANUAL_FOLDER) + "/" + program + ".1";
        const auto help = run_command({(built / program).string(), "--help"}, {}, -1);
        EXPECT_EQ(help.status, 0) << program << " --help";
        const std::string options = page_section(page, "OPTIONS");
        std::istringstream lines(help.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("  -", 0) != 0) continue;
            std::string option = line.substr(2, line.find(' ', 2) - 2);
            // As roff writes it: each - as \-.
            std::string written;
            for (const char c : option)
                written += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(options.find(written), std::string::npos)
                << program << "(1)'s OPTIONS: no " << option;
        }
        const std::string see_also = page_section(page, "SEE ALSO");
        for (const std::string& other : programs) {
            if (other == program) continue;
            EXPECT_NE(see_also.find(".BR " + other + " (1)"), std::string::npos)
                << program << "(1)'s SEE ALSO: no " << other << "(1)";
        }
    }
}

TEST_F(EndToEndManual, DiagnosticsAreTheMessagesPrinted) {
    const std::string sample = test_support::sample_disk();
    const std::string looping =
        disk_builder().add_entry("LOOP     ", 10).table(10, 11).table(11, 10).image();
    const std::string full = disk_builder().file(name_of("/dev/full"), {3}, "full").image();
    const std::string small = small_disk();
    const std::string illegal =
        disk_builder::sparse(MEDIA_2D, {DIRECTORY_CYLINDER_2D}).byte(MEDIA_OFFSET, 0x20).image();
    struct Case {
        const char* what;
        bool listing;
        std::string image;
        strings args;
        bool into_image = false;  // standard output appended to the image
    };
    const Case cases[] = {
        {"fdpluck with no arguments", false, small, {}},
        {"fdpluck: the image does not exist", false, small, {"HELLO.BAS", "missing.d88"}},
        {"fdpluck: media byte 0x20", false, illegal, {"HELLO.BAS", "disk.d88"}},
        {"fdpluck: the name is not on the disk", false, sample, {"GAME.BAS", "disk.d88"}},
        {"fdpluck: the output is the image",
         false,
         disk_builder().file("disk  d88", {3}, "x").image(),
         {"disk.d88", "disk.d88"}},
        {"fdpluck: a full disk", false, full, {"/dev/full", "disk.d88"}},
        {"fdpluck: a looping chain", false, looping, {"LOOP", "disk.d88"}},
        {"fddir with no arguments", true, small, {}},
        {"fddir: the image does not exist", true, small, {"missing.d88"}},
        {"fddir: media byte 0x20", true, illegal, {"disk.d88"}},
        {"fddir: no D88 file", true, sample.substr(0, 27), {"disk.d88"}},
        {"fdpluck with standard output on the image",
         false,
         sample,
         {"HELLO.BAS", "disk.d88"},
         true},
        {"fddir with standard output on the image", true, sample, {"disk.d88"}, true},
    };
    strings fdpluck_messages;
    strings fddir_messages;
    for (const Case& c : cases) {
        image(c.image);
        strings into_image = {"sh", "-c", "exec \"$0\" \"$@\" >> disk.d88"};
        const strings program = c.listing ? fddir_command() : fdpluck_command();
        into_image.insert(into_image.end(), program.begin(), program.end());
        const auto result = c.into_image ? run_command(into_image, c.args, -1)
                            : c.listing  ? list(c.args)
                                         : run(c.args);
        // fdpluck's messages are on standard output, fddir's on standard
        // error, and so is any program's when standard output is the image.
        const std::string& message = c.listing || c.into_image ? result.err : result.out;
        EXPECT_EQ(result.status, 1) << c.what << ": " << message;
        ASSERT_FALSE(message.empty()) << c.what;
        ASSERT_EQ(message.back(), '\n') << c.what;
        (c.listing ? fddir_messages : fdpluck_messages)
            .push_back(message.substr(0, message.size() - 1));
    }
    // Reads that fail, where reads can be made to; and fddir's standard
    // error on the image, said on standard output.
    const std::string library = READ_ERRORS_LIBRARY;
    // A read that fails, and one that finds the image cut short meanwhile:
    // fddir says so, fdpluck has its one failure for both.
    for (const bool listing : {false, true}) {
        for (const char* failing_read :
             {"FDPLUCK_READ_ERROR_FROM=1000", "FDPLUCK_CUT_SHORT_AT=1000"}) {
            image(sample);
            const bool cut = std::string_view(failing_read).rfind("FDPLUCK_CUT", 0) == 0;
            const strings program = listing ? fddir_command() : fdpluck_command();
            if (library.empty() || windows()) {
                (listing ? fddir_messages : fdpluck_messages)
                    .push_back(listing && cut ? "cannot read disk.d88: it changed while it was read"
                               : listing      ? "cannot read disk.d88" + reason(refusal::read_error)
                                              : "cannot read disk.d88");
                continue;
            }
            if (cut) image_bytes.resize(1000);
            strings failing = {"env", "LD_PRELOAD=" + library,
                               "ASAN_OPTIONS=verify_asan_link_order=0", failing_read};
            failing.insert(failing.end(), program.begin(), program.end());
            const auto result = run_command(
                failing, listing ? strings{"disk.d88"} : strings{"HELLO.BAS", "disk.d88"}, -1);
            const std::string& message = listing ? result.err : result.out;
            EXPECT_EQ(result.status, 1) << message;
            (listing ? fddir_messages : fdpluck_messages)
                .push_back(message.substr(0, message.find('\n')));
        }
    }
    image(sample);
    strings error_into_image = {"sh", "-c", "exec \"$0\" \"$@\" 2>> disk.d88"};
    const strings fddir = fddir_command();
    error_into_image.insert(error_into_image.end(), fddir.begin(), fddir.end());
    const auto error_is_image = run_command(error_into_image, {"disk.d88"}, -1);
    EXPECT_EQ(error_is_image.status, 1);
    fddir_messages.push_back(error_is_image.out.substr(0, error_is_image.out.find('\n')));
    image(sample);
    const auto lost = list_into_full_disk({"disk.d88"});
    EXPECT_EQ(lost.status, 1);
    ASSERT_FALSE(lost.err.empty());
    fddir_messages.push_back(lost.err.substr(0, lost.err.size() - 1));
    expect_same_messages(std::string(MANUAL_FOLDER) + "/fdpluck.1", fdpluck_messages);
    expect_same_messages(std::string(MANUAL_FOLDER) + "/fddir.1", fddir_messages);

    // The README's table: a row a message of fdpluck's, in backquotes.
    std::istringstream readme(test_support::read_file(README_PATH));
    strings rows;
    bool table = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "| Message | When |")
            table = true;
        else if (table && line.rfind("| `", 0) == 0)
            rows.push_back(line.substr(3, line.find('`', 3) - 3));
        else if (table && line.rfind("|--", 0) != 0)
            break;
    }
    EXPECT_EQ(rows.size(), 9u);
    expect_same_messages(std::string(MANUAL_FOLDER) + "/fdpluck.1", rows);
}

TEST_F(EndToEndManual, CheckingListsEveryLineThatTheCheckPrints) {
    // Disks with every problem between them: a file's problems, each at its
    // first cluster, and the disk's, the clusters that no file owns more
    // than one.
    const std::string damaged = disk_builder()
                                    .table_copy(0, 60, 0x00)
                                    .table(36, CLUSTER_FREE)
                                    .add_entry("LOOP     ", 10)
                                    .table(10, 11)
                                    .table(11, 10)
                                    .add_entry("JOIN     ", 12)
                                    .table(12, 11)
                                    .add_entry("EMPTY    ", 200)
                                    .add_entry("DIR      ", 3)
                                    .table(3, 36)
                                    .chain({4}, 1)
                                    .add_entry("GONE     ", 4)
                                    .track_position(2, 0)
                                    .table(50, 0xC1)
                                    .table(51, 0xC1)
                                    .truncate(170416)
                                    .image();
    const std::string followed = small_disk() + std::string(100, '\0');
    // The header and the track table: each of these stops the check of the
    // disk there, or says the one thing.
    const std::string shorter_than_its_header = disk_builder().truncate(600).image();
    const std::string track_in_header = disk_builder().track_position(20, 16).image();
    const std::string tracks_at_one_place =
        disk_builder()
            .track_position(20, static_cast<std::uint32_t>(stored_track_position(18)))
            .image();
    const std::string no_directory_track = disk_builder().track_position(18, 0).image();
    const std::string tracks_overlapping =
        disk_builder()
            .track_position(20, static_cast<std::uint32_t>(stored_track_position(18) + 272))
            .image();
    // Both layouts fit, and no file decides which: the check's problem.
    const std::string both_layouts_fit = disk_builder::double_sided()
                                             .table_on_track(36, 36, CLUSTER_RESERVED)
                                             .table_on_track(36, 37, CLUSTER_RESERVED)
                                             .image();
    // The records' faults, two of each kind: A on cylinder 2 with two
    // statuses and a deleted mark, and two faulty records no file holds; B
    // on cylinder 3 with two IDs of another cylinder and two sizes; C on
    // cylinder 4, a track of 15 records stored out of order.
    disk_builder faults;
    faults.file("A        ", {4}, std::string(3 * 256, 'a'))
        .file("B        ", {6}, std::string(8 * 256, 'b'))
        .file("C        ", {8}, std::string(8 * 256, 'c'));
    const auto header = [&faults](unsigned cylinder, std::uint64_t record, std::uint64_t offset) {
        return faults.stored_track(cylinder) + record * SECTOR_RECORD_SIZE + offset;
    };
    faults.byte(header(2, 0, 8), 0xB0).byte(header(2, 1, 8), 0xA0).byte(header(2, 2, 7), 0x10);
    faults.byte(header(2, 9, 8), 0xE0).byte(header(2, 10, 8), 0xF0);
    faults.byte(header(3, 0, 0), 9).byte(header(3, 1, 0), 9);
    faults.byte(header(3, 3, 3), 2).byte(header(3, 4, 3), 0);
    const unsigned order[16] = {1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3, 16, 13, 10, 7, 4};
    for (unsigned r = 0; r < 16; ++r)
        faults.byte(header(4, r, 2), static_cast<std::uint8_t>(order[r])).byte(header(4, r, 4), 15);
    strings printed;
    for (const std::string& disk :
         {damaged, followed, shorter_than_its_header, track_in_header, tracks_at_one_place,
          no_directory_track, tracks_overlapping, both_layouts_fit, faults.image()}) {
        image(disk);
        const auto result = list({"--check", "disk.d88"});
        EXPECT_EQ(result.status, 1) << result.out;
        std::istringstream lines(result.out);
        strings problems;
        for (std::string line; std::getline(lines, line);)
            problems.push_back(line);
        ASSERT_FALSE(problems.empty());
        EXPECT_NE(problems.back().find(" found"), std::string::npos) << problems.back();
        printed.insert(printed.end(), problems.begin(), problems.end() - 1);
    }
    // A sector that the host cannot read, where reads can be made to fail.
    const std::string library = READ_ERRORS_LIBRARY;
    if (!library.empty() && !windows()) {
        image(test_support::sample_disk());
        const std::uint64_t hello = stored_track_position(19);
        strings failing = {"env", "LD_PRELOAD=" + library, "ASAN_OPTIONS=verify_asan_link_order=0",
                           "FDPLUCK_READ_ERROR_FROM=" + std::to_string(hello + 100),
                           "FDPLUCK_READ_ERROR_TO=" + std::to_string(hello + 101)};
        const strings fddir = fddir_command();
        failing.insert(failing.end(), fddir.begin(), fddir.end());
        const auto result = run_command(failing, {"--check", "disk.d88"}, -1);
        EXPECT_EQ(result.status, 2) << result.out << result.err;
        printed.push_back(result.out.substr(0, result.out.find('\n')));
    } else {
        printed.push_back("HELLO.BAS: cannot read sector 1 of cluster 38");
    }
    expect_same_messages(std::string(MANUAL_FOLDER) + "/fddir.1", printed, "CHECKING");
}

TEST_F(EndToEndManual, FdunpacksDiagnosticsAreTheMessagesPrinted) {
    const std::string sample = test_support::sample_disk();
    const std::string looping =
        disk_builder().add_entry("LOOP     ", 10).table(10, 11).table(11, 10).image();
    strings printed;
    const auto take = [&printed](const test_support::program_result& result) {
        EXPECT_EQ(result.status, 1) << result.err;
        std::istringstream lines(result.err);
        for (std::string line; std::getline(lines, line);)
            printed.push_back(line);
    };
    image(sample);
    take(unpack({}));
    take(unpack({"missing.d88"}));
    strings into_image = {"sh", "-c", "exec \"$0\" \"$@\" >> disk.d88"};
    const strings program = fdunpack_command();
    into_image.insert(into_image.end(), program.begin(), program.end());
    take(run_command(into_image, {"disk.d88"}, -1));
    image(disk_builder().byte(27, 0x20).image());
    take(unpack({"disk.d88"}));
    image(sample.substr(0, 27));
    take(unpack({"disk.d88"}));
    image(looping);
    take(unpack({"disk.d88"}));
    take(unpack({"disk.d88"}));  // its folder holds files now
    image(sample + disk_builder().byte(27, 0x20).image());
    take(unpack({"disk.d88"}));
    image(sample);
    take(unpack({"-d", "missing", "disk.d88"}));
    take(unpack({"-d", "disk.d88", "disk.d88"}));
    // Standard error the image: said on standard output.
    strings error_into_image = {"sh", "-c", "exec \"$0\" \"$@\" 2>> disk.d88"};
    error_into_image.insert(error_into_image.end(), program.begin(), program.end());
    const auto error_is_image = run_command(error_into_image, {"disk.d88"}, -1);
    EXPECT_EQ(error_is_image.status, 1);
    printed.push_back(error_is_image.out.substr(0, error_is_image.out.find('\n')));
    // A read that fails, where reads can be made to.
    const std::string library = READ_ERRORS_LIBRARY;
    if (!library.empty() && !windows()) {
        strings failing = {"env", "LD_PRELOAD=" + library, "ASAN_OPTIONS=verify_asan_link_order=0",
                           "FDPLUCK_READ_ERROR_FROM=1000"};
        failing.insert(failing.end(), program.begin(), program.end());
        take(run_command(failing, {"disk.d88"}, -1));
        // From the directory track on, after the disks' headers are read;
        // and the image cut short there meanwhile by another program.
        const std::string within = std::to_string(stored_track_position(18) + 1000);
        for (const std::string& failing_read :
             {"FDPLUCK_READ_ERROR_FROM=" + within, "FDPLUCK_CUT_SHORT_AT=" + within}) {
            image(sample);
            if (failing_read.rfind("FDPLUCK_CUT", 0) == 0) image_bytes.resize(std::stoull(within));
            strings late = {"env", "LD_PRELOAD=" + library, "ASAN_OPTIONS=verify_asan_link_order=0",
                            failing_read};
            late.insert(late.end(), program.begin(), program.end());
            take(run_command(late, {"disk.d88"}, -1));
        }
        image(sample);
        // One bad record inside a file: HELLO.BAS, cluster 38, cylinder 19.
        const std::uint64_t hello = stored_track_position(19);
        strings one_record = {
            "env", "LD_PRELOAD=" + library, "ASAN_OPTIONS=verify_asan_link_order=0",
            "FDPLUCK_READ_ERROR_FROM=" + std::to_string(hello),
            "FDPLUCK_READ_ERROR_TO=" + std::to_string(hello + SECTOR_RECORD_SIZE)};
        one_record.insert(one_record.end(), program.begin(), program.end());
        fs::remove_all(folder / "disk");
        take(run_command(one_record, {"disk.d88"}, -1));
    } else {
        printed.push_back("disk.d88: cannot read the image" + reason(refusal::read_error));
        printed.push_back("disk.d88: cannot read the image: it changed while it was read");
        printed.push_back("disk.d88: HELLO.BAS is cut short: cannot read sector 1 of cluster 38");
    }
    // A file on a track stored out of order.
    disk_builder interleaved;
    interleaved.file("GAME  BAS", {4}, "game");
    for (unsigned r = 0; r < 16; ++r)
        interleaved.byte(interleaved.stored_track(2) + r * SECTOR_RECORD_SIZE + 2,
                         static_cast<std::uint8_t>(16 - r));
    image(interleaved.image());
    take(unpack({"disk.d88"}));
    // Disks that do not come out whole.
    image(disk_builder().track_position(18, 0).image());
    take(unpack({"disk.d88"}));
    image(disk_builder().table(36, CLUSTER_FREE).image());
    take(unpack({"disk.d88"}));
    image(sample.substr(0, 90000));
    take(unpack({"disk.d88"}));
    image(disk_builder::double_sided()
              .table_on_track(36, 36, CLUSTER_RESERVED)
              .table_on_track(36, 37, CLUSTER_RESERVED)
              .image());
    take(unpack({"disk.d88"}));
    // A current folder that cannot be written, and an empty folder of the
    // image's name in it: the folder cannot be made, its files cannot be
    // written. For root, whom no mode stops, a read-only mount.
    image(sample, "ro/disk.d88");
    fs::create_directory(folder / "ro/disk");
    const test_support::unwritable_folder read_only_disk(folder / "ro/disk");
    const test_support::unwritable_folder read_only(folder / "ro");
    if (!read_only.ok() || !read_only_disk.ok())
        GTEST_SKIP() << "root, and no read-only mount here";
    for (const char* subfolder : {"ro", "ro/disk"}) {
        strings in_folder = {"sh", "-c", "cd \"$0\" && exec \"$@\"", subfolder};
        in_folder.insert(in_folder.end(), program.begin(), program.end());
        take(run_command(in_folder, {std::string(folder / image_name)}, -1));
    }
    expect_same_messages(std::string(MANUAL_FOLDER) + "/fdunpack.1", printed);
}

// A manual page's text as it reads: the escapes for a hyphen, a backslash
// and a quote undone.
std::string unescaped(const std::string& roff) {
    std::string text = std::regex_replace(roff, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\\(aq)"), "'");
    return std::regex_replace(text, std::regex(R"(\\e)"), "\\");
}

// What a document shows a command print, at each place it shows the command:
// the lines after "$ command" up to the end of the example (a fence, .EE or
// the next command). Found by the command, wherever the example stands.
strings shown_outputs(const std::string& document, const std::regex& command) {
    strings outputs;
    std::istringstream lines(document);
    std::optional<std::string> output;
    for (std::string line; std::getline(lines, line);) {
        const bool end = line == "```" || line == ".EE" || line.rfind("$ ", 0) == 0;
        if (output && end) {
            outputs.push_back(*output);
            output.reset();
        }
        if (output) {
            *output += line + "\n";
        } else if (std::regex_match(line, command)) {
            output = "";
        }
    }
    return outputs;
}

TEST_F(EndToEndManual, ExamplesShowWhatTheProgramsPrint) {
    image(test_support::sample_disk());
    const auto table = list({"disk.d88"});
    ASSERT_EQ(table.status, 0);
    ASSERT_EQ(run({"HELLO.BAS", "disk.d88"}).status, 0);
    // od is the host's own: its lines end as the host's do.
    const auto dump = test_support::run_program({"od", "-c", "HELLO.BAS"}, folder.path());
    ASSERT_EQ(dump.status, 0);

    // The README, and the guide for contributors where there is one.
    strings readmes = {test_support::read_file(README_PATH)};
    const fs::path contributing = fs::path(README_PATH).parent_path() / "CONTRIBUTING.md";
    if (fs::exists(contributing)) readmes.push_back(test_support::read_file(contributing));
    const std::string fddir_page = unescaped(test_support::read_file(MANUAL_FOLDER "/fddir.1"));
    const std::regex listing_command(R"(\$ (\S*/)?fddir (\S*/)?examples/sample\.d88)");
    const std::regex dump_command(R"(\$ od -c HELLO\.BAS)");
    const std::regex sample_check_command(R"(\$ (\S*/)?fddir --check (\S*/)?examples/sample\.d88)");
    const auto sample_check = list({"--check", "disk.d88"});

    // The check of a cut image: cut where the README's command cuts it.
    std::smatch cut_command;
    ASSERT_TRUE(
        std::regex_search(readmes.front(), cut_command,
                          std::regex(R"(\$ head -c (\d+) examples/sample\.d88 > cut\.d88)")))
        << "the README cuts no image";
    image(test_support::sample_disk().substr(0, std::stoul(cut_command[1].str())), "cut.d88");
    const auto cut_check = list({"--check", "cut.d88"});
    // The README's collection: the sample and the cut image in disks/,
    // checked, as a shell expands disks/*.d88 (its runs of fdunpack are
    // those of the test of every command that the READMEs show).
    const std::string cut = image_bytes;
    image(test_support::sample_disk(), "disks/sample.d88");
    test_support::write_file(folder / "disks/cut.d88", cut);
    const strings collection = {"disks/cut.d88", "disks/sample.d88"};
    strings check_args = {"--check"};
    check_args.insert(check_args.end(), collection.begin(), collection.end());
    const auto collection_check = list(check_args);

    struct Case {
        const char* what;
        strings documents;
        std::regex command;
        std::string printed;
        bool last_line = false;  // only the last line, the status, is the program's
    };
    std::vector<Case> cases = {
        {"the README's listing of the sample", readmes, listing_command, table.out},
        {"fddir's manual page's listing of the sample", {fddir_page}, listing_command, table.out},
        {"the README's bytes of HELLO.BAS", readmes, dump_command, dump.out},
        {"the README's check of the sample", readmes, sample_check_command, sample_check.out},
        {"fddir's manual page's check of the sample",
         {fddir_page},
         sample_check_command,
         sample_check.out},
        {"the README's check of a cut image", readmes,
         std::regex(R"(\$ (\S*/)?fddir --check cut\.d88)"), cut_check.out},
        {"the README's check of a collection",
         {readmes.front()},
         std::regex(R"(\$ (\S*/)?fddir --check disks/\*\.d88)"),
         collection_check.out},
    };
    if (!windows()) {
        // The status of a run past the file-size limit, as bash counts it
        // (in KiB), and what the run leaves.
        image(test_support::sample_disk());
        strings limited = {"bash", "-c",
                           "(ulimit -f 1; \"$0\" \"$@\" ADVENT.DAT disk.d88); echo $?"};
        const strings fdpluck = fdpluck_command();
        limited.insert(limited.end(), fdpluck.begin(), fdpluck.end());
        const auto past_limit = run_command(limited, {}, -1);
        EXPECT_EQ(fs::file_size(folder / "ADVENT.DAT"), 1024u) << "the README says what is left";
        // The status of a listing into a pipe whose reader has gone.
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        strings into_pipe = {"sh", "-c", "exec \"$@\" disk.d88 >&" + std::to_string(ends[1]), "sh"};
        const strings fddir = fddir_command();
        into_pipe.insert(into_pipe.end(), fddir.begin(), fddir.end());
        const auto no_reader = run_command(into_pipe, {}, -1);
        close(ends[1]);
        cases.push_back(
            {"the README's run past the file-size limit", readmes,
             std::regex(
                 R"(\$ \(ulimit -f 1; (\S*/)?fdpluck ADVENT\.DAT (\S*/)?examples/sample\.d88\); echo \$\?)"),
             past_limit.out, true});
        cases.push_back(
            {"the README's listing into a pipe whose reader has gone", readmes,
             std::regex(
                 R"(\$ \(sleep 1; (\S*/)?fddir (\S*/)?examples/sample\.d88; echo \$\? >&2\) \| true)"),
             std::to_string(no_reader.status) + "\n", true});
    }
    const auto last_line = [](const std::string& text) {
        const std::size_t start = text.rfind('\n', text.size() < 2 ? 0 : text.size() - 2);
        return start == std::string::npos ? text : text.substr(start + 1);
    };
    for (const Case& c : cases) {
        int shown = 0;
        for (const std::string& document : c.documents) {
            for (const std::string& output : shown_outputs(document, c.command)) {
                EXPECT_EQ(c.last_line ? last_line(output) : output, c.printed) << c.what;
                ++shown;
            }
        }
        EXPECT_GT(shown, 0) << c.what << ": the example is not there";
    }
}

// The README installed beside the programs: its examples run on the sample
// disk as it shows them, and it sends no one to build steps or to files
// that are not installed.
TEST_F(EndToEndManual, TheInstalledReadmesExamplesShowWhatTheProgramsPrint) {
    const std::string readme =
        test_support::read_file(std::string(PACKAGING_FOLDER) + "/README-installed.md");
    for (const char* build_only : {"cmake", "build/", "CONTRIBUTING", "](", "apt-get install"})
        EXPECT_EQ(readme.find(build_only), std::string::npos) << build_only;
    struct Case {
        std::string command;  // as the README writes it after "$ "
        strings args;
        bool unpack;
    };
    const Case cases[] = {
        {"fddir sample.d88", {"sample.d88"}, false},
        {"fddir --check sample.d88", {"--check", "sample.d88"}, false},
        {"fdunpack sample.d88", {"sample.d88"}, true},
    };
    for (const Case& c : cases) {
        image(test_support::sample_disk(), "sample.d88");
        const auto result = c.unpack ? unpack(c.args) : list(c.args);
        EXPECT_EQ(result.status, 0) << c.command;
        const strings shown = shown_outputs(
            readme, std::regex("\\$ " + std::regex_replace(c.command, std::regex("[.]"), "\\.")));
        ASSERT_EQ(shown.size(), 1u) << c.command << ": the example is not there";
        EXPECT_EQ(shown.front(), result.out) << c.command;
    }
    image(test_support::sample_disk(), "sample.d88");
    const auto taken = run({"HELLO.BAS", "sample.d88"});
    EXPECT_EQ(taken.status, 0);
    EXPECT_EQ(shown_outputs(readme, std::regex(R"(\$ fdpluck HELLO\.BAS sample\.d88)")),
              strings{""});
}

// A command that a document shows, and the lines it shows it print.
struct shown_command {
    std::string command;
    std::string output;
};

// A block of commands that a document shows one after the other, in one
// folder: found by its first command.
struct shown_block {
    std::string document;
    int line;
    std::vector<shown_command> commands;
};

// The blocks of a Markdown document: each fenced block (```console, or ```
// indented as in a list) whose lines start "$ ", each a command, the lines
// after it up to the next command or the fence what it prints.
std::vector<shown_block> markdown_blocks(const std::string& name, const std::string& text) {
    std::vector<shown_block> blocks;
    std::istringstream lines(text);
    std::optional<std::size_t> indent;  // inside a fence, indented so
    shown_block block{name, 0, {}};
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const std::size_t start = line.find_first_not_of(' ');
        const bool fence = start != std::string::npos && line.compare(start, 3, "```") == 0;
        if (!indent) {
            if (fence) {
                indent = start;
                block = {name, number, {}};
            }
            continue;
        }
        if (fence) {
            if (!block.commands.empty()) blocks.push_back(block);
            indent.reset();
            continue;
        }
        const std::string shown = line.size() > *indent ? line.substr(*indent) : "";
        if (shown.rfind("$ ", 0) == 0)
            block.commands.push_back({shown.substr(2), ""});
        else if (!block.commands.empty())
            block.commands.back().output += shown + "\n";
    }
    return blocks;
}

// The examples of the Windows README: indented lines, each a command after
// its prompt (C:\disks>) or a for /f loop typed at it, then the lines it
// prints, indented as the command is; a blank line ends the block.
std::vector<shown_block> windows_blocks(const std::string& name, const std::string& text) {
    static const std::regex command(R"(( +)(?:[A-Z]:\\[^>]*>)?((?:for /f |fd).*))");
    std::vector<shown_block> blocks;
    std::istringstream lines(text);
    std::optional<std::string> indent;  // inside a block, its indentation
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        std::smatch match;
        const bool prompt = line.find(":\\") != std::string::npos && line.find('>') != line.npos;
        if (std::regex_match(line, match, command) &&
            (prompt || match[2].str().rfind("for /f ", 0) == 0)) {
            if (!indent || *indent != match[1].str()) blocks.push_back({name, number, {}});
            indent = match[1].str();
            blocks.back().commands.push_back({match[2].str(), ""});
        } else if (indent && line.rfind(*indent, 0) == 0 && line.size() > indent->size() &&
                   line[indent->size()] != ' ') {
            blocks.back().commands.back().output += line.substr(indent->size()) + "\n";
        } else {
            indent.reset();
        }
    }
    return blocks;
}

// The blocks of a manual page's EXAMPLES: each .EX block whose lines start
// "$ ", as the page reads; a line indented under a command, before anything
// it prints, goes on with the command.
std::vector<shown_block> manual_blocks(const std::string& name, const std::string& page) {
    std::vector<shown_block> blocks;
    std::istringstream lines(unescaped(page));
    bool examples = false;
    std::optional<shown_block> block;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (line.rfind(".SH", 0) == 0) examples = line == ".SH EXAMPLES";
        if (!examples) continue;
        if (line == ".EX") {
            block = shown_block{name, number, {}};
        } else if (line == ".EE" && block) {
            if (!block->commands.empty()) blocks.push_back(*block);
            block.reset();
        } else if (block && line.rfind("$ ", 0) == 0) {
            block->commands.push_back({line.substr(2), ""});
        } else if (block && !block->commands.empty()) {
            shown_command& last = block->commands.back();
            if (last.output.empty() && line.rfind("  ", 0) == 0)
                last.command += "\n" + line;
            else
                last.output += line + "\n";
        }
    }
    return blocks;
}

// A disk with half-width katakana in a name, as the README shows it listed
// in a UTF-8 locale: "GAMES", double-sided, ﾉﾙﾎ.BAS and START, programs.
std::string katakana_disk() {
    disk_builder disk = disk_builder::double_sided();
    const std::string name = "GAMES";
    for (std::size_t i = 0; i < 17; ++i)
        disk.byte(i, static_cast<std::uint8_t>(i < name.size() ? name[i] : '\0'));
    return disk.file("\xC9\xD9\xCE   BAS", {12}, std::string(4 * 256, 'n'), '\0', 0x80)
        .file("START    ", {3}, std::string(2 * 256, 's'), '\0', 0x80)
        .image();
}

// Every block of commands that README.md, the installed README, the Windows
// README and the manual pages' EXAMPLES show is run in a folder of its own,
// and prints what the document shows it print; or it is named below with
// why it is not run, so that a new block is one or the other. The folder
// holds examples/sample.d88, and build/release, the programs under test,
// first on the PATH: the block's own commands make the rest, after those
// that the text around it says were run before.
TEST_F(EndToEndManual, EveryCommandThatTheDocsShowPrintsWhatTheyShow) {
    struct run_block {
        const char* document;
        const char* first_command;
        std::string before;  // commands run first, in the folder, as the text says
        std::string disk;    // written as disk.d88, when not the sample's copy
        const char* locale;
        // What Windows prints differs, or it has no such command (a POSIX
        // shell's loop would read the names with Windows' CR LF).
        bool linux_only;
    };
    const char* const copy_sample = "cp examples/sample.d88 sample.d88";
    const char* const copy_two = "cp examples/sample.d88 a.d88 && cp examples/sample.d88 b.d88";
    const char* const copy_disk = "cp examples/sample.d88 disk.d88";
    // The manual pages' loop, as they show it over two lines.
    const char* const loop =
        "names=$(fddir -1 disk.d88) && printf '%s\\n' \"$names\" |\n"
        "  while LC_ALL=C IFS= read -r name; do [ -z \"$name\" ] || fdpluck \"$name\" disk.d88; "
        "done";
    const char* const collection =
        "mkdir disks out && cp examples/sample.d88 disks/ && head -c 90000 examples/sample.d88 > "
        "disks/cut.d88";
    const std::vector<run_block> runs = {
        {"README.md", "od -c HELLO.BAS", "build/release/fdpluck HELLO.BAS examples/sample.d88", "",
         "C", false},
        {"README.md", "build/release/fddir examples/sample.d88", "", "", "C", false},
        {"README.md", "fddir disk.d88", "", katakana_disk(), "C.UTF-8", true},
        {"README.md", "build/release/fddir --check examples/sample.d88", "", "", "C", false},
        {"README.md", "fdunpack disk.d88", "cp examples/sample.d88 disk.d88", "", "C", false},
        // Windows' folders inside folders are written with a backslash.
        {"README.md", collection, "", "", "C", true},
        {"README.md", "build/release/fdunpack -d out disks/*.d88",
         std::string(collection) + "; build/release/fdunpack -d out disks/*.d88 || true", "", "C",
         true},
        {"README.md",
         "(ulimit -f 1; build/release/fdpluck ADVENT.DAT examples/sample.d88); echo $?", "", "",
         "C", true},
        {"README.md", "(sleep 1; build/release/fddir examples/sample.d88; echo $? >&2) | true", "",
         "", "C", true},
        {"README-installed.md", "cp /usr/share/doc/fdpluck/examples/sample.d88 .", "", "", "C",
         false},
        {"README-installed.md", "fddir --check sample.d88", copy_sample, "", "C", false},
        {"README-windows.txt", "fddir sample.d88", copy_sample, "", "C", false},
        {"README-windows.txt", "fdpluck HELLO.BAS sample.d88", copy_sample, "", "C", false},
        {"README-windows.txt", "fdunpack sample.d88", copy_sample, "", "C", false},
        {"README-windows.txt", "fddir --check *.d88", copy_two, "", "C", false},
        {"README-windows.txt", "fdunpack *.d88", copy_two, "", "C", false},
        {"fddir.1", "fddir /usr/share/doc/fdpluck/examples/sample.d88", "", "", "C", false},
        {"fddir.1", "fddir --check /usr/share/doc/fdpluck/examples/sample.d88", "", "", "C", false},
        {"fddir.1", loop, copy_disk, "", "C", true},
        {"fdpluck.1", "fdpluck HELLO.BAS /usr/share/doc/fdpluck/examples/sample.d88", "", "", "C",
         false},
        {"fdpluck.1", loop, copy_disk, "", "C", true},
        {"fdunpack.1", "fdunpack disk.d88", copy_disk, "", "C", false},
        {"fdunpack.1", "fdunpack disk.d88 || echo \"status $?\"",
         std::string(copy_disk) + " && fdunpack disk.d88", "", "C", false},
        {"fdnew.1", "fdnew work.d88", "", "", "C", false},
        {"fdput.1", "fdnew work.d88",
         "printf 'hello\\n' > README.TXT && printf 'abc' > music && "
         "printf '\\001\\000' > build/game.bin && printf '10 PRINT \"HI\"\\n' > game.txt",
         "", "C", false},
        {"fdrm.1", "fdrm work.d88 OLD.BAS DRAFT.TXT",
         "fdnew work.d88 && printf old > OLD.BAS && printf draft > DRAFT.TXT && "
         "fdput work.d88 OLD.BAS DRAFT.TXT",
         "", "C", false},
        {"fdtokenise.1", "fdtokenise game.txt GAME.BAS",
         "printf '10 PRINT \"HI\"\\n' > game.txt && "
         "printf '10 PRINT \"HI\"\\r\\n\\032' > SAVED.BAS",
         "", "C", false},
    };
    struct listed_block {
        const char* document;
        const char* first_command;
        const char* why;
    };
    const listed_block not_run[] = {
        {"README.md", "sudo apt-get install g++ cmake make libgtest-dev nlohmann-json3-dev",
         "installs packages as root; CI's setup installs that very list"},
        {"README-windows.txt",
         "for /f \"eol=| delims=\" %n in ('fddir -1 sample.d88') do fdpluck \"%n\" sample.d88",
         "cmd's for /f, Windows' alone: .ci/run windows runs it under Wine's cmd"},
        {"README-windows.txt",
         "for /f \"eol=| delims=\" %%n in ('fddir -1 sample.d88') do fdpluck \"%%n\" sample.d88",
         "a batch file's for /f, Windows' alone: .ci/run windows runs it under Wine's cmd"},
    };

    std::vector<shown_block> blocks = markdown_blocks("README.md", read_file(README_PATH));
    for (auto&& block : markdown_blocks(
             "README-installed.md", read_file(fs::path(PACKAGING_FOLDER) / "README-installed.md")))
        blocks.push_back(block);
    for (auto&& block : windows_blocks(
             "README-windows.txt", read_file(fs::path(PACKAGING_FOLDER) / "README-windows.txt")))
        blocks.push_back(block);

    for (const auto& page : fs::directory_iterator(MANUAL_FOLDER)) {
        if (page.path().extension() != ".1") continue;
        for (auto&& block : manual_blocks(page.path().filename().string(), read_file(page.path())))
            blocks.push_back(block);
    }

    // The programs under test, as build/release's: each a script that runs it.
    const fs::path built = fs::path(FDPLUCK_PROGRAM).parent_path();
    const auto program = [&built](const std::string& name) {
        const std::string variable = "FD" + name.substr(2) + "_COMMAND";
        std::string upper;
        for (const char c : variable)
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return program_command(upper.c_str(), (built / name).c_str());
    };
    const std::string path = (folder / "build/release").string() + ":" + std::getenv("PATH");
    // What bash, run for a command, says of a job that a signal ended: as
    // an interactive one says it, without the line and the process.
    const std::regex shell_words(R"(bash: line \d+: +\d+ ([^(\n]*[^( \n]) *\([^\n]*)");

    std::vector<bool> ran(runs.size(), false);
    std::vector<bool> listed(std::size(not_run), false);
    for (const shown_block& block : blocks) {
        const std::string& first = block.commands.front().command;
        const std::string where = block.document + ":" + std::to_string(block.line) + ": " + first;
        const auto run_row = std::find_if(runs.begin(), runs.end(), [&](const run_block& row) {
            return block.document == row.document && first == row.first_command;
        });
        const auto list_row =
            std::find_if(std::begin(not_run), std::end(not_run), [&](const listed_block& row) {
                return block.document == row.document && first == row.first_command;
            });
        if (list_row != std::end(not_run)) {
            listed[list_row - std::begin(not_run)] = true;
            continue;
        }
        if (run_row == runs.end()) {
            ADD_FAILURE() << where << ": a block that is neither run nor listed as not run";
            continue;
        }
        ran[run_row - runs.begin()] = true;
        if (run_row->linux_only && windows()) continue;

        image(sample_disk(), "examples/sample.d88");
        if (!run_row->disk.empty()) write_file(folder / "disk.d88", run_row->disk);
        fs::create_directories(folder / "build/release");
        for (const char* name :
             {"fdpluck", "fddir", "fdunpack", "fdnew", "fdput", "fdrm", "fdtokenise"}) {
            std::string script = "#!/bin/sh\nexec";
            for (const std::string& word : program(name))
                script += " '" + word + "'";
            write_file(folder / "build/release" / name, script + " \"$@\"\n");
            fs::permissions(folder / "build/release" / name, fs::perms::owner_all);
        }
        // cmd expands no wildcards: under Wine, the Windows README's commands
        // reach the programs with theirs, as there.
        const std::string no_wildcards =
            windows() && block.document == "README-windows.txt" ? "set -f\n" : "";
        const auto shell = [&](const std::string& command) {
            auto result =
                run_program({"env", "LC_ALL=" + std::string(run_row->locale), "PATH=" + path,
                             "bash", "-c", "exec 2>&1\n" + no_wildcards + command},
                            folder.path());
            if (windows()) result.out = std::regex_replace(result.out, std::regex("\r\n"), "\n");
            result.out = std::regex_replace(result.out, shell_words, "$1");
            return result;
        };
        if (!run_row->before.empty()) {
            ASSERT_EQ(shell(run_row->before).status, 0) << where;
        }
        for (const shown_command& shown : block.commands) {
            // The installed sample is the source's, examples/sample.d88.
            const std::string command = std::regex_replace(
                shown.command, std::regex("/usr/share/doc/fdpluck/examples/"), "examples/");
            EXPECT_EQ(shell(command).out, shown.output) << where << "\n$ " << shown.command;
        }
    }
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_TRUE(ran[i]) << runs[i].document << ": no block begins " << runs[i].first_command;
    for (std::size_t i = 0; i < std::size(not_run); ++i)
        EXPECT_TRUE(listed[i]) << not_run[i].document << ": no block begins "
                               << not_run[i].first_command;
}

// README's Installing names every program in each of its three lists: what
// cmake --install puts in bin/ and man1/, what the Debian package holds, and
// what the Windows zip holds.
TEST(Readme, InstallingNamesEveryProgram) {
    strings programs;
    for (const auto& item : fs::directory_iterator(MANUAL_FOLDER)) {
        if (item.path().extension() == ".1") programs.push_back(item.path().stem().string());
    }
    ASSERT_GE(programs.size(), 7u);
    const std::string readme = read_file(README_PATH);
    const std::size_t start = readme.find("\n## Installing\n");
    ASSERT_NE(start, std::string::npos);
    const std::string section = readme.substr(start, readme.find("\n## ", start + 1) - start);
    const auto item = [&section](const std::string& opening) {
        const std::size_t from = section.find("- **" + opening);
        EXPECT_NE(from, std::string::npos) << opening;
        return from == std::string::npos
                   ? std::string()
                   : section.substr(from, section.find("\n- **", from + 1) - from);
    };
    const std::string built = item("From the build");
    const std::string debian = item("Debian");
    const std::string zip = item("Windows");
    for (const std::string& program : programs) {
        EXPECT_NE(built.find("`bin/" + program + "`"), std::string::npos) << program;
        EXPECT_NE(built.find(program + ".1"), std::string::npos) << program;
        EXPECT_NE(debian.find("`" + program + "`"), std::string::npos) << program;
        EXPECT_NE(debian.find("`man " + program + "`"), std::string::npos) << program;
        EXPECT_NE(zip.find("`" + program + ".exe`"), std::string::npos) << program;
    }
}

// The Windows zip's README says that each exe shows its version in its
// Properties: its version resource, read from the exe itself.
TEST_F(EndToEndManual, EachWindowsProgramShowsItsVersionInItsProperties) {
    if (!windows()) GTEST_SKIP() << "for the Windows build";
    const strings command = {"python3", PACKAGING_FOLDER "/check-version-resource", FDPLUCK_VERSION,
                             fdpluck_command().back(), fddir_command().back()};
    const auto checked = test_support::run_program(command, folder.path());
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.status, 0) << checked.out;
}

}  // namespace
