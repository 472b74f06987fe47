#include "cli/disk_check.hpp"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <string_view>
#include <utility>

#include "cli/listing.hpp"
#include "fs/disk_files.hpp"
#include "image/d88_image.hpp"

namespace {

using cluster_set = std::bitset<CLUSTER_COUNT>;

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

std::string hex_byte(std::uint8_t value) {
    char text[5];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// What the check finds, in order; each file's problems name it as the table
// shows it.
class problems_found {
  public:
    void disk(problem_kind kind, const std::string& what) {
        found_.push_back({kind, std::nullopt, "disk: " + what});
    }
    void file(problem_kind kind, std::size_t index, const listed_file& file,
              const std::string& what) {
        found_.push_back({kind, index, file.name + ": " + what});
    }
    std::vector<disk_problem> take() { return std::move(found_); }

  private:
    std::vector<disk_problem> found_;
};

// The header's size against the file's: a dump cut short, or another disk
// after this one in the same file, which nothing here reads.
void check_size(std::istream& image, std::uint64_t image_size, problems_found& found) {
    const std::uint64_t header_size = disk_size(image);
    if (header_size > image_size) {
        found.disk(problem_kind::cut_short, "the image is cut short: " + number(image_size) +
                                                " of " + number(header_size) + " bytes");
    } else if (header_size < image_size) {
        found.disk(
            problem_kind::bytes_follow,
            number(image_size - header_size) + " bytes follow the disk's " + number(header_size));
    }
}

void check_table(std::istream& image, const disk_files& disk, problems_found& found) {
    if (!directory_track_reserved(disk.table, disk.directory_cylinder))
        found.disk(problem_kind::directory_not_reserved,
                   "the directory track's clusters are not reserved");
    // A formatting program keeps the table twice more; a copy that has come
    // apart from the table shows a write that did not finish, or a table
    // patched by hand.
    const bool copies_differ = std::any_of(
        ALLOCATION_COPY_RECORDS.begin(), ALLOCATION_COPY_RECORDS.end(), [&](std::uint64_t record) {
            return read_allocation_table(image, disk.directory_track, record) != disk.table;
        });
    if (copies_differ)
        found.disk(problem_kind::copies_differ, "the allocation table's copies differ from it");
}

// Each of a file's problems once, at the first cluster of its chain that has
// it. chains holds the clusters of the files listed before it.
void check_file(std::istream& image, std::uint64_t image_size, const disk_files& disk,
                std::size_t index, const cluster_chain& chain,
                const std::vector<cluster_set>& chains, problems_found& found) {
    const listed_file& file = disk.files[index];
    const auto first_link = [&chain](auto&& has) -> const chain_link* {
        const auto link = std::find_if(chain.links.begin(), chain.links.end(), has);
        return link == chain.links.end() ? nullptr : &*link;
    };
    const auto cluster_text = [](const chain_link& link) {
        return "cluster " + number(link.cluster);
    };

    if (file.start_cluster >= FIRST_END_MARK) {
        found.file(problem_kind::starts_at_end_mark, index, file,
                   "starts at " + number(file.start_cluster) + ", an end mark: no data");
    }
    if (chain.looping) {
        found.file(problem_kind::loops, index, file,
                   "the chain loops at cluster " + number(chain.loop_cluster));
    }
    for (std::size_t other = 0; other < index; ++other) {
        const cluster_set& theirs = chains[other];
        if (const chain_link* shared =
                first_link([&theirs](const chain_link& link) { return theirs[link.cluster]; })) {
            found.file(problem_kind::shared, index, file,
                       cluster_text(*shared) + " is also in " + disk.files[other].name);
        }
    }
    if (const chain_link* on_directory = first_link([&disk](const chain_link& link) {
            return cluster_cylinder(link.cluster) == disk.directory_cylinder;
        })) {
        found.file(problem_kind::on_directory_track, index, file,
                   cluster_text(*on_directory) + " is on the directory track");
    }
    // Only the last link of a chain that ends has an end mark; above 200 it
    // asks the copy to read on into the next cluster's records.
    if (!chain.looping && !chain.links.empty() &&
        chain.links.back().sectors > SECTORS_PER_CLUSTER) {
        const chain_link& last = chain.links.back();
        found.file(problem_kind::long_end_mark, index, file,
                   cluster_text(last) + "'s end mark " + hex_byte(disk.table[last.cluster]) +
                       " asks for " + number(last.sectors) + " sectors, more than a cluster's " +
                       number(SECTORS_PER_CLUSTER));
    }
    if (const chain_link* missing = first_link([&](const chain_link& link) {
            return !cluster_in_image(image, link.cluster, link.sectors, image_size);
        })) {
        found.file(problem_kind::not_in_image, index, file,
                   cluster_text(*missing) + " is not in the image");
    }
}

// Clusters that the table marks used (neither free nor reserved) that no
// listed file's chain reaches: room lost to a file deleted without its
// chain, or to an earlier entry of a name that a later one replaces.
void check_unowned(const allocation_table& table, const cluster_set& reached,
                   problems_found& found) {
    std::vector<unsigned> unowned;
    for (unsigned cluster = 0; cluster < CLUSTER_COUNT; ++cluster) {
        if (table[cluster] != CLUSTER_FREE && table[cluster] != CLUSTER_RESERVED &&
            !reached[cluster]) {
            unowned.push_back(cluster);
        }
    }
    if (unowned.empty()) return;
    std::string clusters;
    for (const unsigned cluster : unowned) {
        if (!clusters.empty()) clusters += ", ";
        clusters += number(cluster);
    }
    found.disk(
        problem_kind::used_unowned,
        (unowned.size() == 1 ? "cluster " + clusters + " is" : "clusters " + clusters + " are") +
            " marked used but belong" + (unowned.size() == 1 ? "s" : "") + " to no file");
}

}  // namespace

std::optional<std::vector<disk_problem>> check_disk(std::istream& image, std::uint64_t image_size) {
    const std::optional<disk_files> disk = list_files_on_disk(image, image_size);
    if (!disk) return std::nullopt;
    problems_found found;
    check_size(image, image_size, found);
    check_table(image, *disk, found);

    std::vector<cluster_set> chains;
    cluster_set reached;
    for (std::size_t index = 0; index < disk->files.size(); ++index) {
        const cluster_chain chain =
            follow_cluster_chain(disk->table, disk->files[index].start_cluster);
        check_file(image, image_size, *disk, index, chain, chains, found);
        cluster_set clusters;
        for (const chain_link& link : chain.links)
            clusters[link.cluster] = true;
        chains.push_back(clusters);
        reached |= clusters;
    }
    check_unowned(disk->table, reached, found);
    return found.take();
}

std::string check_text(const std::vector<disk_problem>& problems) {
    std::string text;
    for (const disk_problem& problem : problems)
        text.append(problem.text).append("\n");
    if (problems.empty()) return text + "no problems found\n";
    return text + number(problems.size()) + (problems.size() == 1 ? " problem" : " problems") +
           " found\n";
}
