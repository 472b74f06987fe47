/*
 * Holds the record headers of the tracks that a disk's layout reads against the headers it
 * expects, and turns the differences into problem lines. check_records drives it: held_records
 * gives the records their holders, read_held_track reads a track by those holders, and
 * record_faults compares. The holder decides where a fault goes: to the track's lines, to a file's
 * counts as well, or to the track's count of unheld records. out_of_order_track is a separate,
 * lighter path that reads headers alone and keeps its answers in the caller's track_orders.
 */
#include "fs/disk_records.hpp"

#include <algorithm>
#include <map>

namespace {

// Who holds a record of a track: no one, the directory, or a file.
constexpr int NO_ONE = -1;
// Both marks are negative, so holder >= 0 means an index into survey.files; check_records relies
// on this before it indexes.
constexpr int DIRECTORY = -2;

struct held_record {
    int holder = NO_ONE;
    unsigned cluster = 0;  // a file's: the cluster and its sector
    std::uint64_t sector = 0;
};

using held_track = std::array<held_record, TRACK_RECORDS>;

bool same_place(const record_header& found, const record_header& expected) {
    return found.cylinder == expected.cylinder && found.head == expected.head &&
           found.number == expected.number;
}

// The bytes a record holds by its size code, or the data size where that
// is not a sound sector's.
std::uint64_t record_bytes(const record_header& header) {
    if (header.data_size != SECTOR_DATA_SIZE) return header.data_size;
    // Size code 1 gives 256 and 2 gives 512. The code comes from the dump, so it is capped at 7
    // (16384 bytes): a shift of 64 or more would be undefined.
    return std::uint64_t{128} << std::min<unsigned>(header.size_code, 7);
}

bool sound_size(const record_header& header) {
    return header.size_code == SIZE_CODE_256 && header.data_size == SECTOR_DATA_SIZE;
}

// Which of the layout's records each read track holds: the directory
// track's all the directory's, each file's sectors its own.
std::map<unsigned, held_track> held_records(const disk_survey& survey, std::uint64_t image_size,
                                            const std::bitset<NAMED_STORED_TRACKS>& skipped) {
    const layout_row& row = *survey.layout.row;
    std::map<unsigned, held_track> tracks;
    const auto readable = [&](unsigned track) {
        return track < NAMED_STORED_TRACKS && !skipped[track] && survey.tracks[track] != 0;
    };
    // The directory claims its records before the files do, so a chain that runs onto this track
    // finds them taken, and its file gets no counts from them.
    if (readable(directory_stored_track(row))) {
        held_track& directory = tracks[directory_stored_track(row)];
        for (held_record& record : directory)
            record.holder = DIRECTORY;
    }
    for (std::size_t index = 0; index < survey.files.size(); ++index) {
        for (const chain_link& link : survey.files[index].chain.links) {
            const unsigned track = cluster_stored_track(row, link.cluster);
            if (!readable(track)) continue;
            const std::uint64_t first = cluster_first_record(row, link.cluster);
            // A link can ask for sectors past its track: one of 10 that starts at record 8 takes k
            // 0 to 7 and stops at record 15, the array's last.
            for (std::uint64_t k = 0; k < link.sectors && first + k < TRACK_RECORDS; ++k) {
                // Asks for the link's first k + 1 sectors; once these are not in the image, a
                // longer run is not either. A file's track enters the map after this test, so one
                // without a sector in the image is not added.
                if (!cluster_in_image(survey.tracks, row, link.cluster, k + 1, image_size)) break;
                held_record& record = tracks[track][first + k];
                if (record.holder == NO_ONE) record = {static_cast<int>(index), link.cluster, k};
            }
        }
    }
    return tracks;
}

// What one record's header says wrong, as lines; out_of_order: its number
// is not held against it, the track's line says so.
std::vector<problem_detail> record_faults(const record_header& found, unsigned track,
                                          unsigned record, bool out_of_order) {
    std::vector<problem_detail> faults;
    const record_header expected = expected_record(track, record);
    if (found.status != 0) faults.push_back(problem::record_status{track, record, found.status});
    if (found.deleted != 0) faults.push_back(problem::record_deleted{track, record});
    record_header place = found;
    // Changes a copy, so the line still reports the ID as found. When out_of_order is true,
    // stores_out_of_order has already matched the cylinder and head of all 16 records, so such a
    // track gives no out-of-place lines.
    if (out_of_order) place.number = expected.number;
    if (!same_place(place, expected))
        faults.push_back(problem::record_out_of_place{track, record, found});
    if (!sound_size(found))
        faults.push_back(problem::record_size{track, record, record_bytes(found)});
    return faults;
}

// A file's counts, kept until its lines are made.
struct file_faults {
    std::uint64_t faulty = 0;
    std::uint64_t out_of_place = 0;
    std::optional<problem::sector_unreadable> unread;
};

// A track's records as read: each header, and whether its read failed.
struct read_records {
    track_headers headers;
    // Tells a failed read from a record past the image's end: both leave the header empty, but
    // only the failed read is counted.
    std::array<bool, TRACK_RECORDS> unreadable{};
};

// A file's record read whole, its data too; another's header alone.
read_records read_held_track(std::istream& disk, std::uint64_t position, const held_track& held,
                             std::uint64_t image_size) {
    read_records read;
    for (unsigned r = 0; r < TRACK_RECORDS; ++r) {
        const std::uint64_t at = sector_record_position(position, r);
        // A held record's data is read although the header alone is parsed, since a failure within
        // the data would otherwise go unnoticed.
        const std::uint64_t size =
            held[r].holder == NO_ONE ? SECTOR_HEADER_SIZE : SECTOR_RECORD_SIZE;
        if (at + size > image_size) break;
        unsigned char bytes[SECTOR_RECORD_SIZE];
        read_image(disk, at, bytes, size);
        read.unreadable[r] = disk.bad();
        if (!read.unreadable[r]) read.headers[r] = parse_record_header(bytes);
    }
    return read;
}

// The track's own lines: another count of records, an order not the drive's.
void track_lines(const track_headers& headers, unsigned track, bool out_of_order,
                 std::vector<problem_detail>& lines) {
    const auto differs = std::find_if(headers.begin(), headers.end(), [](const auto& h) {
        return h && h->sector_count != TRACK_RECORDS;
    });
    if (differs != headers.end())
        lines.push_back(problem::track_sector_count{track, (*differs)->sector_count});
    // The headers are read here without a test: out_of_order may be true only when
    // stores_out_of_order found all 16 present.
    if (out_of_order) {
        problem::track_out_of_order order{track, {}};
        for (const auto& header : headers)
            order.numbers.push_back(header->number);
        lines.push_back(std::move(order));
    }
}

// The first failure gives the line its cluster and sector, later ones raise the count. First means
// in the order that check_records reads, by stored track and then by record, which need not be the
// chain's.
void count_unread(file_faults& file, const held_record& record) {
    if (file.unread) {
        ++file.unread->sectors;
    } else {
        file.unread = problem::sector_unreadable{record.cluster, record.sector, 1};
    }
}

// A record's faults, counted for the file that holds it: out of place (its
// ID, or its place in a track stored out of order), or recorded with an error.
void count_faults(file_faults& file, const std::vector<problem_detail>& faults, bool scrambled) {
    const auto out_of_place = [](const problem_detail& f) {
        return std::holds_alternative<problem::record_out_of_place>(f);
    };
    if (scrambled || std::any_of(faults.begin(), faults.end(), out_of_place)) ++file.out_of_place;
    // all_of is true for an empty list, so a record without faults adds nothing. A status with a
    // foreign ID raises both counts by one; a status with a deleted mark raises faulty once.
    if (!std::all_of(faults.begin(), faults.end(), out_of_place)) ++file.faulty;
}

std::vector<problem_detail> file_lines(const file_faults& file) {
    std::vector<problem_detail> lines;
    if (file.faulty > 0) lines.push_back(problem::sectors_faulty{file.faulty});
    if (file.out_of_place > 0) lines.push_back(problem::sectors_out_of_place{file.out_of_place});
    if (file.unread) lines.push_back(*file.unread);
    return lines;
}

}  // namespace

