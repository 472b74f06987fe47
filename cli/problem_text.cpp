/*
 * Checks the disks of an image file and puts what is found into lines of text. check_image walks
 * the disks and hands each one that was surveyed to check_surveyed, which takes the findings of
 * find_problems, sets aside as notes those that the layout rule settles, and has problem_lines
 * word the rest. There std::visit picks the problem_words overload for the type of the problem's
 * detail, and line puts the disk's prefix and any file name before it. File names come from one
 * file_names cache for each call of problem_lines, since a file's index means something only
 * within its own survey.
 */
#include "cli/problem_text.hpp"

#include <variant>

#include "cli/listing.hpp"
#include "cli/text.hpp"
#include "fs/disk_walk.hpp"

namespace {

std::string cluster_text(unsigned cluster) {
    return "cluster " + number(cluster);
}

// A record by its stored track and its place in it, from 1 as its own R.
std::string record_text(unsigned track, unsigned record) {
    // record counts from 0 here, so record 0 is shown as record 1.
    return "track " + number(track) + " record " + number(record + 1);
}

// The files' names as the table shows them, each made when first asked for.
class file_names {
  public:
    // The survey is held by reference and must outlive this object. names_ gets its full size here
    // and never grows, so the references handed out stay valid.
    explicit file_names(const disk_survey& survey) : survey_(survey), names_(survey.files.size()) {}
    const std::string& operator[](std::size_t file) {
        // at() throws for an index outside the survey, before the unchecked access to files below
        // can use it.
        std::optional<std::string>& name = names_.at(file);
        if (!name) name = shown_name(survey_.files[file].entry.name);
        return *name;
    }

  private:
    const disk_survey& survey_;
    std::vector<std::optional<std::string>> names_;
};

std::string cluster_list(const std::vector<unsigned>& all) {
    // A run of two or more consecutive clusters as FIRST-LAST.
    std::string clusters;
    for (std::size_t i = 0; i < all.size();) {
        std::size_t last = i;
        // Only a step of exactly one extends a run, so the list should come in ascending order: 5,
        // 6, 7, 9 gives `5-7, 9`, while 7, 6, 5 would stay three entries.
        while (last + 1 < all.size() && all[last + 1] == all[last] + 1)
            ++last;
        if (!clusters.empty()) clusters += ", ";
        clusters += number(all[i]);
        if (last > i) clusters += "-" + number(all[last]);
        i = last + 1;
    }
    return clusters;
}

// What each kind of problem says, after the name of what it concerns.
struct problem_words {
    // A reference, so that the const call operators can still fill the cache.
    file_names& names;

