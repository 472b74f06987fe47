#pragma once

// fddir --check's report: each problem that fs/ finds as the line that the
// check prints, the files named as the table shows them.

#include <cstdint>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "fs/disk_problems.hpp"
#include "fs/disk_survey.hpp"

// The lines of the problems of the surveyed disk, in their order, without
// their line ends; each file's name is made once, however many lines name
// it. With disk given ("disk 2"), each line starts with it: a disk-wide line
// in place of its "disk".
std::vector<std::string> problem_lines(const std::vector<disk_problem>& problems,
                                       const disk_survey& survey, const std::string& disk = "");

// The lines one after the other, then `no problems found`, `1 problem found`
// or `N problems found`.
std::string check_text(const std::vector<std::string>& lines);

struct check_report {
    std::vector<disk_problem> problems;  // as find_problems gives them
    std::vector<std::string> lines;      // each problem's
    std::string text;                    // as check_text gives it
};

// The check of a disk already surveyed, its lines as problem_lines gives them.
check_report check_surveyed(std::istream& image, std::uint64_t image_size,
                            const disk_survey& survey, const std::string& disk = "");

// The check of every disk of the file whose bytes file gives (its block
// cache), as fddir --check prints it: each disk's lines, named by the disk
// ("disk K") when the file holds several, but none of a disk whose media
// byte is not read, then one count. None when the first disk's media byte
// is not accepted.
std::optional<check_report> check_image(std::streambuf& file, std::uint64_t file_size);
