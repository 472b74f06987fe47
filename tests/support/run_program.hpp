#pragma once

// Runs a program to its end in a given folder and collects what it printed.

#include <filesystem>
#include <string>
#include <vector>

namespace test_disk {

struct program_result {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when the program did not exit normally
};

// input, when not -1, is a file descriptor to give the program as its
// standard input.
program_result run_program(const std::vector<std::string>& command,
                           const std::filesystem::path& folder, int input = -1);

}  // namespace test_disk
