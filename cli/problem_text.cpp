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

// The files' names as the table shows them, each made when first asked for.
class file_names {
  public:
    explicit file_names(const disk_survey& survey) : survey_(survey), names_(survey.files.size()) {}
    const std::string& operator[](std::size_t file) {
        std::optional<std::string>& name = names_.at(file);
        if (!name) name = shown_entry_name(survey_.files[file].entry.name);
        return *name;
    }

  private:
    const disk_survey& survey_;
    std::vector<std::optional<std::string>> names_;
};

// What the problem says, after the name of what it concerns.
std::string what(const disk_problem& problem, file_names& names) {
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
                   names[problem.other_file.value()];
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

std::string line(const disk_problem& problem, file_names& names) {
    return (problem.file ? names[*problem.file] : std::string("disk")) + ": " +
           what(problem, names);
}

}  // namespace

std::string problem_line(const disk_problem& problem, const disk_survey& survey) {
    file_names names(survey);
    return line(problem, names);
}

std::vector<std::string> problem_lines(const std::vector<disk_problem>& problems,
                                       const disk_survey& survey) {
    file_names names(survey);
    std::vector<std::string> lines;
    for (const disk_problem& problem : problems)
        lines.push_back(line(problem, names));
    return lines;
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
    return check_surveyed(image, image_size, *survey);
}

check_report check_surveyed(std::istream& image, std::uint64_t image_size,
                            const disk_survey& survey) {
    check_report report;
    report.problems = find_problems(image, image_size, survey);
    report.lines = problem_lines(report.problems, survey);
    report.text = check_text(report.lines);
    return report;
}