record_header expected_record(unsigned stored_track, unsigned record) {
    record_header expected;
    // Stored track 37 and record 4 give cylinder 18, head 1 and number 5.
    expected.cylinder = static_cast<std::uint8_t>(stored_track / SIDES_PER_CYLINDER);
    expected.head = static_cast<std::uint8_t>(stored_track % SIDES_PER_CYLINDER);
    expected.number = static_cast<std::uint8_t>(record + 1);
    expected.size_code = SIZE_CODE_256;
    expected.sector_count = static_cast<std::uint16_t>(TRACK_RECORDS);
    expected.data_size = static_cast<std::uint16_t>(SECTOR_DATA_SIZE);
    return expected;
}

bool stores_out_of_order(const track_headers& headers, unsigned stored_track) {
    std::bitset<TRACK_RECORDS + 1> numbers;
    bool in_order = true;
    for (unsigned r = 0; r < TRACK_RECORDS; ++r) {
        if (!headers[r]) return false;
        const record_header expected = expected_record(stored_track, r);
        const record_header& found = *headers[r];
        // The range is tested before the number indexes the bitset. A foreign ID or a repeated
        // number is no mere reordering, so the answer is false and record_faults judges the
        // records one by one.
        if (found.cylinder != expected.cylinder || found.head != expected.head ||
            found.number == 0 || found.number > TRACK_RECORDS || numbers[found.number])
            return false;
        numbers[found.number] = true;
        in_order = in_order && found.number == expected.number;
    }
    // Reached with 16 different numbers from 1 to 16, so none is absent. Numbers 1, 9, 2, 10 and
    // so on differ at the second place and give true.
    return !in_order;
}

