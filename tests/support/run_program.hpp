#pragma once

// Runs a program to its end in a given folder and collects what it printed.

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// The status a shell gives a program that a signal ended: this plus the
// signal's number (141 for SIGPIPE, 153 for SIGXFSZ).
inline constexpr int SIGNALED_STATUS = 128;

struct program_result {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or SIGNALED_STATUS + the signal that ended it
};

// input, when not -1, is a file descriptor to give the program as its
// standard input.
program_result run_program(const std::vector<std::string>& command,
                           const std::filesystem::path& folder, int input = -1);

}  // namespace test_support
