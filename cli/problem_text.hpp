#pragma once

// fddir --check's report: each problem that fs/ finds as the line that the
// check prints, the files named as the table shows them.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "fs/disk_problems.hpp"
#include "fs/disk_survey.hpp"

// The line of a problem of the surveyed disk, without its line end.
std::string problem_line(const disk_problem& problem, const disk_survey& survey);

// The lines of all the problems, in their order; each file's name is made
// once, however many lines name it.
std::vector<std::string> problem_lines(const std::vector<disk_problem>& problems,
                                       const disk_survey& survey);

// The lines one after the other, then `no problems found`, `1 problem found`
// or `N problems found`.
std::string check_text(const std::vector<std::string>& lines);

struct check_report {
    std::vector<disk_problem> problems;  // as find_problems gives them
    std::vector<std::string> lines;      // each problem's
    std::string text;                    // as check_text gives it
};

// The check of the disk in image, which holds image_size bytes; none when its
// media byte is not accepted.
std::optional<check_report> check_disk(std::istream& image, std::uint64_t image_size);
// The same, of a disk already surveyed.
check_report check_surveyed(std::istream& image, std::uint64_t image_size,
                            const disk_survey& survey);
