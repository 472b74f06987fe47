#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fs/disk_files.hpp"
#include "tests/support/disk_builder.hpp"
#include "tests/support/named_disks.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using test_disk::disk_builder;

std::vector<unsigned> bytes(const std::string& image, std::size_t offset, std::size_t size) {
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<unsigned char>(image.at(offset + i)));
    return out;
}

// Values typed by hand from the D88 layout, so that a wrong constant cannot
// hide in both the builder and the reader.
TEST(DiskBuilder, HeaderMatchesTheLayoutByHand) {
    struct Case {
        const char* what;
        std::uint8_t media;
        std::size_t offset;
        std::vector<unsigned> expected;
    };
    const Case cases[] = {
        {"2D: media byte", 0x00, 0x1A, {0x00, 0x00}},
        {"2D: disk size 174768", 0x00, 0x1C, {0xB0, 0xAA, 0x02, 0x00}},
        {"2D: track 0 right after the 688-byte header", 0x00, 0x20, {0xB0, 0x02, 0x00, 0x00}},
        {"2D: odd entries empty, cylinder 1 at entry 2",
         0x00,
         0x24,
         {0x00, 0x00, 0x00, 0x00, 0xB0, 0x13, 0x00, 0x00}},
        {"2D: directory cylinder 18 at offset 176", 0x00, 0xB0, {0xB0, 0x34, 0x01, 0x00}},
        {"2D: last cylinder 39, nothing after",
         0x00,
         0x158,
         {0xB0, 0x99, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"2D: directory record 0 header: C=18 H=0 R=1 N=1, 16 sectors, 256 bytes",
         0x00,
         0x134B0,
         {0x12, 0x00, 0x01, 0x01, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01}},
        {"2D: table bytes of clusters 36 and 37 reserved",
         0x00,
         0x134B0 + 13 * 272 + 16 + 36,
         {0xFE, 0xFE}},
        {"2DD: media byte", 0x10, 0x1B, {0x10}},
        {"2DD: disk size 348848", 0x10, 0x1C, {0xB0, 0x52, 0x05, 0x00}},
        {"2DD: directory cylinder 37 at offset 328", 0x10, 0x148, {0xB0, 0x77, 0x02, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytes(disk_builder(c.media).image(), c.offset, c.expected.size()), c.expected)
            << c.what;
    }
}

TEST(DiskBuilder, SparseDiskStoresOnlyTheCylindersListed) {
    const std::string image = disk_builder::sparse(0x00, {18, 0}).image();
    EXPECT_EQ(image.size(), 688u + 2 * 4352);
    EXPECT_EQ(bytes(image, 0xB0, 4), (std::vector<unsigned>{0xB0, 0x02, 0x00, 0x00}));  // 18 first
    EXPECT_EQ(bytes(image, 0x20, 4), (std::vector<unsigned>{0xB0, 0x13, 0x00, 0x00}));  // then 0
    EXPECT_EQ(bytes(image, 0x28, 4), (std::vector<unsigned>{0, 0, 0, 0}));  // 1 is not stored
}

TEST(DiskBuilder, SectorsDifferFromEachOther) {
    const disk_builder disk;
    std::vector<std::string> seen;
    for (unsigned c = 0; c < test_disk::CYLINDERS_2D; ++c) {
        if (c == disk.directory_cylinder()) continue;
        for (unsigned r = 0; r < test_disk::RECORDS_PER_TRACK; ++r)
            seen.push_back(disk.sector(c, r));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST(SampleDisk, CommittedFileIsWhatTheBuilderMakes) {
    // If this fails after a deliberate change: cmake --build build/test --target sample
    EXPECT_TRUE(test_disk::read_file(SAMPLE_DISK_PATH) == test_disk::sample_disk());
}

}  // namespace