    std::string operator()(const problem::header_cut_short& p) const {
        return "the image is cut short: " + number(p.held) + " of the header's " +
               number(p.header_size) + " bytes";
    }
    std::string operator()(const problem::cut_short& p) const {
        return "the image is cut short: " + number(p.held) + " of " + number(p.disk_size) +
               " bytes";
    }
    std::string operator()(const problem::bytes_follow& p) const {
        return number(p.following) + " bytes follow the disk's " + number(p.disk_size);
    }
    std::string operator()(const problem::track_in_header& p) const {
        return "track " + number(p.track) + " starts at " + number(p.position) +
               ", inside the header";
    }
    std::string operator()(const problem::track_shares_start& p) const {
        return "track " + number(p.track) + " starts where track " + number(p.earlier_track) +
               " does, at " + number(p.position);
    }
    std::string operator()(const problem::track_overlaps& p) const {
        return "track " + number(p.track) + " overlaps track " + number(p.earlier_track) + ", at " +
               number(p.position);
    }
    std::string operator()(const problem::layouts_both_fit& p) const {
        // Worded by note_text, so the line reads the same whether the finding ends up as a problem
        // or as a note.
        return note_text(note::layouts_fit{p.read_as});
    }
    std::string operator()(const problem::directory_not_in_image&) const {
        return std::string(directory_missing_text());
    }
    std::string operator()(const problem::directory_not_reserved&) const {
        return std::string(directory_not_reserved_text());
    }
    std::string operator()(const problem::copies_differ&) const {
        return "the allocation table's copies differ from it";
    }
    std::string operator()(const problem::track_sector_count& p) const {
        return "track " + number(p.track) + "'s records give " + number(p.count) +
               " records a track, not 16";
    }
    std::string operator()(const problem::track_out_of_order& p) const {
        std::string numbers;
        // The emptiness test runs before the append, so only the first number goes without a
        // comma: 1, 3, 2 gives `R 1, 3, 2`.
        for (const unsigned r : p.numbers)
            numbers += (numbers.empty() ? "" : ", ") + number(r);
        return "track " + number(p.track) + " stores its records out of order (R " + numbers + ")";
    }
    std::string operator()(const problem::record_status& p) const {
        return record_text(p.track, p.record) + ": the dump records status " + hex_byte(p.status);
    }
    std::string operator()(const problem::record_deleted& p) const {
        return record_text(p.track, p.record) + " is marked deleted";
    }
    std::string operator()(const problem::record_out_of_place& p) const {
        // The place counts from 0 and is raised by one in record_text, but the header's number is
        // printed as stored: place 4 with number 7 reads `record 5 holds record 7`.
        return record_text(p.track, p.record) + " holds record " + number(p.header.number) +
               " of cylinder " + number(p.header.cylinder) + " head " + number(p.header.head);
    }
    std::string operator()(const problem::record_size& p) const {
        return record_text(p.track, p.record) + " holds " + number(p.bytes) + "-byte sectors";
    }
    std::string operator()(const problem::track_unheld_faults& p) const {
        const bool one = p.records == 1;
        return "track " + number(p.track) + ": " + number(p.records) +
               (one ? " record that no file holds was" : " records that no file holds were") +
               " recorded with an error or cannot be read";
    }
    std::string operator()(const problem::starts_at_end_mark& p) const {
        return "starts at " + number(p.start) + ", an end mark: no data";
    }
    std::string operator()(const problem::loops& p) const {
        return "the chain loops at cluster " + number(p.cluster);
    }
    std::string operator()(const problem::shared& p) const {
        // The other file is named from the same survey as the problem, through the cache, so a
        // file that shares many clusters has its name made once.
        return cluster_text(p.cluster) + " is also in " + names[p.other_file];
    }
    std::string operator()(const problem::on_directory_track& p) const {
        return cluster_text(p.cluster) + " is on the directory track";
    }
    std::string operator()(const problem::long_end_mark& p) const {
        return cluster_text(p.cluster) + "'s end mark " + hex_byte(p.mark) + " asks for " +
               number(p.sectors) + " sectors, more than a cluster's " + number(p.cluster_sectors);
    }
    std::string operator()(const problem::not_in_image& p) const {
        return cluster_text(p.cluster) + " is not in the image";
    }
    std::string operator()(const problem::sectors_faulty& p) const {
        return number(p.sectors) + " of its sectors " + (p.sectors == 1 ? "was" : "were") +
               " recorded with an error";
    }
    std::string operator()(const problem::sectors_out_of_place& p) const {
        return number(p.sectors) + " of its sectors " + (p.sectors == 1 ? "is" : "are") +
               " out of place";
    }
    std::string operator()(const problem::sector_unreadable& p) const {
        // The sector counts from 0, and the one named is part of the total: sector 4 with 3
        // sectors reads `sector 5` and `(and 2 more)`. The test for more than one also keeps the
        // subtraction away from zero.
        return "cannot read sector " + number(p.sector + 1) + " of " + cluster_text(p.cluster) +
               (p.sectors > 1 ? " (and " + number(p.sectors - 1) + " more)" : "");
    }
    std::string operator()(const problem::used_unowned& p) const {
        // The wording follows the number of clusters, not of runs: 5 and 6 give `clusters 5-6
        // are`, though the list has a single entry.
        const bool one = p.clusters.size() == 1;
        const std::string clusters = cluster_list(p.clusters);
        return (one ? "cluster " + clusters + " is" : "clusters " + clusters + " are") +
               " marked used but belong" + (one ? "s" : "") + " to no file";
    }
};

std::string what(const disk_problem& problem, file_names& names) {
    // A new kind of problem in the variant needs its own overload in problem_words, or this does
    // not compile.
    return std::visit(problem_words{names}, problem.detail);
}

std::string line(const disk_problem& problem, file_names& names, const disk_label& disk) {
    // A problem without a file concerns the disk as a whole; this test also guards the dereference
    // of problem.file below.
    if (!problem.file) return disk_wide_prefix(disk) + what(problem, names);
    return disk_prefix(disk) + names[*problem.file] + ": " + what(problem, names);
}

}  // namespace

