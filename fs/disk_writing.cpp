/*
 * Edits a one-disk image held in memory. open surveys the image and refuses those not to be
 * written; put and remove then change the bytes by what the last survey says and survey them
 * again. survey_ and entries_ describe image_, so survey_again must follow a change before either
 * is used again. Both edits keep a copy of the old image, which still_reads_as_before puts back
 * when the new bytes no longer read by the same layout.
 */
#include "fs/disk_writing.hpp"

#include <algorithm>
#include <cstring>
#include <istream>
#include <tuple>

#include "fs/disk_problems.hpp"
#include "fs/disk_walk.hpp"
#include "image/block_cache.hpp"

namespace {

// The image's bytes in memory, read as a file's.
class bytes_source : public image_source {
  public:
    explicit bytes_source(std::string_view bytes) : bytes_(bytes) {}
    // The first test also keeps the subtraction from wrapping. A read that crosses the end is cut
    // short: of 300 bytes, 256 asked for at position 256 give 44.
    std::size_t read_at(std::uint64_t position, char* data, std::size_t size) override {
        if (position >= bytes_.size()) return 0;
        const std::size_t got =
            std::min<std::uint64_t>(size, bytes_.size() - static_cast<std::size_t>(position));
        std::memcpy(data, bytes_.data() + position, got);
        return got;
    }

  private:
    std::string_view bytes_;
};

// The problems that make a write unsafe: a track that the layout reads lying
// where another's bytes or the header's are, a directory or table that is
// not whole, a chain that loops, meets another or runs through the
// directory track. A write would spread them, or free what a file holds.
bool harms_a_write(const disk_problem& found) {
    return found.is<problem::track_in_header>() || found.is<problem::track_shares_start>() ||
           found.is<problem::track_overlaps>() || found.is<problem::directory_not_in_image>() ||
           found.is<problem::directory_not_reserved>() || found.is<problem::copies_differ>() ||
           found.is<problem::loops>() || found.is<problem::shared>() ||
           found.is<problem::on_directory_track>();
}

unsigned cylinder_of(const layout_row& row, unsigned cluster) {
    return cluster_stored_track(row, cluster) / static_cast<unsigned>(SIDES_PER_CYLINDER);
}

char* at(std::string& image, std::uint64_t position) {
    return image.data() + position;
}

}  // namespace

std::variant<disk_edit, unwritable> disk_edit::open(std::string image) {
    disk_edit edit;
    edit.image_ = std::move(image);
    bytes_source source(edit.image_);
    block_cache cache(source, edit.image_.size());
    file_disks disks(cache, edit.image_.size());
    if (disks.count() > 1) return unwritable::several_disks;
    if (!disks.accepted()) return unwritable::not_read;
    const walked_disk disk = disks.disk(0);
    if (!disk.survey) return unwritable::not_read;
    if (disk.header.write_protected) return unwritable::write_protected;
    const disk_survey& survey = *disk.survey;
    if (survey.kind == disk_kind::directory_missing) return unwritable::directory_missing;
    if (survey.kind == disk_kind::unreserved) return unwritable::unreserved;
    if (layout_guessed(survey)) return unwritable::layout_guessed;
    const std::vector<disk_problem> problems =
        find_problems(disks.stream(), edit.image_.size(), survey);
    if (std::any_of(problems.begin(), problems.end(), harms_a_write)) return unwritable::damaged;
    // The walk's survey served the checks only; survey_ and entries_ are filled here, before the
    // edit is handed out.
    if (!edit.survey_again()) return unwritable::damaged;
    return edit;
}

// Reads image_ through a new cache each time, so no block from before a change is seen. When there
// is no survey, survey_ and entries_ both stay as they were.
bool disk_edit::survey_again() {
    bytes_source source(image_);
    block_cache cache(source, image_.size());
    std::istream stream(&cache);
    std::optional<disk_survey> survey = survey_disk(stream, image_.size());
    if (!survey) return false;
    entries_ = read_directory(stream, survey->layout.directory_position);
    survey_ = std::move(*survey);
    return true;
}

// The search compares names whatever their first byte, so a name that begins with a mark could
// find an entry that holds no file; it is turned away first.
std::optional<std::size_t> disk_edit::file_named(const directory_name& name) const {
    const auto first = static_cast<std::uint8_t>(name[0]);
    if (first == ENTRY_DELETED || first == ENTRY_NEVER_USED) return std::nullopt;
    return last_entry_named(entries_, name);
}

std::vector<unsigned> disk_edit::free_clusters() const {
    const layout_row& row = *survey_.layout.row;
    cluster_set chained;
    for (const surveyed_file& file : survey_.files) {
        for (const chain_link& link : file.chain.links)
            chained[link.cluster] = true;
    }
    std::vector<unsigned> clusters;
    for (unsigned cluster = 0; cluster < row.counted_clusters; ++cluster) {
        if (cluster_is_free(survey_.tracks, row, survey_.table, chained, cluster, image_.size()))
            clusters.push_back(cluster);
    }
    const unsigned directory = row.directory_cylinder;
    // Sorts by distance, then cylinder, then number. With the directory on cylinder 18, say,
    // cylinders 17 and 19 are both at distance 1 and 17 goes first. The smaller is taken from the
    // larger because the values are unsigned.
    const auto order = [&row, directory](unsigned cluster) {
        const unsigned cylinder = cylinder_of(row, cluster);
        const unsigned distance =
            cylinder > directory ? cylinder - directory : directory - cylinder;
        return std::make_tuple(distance, cylinder, cluster);
    };
    std::sort(clusters.begin(), clusters.end(),
              [&order](unsigned a, unsigned b) { return order(a) < order(b); });
    return clusters;
}

