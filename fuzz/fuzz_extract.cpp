// libFuzzer target: the whole extraction and the listing, on an image held
// in memory.
//
// Input: one byte n, then n % 16 bytes of file name, then the image. The run
// goes through the same steps as the command line: directory name, media
// check, directory search, allocation table, chain copy; then the listing,
// as fddir prints it, table and names. It aborts when
//   - the output grows past what the longest chain of distinct clusters can
//     hold (191 full clusters and a last one with end mark 255);
//   - a complete copy is not a whole number of sectors;
//   - a listing is longer than 192 rows of the longest row can make it, or a
//     name it prints for a loop does not give back an entry's name;
//   - the image read through the block cache, as the command line reads a
//     file, gives another output or listing than the plain stream over the
//     same bytes.
// A run that never ends is libFuzzer's -timeout to catch.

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

#include "cli/host_file.hpp"
#include "cli/run_list.hpp"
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
};

bool operator!=(const outcome& a, const outcome& b) {
    return a.copied != b.copied || a.end != b.end || a.count != b.count || a.hash != b.hash ||
           a.table != b.table || a.names != b.names;
}

void check_listing(std::istream& image, outcome& result) {
    result.table = list_disk(image, false);
    result.names = list_disk(image, true);
    if (result.table.has_value() != result.names.has_value())
        finding("the table and the names disagree on the image");
    if (!result.table) return;
    if (result.table->size() > LONGEST_LISTING || result.names->size() > LONGEST_LISTING)
        finding("a listing longer than 192 rows can make it");
    std::istringstream names(*result.names);
    for (std::string name; std::getline(names, name);) {
        if (typed_name(make_directory_name(name)) != name)
            finding("a listed name is not the one typed for its entry");
    }
}

outcome extract(std::istream& image, std::string_view file_name) {
    outcome result;
    check_listing(image, result);
    const directory_name name = make_directory_name(file_name);
    const auto cylinder = check_media(image);
    if (!cylinder) return result;
    const std::uint64_t directory_track = track_offset(image, *cylinder);
    const auto start_cluster = find_start_cluster(image, directory_track, name);
    if (!start_cluster) return result;
    const allocation_table table = read_allocation_table(image, directory_track);
    counting_sink sink;
    std::ostream output(&sink);
    result.end = copy_cluster_chain(image, table, *start_cluster, output);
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
    image_file_buffer cache;
    if (!cache.attach(memory)) finding("a string's bytes cannot be attached");
    std::istream cached(&cache);
    const outcome got = extract(cached, file_name);

    if (got != expected) finding("the block cache read other bytes than the plain stream");
    return 0;
}
