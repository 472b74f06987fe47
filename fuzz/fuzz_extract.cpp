// libFuzzer target: the whole extraction, the listing and the check, on an
// image held in memory. The seeds in corpus/ also run through it in every
// test run (replay.cpp), built with the normal compiler.
//
// Input: one byte n, then n % 16 bytes of file name, then the image. The run
// goes through the steps that the command line runs (the extraction's, the
// listing's, as fddir prints it, table and names, and fddir --check's). It
// aborts when
//   - the output grows past what the longest chain of distinct clusters can
//     hold (191 full clusters and a last one with end mark 255);
//   - a complete copy is not a whole number of sectors;
//   - a listing is longer than 192 rows of the longest row can make it, or
//     counts more free clusters than there are;
//   - the check gives a file more than one line of a kind (but one "also
//     in" for each file listed before it), the disk more than one line of a
//     kind, a line longer than its longest, its problems out of their order,
//     a problem of a file that the survey does not hold, or a count that is
//     not the number of its lines;
//   - a name printed for a loop is not found by the search, or the search
//     finds another file than the one listed, or taking it out of the
//     file's first disk writes another number of bytes than the listing
//     gives, or other bytes than fdunpack writes for it;
//   - a program's listing or a text file's text, as fdunpack --text writes
//     them, is longer than the file's bytes can make it;
//   - the host names that fdunpack gives a disk's files are not distinct
//     to the host, or one holds a separator or a control byte, is `.` or
//     `..` or empty, or is one that fddir -1 would refuse alone;
//   - the walk over the disks of a file does not end, or its disks do not
//     follow one another to the end of the file, each a header long at
//     least, or the listing of the file does not give each disk one block
//     that starts with its line;
//   - the image read through the block cache, as the command line reads a
//     file, gives another output or listing than the plain stream over the
//     same bytes.
// A run that never ends is libFuzzer's -timeout to catch.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "cli/listing.hpp"
#include "cli/name_text.hpp"
#include "cli/problem_text.hpp"
#include "contents/basic_listing.hpp"
#include "contents/basic_tokeniser.hpp"
#include "contents/file_attribute.hpp"
#include "contents/text_file.hpp"
#include "fs/disk_files.hpp"
#include "fs/disk_problems.hpp"
#include "fs/disk_survey.hpp"
#include "fs/disk_walk.hpp"
#include "fs/extraction.hpp"
#include "host/host_names.hpp"
#include "host/name_rules.hpp"
#include "image/block_cache.hpp"
#include "image/d88_disks.hpp"
#include "image/d88_image.hpp"

namespace {

constexpr std::uint64_t LONGEST_OUTPUT =
    ((CLUSTER_COUNT - 1) * HALF_TRACK_SECTORS + (255 - FIRST_END_MARK)) * SECTOR_DATA_SIZE;
static_assert(LONGEST_OUTPUT == 407296, "1,591 sectors");

// A row: the widest name (nine bytes each written \xNN, in quotes), four
// numbers and every note, and room to spare.
constexpr std::uint64_t LONGEST_ROW = 2 + 4 * DIRECTORY_NAME_SIZE + 40 + 80;
constexpr std::uint64_t LONGEST_LISTING = (DIRECTORY_ENTRIES + 2) * LONGEST_ROW;
// A check's line: two of the widest names and the words between them, or
// the list of every cluster number.
constexpr std::uint64_t LONGEST_NAME = 2 + 4 * DIRECTORY_NAME_SIZE;
constexpr std::uint64_t LONGEST_CHECK_LINE =
    std::max<std::uint64_t>(2 * LONGEST_NAME + 80, CLUSTER_COUNT * 5 + 80);

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "fuzz_extract: %s\n", what);
    std::abort();
}

// Counts what it is given, and hashes it when asked to, and stops the run the
// moment the output is longer than any chain can make it.
class counting_sink : public std::streambuf {
  public:
    explicit counting_sink(bool hashing = true) : hashing_(hashing) {}
    std::uint64_t count = 0;
    std::size_t hash = 0;

  protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        count += static_cast<std::uint64_t>(size);
        if (count > LONGEST_OUTPUT) finding("output longer than the longest chain");
        if (hashing_) {
            const std::size_t chunk = std::hash<std::string_view>()(
                std::string_view(data, static_cast<std::size_t>(size)));
            hash = hash * 31 + chunk;
        }
        return size;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        xsputn(&byte, 1);
        return c;
    }

  private:
    bool hashing_;
};

struct outcome {
    bool copied = false;
    chain_end end = chain_end::complete;
    std::uint64_t count = 0;
    std::size_t hash = 0;
    std::optional<std::string> table;
    std::optional<std::string> names;
    std::vector<std::string> notes;
    std::optional<std::string> check;
    std::optional<std::string> file_table;
    std::optional<std::string> file_check;
};

bool operator!=(const outcome& a, const outcome& b) {
    return a.copied != b.copied || a.end != b.end || a.count != b.count || a.hash != b.hash ||
           a.table != b.table || a.names != b.names || a.notes != b.notes || a.check != b.check ||
           a.file_table != b.file_table || a.file_check != b.file_check;
}

// Takes the named file out of the file's first disk into sink, as fdpluck
// does, through that disk's window; none when the search does not find it.
std::optional<chain_end> take_out(std::istream& image, std::uint64_t image_size,
                                  std::string_view file_name, counting_sink& sink) {
    file_disks disks(*image.rdbuf(), image_size);
    const walked_disk disk = disks.disk(0);
    if (!disk.survey) return std::nullopt;
    const std::optional<std::size_t> file = locate_argument(*disk.survey, file_name);
    if (!file) return std::nullopt;
    std::ostream output(&sink);
    return copy_file(disks.stream(), *disk.survey, *file, output);
}

// The listing of the file's first disk, read through its window (disk),
// into result; and, when whole, whether every name it prints takes out,
// with fdpluck's steps over the whole file, the file listed, with the bytes
// that fdunpack writes for it.
void check_listing(std::istream& image, std::uint64_t image_size, std::istream& disk,
                   const disk_survey& survey, outcome& result, bool whole) {
    const disk_listing table = list_surveyed(disk, survey, false);
    const disk_listing names_only = list_surveyed(disk, survey, true);
    const auto texts = [](const std::vector<disk_note>& notes) {
        std::vector<std::string> words;
        for (const disk_note& note : notes)
            words.push_back(note_text(note));
        return words;
    };
    result.notes = texts(table.notes);
    if (texts(names_only.notes) != result.notes)
        finding("the table and the names disagree on the disk");
    result.table = table.text;
    result.names = names_only.text;
    if (result.table->size() > LONGEST_LISTING || result.names->size() > LONGEST_LISTING)
        finding("a listing longer than 192 rows can make it");
    if (survey.free_clusters > survey.layout.row->counted_clusters)
        finding("more clusters free than there are");
    if (!whole) return;
    const std::vector<listed_file> files = listing_rows(survey);
    std::istringstream names(*result.names);
    for (std::string name; std::getline(names, name);) {
        const auto listed = std::find_if(files.begin(), files.end(), [&name](const listed_file& f) {
            return f.argument == name;
        });
        if (listed == files.end()) finding("a name printed for a loop is not a listed file's");
        const surveyed_file& surveyed =
            survey.files[static_cast<std::size_t>(listed - files.begin())];
        if (locate_argument(survey, name) != surveyed.index)
            finding("the search finds another file than the one listed");
        counting_sink unpacked;
        std::ostream unpacked_output(&unpacked);
        copy_chain(disk, survey.tracks, *survey.layout.row, surveyed.chain, unpacked_output);
        counting_sink sink;
        take_out(image, image_size, name, sink);
        if (sink.count != listed->sectors * SECTOR_DATA_SIZE)
            finding("a listed file comes out at another size than listed");
        if (sink.hash != unpacked.hash)
            finding("fdpluck writes other bytes for a listed file than fdunpack");
    }
}