std::vector<std::string> problem_lines(const std::vector<disk_problem>& problems,
                                       const disk_survey& survey, const disk_label& disk) {
    // Shared by all the lines of this call. One line is made for each problem, in the same order,
    // so a line and its problem have the same index.
    file_names names(survey);
    std::vector<std::string> lines;
    for (const disk_problem& problem : problems)
        lines.push_back(line(problem, names, disk));
    return lines;
}

std::string count_line(std::size_t problems) {
    if (problems == 0) return "no problems found";
    return number(problems) + (problems == 1 ? " problem" : " problems") + " found";
}

// With no lines the text is the count alone, `no problems found`.
std::string check_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text.append(line).append("\n");
    return text + count_line(lines.size()) + "\n";
}

check_report check_surveyed(std::istream& image, std::uint64_t image_size,
                            const disk_survey& survey, const disk_label& disk) {
    check_report report;
    // found is not const, so that a problem can be moved into the report. fit points into found
    // and is not used after that move.
    for (disk_problem& found : find_problems(image, image_size, survey)) {
        const auto* fit = std::get_if<problem::layouts_both_fit>(&found.detail);
        // Both layouts fitting counts as a problem only when by_rule is not set; otherwise it
        // becomes a note and gets no line.
        if (fit && fit->by_rule) {
            report.notes.push_back({disk, note::layouts_fit{fit->read_as}});
        } else {
            report.problems.push_back(std::move(found));
        }
    }
    // Made after the sorting above, so that the lines match report.problems one for one.
    report.lines = problem_lines(report.problems, survey, disk);
    return report;
}

std::optional<check_report> check_image(std::streambuf& file, std::uint64_t file_size) {
    file_disks disks(file, file_size);
    // The first disk's media byte decides whether the file is read at all.
    if (!disks.accepted()) return std::nullopt;
    check_report whole;
    for_each_disk(disks, false, [&](const walked_disk& disk, const disk_label& label) {
        // A disk not read is said in its place, and is no problem found.
        if (!disk.survey) {
            // This line has no entry in whole.problems, so once a disk is unread the two lists no
            // longer match by index.
            whole.lines.push_back(disk_wide_prefix(label) +
                                  note_text(note::media_not_read{disk.header.media}));
            ++whole.unread_disks;
            // Leaves the callback only, not check_image.
            return;
        }
        const check_report report =
            check_surveyed(disks.stream(), disks.size(), *disk.survey, label);
        // Each disk's lines are worded before the merge, because a problem's file index refers to
        // that disk's survey and would be ambiguous in the joined list. unread_disks needs no
        // adding up, as check_surveyed leaves it at zero.
        whole.problems.insert(whole.problems.end(), report.problems.begin(), report.problems.end());
        whole.lines.insert(whole.lines.end(), report.lines.begin(), report.lines.end());
        whole.notes.insert(whole.notes.end(), report.notes.begin(), report.notes.end());
    });
    return whole;
}
