// fdtokenise and fdput --program, end to end: every tokenised program of the
// real disks, listed by fdunpack --text, comes back byte for byte from its
// listing, to a host file and onto a disk; what is said of a listing, and
// each refusal leaving nothing written.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "contents/basic_lines.hpp"
#include "contents/basic_tokeniser.hpp"
#include "tests/support/end_to_end.hpp"
#include "tests/support/manual_pages.hpp"
#include "tests/support/program_builder.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::program_command;
using test_support::program_result;
using test_support::read_file;
using test_support::strings;
using test_support::write_file;

// Runs the command-line programs as child processes in a temporary folder and checks their exit
// status, their error text and the files they leave. Each test writes listings there, passes them
// to fdtokenise or to fdput with --program, and compares the result with bytes from a disk or
// spelled out here. The fixture appends the arguments, runs the command and evens out line ends,
// so that one expected text serves on both systems. Files stay in the folder between the runs of a
// test, so the tests remove or rename them where an older one could hide a failure.
const fs::path REAL_DISKS = REAL_DISKS_FOLDER;

class EndToEndTokenising : public ::testing::Test {
  protected:
    // The command is taken by value, so adding the arguments leaves the caller's list alone. The
    // program runs inside the folder, which is why the tests give it bare names yet read the
    // results through folder / name.
    program_result run(strings command, const strings& args) {
        command.insert(command.end(), args.begin(), args.end());
        program_result result = test_support::run_program(command, folder.path());
        result.out = test_support::unix_lines(result.out);
        result.err = test_support::unix_lines(result.err);
        return result;
    }
    program_result fdtokenise(const strings& args) {
        return run(program_command("FDTOKENISE_COMMAND", FDTOKENISE_PROGRAM), args);
    }
    program_result fdput(const strings& args) {
        return run(program_command("FDPUT_COMMAND", FDPUT_PROGRAM), args);
    }
    program_result fdnew(const strings& args) {
        return run(program_command("FDNEW_COMMAND", FDNEW_PROGRAM), args);
    }
    program_result fdpluck(const strings& args) {
        return run(test_support::fdpluck_command(), args);
    }
    program_result fdunpack(const strings& args) {
        return run(test_support::fdunpack_command(), args);
    }

    // GoogleTest builds a new fixture for each test, so names such as out or disk.d88 in one test
    // never meet those of another.
    test_support::temp_folder folder;
};