track_headers read_track_headers(std::istream& disk, std::uint64_t position,
                                 std::uint64_t image_size) {
    track_headers headers;
    for (unsigned r = 0; r < TRACK_RECORDS; ++r) {
        const std::uint64_t at = sector_record_position(position, r);
        if (at + SECTOR_HEADER_SIZE > image_size) break;
        unsigned char bytes[SECTOR_HEADER_SIZE];
        read_image(disk, at, bytes, sizeof bytes);
        if (!disk.bad()) headers[r] = parse_record_header(bytes);
    }
    return headers;
}

std::optional<unsigned> out_of_order_track(std::istream& disk, std::uint64_t image_size,
                                           const disk_survey& survey, const surveyed_file& file,
                                           track_orders& known) {
    const layout_row& row = *survey.layout.row;
    for (const chain_link& link : file.chain.links) {
        const unsigned track = cluster_stored_track(row, link.cluster);
        if (link.sectors == 0 || track >= TRACK_TABLE_ENTRIES || survey.tracks[track] == 0)
            continue;
        // known is keyed by stored track alone, so it has to start empty for each disk; a second
        // file on the same track then costs no reads.
        if (!known.looked_at[track]) {
            known.looked_at[track] = true;
            known.out_of_order[track] = stores_out_of_order(
                read_track_headers(disk, survey.tracks[track], image_size), track);
        }
        if (known.out_of_order[track]) return track;
    }
    return std::nullopt;
}

record_check check_records(std::istream& disk, std::uint64_t image_size, const disk_survey& survey,
                           const std::bitset<NAMED_STORED_TRACKS>& skipped) {
    record_check check;
    std::vector<file_faults> files(survey.files.size());
    // The map runs in increasing track number, which gives check.tracks its order. held_records
    // lists no track that is skipped or whose entry is 0.
    for (const auto& [track, held] : held_records(survey, image_size, skipped)) {
        const read_records read = read_held_track(disk, survey.tracks[track], held, image_size);
        // An entry past the header's 164 lies in the first track's data: no
        // track is there of its own, only the records that a copy reads.
        const bool own_track = track < TRACK_TABLE_ENTRIES;
        const bool out_of_order = own_track && stores_out_of_order(read.headers, track);
        if (own_track) track_lines(read.headers, track, out_of_order, check.tracks);
        problem::track_unheld_faults unheld{track, 0, 0};
        for (unsigned r = 0; r < TRACK_RECORDS; ++r) {
            const held_record& record = held[r];
            file_faults* file =
                record.holder >= 0 ? &files[static_cast<std::size_t>(record.holder)] : nullptr;
            if (read.unreadable[r]) {
                if (file) {
                    count_unread(*file, record);
                } else if (record.holder == NO_ONE) {
                    ++unheld.records;
                    ++unheld.unreadable;
                }
                continue;
            }
            if (!read.headers[r]) continue;
            const record_header& header = *read.headers[r];
            std::vector<problem_detail> faults = record_faults(header, track, r, out_of_order);
            if (record.holder == NO_ONE) {
                // Counts the record once, however many faults it has.
                if (!faults.empty()) ++unheld.records;
                continue;
            }
            // In a reordered track a record that stands at its own place is not counted: with 1,
            // 9, 2, 10 the first is left out and the second counts. The directory's records have
            // no file and go to the track's lines alone.
            if (file) count_faults(*file, faults, out_of_order && header.number != r + 1);
            check.tracks.insert(check.tracks.end(), faults.begin(), faults.end());
        }
        if (own_track && unheld.records > 0) check.tracks.push_back(unheld);
    }
    // A file without faults gets an empty list, so that check.files keeps the indexes of
    // survey.files.
    for (const file_faults& file : files)
        check.files.push_back(file_lines(file));
    return check;
}
