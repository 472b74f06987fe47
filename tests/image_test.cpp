#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <random>

#include "fs/disk_files.hpp"
#include "image/block_cache.hpp"
#include "image/d88_disks.hpp"
#include "image/d88_image.hpp"
#include "image/disk_stream.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/disk_builder.hpp"

namespace {

using test_support::random_bytes;
using test_support::read_string;

std::string zeros(std::size_t size) {
    return std::string(size, '\0');
}

// Overwrites in place and never lengthens the image, so the image must already reach offset +
// bytes.size().
void put(std::string& image, std::size_t offset, std::vector<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        image[offset + i] = static_cast<char>(bytes[i]);
}

TEST(ReadMedia, GivesTheByteAtTwentySevenOrNoneWhereTheImageEnds) {
    struct Case {
        const char* what;
        std::size_t size;
        std::uint8_t byte;
        std::optional<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"empty image", 0, 0, std::nullopt},
        {"image ending just before the media byte", 27, 0, std::nullopt},
        {"image ending just after a zero media byte", 28, 0, 0},
        {"a byte of no disk read, given as it is", 688, 0x20, 0x20},
        {"0xFF", 688, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        std::string image = zeros(688);
        image[27] = static_cast<char>(c.byte);  // typed, not the code's own constant
        image.resize(c.size);
        std::istringstream stream(image);
        EXPECT_EQ(read_media(stream), c.expected) << c.what;
    }
}

TEST(TrackEntries, ReadEachLittleEndianWhateverItHolds) {
    struct Case {
        const char* what;
        unsigned stored_track;
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"entry 0", 0, 32, {0xB0, 0x02, 0x00, 0x00}, 0x2B0},
        {"entry 10 at 72", 10, 72, {1, 2, 3, 4}, 0x04030201},
        {"entry 36 at offset 176", 36, 176, {0xB0, 0x34, 0x01, 0x00}, 0x134B0},
        {"entry 74 at offset 328", 74, 328, {0x10, 0x20, 0x30, 0x40}, 0x40302010},
        {"entry 190 reads past the table, at 792", 190, 792, {9, 8, 7, 6}, 0x06070809},
        {"top bit set is a large position, not negative",
         14,
         88,
         {0xFF, 0xFF, 0xFF, 0xFF},
         0xFFFFFFFF},
        {"zero is used as stored", 6, 56, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        std::string image = zeros(1024);
        // The entry after it must not be taken for it.
        put(image, 32 + 4 * (c.stored_track + 1), {0xEE, 0xEE, 0xEE, 0xEE});
        put(image, c.offset, c.bytes);
        std::istringstream stream(image);
        EXPECT_EQ(read_track_entries<192>(stream)[c.stored_track], c.expected) << c.what;
    }
}

TEST(HeaderFields, AFieldCutShortByTheEndCountsItsMissingBytesAsZero) {
    // Cylinder 5's track entry at 72 holds AA BB CC DD; the disk's size at 28
    // holds B0 AA 02 04, after the media byte 0 and before the track table.
    const auto cylinder_5 = [](std::istream& image) { return read_track_entries<11>(image)[10]; };
    const auto size = [](std::istream& image) { return disk_size(image); };
    struct Case {
        const char* what;
        std::function<std::uint32_t(std::istream&)> field;
        std::size_t image_size;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"a track entry, two bytes there", cylinder_5, 74, 0xBBAA},
        {"a track entry, three bytes there", cylinder_5, 75, 0xCCBBAA},
        {"a track entry, none there", cylinder_5, 72, 0},
        {"a track entry far past the end", cylinder_5, 40, 0},
        {"the disk's size, the whole field", size, 688, 0x0402AAB0},
        {"the disk's size, the image ending after two of its bytes", size, 30, 0xAAB0},
        {"the disk's size, the image ending before it", size, 28, 0},
    };
    for (const Case& c : cases) {
        std::string image = zeros(688);
        put(image, 27, {0x00, 0xB0, 0xAA, 0x02, 0x04, 0xEE});  // media byte, size, track table
        put(image, 72, {0xAA, 0xBB, 0xCC, 0xDD});
        image.resize(c.image_size);
        std::istringstream stream(image);
        EXPECT_EQ(c.field(stream), c.expected) << c.what;
        // The stream is still usable after the short read.
        EXPECT_EQ(read_media(stream), std::optional<std::uint8_t>(0)) << c.what;
    }
}

