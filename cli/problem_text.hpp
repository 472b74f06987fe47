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

// The lines one after the other, then `no problems found`, `1 problem found`
// or `N problems found`.
std::string check_text(const std::vector<std::string>& lines);

struct check_report {
    std::string text;  // as check_text gives it
    std::size_t problems = 0;
};

// The check of the disk in image, which holds image_size bytes; none when its
// media byte is not accepted.
std::optional<check_report> check_disk(std::istream& image, std::uint64_t image_size);