// The real disks' programs: fdunpack --text lists each, fdtokenise gives
// its bytes back through its end, and fdput --program puts them on a blank
// that fdpluck takes them off again (with fdput's zeros after them) and
// fdunpack --text lists as they were listed. mlf88 shows graphic
// characters as U+FFFD: refused at the first, its ASCII save taken with
// --bytes.
TEST_F(EndToEndTokenising, EveryRealProgramComesBackFromItsListing) {
    if (!fs::is_directory(REAL_DISKS)) GTEST_SKIP() << "no real disks at " << REAL_DISKS;
    struct Program {
        const char* disk;
        const char* name;
        bool graphic;  // its listing shows graphic characters as U+FFFD
    };
    // The names must differ even between disks: they key the map of listings, name host files in
    // one folder, and all end up on the same blank.
    const Program programs[] = {
        {"other-2d-one-file.d88", "hello.bas", false},
        {"other-2d-system-one-file.d88", "hw.bas", false},
        {"mucom88em_sdk.d88", "sampl1", false},
        {"mucom88em_sdk.d88", "sampl2", false},
        {"mucom88em_sdk.d88", "sampl3", false},
        {"mucom88em_sdk.d88", "licens.e", false},
        {"mucom88em_sdk.d88", "mlf88", true},
    };
    ASSERT_EQ(fdnew({"new.d88"}).status, 0);
    // Both argument lists start with the options and the image; the loop adds the host files. Two
    // lists are needed because --bytes holds for a whole run, and the UTF-8 listings must be read
    // without it.
    strings listings = {"--program", "new.d88"};
    strings saves = {"--program", "--bytes", "new.d88"};
    std::map<std::string, std::string> listed;
    for (const Program& p : programs) {
        // Emptied for each program, so that a listing left from an earlier disk cannot stand in
        // for one that fdunpack failed to write.
        fs::remove_all(folder / "listed");
        fs::create_directories(folder / "listed");
        // Each disk is copied to the one name disk.d88, from which fdunpack names its subfolder:
        // hence listed/disk/ in the listing's path below.
        fs::copy_file(REAL_DISKS / p.disk, folder / "disk.d88",
                      fs::copy_options::overwrite_existing);
        ASSERT_EQ(fdunpack({"--text", "-d", "listed", "disk.d88"}).status, 0) << p.name;
        ASSERT_EQ(fdpluck({p.name, "disk.d88"}).status, 0) << p.name;
        const std::string file = read_file(folder / p.name);
        // Removed once read, because the listing or the ASCII save takes this same name below:
        // fdput names the disk's file after the host file, and copy_file throws when its target
        // exists.
        fs::remove(folder / p.name);
        const std::optional<program_lines> lines = read_program_lines(file);
        ASSERT_TRUE(lines) << p.name;
        // The file as taken off the disk can run on past the program's end; only the bytes up to
        // there can be rebuilt from a listing, so the rest is cut before comparing.
        const std::string bytes = file.substr(0, lines->size);
        const std::string listing_path = "listed/disk/" + std::string(p.name);
        const std::string listing = read_file(folder / listing_path);
        // Kept for the last loop, which compares it with the listing made from the new disk.
        listed[p.name] = listing;
        const program_result tokenised = fdtokenise({listing_path, "out.bas"});
        if (!p.graphic) {
            EXPECT_EQ(tokenised.status, 0) << p.name << ": " << tokenised.err;
            EXPECT_EQ(tokenised.err, "") << p.name;
            EXPECT_EQ(read_file(folder / "out.bas"), bytes) << p.name;
            fs::copy_file(folder / listing_path, folder / p.name);
            listings.push_back(p.name);
        } else {
            EXPECT_EQ(tokenised.status, 1) << p.name;
            EXPECT_EQ(tokenised.err, listing_path +
                                         ":25:30: U+FFFD has no byte on the disk: a graphic "
                                         "character, which UTF-8 cannot hold\n");
            EXPECT_FALSE(fs::exists(folder / "out.bas")) << p.name;
            // The save is built from the program and its listing together, since the listing alone
            // has lost which graphic character stood at each U+FFFD. An empty result means that
            // none could be made.
            const std::string save = test_support::ascii_save(file, listing);
            ASSERT_FALSE(save.empty()) << p.name;
            write_file(folder / p.name, save);
            const program_result saved = fdtokenise({"--bytes", p.name, "out.bas"});
            EXPECT_EQ(saved.status, 0) << saved.err;
            EXPECT_EQ(read_file(folder / "out.bas"), bytes) << p.name;
            saves.push_back(p.name);
        }
        // Without this, the output of one program would still be there for the next, and the check
        // that a refusal makes no out.bas would fail on the older file.
        fs::remove(folder / "out.bas");
    }
    // Onto a blank: the listings in UTF-8 in one run, the ASCII save in
    // another; each comes off as its bytes then fdput's zeros, and lists
    // as it was listed.
    ASSERT_EQ(fdput(listings).status, 0);
    // This second run adds to the image that the first has already written, so it also shows that
    // programs put earlier survive a later put.
    ASSERT_EQ(fdput(saves).status, 0);
    fs::create_directories(folder / "taken");
    // Raw files go to taken/new/ and, in the next run, listings to new/: the last folder is the
    // image's name without its extension, and -d only sets what it lies in.
    ASSERT_EQ(fdunpack({"-d", "taken", "new.d88"}).status, 0);
    ASSERT_EQ(fdunpack({"--text", "new.d88"}).status, 0);
    for (const Program& p : programs) {
        fs::copy_file(REAL_DISKS / p.disk, folder / "disk.d88",
                      fs::copy_options::overwrite_existing);
        // The first loop left the listing or the save under this name; fdpluck writes the disk's
        // own file over it, and that is what is read next.
        ASSERT_EQ(fdpluck({p.name, "disk.d88"}).status, 0) << p.name;
        const std::string file = read_file(folder / p.name);
        // Used without a test for an empty result: the first loop has already asserted that this
        // same file reads as program lines.
        const std::size_t size = read_program_lines(file)->size;
        const std::string put = read_file(folder / "taken/new" / p.name);
        EXPECT_EQ(put.substr(0, size), file.substr(0, size)) << p.name;
        // Whatever follows the program must be zeros to the end of the last 256-byte record: a
        // program of 300 bytes comes back as 512, of which the last 212 are zeros.
        EXPECT_EQ(put.substr(size), std::string(put.size() - size, '\0')) << p.name;
        EXPECT_EQ(read_file(folder / "new" / p.name), listed[p.name]) << p.name;
        fs::remove(folder / p.name);
    }
}