TEST(ReadImage, GivesWhatIsThereThenZerosAndStaysUsable) {
    std::string image(100, '\0');
    // The values run from 1 to 100, so a zero in what is read can only be fill.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i + 1);
    struct Case {
        const char* what;
        std::uint64_t position;
        std::size_t there;
    };
    // The last two positions catch arithmetic that is too narrow. 2^32 + 10 cut to 32 bits is 10,
    // where there are bytes to read; the largest value less 5 is negative as a signed offset, and
    // adding the 16 bytes wraps it round to 10.
    const Case cases[] = {
        {"inside", 10, 16},
        {"across the end", 90, 10},
        {"at the end", 100, 0},
        {"past 4 GiB", (std::uint64_t{1} << 32) + 10, 0},
        {"past what a stream offset holds", std::numeric_limits<std::uint64_t>::max() - 5, 0},
    };
    // One stream serves all the cases, so each read meets the state that the one before it left.
    std::istringstream stream(image);
    for (const Case& c : cases) {
        std::string data(16, '\x55');  // not zero, so the zeros show
        EXPECT_EQ(read_image(stream, c.position, reinterpret_cast<unsigned char*>(data.data()),
                             data.size()),
                  c.there)
            << c.what;
        EXPECT_EQ(data, test_support::held(image, c.position, data.size())) << c.what;
        unsigned char first = 0;
        EXPECT_EQ(read_image(stream, 0, &first, 1), 1u) << "after " << c.what;
        EXPECT_EQ(first, 1u) << "after " << c.what;
    }
}

TEST(ReadImage, AStreamLeftFailedStillReadsAndIsLeftGood) {
    const std::string image = "0123456789";
    std::istringstream stream(image);
    // A stream with failbit set ignores reads until it is cleared, so read_image has to clear it
    // before it can give any bytes.
    stream.setstate(std::ios::failbit | std::ios::eofbit);
    unsigned char data[4];
    EXPECT_EQ(read_image(stream, 2, data, sizeof data), 4u);
    EXPECT_EQ(std::string(data, data + 4), "2345");
    // A read past the end leaves the stream good for the next caller.
    EXPECT_EQ(read_image(stream, 8, data, sizeof data), 2u);
    EXPECT_TRUE(stream.good());
}