// The host names of the surveyed disk's files, as fdunpack gives them.
void check_host_names(const disk_survey& survey) {
    std::vector<directory_name> names;
    for (const surveyed_file& file : survey.files)
        names.push_back(file.entry.name);
    const std::vector<std::string> hosts = host_names(names);
    if (hosts.size() != names.size()) finding("a file without its host name");
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const std::string& host = hosts[i];
        if (host.empty() || host == "." || host == "..") finding("a host name that is a folder's");
        // In a UTF-8 locale a host name holds katakana in UTF-8, whose bytes
        // are no control bytes: the notes look at the disk's bytes.
        if (!portable_name_notes(host).empty())
            finding("a host name with a separator or a control byte");
        if (!unsafe_name_notes(host).empty()) finding("a host name that -1 would refuse");
        for (std::size_t j = 0; j < i; ++j) {
            if (same_host_name(hosts[j], host)) finding("two files of one host name");
        }
    }
}

// The place of a kind in the check's order: its index among the kinds.
template <typename Kind, std::size_t I = 0>
constexpr std::size_t kind_index() {
    if constexpr (std::is_same_v<Kind, std::variant_alternative_t<I, problem_detail>>) {
        return I;
    } else {
        return kind_index<Kind, I + 1>();
    }
}

// The stored track that a track table line names, and the earlier one it
// meets; none for the other kinds.
std::optional<std::pair<unsigned, std::optional<unsigned>>> track_named(
    const disk_problem& problem) {
    if (const auto* in_header = std::get_if<problem::track_in_header>(&problem.detail))
        return std::pair{in_header->track, std::optional<unsigned>()};
    if (const auto* shares = std::get_if<problem::track_shares_start>(&problem.detail))
        return std::pair{shares->track, std::optional<unsigned>(shares->earlier_track)};
    if (const auto* overlaps = std::get_if<problem::track_overlaps>(&problem.detail))
        return std::pair{overlaps->track, std::optional<unsigned>(overlaps->earlier_track)};
    return std::nullopt;
}

// Whether a line is of a track's records: a track has several, a record
// more than one kind.
bool record_line(const disk_problem& problem) {
    const std::size_t kind = problem.detail.index();
    return kind >= kind_index<problem::track_sector_count>() &&
           kind <= kind_index<problem::track_unheld_faults>();
}

// The first bytes of a copy, up to a bound, as a sink.
class bounded_sink : public std::streambuf {
  public:
    explicit bounded_sink(std::size_t most) : most_(most) {}
    std::string bytes;

  protected:
    // Past the bound the stream fails, and the copy stops.
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        const std::size_t room = most_ - std::min(most_, bytes.size());
        const std::size_t taken = std::min(room, static_cast<std::size_t>(size));
        bytes.append(data, taken);
        return static_cast<std::streamsize>(taken);
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

  private:
    std::size_t most_;
};

// The sectors of a file that the text checks look at: a damaged disk's
// chains are mostly loops of junk, up to 400 KB each, and copying them all
// for every file would be most of a run; the lister and the converter see
// a file's first 64 sectors.
constexpr std::size_t TEXT_CHECK_BYTES = 64 * SECTOR_DATA_SIZE;

// Each file of the disk through fdunpack --text's steps: the listing of a
// program, or the text of a text file, never longer than its bytes can
// make it (a code lists as a keyword of at most a few letters; a byte as
// UTF-8 of three bytes at most, or a line end of two). The bytes are held
// in a buffer of their own size, so that a read past them is
// AddressSanitizer's to catch.
void check_file_forms(std::istream& image, const disk_survey& survey) {
    for (const surveyed_file& file : survey.files) {
        const std::uint8_t attribute = file.entry.attribute;
        const bool program = (attribute & ATTRIBUTE_TOKENISED) != 0;
        if (!program && (attribute & ATTRIBUTE_MACHINE_CODE) != 0) continue;
        bounded_sink sink(TEXT_CHECK_BYTES);
        std::ostream held(&sink);
        copy_chain(image, survey.tracks, *survey.layout.row, file.chain, held);
        const std::unique_ptr<char[]> exact(new char[sink.bytes.size() + 1]);
        std::copy(sink.bytes.begin(), sink.bytes.end(), exact.get());
        const std::string_view bytes(exact.get(), sink.bytes.size());
        if (program) {
            const std::optional<basic_listing> listing = list_program(bytes, "\r\n");
            if (listing && listing->text.size() > 24 * bytes.size() + 64)
                finding("a program's listing longer than its bytes can make it");
            // The listing tokenised: refused, or a program that lists again
            // (whatever its bytes were, the tokeniser writes only programs).
            if (listing) {
                const tokenised_program again =
                    tokenise_listing(listing->text, basic_dialect::a, listing_text::utf8);
                if (!again.refusal && !list_program(again.bytes, "\n"))
                    finding("a tokenised listing that is no program");
            }
        } else if (is_text(bytes)) {
            const converted_text text = convert_text_file(bytes, "\r\n");
            if (text.text.size() > 3 * bytes.size())
                finding("a text longer than its bytes can make it");
            if (text.unmapped_bytes > bytes.size()) finding("more bytes unmapped than there are");
        }
    }
}