TEST_F(EndToEndTokenising, DialectBStartsWhereItKeepsItsText) {
    write_file(folder / "b.bas", "10 PRINT\"B\":'\n20 GOTO 10\n");
    // The first line is stored in 13 bytes: link 2, number 2, PRINT 1, the string with its quotes
    // 3, the typed colon 1, then 3A 8F E4 for the apostrophe and a closing zero. The second takes
    // 10, so its link is 0x802E + 10 = 0x8038. The explicit length 25 keeps the zeros inside the
    // literal.
    ASSERT_EQ(fdtokenise({"--dialect", "b", "b.bas", "b.out"}).status, 0);
    // 0x8021 plus the first line's 13 bytes; the ' of dialect B, E4.
    EXPECT_EQ(read_file(folder / "b.out"),
              std::string("\x2E\x80\x0A\x00\x91\x22\x42\x22\x3A\x3A\x8F\xE4\x00"
                          "\x38\x80\x14\x00\x89\x20\x0E\x0A\x00\x00"
                          "\x00\x00",
                          25));
    ASSERT_EQ(fdtokenise({"b.bas", "a.out"}).status, 0);
    // Without --dialect the links count from 1, not 0x8021: 1 + 13 = 0x000E. Byte 11 is the last
    // before the line's closing zero, the apostrophe's, here E9 where dialect B has E4.
    EXPECT_EQ(read_file(folder / "a.out").substr(0, 2), std::string("\x0E\x00", 2));
    EXPECT_EQ(read_file(folder / "a.out")[11], '\xE9');
}

TEST_F(EndToEndTokenising, ALineGivenTwiceIsSaidAndTheLaterKept) {
    // The lines end in CR LF, and the expected bytes hold neither character. The message counts
    // lines of the listing, so the repeat is at 3 though its number is 10.
    write_file(folder / "twice.bas", "10 PRINT 1\r\n20 END\r\n10 PRINT 2\r\n");
    const program_result r = fdtokenise({"twice.bas", "twice.out"});
    // A repeated line is a notice, not a refusal: the status stays 0 and the output is written.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "twice.bas:3: line 10 given twice, the later one kept\n");
    EXPECT_EQ(read_file(folder / "twice.out"),
              std::string("\x09\x00\x0A\x00\x91\x20\x13\x00\x0F\x00\x14\x00\x81\x00\x00\x00", 16));
    ASSERT_EQ(fdnew({"disk.d88"}).status, 0);
    const program_result put = fdput({"--program", "disk.d88", "twice.bas"});
    EXPECT_EQ(put.status, 0);
    EXPECT_EQ(put.err, "twice.bas:3: line 10 given twice, the later one kept\n");
}

