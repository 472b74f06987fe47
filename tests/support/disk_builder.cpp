/*
 * Builds floppy images in memory for tests: a header, then one fixed-size track after another,
 * formatted and open to change call by call. The private constructor does the formatting, and the
 * public constructor and the factories differ in the track list and layout they hand it. Calls
 * that change the image return the builder, so they chain, and they all edit the one string
 * image_. Positions come from tracks_, the list of stored tracks in image order, and from the
 * layout row_, so a lookup of a track left out of the list throws. Reads give zeros beyond the
 * image's end.
 */
#include "tests/support/disk_builder.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace test_support {

namespace {

// Twelve characters with no terminator of their own; the zeros the header is filled with
// beforehand end the name.
constexpr std::string_view DISK_NAME = "FDPLUCK TEST";
constexpr std::uint8_t SIZE_CODE_256 = 1;  // record header: N = 1 means 256 bytes

// Little-endian: 0x12345678 is stored as 78 56 34 12. The shift binds tighter than the mask, so
// each byte is shifted down first and then cut to 8 bits. Indexing is unchecked, so the image must
// already have its full size.
void put_u32(std::string& image, std::uint64_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        image[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace

// The inverse of put_u32, but bounds-checked: at() throws std::out_of_range if one of the four
// bytes lies past the end. Going from the highest byte down lets each step shift the earlier ones
// up. The unsigned char cast keeps a byte such as 0x80 from being sign-extended over them.
std::uint32_t u32_at(const std::string& image, std::uint64_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(image.at(offset + i));
    return value;
}

namespace {

// The side-0 tracks of cylinders, in their order.
std::vector<unsigned> side_zero_tracks(const std::vector<unsigned>& cylinders) {
    std::vector<unsigned> tracks;
    for (const unsigned c : cylinders)
        tracks.push_back(stored_track_number(c));
    return tracks;
}

// 0 to count - 1, used as cylinder numbers for one-sided disks and as stored track numbers for
// double-sided ones.
std::vector<unsigned> first_numbers(unsigned count) {
    std::vector<unsigned> numbers(count);
    for (unsigned c = 0; c < count; ++c)
        numbers[c] = c;
    return numbers;
}

// The layout first read of a media byte.
const layout_row& first_layout(std::uint8_t media) {
    // The null for a media byte without a layout becomes an exception here, so the callers can
    // bind a reference. To test such a byte, build with a known one and then overwrite
    // MEDIA_OFFSET through byte().
    const layout_row* row = first_layout_of(media);
    if (!row) throw std::invalid_argument("media byte not read: set it with byte()");
    return *row;
}

// The bytes a freshly formatted directory track holds in record r: the
// directory's entries never used, the table and its copies all free, and
// record 12 between them zero.
char formatted_directory_byte(std::uint64_t r) {
    // r counts from 0, while the R written in a record header counts from 1: the sector with r =
    // 12 carries R = 13.
    if (r < DIRECTORY_RECORDS) return static_cast<char>(ENTRY_NEVER_USED);
    const bool table = r == ALLOCATION_RECORD ||
                       std::find(ALLOCATION_COPY_RECORDS.begin(), ALLOCATION_COPY_RECORDS.end(),
                                 r) != ALLOCATION_COPY_RECORDS.end();
    return table ? static_cast<char>(CLUSTER_FREE) : '\0';
}

}  // namespace

// A full one-sided disk: just the side-0 tracks are stored. A media byte other than MEDIA_2DD gets
// the 2D cylinder count, but one without a layout throws in first_layout before an image is made.
disk_builder::disk_builder(std::uint8_t media)
    : disk_builder(
          media, side_zero_tracks(first_numbers(media == MEDIA_2DD ? CYLINDERS_2DD : CYLINDERS_2D)),
          first_layout(media)) {}

// The order of cylinders is the order of the tracks in the image, so it need not be ascending.
disk_builder disk_builder::sparse(std::uint8_t media, const std::vector<unsigned>& cylinders) {
    return disk_builder(media, side_zero_tracks(cylinders), first_layout(media));
}

disk_builder disk_builder::double_sided() {
    return double_sided(first_numbers(static_cast<unsigned>(SIDES_PER_CYLINDER) * CYLINDERS_2D));
}

// Takes stored track numbers, not cylinders as sparse() does. The layout is named outright because
// the media byte is the one a one-sided 2D disk also carries, so it cannot tell the two apart.
disk_builder disk_builder::double_sided(const std::vector<unsigned>& stored_tracks) {
    return disk_builder(MEDIA_2D, stored_tracks, LAYOUT_2D_DOUBLE_SIDED);
}

disk_builder disk_builder::double_sided_2dd() {
    return double_sided_2dd(
        first_numbers(static_cast<unsigned>(SIDES_PER_CYLINDER) * CYLINDERS_2DD));
}

disk_builder disk_builder::double_sided_2dd(const std::vector<unsigned>& stored_tracks) {
    return disk_builder(MEDIA_2DD, stored_tracks, LAYOUT_2DD_DOUBLE_SIDED);
}

// Writes a table byte on whichever stored track is given, where table() goes to the directory's
// track. The copies are left alone.
disk_builder& disk_builder::table_on_track(unsigned stored_track, unsigned cluster,
                                           std::uint8_t value) {
    if (cluster >= ALLOCATION_TABLE_SIZE) throw std::invalid_argument("no such table byte");
    return byte(sector_data_position(stored_track_at(stored_track), ALLOCATION_RECORD) + cluster,
                value);
}

// row is kept by address, so it has to outlive the builder. tracks_ must be set before the body
// runs, because stored_track_at searches it.
disk_builder::disk_builder(std::uint8_t media, const std::vector<unsigned>& tracks,
                           const layout_row& row)
    : tracks_(tracks), row_(&row) {
    // Checked before anything is written, since each number later picks an entry in the header's
    // track table.
    for (const unsigned k : tracks) {
        if (k >= TRACK_ENTRIES) throw std::invalid_argument("no such track");
    }
    // The zero fill matters: tracks not listed keep a table entry of 0, and header fields not set
    // below stay 0.
    image_.assign(HEADER_SIZE + tracks.size() * TRACK_SIZE, '\0');
    std::copy(DISK_NAME.begin(), DISK_NAME.end(), image_.begin());
    image_[MEDIA_OFFSET] = static_cast<char>(media);
    put_u32(image_, DISK_SIZE_OFFSET, static_cast<std::uint32_t>(image_.size()));

    const unsigned directory = directory_stored_track(row);
    for (const unsigned k : tracks) {
        const std::uint64_t track = stored_track_at(k);
        const unsigned c = k / static_cast<unsigned>(SIDES_PER_CYLINDER);
        const unsigned side = k % static_cast<unsigned>(SIDES_PER_CYLINDER);
        put_u32(image_, stored_track_entry_position(k), static_cast<std::uint32_t>(track));
        for (std::uint64_t r = 0; r < RECORDS_PER_TRACK; ++r) {
            // Record header: C, H, R (from 1), N, sectors in the track (u16), then
            // density, deleted mark, status and reserved bytes, then data size (u16).
            const std::uint64_t header = track + r * SECTOR_RECORD_SIZE;
            image_[header + 0] = static_cast<char>(c);
            image_[header + 1] = static_cast<char>(side);
            image_[header + 2] = static_cast<char>(r + 1);
            image_[header + 3] = static_cast<char>(SIZE_CODE_256);
            // Just the low byte of the u16 is written; the high byte stays 0 from the fill.
            image_[header + 4] = static_cast<char>(RECORDS_PER_TRACK);
            // Low byte first: a size of 256 is stored as 00 01.
            image_[header + 14] = static_cast<char>(SECTOR_DATA_SIZE & 0xFF);
            image_[header + 15] = static_cast<char>(SECTOR_DATA_SIZE >> 8);

            char* data = &image_[sector_data_position(track, r)];
            if (k == directory) {
                std::fill(data, data + SECTOR_DATA_SIZE, formatted_directory_byte(r));
            } else {
                // Side 1's records numbered on from side 0's, so that no two
                // sectors of a cylinder start alike.
                const std::uint64_t n = r + side * RECORDS_PER_TRACK;
                data[0] = static_cast<char>(c);
                data[1] = static_cast<char>(n);
                // The first two bytes name the sector and the rest is a ramp that wraps at 256.
                // For cylinder 1 and n = 2 the data begins 1, 2, 47, 48, as 31 + 14 + 2 = 47.
                for (std::uint64_t i = 2; i < SECTOR_DATA_SIZE; ++i) {
                    data[i] = static_cast<char>((c * 31 + n * 7 + i) & 0xFF);
                }
            }
        }
    }
    // Must follow the loop, which fills the table and its copies with CLUSTER_FREE and would wipe
    // these marks. Skipped when the directory's track is not stored, as there is then no table to
    // mark.
    if (std::find(tracks.begin(), tracks.end(), directory) != tracks.end()) {
        for (unsigned k = 0; k < row.own_clusters; ++k) {
            table(row.first_own_cluster + k, CLUSTER_RESERVED);
        }
    }
}

// Overwrites the whole entry: the bytes after the name are cleared first, then the attribute and
// start cluster are set, so none keeps its never-used filling.
disk_builder& disk_builder::entry(unsigned index, std::string_view name, std::uint8_t start_cluster,
                                  std::uint8_t attribute) {
    if (name.size() != DIRECTORY_NAME_SIZE)
        throw std::invalid_argument("a directory name is 9 bytes");
    if (index >= DIRECTORY_ENTRIES) throw std::invalid_argument("no such entry");
    const std::uint64_t at = directory_entry_position(directory_position(), index);
    std::copy(name.begin(), name.end(), image_.begin() + at);
    std::fill_n(image_.begin() + at + DIRECTORY_NAME_SIZE,
                DIRECTORY_ENTRY_SIZE - DIRECTORY_NAME_SIZE, '\0');
    image_[at + ATTRIBUTE_BYTE] = static_cast<char>(attribute);
    image_[at + START_CLUSTER_BYTE] = static_cast<char>(start_cluster);
    // Only moves forward: after entry(5) and then entry(2), add_entry() still goes on at 6.
    next_entry_ = std::max(next_entry_, index + 1);
    return *this;
}

disk_builder& disk_builder::add_entry(std::string_view name, std::uint8_t start_cluster,
                                      std::uint8_t attribute) {
    return entry(next_entry_, name, start_cluster, attribute);
}

// Keeps the table and its copies in step. To make a copy differ, call table_copy() afterwards,
// since this overwrites it.
disk_builder& disk_builder::table(unsigned cluster, std::uint8_t value) {
    byte(table_byte(ALLOCATION_RECORD, cluster), value);
    for (unsigned copy = 0; copy < ALLOCATION_COPY_RECORDS.size(); ++copy)
        table_copy(copy, cluster, value);
    return *this;
}

disk_builder& disk_builder::table_copy(unsigned copy, unsigned cluster, std::uint8_t value) {
    if (copy >= ALLOCATION_COPY_RECORDS.size()) throw std::invalid_argument("no such table copy");
    return byte(table_byte(ALLOCATION_COPY_RECORDS[copy], cluster), value);
}

// Each cluster's table byte holds the next cluster, and the last holds an end mark plus its count
// of used sectors. With {4, 7} and 3, byte 4 becomes 7 and byte 7 becomes FIRST_END_MARK + 3.
disk_builder& disk_builder::chain(const std::vector<unsigned>& clusters, unsigned last_sectors) {
    if (clusters.empty()) throw std::invalid_argument("a chain has a cluster");
    for (std::size_t i = 0; i + 1 < clusters.size(); ++i) {
        table(clusters[i], static_cast<std::uint8_t>(clusters[i + 1]));
    }
    return table(clusters.back(), static_cast<std::uint8_t>(FIRST_END_MARK + last_sectors));
}

disk_builder& disk_builder::file(std::string_view name, const std::vector<unsigned>& clusters,
                                 std::string_view contents, char pad, std::uint8_t attribute) {
    // Rounded up to whole sectors: 300 bytes in 256-byte sectors give 555 / 256 = 2, the second
    // holding 44 bytes and 212 of pad.
    const std::uint64_t sectors = (contents.size() + SECTOR_DATA_SIZE - 1) / SECTOR_DATA_SIZE;
    const std::uint64_t full = row_->sectors_per_cluster;
    // The contents must reach into the last cluster without overrunning it, so that the end mark
    // counts at least one sector. Empty contents therefore always throw. The emptiness test comes
    // first because size() - 1 would wrap on an empty list.
    if (clusters.empty() || sectors > clusters.size() * full ||
        sectors <= (clusters.size() - 1) * full) {
        throw std::invalid_argument("contents do not fit the clusters");
    }
    for (std::uint64_t s = 0; s < sectors; ++s) {
        // s / full picks the cluster and s % full the sector in it, so the clusters may lie
        // anywhere and in any order.
        const std::uint64_t at = sector_data_position(stored_cluster(clusters[s / full]), s % full);
        const std::string_view part = contents.substr(s * SECTOR_DATA_SIZE, SECTOR_DATA_SIZE);
        std::copy(part.begin(), part.end(), image_.begin() + at);
        std::fill_n(image_.begin() + at + part.size(), SECTOR_DATA_SIZE - part.size(), pad);
    }
    chain(clusters, static_cast<unsigned>(sectors - (clusters.size() - 1) * full));
    return add_entry(name, static_cast<std::uint8_t>(clusters.front()), attribute);
}

disk_builder& disk_builder::track_position(unsigned cylinder, std::uint32_t position) {
    return stored_track_entry(stored_track_number(cylinder), position);
}

// Changes just the header's entry, low byte first. The track's data stays put, and the builder
// goes on finding it through tracks_, so later edits and reads still reach the original place.
disk_builder& disk_builder::stored_track_entry(unsigned stored_track, std::uint32_t position) {
    for (std::uint64_t i = 0; i < TRACK_ENTRY_SIZE; ++i)
        byte(stored_track_entry_position(stored_track) + i,
             static_cast<std::uint8_t>(position >> (8 * i)));
    return *this;
}

// at() throws std::out_of_range past the end, so this never grows the image.
disk_builder& disk_builder::byte(std::uint64_t offset, std::uint8_t value) {
    image_.at(offset) = static_cast<char>(value);
    return *this;
}

// Never lengthens the image. The size field and track entries in the header keep their old values,
// so the header then promises more than is there. Belongs last in a chain of calls, as entry() and
// file() write at positions counted for the full image.
disk_builder& disk_builder::truncate(std::uint64_t size) {
    image_.resize(std::min<std::uint64_t>(size, image_.size()));
    return *this;
}

// Bytes past the end of contents read as zero: 4 bytes from position 8 of a 10-byte string are 2
// real ones and 2 zeros. The test is needed because copy() throws when position is beyond the end.
std::string held(std::string_view contents, std::uint64_t position, std::uint64_t size) {
    std::string bytes(size, '\0');
    if (position < contents.size()) contents.copy(bytes.data(), size, position);
    return bytes;
}

std::string disk_builder::bytes_at(std::uint64_t position, std::uint64_t size) const {
    return held(image_, position, size);
}

std::string disk_builder::sector(unsigned cylinder, std::uint64_t record) const {
    return bytes_at(sector_data_position(stored_track(cylinder), record), SECTOR_DATA_SIZE);
}

// first and k count sectors from the start of the cluster, not of the track. A count of 0 gives an
// empty string.
std::string disk_builder::cluster_sectors(unsigned cluster, std::uint64_t first,
                                          std::uint64_t count) const {
    std::string bytes;
    for (std::uint64_t k = first; k < first + count; ++k) {
        bytes += bytes_at(sector_data_position(stored_cluster(cluster), k), SECTOR_DATA_SIZE);
    }
    return bytes;
}

std::uint64_t disk_builder::stored_track(unsigned cylinder) const {
    return stored_track_at(stored_track_number(cylinder));
}

// A track's place follows its index in tracks_, not its number: with tracks {0, 36}, track 36
// starts one TRACK_SIZE after the header. A number listed twice resolves to its first place.
std::uint64_t disk_builder::stored_track_at(unsigned stored_track) const {
    const auto found = std::find(tracks_.begin(), tracks_.end(), stored_track);
    if (found == tracks_.end()) throw std::invalid_argument("track not stored");
    return HEADER_SIZE + static_cast<std::uint64_t>(found - tracks_.begin()) * TRACK_SIZE;
}

// The layout gives the track a cluster lies on, then its place within that track. Throws if a
// sparse image lacks the track.
std::uint64_t disk_builder::stored_cluster(unsigned cluster) const {
    return cluster_position(stored_track_at(cluster_stored_track(*row_, cluster)), *row_, cluster);
}

// The bound keeps a cluster number from reaching bytes of the record that lie after the table.
std::uint64_t disk_builder::table_byte(std::uint64_t record, unsigned cluster) const {
    if (cluster >= ALLOCATION_TABLE_SIZE) throw std::invalid_argument("no such table byte");
    return sector_data_position(directory_position(), record) + cluster;
}

}  // namespace test_support
