#include "fs/disk_problems.hpp"

#include "fs/disk_records.hpp"

#include <algorithm>
#include <bitset>
#include <utility>

namespace {

void disk_wide(std::vector<disk_problem>& found, problem_detail detail) {
    found.push_back({std::nullopt, std::move(detail)});
}

// The header's size against the file's: a dump cut short, or more after the
// disk in the same file.
void check_size(std::istream& image, std::uint64_t image_size, std::vector<disk_problem>& found) {
    const std::uint64_t header_size = disk_size(image);
    if (header_size > image_size) {
        disk_wide(found, problem::cut_short{image_size, header_size});
    } else if (header_size < image_size) {
        disk_wide(found, problem::bytes_follow{image_size - header_size, header_size});
    }
}

// The track table's entries that the layout reads, the directory's and every
// cluster's, within the header's, in order: an entry that points into the
// header, at the track of an earlier entry, or less than a track from an
// earlier one's start (before it or after it), makes the reader take the
// header's bytes or another track's for this one's; each is said once, of
// the first earlier track it meets. Entries that are 0 hold no track.
void check_track_table(const disk_survey& survey, std::vector<disk_problem>& found) {
    const layout_row& row = *survey.layout.row;
    std::bitset<TRACK_TABLE_ENTRIES> read;
    read[directory_stored_track(row)] = true;
    for (unsigned cluster = 0; cluster < CLUSTER_COUNT; ++cluster) {
        const unsigned track = cluster_stored_track(row, cluster);
        if (track < TRACK_TABLE_ENTRIES) read[track] = true;
    }
    std::vector<std::pair<unsigned, std::uint64_t>> earlier;  // track, position
    for (unsigned track = 0; track < TRACK_TABLE_ENTRIES; ++track) {
        if (!read[track]) continue;
        const std::uint64_t position = survey.tracks[track];
        if (position == 0) continue;
        if (position < D88_HEADER_SIZE) {
            disk_wide(found, problem::track_in_header{track, position});
            continue;
        }
        const auto same = std::find_if(earlier.begin(), earlier.end(),
                                       [position](const auto& e) { return e.second == position; });
        const auto near = std::find_if(earlier.begin(), earlier.end(), [position](const auto& e) {
            const std::uint64_t apart =
                position > e.second ? position - e.second : e.second - position;
            return apart < TRACK_RECORDS * SECTOR_RECORD_SIZE;
        });
        if (same != earlier.end()) {
            disk_wide(found, problem::track_shares_start{track, same->first, position});
        } else {
            // A track that overlaps another is read where it lies all the
            // same: a later one may overlap it alone.
            if (near != earlier.end())
                disk_wide(found, problem::track_overlaps{track, near->first, position});
            earlier.emplace_back(track, position);
        }
    }
}

void check_table(std::istream& image, const disk_survey& survey, std::vector<disk_problem>& found) {
    if (survey.kind == disk_kind::unreserved) disk_wide(found, problem::directory_not_reserved{});
    // A formatting program keeps the table twice more; a copy that has come
    // apart from the table shows a write that did not finish, or a table
    // patched by hand.
    const bool copies_differ = std::any_of(
        ALLOCATION_COPY_RECORDS.begin(), ALLOCATION_COPY_RECORDS.end(), [&](std::uint64_t record) {
            return read_allocation_table(image, survey.layout.directory_position, record) !=
                   survey.table;
        });
    if (copies_differ) disk_wide(found, problem::copies_differ{});
}

// Each of a file's problems once, at the first cluster of its chain that has
// it. chains holds the clusters of the files listed before it.
void check_file(std::uint64_t image_size, const disk_survey& survey, std::size_t index,
                const std::vector<cluster_set>& chains, std::vector<disk_problem>& found) {
    const layout_row& row = *survey.layout.row;
    const surveyed_file& file = survey.files[index];
    const cluster_chain& chain = file.chain;
    const auto first_link = [&chain](auto&& has) -> const chain_link* {
        const auto link = std::find_if(chain.links.begin(), chain.links.end(), has);
        return link == chain.links.end() ? nullptr : &*link;
    };
    const auto add = [&found, index](problem_detail detail) {
        found.push_back({index, std::move(detail)});
    };

    if (file.entry.start_cluster >= FIRST_END_MARK)
        add(problem::starts_at_end_mark{file.entry.start_cluster});
    if (chain.looping) add(problem::loops{chain.loop_cluster});
    for (std::size_t other = 0; other < index; ++other) {
        const cluster_set& theirs = chains[other];
        if (const chain_link* shared =
                first_link([&theirs](const chain_link& link) { return theirs[link.cluster]; })) {
            add(problem::shared{shared->cluster, other});
        }
    }
    if (const chain_link* on_directory = first_link(
            [&row](const chain_link& link) { return on_directory_track(row, link.cluster); })) {
        add(problem::on_directory_track{on_directory->cluster});
    }
    // Only the last link of a chain that ends has an end mark; past a full
    // cluster it asks the copy to read on into the next cluster's records.
    if (!chain.looping && !chain.links.empty() &&
        chain.links.back().sectors > row.sectors_per_cluster) {
        const chain_link& last = chain.links.back();
        add(problem::long_end_mark{last.cluster, survey.table[last.cluster], last.sectors,
                                   row.sectors_per_cluster});
    }
    if (const chain_link* missing = first_link([&](const chain_link& link) {
            return !cluster_in_image(survey.tracks, row, link.cluster, link.sectors, image_size);
        })) {
        add(problem::not_in_image{missing->cluster});
    }
}

// Clusters that the table marks used (neither free nor reserved) that no
// listed file's chain reaches: room lost to a file deleted without its
// chain, or to an earlier entry of a name that a later one replaces.
void check_unowned(const disk_survey& survey, const cluster_set& reached,
                   std::vector<disk_problem>& found) {
    problem::used_unowned unowned;
    for (unsigned cluster = 0; cluster < survey.layout.row->counted_clusters; ++cluster) {
        const std::uint8_t byte = survey.table[cluster];
        if (byte != CLUSTER_FREE && byte != CLUSTER_RESERVED && !reached[cluster])
            unowned.clusters.push_back(cluster);
    }
    if (!unowned.clusters.empty()) disk_wide(found, std::move(unowned));
}

}  // namespace

