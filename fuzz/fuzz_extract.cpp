// libFuzzer target: the whole extraction and the listing, on an image held
// in memory. The seeds in corpus/ also run through it in every test run
// (replay.cpp), built with the normal compiler.
//
// Input: one byte n, then n % 16 bytes of file name, then the image. The run
// goes through the steps that the command line runs (the extraction's and
// the listing's, as fddir prints it, table and names). It aborts when
//   - the output grows past what the longest chain of distinct clusters can
//     hold (191 full clusters and a last one with end mark 255);
//   - a complete copy is not a whole number of sectors;
//   - a listing is longer than 192 rows of the longest row can make it;
//   - a name printed for a loop is not found by the search, or the search
//     finds another file than the one listed, or taking it out writes
//     another number of bytes than the listing gives;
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
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

#include "cli/block_cache.hpp"
#include "cli/extraction.hpp"
#include "cli/listing.hpp"
#include "fs/disk_files.hpp"
#include "image/d88_image.hpp"

namespace {

constexpr std::uint64_t LONGEST_OUTPUT =
    ((CLUSTER_COUNT - 1) * SECTORS_PER_CLUSTER + (255 - FIRST_END_MARK)) * SECTOR_DATA_SIZE;
static_assert(LONGEST_OUTPUT == 407296, "1,591 sectors");

// A row: the widest name (nine bytes each written \xNN, in quotes), four
// numbers and every note, and room to spare.
constexpr std::uint64_t LONGEST_ROW = 2 + 4 * DIRECTORY_NAME_SIZE + 40 + 80;
constexpr std::uint64_t LONGEST_LISTING = (DIRECTORY_ENTRIES + 2) * LONGEST_ROW;

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "fuzz_extract: %s\n", what);
    std::abort();
}

// Counts and hashes what it is given, and stops the run the moment the output
// is longer than any chain can make it.
class counting_sink : public std::streambuf {
  public:
    std::uint64_t count = 0;
    std::size_t hash = 0;

  protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        count += static_cast<std::uint64_t>(size);
        if (count > LONGEST_OUTPUT) finding("output longer than the longest chain");
        const std::size_t chunk =
            std::hash<std::string_view>()(std::string_view(data, static_cast<std::size_t>(size)));
        hash = hash * 31 + chunk;
        return size;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        xsputn(&byte, 1);
        return c;
    }
};

struct outcome {
    bool copied = false;
    chain_end end = chain_end::complete;
    std::uint64_t count = 0;
    std::size_t hash = 0;
    std::optional<std::string> table;
    std::optional<std::string> names;
    std::string note;
};

bool operator!=(const outcome& a, const outcome& b) {
    return a.copied != b.copied || a.end != b.end || a.count != b.count || a.hash != b.hash ||
           a.table != b.table || a.names != b.names || a.note != b.note;
}

// Takes the named file out into sink; none when the search does not find it.
std::optional<chain_end> take_out(std::istream& image, std::string_view file_name,
                                  counting_sink& sink) {
    const file_location file = locate_file(image, make_directory_name(file_name));
    if (!file.start_cluster) return std::nullopt;
    std::ostream output(&sink);
    return copy_file(image, file, output);
}

void check_listing(std::istream& image, outcome& result) {
    const std::optional<disk_listing> table = list_disk(image, false);
    const std::optional<disk_listing> names_only = list_disk(image, true);
    if (table.has_value() != names_only.has_value())
        finding("the table and the names disagree on the image");
    if (!table) return;
    if (table->note != names_only->note) finding("the table and the names disagree on the disk");
    result.table = table->text;
    result.names = names_only->text;
    result.note = table->note;
    if (result.table->size() > LONGEST_LISTING || result.names->size() > LONGEST_LISTING)
        finding("a listing longer than 192 rows can make it");
    const auto files = list_files_on_disk(image);
    if (!files) finding("the listing and its files disagree on the image");
    std::istringstream names(*result.names);
    for (std::string name; std::getline(names, name);) {
        const auto listed =
            std::find_if(files->files.begin(), files->files.end(),
                         [&name](const listed_file& f) { return f.argument == name; });
        if (listed == files->files.end())
            finding("a name printed for a loop is not a listed file's");
        const file_location found = locate_file(image, make_directory_name(name));
        if (found.start_cluster != listed->start_cluster)
            finding("the search finds another file than the one listed");
        counting_sink sink;
        take_out(image, name, sink);
        if (sink.count != listed->sectors * SECTOR_DATA_SIZE)
            finding("a listed file comes out at another size than listed");
    }
}

outcome extract(std::istream& image, std::string_view file_name) {
    outcome result;
    check_listing(image, result);
    counting_sink sink;
    const std::optional<chain_end> end = take_out(image, file_name, sink);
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
    const outcome expected = extract(plain, file_name);

    std::stringbuf memory(bytes, std::ios::in);
    streambuf_source source(memory);
    const std::optional<std::uint64_t> source_size = source.size();
    if (!source_size) finding("a string's bytes cannot tell their size");
    block_cache cache(source, *source_size);
    std::istream cached(&cache);
    const outcome got = extract(cached, file_name);

    if (got != expected) finding("the block cache read other bytes than the plain stream");
    return 0;
}
