#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fs/disk_files.hpp"
#include "image/d88_image.hpp"
#include "tests/support/disk_builder.hpp"

namespace {

std::string zeros(std::size_t size) {
    return std::string(size, '\0');
}

void put(std::string& image, std::size_t offset, std::vector<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        image[offset + i] = static_cast<char>(bytes[i]);
}

TEST(CheckMedia, AcceptsOnlyZeroAndSixteen) {
    for (unsigned value = 0; value < 256; ++value) {
        std::string image = zeros(688);
        image[27] = static_cast<char>(value);  // typed, not the code's own constant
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

TEST(HeaderFields, AFieldCutShortByTheEndCountsItsMissingBytesAsZero) {
    // Cylinder 5's track entry at 72 holds AA BB CC DD; the disk's size at 28
    // holds B0 AA 02 04, after the media byte 0 and before the track table.
    const auto cylinder_5 = [](std::istream& image) { return track_offset(image, 5); };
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
    stream.setstate(std::ios::failbit | std::ios::eofbit);
    unsigned char data[4];
    EXPECT_EQ(read_image(stream, 2, data, sizeof data), 4u);
    EXPECT_EQ(std::string(data, data + 4), "2345");
    // A read past the end leaves the stream good for the next caller.
    EXPECT_EQ(read_image(stream, 8, data, sizeof data), 2u);
    EXPECT_TRUE(stream.good());
}

}  // namespace