std::vector<disk_problem> find_problems(std::istream& image, std::uint64_t image_size,
                                        const disk_survey& survey) {
    std::vector<disk_problem> found;
    // A header that the image does not hold whole leaves nothing to read by:
    // its missing bytes would be taken for zeros.
    if (image_size < D88_HEADER_SIZE) {
        disk_wide(found, problem::header_cut_short{image_size, D88_HEADER_SIZE});
        return found;
    }
    check_size(image, image_size, found);
    check_track_table(survey, found);
    if (survey.also_fits) {
        disk_wide(found, problem::layouts_both_fit{survey.layout.row, survey.also_fits,
                                                   !layout_guessed(survey)});
    }
    if (survey.kind == disk_kind::directory_missing) {
        disk_wide(found, problem::directory_not_in_image{});
        return found;
    }
    check_table(image, survey, found);
    // A track whose entry points at the header or at another track's bytes
    // holds no records of its own: its line says so.
    std::bitset<NAMED_STORED_TRACKS> skipped;
    for (const disk_problem& problem : found) {
        if (const auto* in_header = std::get_if<problem::track_in_header>(&problem.detail))
            skipped[in_header->track] = true;
        if (const auto* shares = std::get_if<problem::track_shares_start>(&problem.detail))
            skipped[shares->track] = true;
        if (const auto* overlaps = std::get_if<problem::track_overlaps>(&problem.detail))
            skipped[overlaps->track] = true;
    }
    record_check records = check_records(image, image_size, survey, skipped);
    for (problem_detail& detail : records.tracks)
        disk_wide(found, std::move(detail));
    std::vector<cluster_set> chains;
    cluster_set reached;
    for (std::size_t index = 0; index < survey.files.size(); ++index) {
        check_file(image_size, survey, index, chains, found);
        for (problem_detail& detail : records.files[index])
            found.push_back({index, std::move(detail)});
        cluster_set clusters;
        for (const chain_link& link : survey.files[index].chain.links)
            clusters[link.cluster] = true;
        chains.push_back(clusters);
        reached |= clusters;
    }
    check_unowned(survey, reached, found);
    return found;
}

std::size_t failed_reads_said(const std::vector<disk_problem>& problems) {
    std::size_t said = 0;
    for (const disk_problem& problem : problems) {
        if (const auto* unread = std::get_if<problem::sector_unreadable>(&problem.detail))
            said += unread->sectors;
        if (const auto* unheld = std::get_if<problem::track_unheld_faults>(&problem.detail))
            said += unheld->unreadable;
    }
    return said;
}
