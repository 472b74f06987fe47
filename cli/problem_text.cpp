#include "cli/problem_text.hpp"

#include <cstdio>

#include "cli/listing.hpp"
#include "cli/text.hpp"

namespace {

std::string hex_byte(std::uint64_t value) {
    char text[5];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value & 0xFF));
    return text;
}

std::string cluster_text(unsigned cluster) {
    return "cluster " + number(cluster);
}

// What the problem says, after the name of what it concerns.
std::string what(const disk_problem& problem, const disk_survey& survey) {
    switch (problem.kind) {
        case problem_kind::cut_short:
            return "the image is cut short: " + number(problem.value) + " of " +
                   number(problem.total) + " bytes";
        case problem_kind::bytes_follow:
            return number(problem.value) + " bytes follow the disk's " + number(problem.total);
        case problem_kind::directory_not_reserved:
            return "the directory track's clusters are not reserved";
        case problem_kind::copies_differ:
            return "the allocation table's copies differ from it";
        case problem_kind::starts_at_end_mark:
            return "starts at " + number(problem.value) + ", an end mark: no data";
        case problem_kind::loops:
            return "the chain loops at cluster " + number(problem.cluster);
        case problem_kind::shared:
            return cluster_text(problem.cluster) + " is also in " +
                   shown_entry_name(survey.files.at(problem.other_file.value()).entry.name);
        case problem_kind::on_directory_track:
            return cluster_text(problem.cluster) + " is on the directory track";
        case problem_kind::long_end_mark:
            return cluster_text(problem.cluster) + "'s end mark " + hex_byte(problem.value) +
                   " asks for " + number(problem.total) + " sectors, more than a cluster's " +
                   number(SECTORS_PER_CLUSTER);
        case problem_kind::not_in_image:
            return cluster_text(problem.cluster) + " is not in the image";
        case problem_kind::used_unowned:
            break;
    }
    std::string clusters;
    for (const unsigned cluster : problem.clusters) {
        if (!clusters.empty()) clusters += ", ";
        clusters += number(cluster);
    }
    const bool one = problem.clusters.size() == 1;
    return (one ? "cluster " + clusters + " is" : "clusters " + clusters + " are") +
           " marked used but belong" + (one ? "s" : "") + " to no file";
}

}  // namespace

std::string problem_line(const disk_problem& problem, const disk_survey& survey) {
    const std::string subject =
        problem.file ? shown_entry_name(survey.files.at(*problem.file).entry.name) : "disk";
    return subject + ": " + what(problem, survey);
}

std::string check_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text.append(line).append("\n");
    if (lines.empty()) return text + "no problems found\n";
    return text + number(lines.size()) + (lines.size() == 1 ? " problem" : " problems") +
           " found\n";
}

std::optional<check_report> check_disk(std::istream& image, std::uint64_t image_size) {
    const std::optional<disk_survey> survey = survey_disk(image, image_size);
    if (!survey) return std::nullopt;
    std::vector<std::string> lines;
    for (const disk_problem& problem : find_problems(image, image_size, *survey))
        lines.push_back(problem_line(problem, *survey));
    return check_report{check_text(lines), lines.size()};
}