// Where a problem stands in the check's order: the disk's own, then each
// file's in listing order, each kind in its order, then the unowned clusters.
std::tuple<int, std::size_t, std::size_t> place(const disk_problem& problem) {
    const std::size_t kind = problem.detail.index();
    if (problem.is<problem::used_unowned>()) return {2, 0, kind};
    // The track table's lines come in the order of its entries, of either kind.
    if (track_named(problem)) return {0, 0, kind_index<problem::track_in_header>()};
    // The records' lines come track by track, each track's kinds mixed.
    if (record_line(problem)) return {0, 0, kind_index<problem::track_sector_count>()};
    if (!problem.file) return {0, 0, kind};
    return {1, *problem.file, kind};
}

// The check, into result; and, when whole, whether its lines keep their
// order and bounds and agree with the listing.
void check_check(std::istream& image, std::uint64_t image_size, const disk_survey& survey,
                 outcome& result, bool whole) {
    const check_report report = check_surveyed(image, image_size, survey);
    result.check = check_text(report.lines);
    if (!whole) return;
    const std::vector<disk_problem>& found = report.problems;
    const std::vector<std::string>& lines_text = report.lines;
    if (lines_text.size() != found.size()) finding("a problem without its line");

    std::map<std::pair<std::optional<std::size_t>, std::size_t>, std::size_t> lines;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const disk_problem& problem = found[i];
        const auto* shared = std::get_if<problem::shared>(&problem.detail);
        if ((problem.file && *problem.file >= survey.files.size()) ||
            (shared && shared->other_file >= survey.files.size()))
            finding("a problem of a file that is not listed");
        if (lines_text[i].size() > LONGEST_CHECK_LINE) finding("a check line longer than any");
        if (i > 0 && place(problem) < place(found[i - 1]))
            finding("the check's problems out of their order");
        // A file meets each file before it once; each track entry that is
        // read is named once; every other kind comes once.
        const auto track = track_named(problem);
        const std::size_t most = shared && problem.file ? *problem.file
                                 : track                ? TRACK_TABLE_ENTRIES
                                 : record_line(problem) ? NAMED_STORED_TRACKS * TRACK_RECORDS
                                                        : 1;
        if (++lines[{problem.file, problem.detail.index()}] > most)
            finding("more lines of a kind than the check gives");
        const auto before = i > 0 ? track_named(found[i - 1]) : std::nullopt;
        if (track && ((before && before->first >= track->first) ||
                      (track->second && *track->second >= track->first)))
            finding("track lines out of the track table's order");
        if (problem.is<problem::directory_not_in_image>() && i + 1 != found.size())
            finding("more said of a disk whose directory track is not in the image");
        if (problem.is<problem::header_cut_short>() && found.size() != 1)
            finding("more said of a disk shorter than its header");
    }
    if (lines.count({std::nullopt, kind_index<problem::cut_short>()}) &&
        lines.count({std::nullopt, kind_index<problem::bytes_follow>()}))
        finding("an image both cut short and followed by more");
    const std::string count = found.empty() ? "no problems found\n"
                              : found.size() == 1
                                  ? "1 problem found\n"
                                  : std::to_string(found.size()) + " problems found\n";
    const std::size_t last_line = result.check->size() - count.size();
    if (result.check->compare(last_line, std::string::npos, count) != 0 ||
        std::count(result.check->begin(), result.check->end(), '\n') !=
            static_cast<std::ptrdiff_t>(found.size() + 1))
        finding("the check's count is not the number of its lines");
}

