#pragma once

// End-to-end tests: the built programs, run in a fresh folder holding a disk
// image. Each case checks what a program printed, its exit status, the files
// it left and that the image is byte for byte as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fs/disk_files.hpp"
#include "tests/support/disk_builder.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_folder.hpp"

namespace test_support {

namespace fs = std::filesystem;

using strings = std::vector<std::string>;
using file_map = std::map<std::string, std::string>;

// A program under test: the command line in the environment variable named
// (split at spaces, to run the program through another, such as an
// emulator), or the built program.
inline strings program_command(const char* variable, const char* built) {
    strings command;
    if (const char* setting = std::getenv(variable); setting && *setting) {
        std::istringstream words(setting);
        for (std::string word; words >> word;)
            command.push_back(word);
    } else {
        command.push_back(built);
    }
    return command;
}

inline strings fdpluck_command() {
    return program_command("FDPLUCK_COMMAND", FDPLUCK_PROGRAM);
}

inline strings fddir_command() {
    return program_command("FDDIR_COMMAND", FDDIR_PROGRAM);
}

inline strings fdunpack_command() {
    return program_command("FDUNPACK_COMMAND", FDUNPACK_PROGRAM);
}

// FDPLUCK_WINDOWS set, to anything but 0: the program is the Windows build.
// Its console ends lines with CR LF, and its file names follow Windows' rules.
inline bool windows() {
    const char* setting = std::getenv("FDPLUCK_WINDOWS");
    return setting && *setting && std::string_view(setting) != "0";
}

// What the program printed, with the Windows build's CR LF line ends made LF.
// Only the Windows build may end a line with CR LF, and it must end every line
// so: a bare LF from it shows as "<LF without CR>" and fails the comparison.
inline std::string unix_lines(const std::string& printed) {
    if (!windows()) return printed;
    std::string lines;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        if (printed[i] == '\r' && i + 1 < printed.size() && printed[i + 1] == '\n') continue;
        if (printed[i] == '\n' && (i == 0 || printed[i - 1] != '\r')) lines += "<LF without CR>";
        lines += printed[i];
    }
    return lines;
}

// Why the system refused a file, as fddir and fdunpack end their messages
// with it (": No such file or directory"): Linux's words, or for the Windows
// build Wine's for the error that Windows gives, which Windows itself words
// at more length ("The system cannot find the file specified"). Windows
// refuses a folder opened as a file as it refuses a file that may not be
// read.
enum class refusal {
    missing,        // ENOENT, ERROR_FILE_NOT_FOUND
    folder,         // EISDIR, ERROR_ACCESS_DENIED
    not_permitted,  // EACCES, ERROR_ACCESS_DENIED
    read_only,      // EROFS, ERROR_ACCESS_DENIED
    no_position,    // ESPIPE: a pipe
    inexact,        // ERROR_NO_UNICODE_TRANSLATION: an argument the code page cannot hold
    bad_name,       // ERROR_INVALID_NAME: a wildcard that matched nothing
    read_error,     // EIO
    full,           // ENOSPC, ERROR_DISK_FULL
};
inline std::string reason(refusal why) {
    struct words {
        refusal why;
        const char* on_linux;
        const char* under_wine;
    };
    constexpr words table[] = {
        {refusal::missing, "No such file or directory", "File not found"},
        {refusal::folder, "Is a directory", "Access denied"},
        {refusal::not_permitted, "Permission denied", "Access denied"},
        {refusal::read_only, "Read-only file system", "Access denied"},
        {refusal::no_position, "Illegal seek", "Seek error"},
        {refusal::inexact, "Invalid or incomplete multibyte or wide character",
         "No Unicode translation"},
        {refusal::bad_name, "Invalid argument", "Invalid name"},
        {refusal::read_error, "Input/output error", "I/O device error"},
        {refusal::full, "No space left on device", "Disk full"},
    };
    for (const words& row : table) {
        if (row.why == why) return std::string(": ") + (windows() ? row.under_wine : row.on_linux);
    }
    return {};
}

// The command as a user whom a file's mode stops runs it: this one, unless it
// is root, whom no mode stops; then nobody, through setpriv (util-linux).
// None for the Windows build run by root, whose Wine prefix nobody may use,
// nor where there is no setpriv.
inline std::optional<strings> without_root(const strings& command) {
    if (geteuid() != 0) return command;
    if (windows() || std::system("command -v setpriv >/dev/null 2>&1") != 0) return std::nullopt;
    strings as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    as_nobody.insert(as_nobody.end(), command.begin(), command.end());
    return as_nobody;
}