// Each refusal: status 1, one line on standard error, nothing written (no
// output file, the image as it was).
TEST_F(EndToEndTokenising, EachRefusalSaysWhereAndWritesNothing) {
    write_file(folder / "good.bas", "10 END\n");
    write_file(folder / "nonum.bas", "10 END\nPRINT\n");
    write_file(folder / "past.bas", "65530 END\n");
    // One byte too many: link 2, number 2, PRINT 1, two quotes, 248 letters and the closing zero
    // make 256. The refusal points at column 9, where the string opens.
    write_file(folder / "long.bas", "10 PRINT\"" + std::string(248, 'A') + "\"\n");
    write_file(folder / "graph.bas", "10 PRINT\"\xEF\xBF\xBD\"\n");
    write_file(folder / "outsd.bas", "10 A=1\xE0\r\n");
    fs::create_directories(folder / "sub");
    ASSERT_EQ(fdnew({"disk.d88"}).status, 0);
    // The image before any refused run; comparing all its bytes after each case shows up even a
    // partial write.
    const std::string blank = read_file(folder / "disk.d88");
    struct Case {
        // The order matters: the output comes last and the listing just before it, since fdput's
        // arguments are cut and filled by position.
        strings tokenise;  // fdtokenise's arguments; fdput --program's are made from them
        std::string said;
    };
    const std::string graphic =
        "graph.bas:1:10: U+FFFD has no byte on the disk: a graphic character, which UTF-8 "
        "cannot hold\n";
    const Case cases[] = {
        {{"nonum.bas", "out"}, "nonum.bas:2:1: a line without a number\n"},
        {{"past.bas", "out"}, "past.bas:1:1: a line number past 65529\n"},
        {{"long.bas", "out"}, "long.bas:1:9: the line's stored form passes 255 bytes\n"},
        {{"graph.bas", "out"}, graphic},
        {{"--bytes", "outsd.bas", "out"},
         "outsd.bas:1:7: only a string, a remark or DATA holds this character\n"},
        {{"--dialect", "c", "good.bas", "out"}, "--dialect c: a or b\n"},
        {{"nohere.bas", "out"},
         "cannot open nohere.bas" + test_support::reason(test_support::refusal::missing) + "\n"},
        {{"sub", "out"},
         "cannot open sub" + test_support::reason(test_support::refusal::folder) + "\n"},
    };
    strings put_said;
    for (const Case& c : cases) {
        const program_result r = fdtokenise(c.tokenise);
        EXPECT_EQ(r.status, 1) << c.said;
        EXPECT_EQ(r.err, c.said);
        EXPECT_FALSE(fs::exists(folder / "out")) << c.said;
        // The output is dropped and the image goes in before the listing: {"--bytes", "outsd.bas",
        // "out"} becomes --program --bytes disk.d88 outsd.bas. Options thus stay ahead of the
        // image.
        strings put = {"--program"};
        put.insert(put.end(), c.tokenise.begin(), c.tokenise.end() - 1);
        put.insert(put.end() - 1, "disk.d88");
        const program_result p = fdput(put);
        EXPECT_EQ(p.status, 1) << c.said;
        EXPECT_EQ(p.err, c.said);
        // The closing newline is cut off, since the messages are looked up in the manual page as
        // single lines.
        put_said.push_back(p.err.substr(0, p.err.size() - 1));
        EXPECT_EQ(read_file(folder / "disk.d88"), blank) << c.said;
    }
    // fdput's page gives each of these lines, as fdtokenise's gives its own.
    test_support::expect_in_section(std::string(MANUAL_FOLDER) + "/fdput.1", put_said, false);
    // A listing past the longest of any program is refused before it is
    // read, never held whole.
    write_file(folder / "huge.bas", "10 END\n");
    // Growing the file fills it with zeros up to one byte past the limit, the smallest size that
    // must be refused.
    fs::resize_file(folder / "huge.bas", LONGEST_LISTING + 1);
    const program_result huge = fdtokenise({"huge.bas", "out"});
    EXPECT_EQ(huge.status, 1);
    EXPECT_EQ(huge.err, "huge.bas: longer than the listing of any program\n");
    EXPECT_FALSE(fs::exists(folder / "out"));
    // A write that fails as the output is closed is said.
    if (!test_support::windows()) {
        // Linux lets /dev/full be opened but fails each write with "no space left", so the error
        // comes only after the listing has been accepted.
        const program_result full = fdtokenise({"good.bas", "/dev/full"});
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "cannot write /dev/full: No space left on device\n");
    }
    // The output is never the listing.
    const program_result same = fdtokenise({"good.bas", "good.bas"});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "cannot write good.bas\n");
    // Opening the same path for output first would have emptied the listing, so its text is
    // checked as well as the message.
    EXPECT_EQ(read_file(folder / "good.bas"), "10 END\n");
    // An output that cannot be made: the system's reason.
    const program_result into_folder = fdtokenise({"good.bas", "sub"});
    EXPECT_EQ(into_folder.status, 1);
    EXPECT_EQ(into_folder.err,
              "cannot write sub" + test_support::reason(test_support::refusal::folder) + "\n");
    // --dialect and --bytes belong to --program.
    for (const strings& args : {strings{"--bytes", "disk.d88", "good.bas"},
                                strings{"--dialect", "a", "disk.d88", "good.bas"},
                                strings{"--program", "--text", "disk.d88", "good.bas"}}) {
        const program_result r = fdput(args);
        EXPECT_EQ(r.status, 1);
        // rfind from position 0 can match only at the very start, so this asks that the message
        // begins with fdput's usage line, whatever follows.
        EXPECT_EQ(r.err.rfind("usage: fdput", 0), 0u) << r.err;
    }
    for (const strings& args :
         {strings{"good.bas"}, strings{"a", "b", "c"}, strings{"-x", "a", "b"}}) {
        // Too few names, too many, and an unknown option all end in the same usage line.
        const program_result r = fdtokenise(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "usage: fdtokenise [--dialect a|b] [--bytes] LISTING OUTPUT\n");
    }
}