// The disks of the file, and fddir's listing and check of them all.
void check_disks(std::istream& image, std::uint64_t image_size, outcome& result) {
    const std::vector<disk_extent> disks = find_disks(image, image_size);
    if (disks.empty() || disks.size() > image_size / D88_HEADER_SIZE + 1)
        finding("a walk over the disks that does not end");
    std::uint64_t next = 0;
    for (std::size_t k = 0; k < disks.size(); ++k) {
        if (disks[k].start != next) finding("disks that do not follow one another");
        if (k + 1 < disks.size() && disks[k].size < D88_HEADER_SIZE)
            finding("a disk before the last shorter than a header");
        next = disks[k].start + disks[k].size;
    }
    if (next != image_size) finding("disks that do not run to the end of the file");

    const std::optional<file_listing> listing = list_image(*image.rdbuf(), image_size, false);
    const std::optional<check_report> report = check_image(*image.rdbuf(), image_size);
    if (listing.has_value() != report.has_value())
        finding("the listing and the check of a file disagree on its format");
    if (!listing) return;
    const std::string text = file_listing_text(*listing);
    result.file_table = text;
    result.file_check = check_text(report->lines);
    // Blocks are apart by an empty line, which no table holds.
    std::size_t blocks = 1;
    for (std::size_t at = text.find("\n\n"); at != std::string::npos;
         at = text.find("\n\n", at + 2)) {
        if (text.compare(at + 2, 5, "disk ") != 0)
            finding("a block that does not start with its disk line");
        ++blocks;
    }
    if (blocks != disks.size() || text.compare(0, 5, "disk ") != 0)
        finding("a disk not listed once");
}

// What the programs would print and write for the image, and with whole the
// listing's names each taken out as well: once is enough, for the two
// streams must give the same outcome anyway.
outcome extract(std::istream& image, std::uint64_t image_size, std::string_view file_name,
                bool whole) {
    outcome result;
    {
        // The listing and the check of the first disk start from one survey,
        // through the disk's window, as fddir's and fdpluck's runs do.
        file_disks disks(*image.rdbuf(), image_size);
        const walked_disk first = disks.disk(0);
        if (first.survey) {
            const disk_survey& survey = *first.survey;
            check_listing(image, image_size, disks.stream(), survey, result, whole);
            if (whole) {
                check_host_names(survey);
                disks.show(0);
                check_file_forms(disks.stream(), survey);
            }
            disks.show(0);
            check_check(disks.stream(), disks.size(), survey, result, whole);
        }
    }
    check_disks(image, image_size, result);
    counting_sink sink;
    const std::optional<chain_end> end = take_out(image, image_size, file_name, sink);
    if (!end) return result;
    result.end = *end;
    result.copied = true;
    result.count = sink.count;
    result.hash = sink.hash;
    if (result.end == chain_end::complete && result.count % SECTOR_DATA_SIZE != 0) {
        finding("a complete copy that is not a whole number of sectors");
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t name_size = std::min<std::size_t>(data[0] % 16, size - 1);
    const std::string_view file_name(reinterpret_cast<const char*>(data + 1), name_size);
    const std::string bytes(reinterpret_cast<const char*>(data + 1 + name_size),
                            size - 1 - name_size);

    std::istringstream plain(bytes);
    const outcome expected = extract(plain, bytes.size(), file_name, false);

    std::stringbuf memory(bytes, std::ios::in);
    streambuf_source source(memory);
    const std::optional<std::uint64_t> source_size = source.size();
    if (!source_size) finding("a string's bytes cannot tell their size");
    block_cache cache(source, *source_size);
    std::istream cached(&cache);
    const outcome got = extract(cached, *source_size, file_name, true);

    if (got != expected) finding("the block cache read other bytes than the plain stream");
    return 0;
}