inline std::string name_of(const std::string& argument) {
    const directory_name name = make_directory_name(argument);
    return std::string(name.begin(), name.end());
}

inline std::string padded(std::string_view contents, char pad) {
    std::string bytes(contents);
    bytes.resize((bytes.size() + 255) / 256 * 256, pad);
    return bytes;
}

// A disk of its directory track alone, 4,784 bytes: for a run that never
// reads the image, or finds nothing on it, the image that must stay as it was.
inline std::string small_disk() {
    return disk_builder::sparse(MEDIA_2D, {DIRECTORY_CYLINDER_2D}).image();
}

// A row of fddir's command-line tables: the image, the arguments, and what
// the run prints and ends with.
struct command_row {
    const char* what;
    std::string image;
    strings args;
    std::string out;
    std::string err;
    int status;
    std::string image_name = "disk.d88";
};

class EndToEnd : public ::testing::Test {
  protected:
    // Empties the folder and writes the image into it, by default as disk.d88
    // (name may lie in a folder below it).
    void image(const std::string& bytes, const std::string& name = "disk.d88") {
        for (const auto& item : fs::directory_iterator(folder.path()))
            fs::remove_all(item.path());
        image_name = name;
        image_bytes = bytes;
        fs::create_directories((folder / name).parent_path());
        test_support::write_file(folder / name, bytes);
    }

    // Runs a program in the folder; what it printed comes with LF line ends.
    // Runs fdpluck, which never writes to the error stream; input, when
    // given, is its standard input.
    test_support::program_result run(const strings& args, int input = -1) {
        test_support::program_result result = run_command(fdpluck_command(), args, input);
        EXPECT_EQ(result.err, "") << "fdpluck writes nothing to the error stream";
        return result;
    }

    // Runs fddir, which says what went wrong on the error stream.
    test_support::program_result list(const strings& args, int input = -1) {
        return run_command(fddir_command(), args, input);
    }

    // Runs fddir for each row, on the row's image. A row that prints on
    // both streams runs once more with the two merged into one, as 2>&1 does:
    // what it prints on standard output comes first.
    void expect_listing_rows(const std::vector<command_row>& rows) {
        for (const command_row& row : rows) {
            image(row.image, row.image_name);
            const auto result = list(row.args);
            EXPECT_EQ(result.out, row.out) << row.what;
            EXPECT_EQ(result.err, row.err) << row.what;
            EXPECT_EQ(result.status, row.status) << row.what;
            if (row.out.empty() || row.err.empty()) continue;
            const auto merged = list_merged(row.args);
            EXPECT_EQ(merged.out, row.out + row.err) << row.what << ", both streams merged";
            EXPECT_EQ(merged.status, row.status) << row.what << ", both streams merged";
        }
    }

    // Runs fddir with its error stream on its standard output.
    test_support::program_result list_merged(const strings& args) {
        strings command = {"sh", "-c", "exec \"$@\" 2>&1", "sh"};
        const strings fddir = fddir_command();
        command.insert(command.end(), fddir.begin(), fddir.end());
        return run_command(command, args, -1);
    }

    // Runs fdunpack, which says what went wrong on the error stream.
    test_support::program_result unpack(const strings& args, int input = -1) {
        return run_command(fdunpack_command(), args, input);
    }

    // Runs fddir, or another program, with its standard output on a full disk.
    test_support::program_result list_into_full_disk(const strings& args) {
        return into_full_disk(fddir_command(), args);
    }
    test_support::program_result into_full_disk(const strings& program, const strings& args) {
        strings command = {"sh", "-c", "exec \"$@\" > /dev/full", "sh"};
        command.insert(command.end(), program.begin(), program.end());
        return run_command(command, args, -1);
    }

    test_support::program_result run_command(strings command, const strings& args, int input) {
        command.insert(command.end(), args.begin(), args.end());
        test_support::program_result result =
            test_support::run_program(command, folder.path(), input);
        result.out = unix_lines(result.out);
        result.err = unix_lines(result.err);
        if (!image_name.empty()) {
            EXPECT_TRUE(test_support::read_file(folder / image_name) == image_bytes)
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
                    test_support::read_file(item.path());
            }
        }
        return found;
    }

    test_support::temp_folder folder;
    std::string image_name;  // none: no image to compare after a run
    std::string image_bytes;
};

}  // namespace test_support