// Bytes in memory that count the reads made of them.
class counted_bytes : public image_source {
  public:
    explicit counted_bytes(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const { return bytes_.size(); }
    // Counts calls, not bytes. The tests compare it before and after some reads, since earlier
    // reads have already added to it.
    std::size_t reads = 0;

    std::size_t read_at(std::uint64_t position, char* data, std::size_t size) override {
        ++reads;
        // std::string::copy throws when the position is past the end, so that is answered with 0
        // first. Nearer the end, copy itself gives the shorter count.
        if (position >= bytes_.size()) return 0;
        return bytes_.copy(data, size, position);
    }

  private:
    std::string bytes_;
};

TEST(BlockCache, ReadsWhatThePlainBytesHoldAnywhereAndNothingPastTheSizeTaken) {
    const std::string bytes = random_bytes(3 * IMAGE_BLOCK_SIZE + 1234, 3);
    // The source holds more than the size given to the cache, as a file that grew after it was
    // measured would. A read past that size must show none of the extra bytes.
    counted_bytes source(bytes + "grown later");
    block_cache cache(source, bytes.size());
    std::istream image(&cache);
    std::mt19937 random(5);
    for (int i = 0; i < 2000; ++i) {
        // Up to 599 bytes past the end, so that reads inside, across and beyond the end all occur.
        // The size of 1234 over three blocks makes the last block a partial one.
        const std::uint64_t position = random() % (bytes.size() + 600);
        const std::size_t size = 1 + random() % 600;
        ASSERT_EQ(read_string(image, position, size), test_support::held(bytes, position, size))
            << "read " << i << " at " << position;
    }
    // The first block stays, and two others beside it: the header, read
    // between reads of two far blocks, costs none, nor does either of them
    // when read again.
    read_string(image, 176, 4);
    // Taken once the header's block is in the cache. The six reads that follow touch three blocks,
    // and only the two far ones may cost a read. The exact count also depends on which blocks the
    // random reads left behind, which the fixed seed keeps the same.
    const std::size_t reads = source.reads;
    read_string(image, IMAGE_BLOCK_SIZE + 100, 256);
    read_string(image, 2 * IMAGE_BLOCK_SIZE + 100, 256);
    read_string(image, 176, 4);
    read_string(image, IMAGE_BLOCK_SIZE + 400, 256);
    read_string(image, 2 * IMAGE_BLOCK_SIZE + 400, 256);
    read_string(image, 180, 4);
    EXPECT_EQ(source.reads, reads + 2);
}

// Bytes whose reads fail where they touch [bad_from, bad_to), as a disk's
// bad blocks do; each read fails or not by itself.
class failing_bytes : public image_source {
  public:
    failing_bytes(std::string bytes, std::uint64_t bad_from, std::uint64_t bad_to)
        : bytes_(std::move(bytes)), bad_from_(bad_from), bad_to_(bad_to) {}
    std::size_t reads = 0;
    std::size_t read_at(std::uint64_t position, char* data, std::size_t size) override {
        ++reads;
        failed_ = position < bad_to_ && position + size > bad_from_;
        if (failed_) return 0;
        return bytes_.copy(data, size, position);
    }
    bool read_failed() const override { return failed_; }