// Every message that fdtokenise prints has its entry in the DIAGNOSTICS of
// its manual page, and every entry there is a message it prints.
TEST_F(EndToEndTokenising, ItsManualPageGivesEveryMessage) {
    // Each line takes 255 bytes stored: link 2, number 2, REM 1, 249 letters and the closing zero,
    // so none is refused for its own length. Together the 140 lines take 35700 bytes, which
    // counted from dialect B's 0x8021 pass 0xFFFF.
    std::string full;
    for (int number = 1; number <= 140; ++number)
        full += std::to_string(number) + " REM" + std::string(249, 'A') + "\n";
    // Each entry is a file name and its text. The text of zero.bas gives its length, 9, because a
    // plain literal would end at the zero byte inside it.
    const strings listings[] = {
        {"twice.bas", "10 END\n10 END\n"},
        {"nonum.bas", "PRINT\n"},
        {"past.bas", "65530 END\n"},
        {"long.bas", "10 PRINT\"" + std::string(248, 'A') + "\"\n"},
        {"full.bas", full},
        {"large.bas", "10 A=1E+39\n"},
        {"digits.bas", "10 A=12345678901234567890\n"},
        {"graph.bas", "10 PRINT\"\xEF\xBF\xBD\"\n"},
        {"accent.bas", "10 PRINT\"\xC3\xA9\"\n"},
        {"noutf.bas", "10 PRINT\"\xFF\"\n"},
        {"outsd.bas", "10 A=\xEF\xBD\xB1\n"},
        {"zero.bas", std::string("10 REM \0\n", 9)},
        {"empty.bas", "\n"},
    };
    strings printed;
    // Gathers standard error line by line and leaves the status unchecked, since a notice such as
    // that for twice.bas comes from a run that succeeds.
    const auto take = [&printed](const program_result& result) {
        std::istringstream lines(result.err);
        for (std::string line; std::getline(lines, line);)
            printed.push_back(line);
    };
    for (const strings& listing : listings) {
        write_file(folder / listing[0], listing[1]);
        take(fdtokenise({listing[0], "out"}));
    }
    // The same listing again in the other dialect, whose text starts at another address, so that
    // what is said of a full program is gathered for both.
    take(fdtokenise({"--dialect", "b", "full.bas", "out"}));
    take(fdtokenise({"--dialect", "c", "twice.bas", "out"}));
    take(fdtokenise({"nohere.bas", "out"}));
    write_file(folder / "huge.bas", "");
    fs::resize_file(folder / "huge.bas", LONGEST_LISTING + 1);
    take(fdtokenise({"huge.bas", "out"}));
    take(fdtokenise({"twice.bas", "twice.bas"}));
    fs::create_directories(folder / "sub");
    take(fdtokenise({"twice.bas", "sub"}));
    take(fdtokenise({}));
    const std::string library = READ_ERRORS_LIBRARY;
    // Where the read error cannot be brought about, its message is added by hand; otherwise the
    // page's entry for it would count as one that is never printed.
    if (library.empty() || test_support::windows()) {
        printed.push_back("cannot read twice.bas" +
                          test_support::reason(test_support::refusal::read_error));
    } else {
        // env sets these variables for the one run, with the program's own words after them. The
        // ASAN option keeps AddressSanitizer from stopping a program into which another library is
        // loaded first.
        strings failing = {"env", "LD_PRELOAD=" + library, "ASAN_OPTIONS=verify_asan_link_order=0",
                           "FDPLUCK_READ_ERROR_FROM=0"};
        const strings command = program_command("FDTOKENISE_COMMAND", FDTOKENISE_PROGRAM);
        failing.insert(failing.end(), command.begin(), command.end());
        take(run(failing, {"twice.bas", "out"}));
    }
    // The true asks for both directions, so a message added to the program needs an entry in the
    // page and also a run above that prints it.
    test_support::expect_in_section(std::string(MANUAL_FOLDER) + "/fdtokenise.1", printed, true);
}

}  // namespace
