#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fs/disk_files.hpp"
#include "image/d88_image.hpp"
#include "image/image_file.hpp"
#include "tests/support/named_disks.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

std::string zeros(std::size_t size) {
    return std::string(size, '\0');
}

// What a reader should give for size bytes at position: the bytes held there,
// zeros past the end.
std::string held(const std::string& contents, std::uint64_t position, std::size_t size) {
    std::string bytes(size, '\0');
    if (position < contents.size()) contents.copy(bytes.data(), size, position);
    return bytes;
}

// read_image into a string, over bytes that are not zero, so the zeros show.
std::string read_string(std::istream& image, std::uint64_t position, std::size_t size) {
    std::string data(size, '\x55');
    read_image(image, position, reinterpret_cast<unsigned char*>(data.data()), size);
    return data;
}

void put(std::string& image, std::size_t offset, std::vector<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        image[offset + i] = static_cast<char>(bytes[i]);
}

TEST(CheckMedia, AcceptsOnlyZeroAndSixteen) {
    for (unsigned value = 0; value < 256; ++value) {
        std::string image = zeros(688);
        image[MEDIA_OFFSET] = static_cast<char>(value);
        std::istringstream stream(image);
        const std::optional<unsigned> expected = value == 0    ? std::optional<unsigned>(18)
                                                 : value == 16 ? std::optional<unsigned>(37)
                                                               : std::nullopt;
        EXPECT_EQ(check_media(stream), expected) << "media byte " << value;
    }
}

TEST(CheckMedia, EndOfFileAtTheMediaByteRejects) {
    struct Case {
        const char* what;
        std::size_t size;
        std::optional<unsigned> expected;
    };
    const Case cases[] = {
        {"empty image", 0, std::nullopt},
        {"image ending just before the media byte", 27, std::nullopt},
        {"image ending just after a zero media byte", 28, 18},
    };
    for (const Case& c : cases) {
        std::istringstream stream(zeros(c.size));
        EXPECT_EQ(check_media(stream), c.expected) << c.what;
    }
}

TEST(TrackOffset, ReadsEvenEntryLittleEndianWhateverItHolds) {
    struct Case {
        const char* what;
        unsigned cylinder;
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"cylinder 0 is entry 0", 0, 32, {0xB0, 0x02, 0x00, 0x00}, 0x2B0},
        {"cylinder 5 is entry 10 at 72, not entry 5 at 52", 5, 72, {1, 2, 3, 4}, 0x04030201},
        {"2D directory cylinder reads offset 176", 18, 176, {0xB0, 0x34, 0x01, 0x00}, 0x134B0},
        {"2DD directory cylinder reads offset 328", 37, 328, {0x10, 0x20, 0x30, 0x40}, 0x40302010},
        {"cylinder 95 reads past the table, at 792", 95, 792, {9, 8, 7, 6}, 0x06070809},
        {"top bit set is a large position, not negative",
         7,
         88,
         {0xFF, 0xFF, 0xFF, 0xFF},
         0xFFFFFFFF},
        {"zero is used as stored", 3, 56, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        std::string image = zeros(1024);
        // The odd entry beside it must not be read.
        put(image, 32 + 4 * (2 * c.cylinder + 1), {0xEE, 0xEE, 0xEE, 0xEE});
        put(image, c.offset, c.bytes);
        std::istringstream stream(image);
        EXPECT_EQ(track_offset(stream, c.cylinder), c.expected) << c.what;
    }
}

TEST(TrackOffset, EntryCutShortByTheEndCountsMissingBytesAsZero) {
    struct Case {
        const char* what;
        std::size_t size;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"two bytes there", 74, 0xBBAA},
        {"three bytes there", 75, 0xCCBBAA},
        {"none there", 72, 0},
        {"entry far past the end", 40, 0},
    };
    for (const Case& c : cases) {
        std::string image = zeros(76);
        put(image, 72, {0xAA, 0xBB, 0xCC, 0xDD});
        image.resize(c.size);
        std::istringstream stream(image);
        EXPECT_EQ(track_offset(stream, 5), c.expected) << c.what;
        // The stream is still usable after the short read.
        EXPECT_EQ(check_media(stream), std::optional<unsigned>(18)) << c.what;
    }
}

TEST(ReadImage, GivesWhatIsThereThenZerosAndStaysUsable) {
    std::string image(100, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i + 1);
    struct Case {
        const char* what;
        std::uint64_t position;
        std::size_t there;
    };
    const Case cases[] = {
        {"inside", 10, 16},
        {"across the end", 90, 10},
        {"at the end", 100, 0},
        {"past 4 GiB", (std::uint64_t{1} << 32) + 10, 0},
        {"past what a stream offset holds", std::numeric_limits<std::uint64_t>::max() - 5, 0},
    };
    std::istringstream stream(image);
    for (const Case& c : cases) {
        unsigned char data[16];
        std::fill(std::begin(data), std::end(data), 0x55);
        EXPECT_EQ(read_image(stream, c.position, data, sizeof data), c.there) << c.what;
        for (std::size_t i = 0; i < sizeof data; ++i) {
            const unsigned expected = i < c.there ? static_cast<unsigned>(c.position + i + 1) : 0;
            EXPECT_EQ(data[i], expected) << c.what << ", byte " << i;
        }
        unsigned char first = 0;
        EXPECT_EQ(read_image(stream, 0, &first, 1), 1u) << "after " << c.what;
        EXPECT_EQ(first, 1u) << "after " << c.what;
    }
}

class ImageFile : public ::testing::Test {
  protected:
    void SetUp() override {
        contents.resize(3 * IMAGE_BLOCK_SIZE + 1234);
        std::mt19937 random(7);
        for (char& c : contents)
            c = static_cast<char>(random());
        test_disk::write_file(folder / "disk.d88", contents);
    }

