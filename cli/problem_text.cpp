#include "cli/problem_text.hpp"

#include "cli/disk_stream.hpp"
#include "cli/listing.hpp"
#include "cli/text.hpp"
#include "image/d88_disks.hpp"

namespace {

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
        case problem_kind::header_cut_short:
            return "the image is cut short: " + number(problem.value) + " of the header's " +
                   number(problem.total) + " bytes";
        case problem_kind::track_in_header:
            return "track " + number(problem.track) + " starts at " + number(problem.value) +
                   ", inside the header";
        case problem_kind::track_shares_start:
            return "track " + number(problem.track) + " starts where track " +
                   number(problem.other_track) + " does, at " + number(problem.value);
        case problem_kind::directory_not_in_image:
            return "the directory track is not in the image";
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
            return cluster_text(problem.cluster) + "'s end mark " +
                   hex_byte(static_cast<std::uint8_t>(problem.value)) + " asks for " +
                   number(problem.total) + " sectors, more than a cluster's " +
                   number(SECTORS_PER_CLUSTER);
        case problem_kind::not_in_image:
            return cluster_text(problem.cluster) + " is not in the image";
        case problem_kind::used_unowned:
            break;
    }
    // A run of two or more consecutive clusters as FIRST-LAST.
    std::string clusters;
    const std::vector<unsigned>& all = problem.clusters;
    for (std::size_t i = 0; i < all.size();) {
        std::size_t last = i;
        while (last + 1 < all.size() && all[last + 1] == all[last] + 1)
            ++last;
        if (!clusters.empty()) clusters += ", ";
        clusters += number(all[i]);
        if (last > i) clusters += "-" + number(all[last]);
        i = last + 1;
    }
    const bool one = all.size() == 1;
    return (one ? "cluster " + clusters + " is" : "clusters " + clusters + " are") +
           " marked used but belong" + (one ? "s" : "") + " to no file";
}

std::string line(const disk_problem& problem, file_names& names, const std::string& disk) {
    if (!problem.file)
        return (disk.empty() ? std::string("disk") : disk) + ": " + what(problem, names);
    return (disk.empty() ? std::string() : disk + ": ") + names[*problem.file] + ": " +
           what(problem, names);
}

}  // namespace

std::vector<std::string> problem_lines(const std::vector<disk_problem>& problems,
                                       const disk_survey& survey, const std::string& disk) {
    file_names names(survey);
    std::vector<std::string> lines;
    for (const disk_problem& problem : problems)
        lines.push_back(line(problem, names, disk));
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
                            const disk_survey& survey, const std::string& disk) {
    check_report report;
    report.problems = find_problems(image, image_size, survey);
    report.lines = problem_lines(report.problems, survey, disk);
    report.text = check_text(report.lines);
    return report;
}

std::optional<check_report> check_file(std::istream& image, std::uint64_t image_size) {
    const std::vector<disk_extent> disks = find_disks(image, image_size);
    if (disks.size() == 1) return check_disk(image, image_size);
    // The first disk's media byte decides whether the file is read at all.
    if (!check_media(image)) return std::nullopt;
    check_report whole;
    for (std::size_t k = 0; k < disks.size(); ++k) {
        disk_stream disk(image, image_size, disks, k);
        const std::optional<disk_survey> survey = survey_disk(disk.stream(), disk.size());
        if (!survey) continue;
        const check_report report =
            check_surveyed(disk.stream(), disk.size(), *survey, "disk " + number(k + 1));
        whole.problems.insert(whole.problems.end(), report.problems.begin(), report.problems.end());
        whole.lines.insert(whole.lines.end(), report.lines.begin(), report.lines.end());
    }
    whole.text = check_text(whole.lines);
    return whole;
}
