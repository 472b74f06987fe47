#pragma once

// fddir --check's report: each problem that fs/ finds as the line that the
// check prints, the files named as the table shows them.

#include <cstdint>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/disk_report.hpp"
#include "fs/disk_problems.hpp"
#include "fs/disk_survey.hpp"

// The lines of the problems of the surveyed disk, in their order, without
// their line ends; each file's name is made once, however many lines name
// it. A disk-wide line starts `disk: `, or on a file of several disks
// `disk K: `, as every line of that disk does.
std::vector<std::string> problem_lines(const std::vector<disk_problem>& problems,
                                       const disk_survey& survey, const disk_label& disk = {});

// The count that ends a check: `no problems found`, `1 problem found` or
// `N problems found`, without its line end.
std::string count_line(std::size_t problems);

// The lines one after the other, then the count, each with its line end.
std::string check_text(const std::vector<std::string>& lines);

struct check_report {
    std::vector<disk_problem> problems;  // as find_problems gives them, but the notes
    std::vector<std::string> lines;      // each problem's
    // What tells of the disk without being a problem: that both layouts fit
    // a disk that the layout rule reads as it was written (said by note_line).
    std::vector<listing_note> notes;
    // Of the lines, how many say that a disk is not read: no problem found,
    // but a disk not checked.
    std::size_t unread_disks = 0;
};

// The check of a disk already surveyed, its lines as problem_lines gives them.
check_report check_surveyed(std::istream& image, std::uint64_t image_size,
                            const disk_survey& survey, const disk_label& disk = {});

// The check of every disk of the file whose bytes file gives (its block
// cache), as fddir --check prints it: each disk's lines, named by the disk
// when the file holds several; a disk whose media byte is not read gets a
// line that says so (`disk 2: media byte 0x20 (2HD): not read`). None when
// the first disk's media byte is not accepted.
std::optional<check_report> check_image(std::streambuf& file, std::uint64_t file_size);