    std::string expected(std::uint64_t position, std::size_t size) const {
        return held(contents, position, size);
    }

    test_disk::temp_folder folder;
    std::string contents;
};

TEST_F(ImageFile, ReadsTheSameBytesAsThePlainFileAnywhere) {
    image_file_buffer buffer;
    ASSERT_TRUE(buffer.open((folder / "disk.d88").string().c_str()));
    std::istream image(&buffer);
    struct Read {
        const char* what;
        std::uint64_t position;
        std::size_t size;
    };
    const std::uint64_t end = contents.size();
    const Read reads[] = {
        {"media byte", 27, 1},
        {"table entry inside the first block", 176, 4},
        {"far block", 2 * IMAGE_BLOCK_SIZE + 100, 272},
        {"first block again, still held", 32, 4},
        {"second far block replaces the older one", IMAGE_BLOCK_SIZE + 3000, 256},
        {"straddling the end of a block", 27 + IMAGE_BLOCK_SIZE - 100, 256},
        {"backwards, before any held block", 5, 300},
        {"larger than a block", 10, 2 * IMAGE_BLOCK_SIZE + 50},
        {"across the end of the file", end - 100, 256},
        {"past the end of the file", end + 1000, 256},
        {"4 GiB on", (std::uint64_t{1} << 32) + 16, 256},
        {"back inside after the end", 1000, 256},
    };
    for (const Read& r : reads) {
        EXPECT_EQ(read_string(image, r.position, r.size), expected(r.position, r.size)) << r.what;
    }
    std::mt19937 random(11);
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t position = random() % (end + 600);
        const std::size_t size = 1 + random() % 600;
        ASSERT_EQ(read_string(image, position, size), expected(position, size))
            << "read " << i << " at " << position;
    }
}

TEST_F(ImageFile, SeeksFromTheCurrentPositionAndTheEnd) {
    image_file_buffer buffer;
    ASSERT_TRUE(buffer.open((folder / "disk.d88").string().c_str()));
    std::istream image(&buffer);
    char byte = 0;
    image.seekg(100);
    image.seekg(-40, std::ios::cur);
    ASSERT_TRUE(image.get(byte));
    EXPECT_EQ(byte, contents[60]);
    EXPECT_EQ(image.tellg(), std::streampos(61));
    image.seekg(-1, std::ios::end);
    ASSERT_TRUE(image.get(byte));
    EXPECT_EQ(byte, contents.back());
    EXPECT_FALSE(image.get(byte));
}

TEST_F(ImageFile, RefusesWhatCannotBeReadAsAFile) {
    image_file_buffer missing;
    EXPECT_FALSE(missing.open((folder / "absent.d88").string().c_str()));
    image_file_buffer folder_itself;
    EXPECT_FALSE(folder_itself.open(folder.path().string().c_str()));
}

// Bytes in memory that count the reads made of them, as a file would count
// read system calls.
class counted_source : public std::stringbuf {
  public:
    explicit counted_source(const std::string& bytes) : std::stringbuf(bytes, std::ios::in) {}
    int reads = 0;

  protected:
    std::streamsize xsgetn(char* data, std::streamsize size) override {
        ++reads;
        return std::stringbuf::xsgetn(data, size);
    }
};

// Bytes that cannot tell their size, as a pipe cannot.
class unsized_source : public std::stringbuf {
  public:
    explicit unsized_source(const std::string& bytes) : std::stringbuf(bytes, std::ios::in) {}

  protected:
    pos_type seekoff(off_type offset, std::ios::seekdir direction,
                     std::ios::openmode which) override {
        if (direction == std::ios::end) return pos_type(off_type(-1));
        return std::stringbuf::seekoff(offset, direction, which);
    }
};

TEST(ImageFileReads, ASourceOfUnknownSizeIsReadUntilAReadComesUpShort) {
    std::string bytes(IMAGE_BLOCK_SIZE + 300, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 1);
    unsized_source source(bytes);
    image_file_buffer buffer;
    buffer.attach(source);
    std::istream image(&buffer);
    struct Read {
        const char* what;
        std::uint64_t position;
        std::size_t there;
    };
    const Read reads[] = {
        {"inside", 100, 256},
        {"across the end", bytes.size() - 56, 56},
        {"past the end", bytes.size() + 1000, 0},
        {"inside again", 10, 256},
    };
    for (const Read& r : reads) {
        std::string data(256, '\x55');
        EXPECT_EQ(read_image(image, r.position, reinterpret_cast<unsigned char*>(data.data()), 256),
                  r.there)
            << r.what;
        EXPECT_EQ(data, held(bytes, r.position, 256)) << r.what;
    }
}

TEST(ImageFileReads, ALongFileCostsOneReadPerClusterAtMost) {
    // LONG.DAT runs through all 158 clusters outside the directory track, in a
    // scattered order; the track table is looked up before every cluster.
    for (const auto& disk : test_disk::named_disks()) {
        if (std::string_view(disk.name) != "longest-2dd") continue;
        counted_source source(disk.make());
        image_file_buffer buffer;
        buffer.attach(source);
        std::istream image(&buffer);
        const std::uint64_t track = track_offset(image, *check_media(image));
        const auto start = find_start_cluster(image, track, make_directory_name("LONG.DAT"));
        ASSERT_TRUE(start);
        std::ostringstream output;
        copy_cluster_chain(image, read_allocation_table(image, track), *start, output);
        EXPECT_EQ(output.str().size(), 158u * 8 * 256);
        // The header's block, the directory track's, then one per cluster.
        EXPECT_LE(source.reads, 2 + 158);
        return;
    }
    FAIL() << "no longest-2dd disk";
}

}  // namespace