  private:
    std::string bytes_;
    std::uint64_t bad_from_;
    std::uint64_t bad_to_;
    bool failed_ = false;
};

TEST(BlockCache, AReadErrorStaysWhereItIs) {
    const std::string bytes = random_bytes(4 * IMAGE_BLOCK_SIZE, 13);
    const disk_extent whole{0, bytes.size()};
    const std::uint64_t bad = 2 * IMAGE_BLOCK_SIZE + 1000;  // ten bad bytes
    for (const bool through_a_disk : {false, true}) {
        failing_bytes source(bytes, bad, bad + 10);
        block_cache cache(source, bytes.size());
        std::istream file(&cache);
        disk_stream disk(cache, whole);
        std::istream& image = through_a_disk ? disk.stream() : file;
        const char* what = through_a_disk ? "through a disk's stream" : "the file's stream";
        EXPECT_EQ(read_string(image, 100, 16), bytes.substr(100, 16)) << what;
        // The block from 2 * IMAGE_BLOCK_SIZE + 10 holds the bad bytes: the
        // piece asked for is read by itself, and is the image's.
        EXPECT_EQ(read_string(image, 2 * IMAGE_BLOCK_SIZE + 10, 16),
                  bytes.substr(2 * IMAGE_BLOCK_SIZE + 10, 16))
            << what;
        EXPECT_TRUE(image.good()) << what;
        EXPECT_EQ(cache.failed_reads(), 0u) << what;
        // A piece that touches them gives zeros, leaves the stream bad and
        // is counted.
        unsigned char data[16];
        EXPECT_EQ(read_image(image, bad - 5, data, sizeof data), 0u) << what;
        EXPECT_EQ(std::string(data, data + 16), zeros(16)) << what;
        EXPECT_TRUE(image.bad()) << what;
        EXPECT_EQ(cache.failed_reads(), 1u) << what;
        // The bytes right after them, and the bytes before, read again.
        EXPECT_EQ(read_string(image, bad + 10, 300), bytes.substr(bad + 10, 300)) << what;
        EXPECT_TRUE(image.good()) << what;
        EXPECT_EQ(read_string(image, 100, 16), bytes.substr(100, 16)) << what;
        // A byte at a time, as a stream's get takes it.
        image.seekg(static_cast<std::streamoff>(bad - 1));
        EXPECT_EQ(image.get(), static_cast<unsigned char>(bytes[bad - 1])) << what;
        EXPECT_EQ(image.get(), std::char_traits<char>::eof()) << what;
        EXPECT_TRUE(image.bad()) << what;
        EXPECT_EQ(cache.failed_reads(), 2u) << what;
    }
}

// A block that fails is tried once as a block: after that, only the pieces
// asked for are read.
TEST(BlockCache, ABlockThatFailedIsNotReadAgainWhole) {
    const std::string bytes = random_bytes(3 * IMAGE_BLOCK_SIZE, 17);
    failing_bytes source(bytes, IMAGE_BLOCK_SIZE + 4000, IMAGE_BLOCK_SIZE + 4001);
    block_cache cache(source, bytes.size());
    std::istream image(&cache);
    EXPECT_EQ(read_string(image, IMAGE_BLOCK_SIZE, 272), bytes.substr(IMAGE_BLOCK_SIZE, 272));
    const std::size_t reads = source.reads;
    for (std::uint64_t record = 1; record < 4; ++record) {
        const std::uint64_t at = IMAGE_BLOCK_SIZE + record * 272;
        EXPECT_EQ(read_string(image, at, 272), bytes.substr(at, 272)) << record;
    }
    EXPECT_EQ(source.reads, reads + 3) << "one read for each piece";
    // A byte at a time, as a stream's get takes it: one read for each.
    const std::uint64_t at = IMAGE_BLOCK_SIZE + 5 * 272;
    image.seekg(static_cast<std::streamoff>(at));
    for (std::uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(image.get(), static_cast<unsigned char>(bytes[at + i])) << i;
    EXPECT_EQ(source.reads, reads + 6) << "one read for each byte";
    EXPECT_EQ(cache.failed_reads(), 0u);
}

// The file's cache and a disk's window are read at positions from their
// start alone: a seek from the start, for reading, moves the next read; any
// other fails, and leaves the next read where it was.
TEST(AbsoluteSeeks, OnlyFromTheStartForReadingInTheCacheAndInADisksWindow) {
    const std::string bytes = random_bytes(2 * IMAGE_BLOCK_SIZE, 21);
    counted_bytes source(bytes);
    block_cache cache(source, bytes.size());
    const disk_extent extent{1000, 5000};
    disk_window window(cache, extent);
    struct buffer_case {
        const char* what;
        std::streambuf& buffer;
        std::string own;  // its bytes from its position 0
    };
    const buffer_case cases[] = {{"the file's cache", cache, bytes},
                                 {"a disk's window", window, bytes.substr(extent.start)}};
    const auto byte_at = [](const std::string& own, std::size_t at) {
        return std::char_traits<char>::to_int_type(own[at]);
    };
    for (const buffer_case& c : cases) {
        EXPECT_EQ(c.buffer.pubseekpos(300, std::ios::in), std::streampos(300)) << c.what;
        EXPECT_EQ(c.buffer.sgetc(), byte_at(c.own, 300)) << c.what;
        EXPECT_EQ(c.buffer.pubseekoff(10, std::ios::beg, std::ios::in), std::streampos(10))
            << c.what;
        EXPECT_EQ(c.buffer.sbumpc(), byte_at(c.own, 10)) << c.what;
        const std::streampos refused[] = {
            c.buffer.pubseekoff(20, std::ios::cur, std::ios::in),
            c.buffer.pubseekoff(-20, std::ios::end, std::ios::in),
            c.buffer.pubseekpos(40, std::ios::out),
            c.buffer.pubseekpos(std::streampos(std::streamoff(-1)), std::ios::in),
        };
        for (const std::streampos position : refused)
            EXPECT_EQ(position, SEEK_FAILED) << c.what;
        EXPECT_EQ(c.buffer.sgetc(), byte_at(c.own, 11)) << c.what << ": moved by a refused seek";
    }
}

TEST(DiskStream, EachDiskIsItsOwnBytesFromZeroThroughTheFilesOneCache) {
    const std::string bytes = random_bytes(5 * IMAGE_BLOCK_SIZE, 9);
    // The three extents fill the five blocks without a gap. The second starts at 1000, so its own
    // offsets do not line up with the cache's blocks.
    const disk_extent disks[] = {{0, 1000},
                                 {1000, 3 * IMAGE_BLOCK_SIZE},
                                 {1000 + 3 * IMAGE_BLOCK_SIZE, 2 * IMAGE_BLOCK_SIZE - 1000}};
    counted_bytes source(bytes);
    block_cache cache(source, bytes.size());
    disk_stream disk(cache, disks[0]);
    for (const disk_extent& extent : disks) {
        disk.show(extent);
        EXPECT_EQ(disk.size(), extent.size);
        const std::string own = bytes.substr(extent.start, extent.size);
        std::mt19937 random(static_cast<unsigned>(extent.start));
        for (int i = 0; i < 500; ++i) {
            // Positions past a disk's end matter most for the first two, where the next disk's
            // bytes follow in the file: they must not show, and held is given this disk's bytes
            // alone.
            const std::uint64_t position = random() % (extent.size + 300);
            const std::size_t size = 1 + random() % 300;
            ASSERT_EQ(read_string(disk.stream(), position, size),
                      test_support::held(own, position, size))
                << "disk at " << extent.start << ", read at " << position;
        }
        // A byte at a time, as a stream's get takes it, and none past the end.
        disk.stream().seekg(static_cast<std::streamoff>(extent.size - 2));
        EXPECT_EQ(disk.stream().get(), static_cast<unsigned char>(own[extent.size - 2]));
        EXPECT_EQ(disk.stream().get(), static_cast<unsigned char>(own[extent.size - 1]));
        EXPECT_EQ(disk.stream().get(), std::char_traits<char>::eof());
    }
    // The disks' bytes are read once, by the file's cache: no cache of a
    // disk's own reads them again.
    const std::size_t reads = source.reads;
    disk.show(disks[1]);
    read_string(disk.stream(), 5000, 100);
    read_string(disk.stream(), 5050, 100);
    // At most one more read, not exactly one, because the block may still be cached from the loop
    // above.
    EXPECT_LE(source.reads, reads + 1);
}

// A header that find_disks takes for a disk's: its size, media byte and
// write-protect byte as given.
std::string header(std::uint32_t size, std::uint8_t media = MEDIA_2D, std::uint8_t protect = 0) {
    std::string bytes(D88_HEADER_SIZE, '\0');
    bytes[WRITE_PROTECT_OFFSET] = static_cast<char>(protect);
    bytes[MEDIA_OFFSET] = static_cast<char>(media);
    // The size is stored low byte first: 2000, which is 0x7D0, becomes D0 07 00 00. The shift
    // binds tighter than the &, so no further parentheses are needed.
    for (int i = 0; i < 4; ++i)
        bytes[DISK_SIZE_OFFSET + i] = static_cast<char>(size >> (8 * i) & 0xFF);
    return bytes;
}

// size must be at least D88_HEADER_SIZE, or the length of the filling would wrap below zero. The
// cases with a smaller size call header and add their own bytes.
std::string disk_of(std::uint32_t size, std::uint8_t media = MEDIA_2D, std::uint8_t protect = 0) {
    return header(size, media, protect) + std::string(size - D88_HEADER_SIZE, 'x');
}

TEST(FindDisks, EachDiskWhereTheLastOnesSizeEndsWhenAHeaderStandsThere) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::uint64_t> starts;
    };
    const Case cases[] = {
        {"one disk", disk_of(2000), {0}},
        {"two disks", disk_of(2000) + disk_of(3000), {0, 2000}},
        {"a further disk write-protected, media 0x40",
         disk_of(2000) + disk_of(900, 0x40, 0x10),
         {0, 2000}},
        {"a last disk of exactly a header", disk_of(2000) + header(D88_HEADER_SIZE), {0, 2000}},
        {"a write-protect byte that no header holds", disk_of(2000) + disk_of(900, 0, 0x01), {0}},
        {"a media byte that no header holds", disk_of(2000) + disk_of(900, 0x50), {0}},
        {"a further header whose own size is below a header's",
         disk_of(2000) + header(687) + std::string(500, 'y'),
         {0}},
        {"fewer bytes than a header after the first", disk_of(2000) + std::string(687, '\0'), {0}},
        {"a size past the file's end", disk_of(2000).substr(0, 1500), {0}},
        {"a size below a header's makes the file one disk", header(100) + disk_of(2000), {0}},
        {"a size of 12, where the track table holds a header's fields at byte 12",
         [] {
             // Entry 1's upper bytes stand where a write-protect byte and a
             // media byte of 0 would, entry 2 where a size of 5000 would.
             std::string file = disk_of(6000);
             file[DISK_SIZE_OFFSET] = 12;
             file[DISK_SIZE_OFFSET + 1] = 0;
             file[DISK_SIZE_OFFSET + 2] = 0;
             file[DISK_SIZE_OFFSET + 3] = 0;
             const std::string track_table = header(5000).substr(TRACK_TABLE_OFFSET - 12, 16);
             file.replace(TRACK_TABLE_OFFSET, track_table.size(), track_table);
             return file;
         }(),
         {0}},
    };
    for (const Case& c : cases) {
        std::istringstream file(c.file);
        const std::vector<disk_extent> disks = find_disks(file, c.file.size());
        std::vector<std::uint64_t> starts;
        for (const disk_extent& disk : disks)
            starts.push_back(disk.start);
        EXPECT_EQ(starts, c.starts) << c.what;
        // The disks follow one another to the end of the file.
        EXPECT_EQ(disks.back().start + disks.back().size, c.file.size()) << c.what;
    }
    // A further disk of each media byte that a header holds: 2D, 2DD, 2HD,
    // 1D and 1DD, typed here, not taken from the reader's list.
    for (const std::uint8_t media : {0x00, 0x10, 0x20, 0x30, 0x40}) {
        const std::string file = disk_of(2000) + disk_of(900, media);
        std::istringstream bytes(file);
        EXPECT_EQ(find_disks(bytes, file.size()).size(), 2u) << "media " << int{media};
    }
}

TEST(DiskHeader, TheNameUpToItsZeroWithoutTrailingSpacesAndTheFlags) {
    std::string bytes = header(2000, MEDIA_2DD, 0x10);
    const std::string name = "GAMES  \0junk";
    bytes.replace(0, name.size(), name);
    std::istringstream disk(bytes);
    const disk_header read = read_disk_header(disk);
    EXPECT_EQ(read.name, "GAMES");
    EXPECT_EQ(read.media, MEDIA_2DD);
    EXPECT_TRUE(read.write_protected);
    std::string full = header(2000);
    // No zero stands anywhere in the field, so the name is the whole field and nothing is trimmed.
    full.replace(0, DISK_NAME_SIZE, std::string(DISK_NAME_SIZE, 'N'));
    std::istringstream seventeen(full);
    EXPECT_EQ(read_disk_header(seventeen).name, std::string(DISK_NAME_SIZE, 'N'));
}

}  // namespace
