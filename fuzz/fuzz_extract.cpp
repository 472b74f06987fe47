// libFuzzer target: the whole extraction on an image held in memory.
//
// Input: one byte n, then n % 16 bytes of file name, then the image. The run
// goes through the same steps as the command line: directory name, media
// check, directory search, allocation table, chain copy. It aborts when
//   - the output grows past what the longest chain of distinct clusters can
//     hold (191 full clusters and a last one with end mark 255);
//   - a complete copy is not a whole number of sectors;
//   - the image read through the block cache, as the command line reads a
//     file, gives another output than the plain stream over the same bytes.
// A run that never ends is libFuzzer's -timeout to catch.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <istream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

#include "cli/host_file.hpp"
#include "fs/disk_files.hpp"
#include "image/d88_image.hpp"

namespace {

constexpr std::uint64_t LONGEST_OUTPUT =
    ((CLUSTER_COUNT - 1) * SECTORS_PER_CLUSTER + (255 - FIRST_END_MARK)) * SECTOR_DATA_SIZE;
static_assert(LONGEST_OUTPUT == 407296, "1,591 sectors");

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
};

outcome extract(std::istream& image, std::string_view file_name) {
    outcome result;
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

    if (got.copied != expected.copied || got.end != expected.end || got.count != expected.count ||
        got.hash != expected.hash) {
        finding("the block cache read other bytes than the plain stream");
    }
    return 0;
}