void disk_edit::write_table(const allocation_table& table) {
    for (const std::uint64_t record : TABLE_RECORDS) {
        std::copy(table.begin(), table.end(),
                  at(image_, sector_data_position(survey_.layout.directory_position, record)));
    }
}

// A refusal for want of room or of an entry comes before a byte is changed; only layout_changed
// needs the old image back. A name already in the directory is not looked for here.
put_outcome disk_edit::put(const directory_name& name, std::uint8_t attribute,
                           std::string_view contents) {
    const layout_row& row = *survey_.layout.row;
    const std::uint64_t sectors = file_sectors(contents.size());
    // Rounds up to whole clusters: at 8 sectors each, 9 sectors need (9 + 7) / 8 = 2. file_sectors
    // gives at least 1, so needed is at least 1 and the chain has a front and a back.
    const std::uint64_t needed = (sectors + row.sectors_per_cluster - 1) / row.sectors_per_cluster;
    const std::vector<unsigned> free = free_clusters();
    if (free.size() < needed) return no_room{needed, free.size()};
    std::optional<std::size_t> entry;
    for (std::size_t i = 0; i < entries_.size() && !entry; ++i) {
        const auto first = static_cast<std::uint8_t>(entries_[i].name[0]);
        if (first == ENTRY_DELETED || first == ENTRY_NEVER_USED) entry = i;
    }
    if (!entry) return no_entry{};

    std::string before = image_;
    put_file put{*entry, std::vector<unsigned>(free.begin(), free.begin() + needed)};
    for (std::uint64_t sector = 0; sector < sectors; ++sector) {
        const unsigned cluster = put.clusters[sector / row.sectors_per_cluster];
        const std::uint64_t track = survey_.tracks[cluster_stored_track(row, cluster)];
        char* data = at(image_, sector_data_position(cluster_position(track, row, cluster),
                                                     sector % row.sectors_per_cluster));
        const std::uint64_t from = sector * SECTOR_DATA_SIZE;
        // A sector past the contents holds 0 bytes of them. 300 bytes fill sector 0 and put 44 in
        // sector 1, the other 212 zeroed; an empty file gets one sector of zeros.
        const std::size_t held =
            from < contents.size() ? std::min<std::size_t>(SECTOR_DATA_SIZE, contents.size() - from)
                                   : 0;
        if (held > 0) std::memcpy(data, contents.data() + from, held);
        std::memset(data + held, 0, SECTOR_DATA_SIZE - held);
    }
    allocation_table table = survey_.table;
    for (std::size_t i = 0; i + 1 < put.clusters.size(); ++i)
        table[put.clusters[i]] = static_cast<std::uint8_t>(put.clusters[i + 1]);
    // The end mark counts the sectors used in the last cluster: 9 sectors at 8 per cluster leave 9
    // - 8 = 1, so the byte is FIRST_END_MARK + 1.
    table[put.clusters.back()] = static_cast<std::uint8_t>(FIRST_END_MARK + sectors -
                                                           (needed - 1) * row.sectors_per_cluster);
    write_table(table);

    char* bytes = at(image_, directory_entry_position(survey_.layout.directory_position, *entry));
    std::memcpy(bytes, name.data(), DIRECTORY_NAME_SIZE);
    bytes[ATTRIBUTE_BYTE] = static_cast<char>(attribute);
    bytes[START_CLUSTER_BYTE] = static_cast<char>(put.clusters.front());
    std::memset(bytes + START_CLUSTER_BYTE + 1, CLUSTER_FREE,
                DIRECTORY_ENTRY_SIZE - START_CLUSTER_BYTE - 1);

    // The file's bytes may look like another layout's table; the disk must
    // still read by its own.
    if (!still_reads_as_before(std::move(before))) return layout_changed{};
    return put;
}

// The row is kept before survey_again replaces survey_. After the old bytes are put back, a second
// survey_again makes survey_ and entries_ match them.
bool disk_edit::still_reads_as_before(std::string before) {
    const layout_row* const read_as = survey_.layout.row;
    if (survey_again() && survey_.layout.row == read_as && !layout_guessed(survey_)) return true;
    image_ = std::move(before);
    survey_again();
    return false;
}

bool disk_edit::remove(std::size_t entry) {
    const layout_row& row = *survey_.layout.row;
    std::string before = image_;
    allocation_table table = survey_.table;
    // The whole chain is followed before a byte is freed, as freeing a link would lose the way to
    // the next.
    const cluster_chain chain =
        follow_cluster_chain(table, entries_.at(entry).start_cluster, row.sectors_per_cluster);
    // A chain led past the disk's clusters keeps the table's bytes there as
    // they are: they are no cluster's, and what they mean is not known.
    for (const chain_link& link : chain.links) {
        if (link.cluster < row.counted_clusters) table[link.cluster] = CLUSTER_FREE;
    }
    write_table(table);
    // Only this byte of the entry changes, and the file's sectors keep their contents until they
    // are given to another file.
    at(image_, directory_entry_position(survey_.layout.directory_position, entry))[0] =
        static_cast<char>(ENTRY_DELETED);
    return still_reads_as_before(std::move(before));
}
