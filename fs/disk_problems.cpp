#include "fs/disk_problems.hpp"

#include <algorithm>
#include <bitset>
#include <utility>

namespace {

disk_problem disk_wide(problem_kind kind) {
    disk_problem problem;
    problem.kind = kind;
    return problem;
}

// The header's size against the file's: a dump cut short, or more after the
// disk in the same file.
void check_size(std::istream& image, std::uint64_t image_size, std::vector<disk_problem>& found) {
    const std::uint64_t header_size = disk_size(image);
    if (header_size > image_size) {
        disk_problem problem = disk_wide(problem_kind::cut_short);
        problem.value = image_size;
        problem.total = header_size;
        found.push_back(problem);
    } else if (header_size < image_size) {
        disk_problem problem = disk_wide(problem_kind::bytes_follow);
        problem.value = image_size - header_size;
        problem.total = header_size;
        found.push_back(problem);
    }
}

// The track table's entries that the layout reads, the directory's and every
// cluster's, within the header's: an entry that points into the header's
// first bytes, or at the track of an earlier entry, makes the reader take
// the header or another track for this one. Entries that are 0 hold no track.
void check_track_table(const disk_survey& survey, std::vector<disk_problem>& found) {
    std::bitset<TRACK_TABLE_ENTRIES> read;
    read[directory_stored_track(survey.layout)] = true;
    for (unsigned cluster = 0; cluster < CLUSTER_COUNT; ++cluster) {
        const unsigned track = cluster_stored_track(survey.layout, cluster);
        if (track < TRACK_TABLE_ENTRIES) read[track] = true;
    }
    std::vector<std::pair<unsigned, std::uint64_t>> earlier;  // track, position
    for (unsigned track = 0; track < TRACK_TABLE_ENTRIES; ++track) {
        if (!read[track]) continue;
        const std::uint64_t position = survey.tracks[track];
        if (position == 0) continue;
        if (position < TRACK_TABLE_OFFSET) {
            disk_problem problem = disk_wide(problem_kind::track_in_header);
            problem.track = track;
            problem.value = position;
            found.push_back(problem);
            continue;
        }
        const auto same = std::find_if(earlier.begin(), earlier.end(),
                                       [position](const auto& e) { return e.second == position; });
        if (same != earlier.end()) {
            disk_problem problem = disk_wide(problem_kind::track_shares_start);
            problem.track = track;
            problem.other_track = same->first;
            problem.value = position;
            found.push_back(problem);
        } else {
            earlier.emplace_back(track, position);
        }
    }
}

void check_table(std::istream& image, const disk_survey& survey, std::vector<disk_problem>& found) {
    if (!directory_track_reserved(survey.table, survey.layout))
        found.push_back(disk_wide(problem_kind::directory_not_reserved));
    // A formatting program keeps the table twice more; a copy that has come
    // apart from the table shows a write that did not finish, or a table
    // patched by hand.
    const bool copies_differ = std::any_of(
        ALLOCATION_COPY_RECORDS.begin(), ALLOCATION_COPY_RECORDS.end(), [&](std::uint64_t record) {
            return read_allocation_table(image, survey.layout.directory_track, record) !=
                   survey.table;
        });
    if (copies_differ) found.push_back(disk_wide(problem_kind::copies_differ));
}

// Each of a file's problems once, at the first cluster of its chain that has
// it. chains holds the clusters of the files listed before it.
void check_file(std::uint64_t image_size, const disk_survey& survey, std::size_t index,
                const std::vector<cluster_set>& chains, std::vector<disk_problem>& found) {
    const surveyed_file& file = survey.files[index];
    const cluster_chain& chain = file.chain;
    const auto first_link = [&chain](auto&& has) -> const chain_link* {
        const auto link = std::find_if(chain.links.begin(), chain.links.end(), has);
        return link == chain.links.end() ? nullptr : &*link;
    };
    const auto add = [&found, index](problem_kind kind, unsigned cluster) -> disk_problem& {
        disk_problem& problem = found.emplace_back(disk_wide(kind));
        problem.file = index;
        problem.cluster = cluster;
        return problem;
    };

    if (file.entry.start_cluster >= FIRST_END_MARK)
        add(problem_kind::starts_at_end_mark, 0).value = file.entry.start_cluster;
    if (chain.looping) add(problem_kind::loops, chain.loop_cluster);
    for (std::size_t other = 0; other < index; ++other) {
        const cluster_set& theirs = chains[other];
        if (const chain_link* shared =
                first_link([&theirs](const chain_link& link) { return theirs[link.cluster]; })) {
            add(problem_kind::shared, shared->cluster).other_file = other;
        }
    }
    if (const chain_link* on_directory = first_link([&survey](const chain_link& link) {
            return on_directory_track(survey.layout, link.cluster);
        })) {
        add(problem_kind::on_directory_track, on_directory->cluster);
    }
    // Only the last link of a chain that ends has an end mark; above 200 it
    // asks the copy to read on into the next cluster's records.
    if (!chain.looping && !chain.links.empty() &&
        chain.links.back().sectors > SECTORS_PER_CLUSTER) {
        const chain_link& last = chain.links.back();
        disk_problem& problem = add(problem_kind::long_end_mark, last.cluster);
        problem.value = survey.table[last.cluster];
        problem.total = last.sectors;
    }
    if (const chain_link* missing = first_link([&](const chain_link& link) {
            return !cluster_in_image(survey.tracks, survey.layout, link.cluster, link.sectors,
                                     image_size);
        })) {
        add(problem_kind::not_in_image, missing->cluster);
    }
}

// Clusters that the table marks used (neither free nor reserved) that no
// listed file's chain reaches: room lost to a file deleted without its
// chain, or to an earlier entry of a name that a later one replaces.
void check_unowned(const disk_survey& survey, const cluster_set& reached,
                   std::vector<disk_problem>& found) {
    disk_problem problem = disk_wide(problem_kind::used_unowned);
    for (unsigned cluster = 0; cluster < counted_clusters(survey.layout); ++cluster) {
        const std::uint8_t byte = survey.table[cluster];
        if (byte != CLUSTER_FREE && byte != CLUSTER_RESERVED && !reached[cluster])
            problem.clusters.push_back(cluster);
    }
    if (!problem.clusters.empty()) found.push_back(problem);
}

}  // namespace

std::vector<disk_problem> find_problems(std::istream& image, std::uint64_t image_size,
                                        const disk_survey& survey) {
    std::vector<disk_problem> found;
    // A header that the image does not hold whole leaves nothing to read by:
    // its missing bytes would be taken for zeros.
    if (image_size < D88_HEADER_SIZE) {
        disk_problem problem = disk_wide(problem_kind::header_cut_short);
        problem.value = image_size;
        problem.total = D88_HEADER_SIZE;
        found.push_back(problem);
        return found;
    }
    check_size(image, image_size, found);
    check_track_table(survey, found);
    if (survey.kind == disk_kind::directory_missing) {
        found.push_back(disk_wide(problem_kind::directory_not_in_image));
        return found;
    }
    check_table(image, survey, found);
    std::vector<cluster_set> chains;
    cluster_set reached;
    for (std::size_t index = 0; index < survey.files.size(); ++index) {
        check_file(image_size, survey, index, chains, found);
        cluster_set clusters;
        for (const chain_link& link : survey.files[index].chain.links)
            clusters[link.cluster] = true;
        chains.push_back(clusters);
        reached |= clusters;
    }
    check_unowned(survey, reached, found);
    return found;
}
