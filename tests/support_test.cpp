/*
 * Checks disk images made by the disk builder against bytes and offsets written out as literals,
 * for single-sided, double-sided and sparse disks. The first two tests are tables whose rows name
 * an offset and the bytes expected there. The last two check that sectors outside the directory
 * cylinder all differ, and that the committed sample equals a freshly built one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fs/disk_files.hpp"
#include "tests/support/disk_builder.hpp"
#include "tests/support/named_disks.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using test_support::disk_builder;

// Going through unsigned char makes 0xFE compare as 254 and not as a negative number. at() throws
// past the end, so an image that is too short fails its test.
std::vector<unsigned> bytes(const std::string& image, std::size_t offset, std::size_t size) {
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(static_cast<unsigned char>(image.at(offset + i)));
    return out;
}

// Values typed by hand from the D88 layout, so that a wrong constant cannot
// hide in both the builder and the reader.
TEST(DiskBuilder, BytesMatchTheLayoutByHand) {
    // The offsets follow from the sizes. A record is a 16-byte header and 256 bytes of data, 272
    // in all, and a track of 16 records is 4352. Cylinder 18 of a 2D disk thus starts at 688 + 18
    // * 4352 = 79024, which is 0x134B0. Its header entry is number 36, as a one-sided disk uses
    // the even entries only: 0x20 + 36 * 4 = 0xB0.
    struct Case {
        const char* what;
        std::uint8_t media;
        std::size_t offset;
        // Its length also sets how many bytes are compared, so a row can run on into the next
        // record's header.
        std::vector<unsigned> expected;
        // Does nothing unless a row gives its own, so rows without one look at a newly made disk.
        std::function<void(disk_builder&)> setup = [](disk_builder&) {};
    };
    // The 2D directory track lies at 0x134B0; record r's data at 0x134B0 + r * 272 + 16.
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
        {"2D: the copy in record 14 reserves them too",
         0x00,
         0x134B0 + 14 * 272 + 16 + 35,
         {0xFF, 0xFE, 0xFE, 0xFF}},
        {"2D: the copy in record 15 reserves them too",
         0x00,
         0x134B0 + 15 * 272 + 16 + 35,
         {0xFF, 0xFE, 0xFE, 0xFF}},
        {"2D: directory record 11 never used, record 12 zero, after its header R=13",
         0x00,
         0x134B0 + 11 * 272 + 16 + 254,
         {0xFF, 0xFF, 0x12, 0x00, 0x0D, 0x01, 0x10, 0,    0,    0,
          0,    0,    0,    0,    0,    0,    0x00, 0x01, 0x00, 0x00}},
        {"2D: record 12 zero, the table in record 13 free",
         0x00,
         0x134B0 + 12 * 272 + 16 + 255,
         {0x00, 0x12, 0x00, 0x0E, 0x01, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0xFF}},
        {"2D: table() writes the table",
         0x00,
         0x134B0 + 13 * 272 + 16 + 4,
         {0xFF, 0xC3, 0xFF},
         [](disk_builder& d) { d.table(5, 0xC3); }},
        {"2D: table() writes the copy in record 14",
         0x00,
         0x134B0 + 14 * 272 + 16 + 4,
         {0xFF, 0xC3, 0xFF},
         [](disk_builder& d) { d.table(5, 0xC3); }},
        {"2D: table() writes the copy in record 15",
         0x00,
         0x134B0 + 15 * 272 + 16 + 4,
         {0xFF, 0xC3, 0xFF},
         [](disk_builder& d) { d.table(5, 0xC3); }},
        {"2D: table_copy(1, ...) sets record 15 apart",
         0x00,
         0x134B0 + 15 * 272 + 16 + 5,
         {0x11},
         [](disk_builder& d) { d.table(5, 0xC3).table_copy(1, 5, 0x11); }},
        {"2D: table_copy(1, ...) leaves the table",
         0x00,
         0x134B0 + 13 * 272 + 16 + 5,
         {0xC3},
         [](disk_builder& d) { d.table(5, 0xC3).table_copy(1, 5, 0x11); }},
        {"2D: table_copy(0, ...) is record 14",
         0x00,
         0x134B0 + 14 * 272 + 16 + 5,
         {0x22},
         [](disk_builder& d) { d.table_copy(0, 5, 0x22); }},
        {"2D: entry 17 is record 1's second: name, attribute 0x80, start 5, zeros",
         0x00,
         0x134B0 + 272 + 16 + 16,
         {'G', 'A', 'M', 'E', ' ', ' ', 'B', 'A', 'S', 0x80, 0x05, 0, 0, 0, 0, 0},
         [](disk_builder& d) { d.entry(17, "GAME  BAS", 5, 0x80); }},
        {"2D: file() with attribute 0x01, in entry 0, then entry 1 never used",
         0x00,
         0x134B0 + 16,
         {'A', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x01, 0x0A, 0, 0, 0, 0, 0, 0xFF},
         [](disk_builder& d) { d.file("A        ", {10}, "x", '\0', 0x01); }},
        {"2DD: media byte", 0x10, 0x1B, {0x10}},
        {"2DD: disk size 348848", 0x10, 0x1C, {0xB0, 0x52, 0x05, 0x00}},
        {"2DD: directory cylinder 37 at offset 328", 0x10, 0x148, {0xB0, 0x77, 0x02, 0x00}},
    };
    for (const Case& c : cases) {
        // A new disk for each row, so that what one setup writes cannot show up in another row.
        disk_builder disk(c.media);
        c.setup(disk);
        EXPECT_EQ(bytes(disk.image(), c.offset, c.expected.size()), c.expected) << c.what;
    }
}

// With both sides stored, side s of cylinder c is stored track 2c + s, and its header entry has
// the same number. The directory on side 1 of cylinder 18 is thus track 37, at 688 + 37 * 4352 =
// 0x277B0.
TEST(DiskBuilder, DoubleSidedBytesMatchTheLayoutByHand) {
    struct Case {
        const char* what;
        std::size_t offset;
        std::vector<unsigned> expected;
    };
    // Every stored track of both sides in order: stored track k at 0x2B0 + k * 0x1100.
    // The directory is stored track 37, at 0x277B0.
    disk_builder disk = disk_builder::double_sided();
    // Five bytes need one sector, hence the 0xC1 expected in the table. Two clusters of eight
    // records fill a stored track, so cluster 3 is the second half of track 1.
    disk.file("A        ", {3}, "third");
    const Case cases[] = {
        {"media byte 2D, disk size 348848", 0x1B, {0x00, 0xB0, 0x52, 0x05, 0x00}},
        {"stored track 1, side 1 of cylinder 0, at entry 1", 0x24, {0xB0, 0x13, 0x00, 0x00}},
        {"stored tracks 36 and 37 at entries 36 and 37",
         0xB0,
         {0xB0, 0x66, 0x02, 0x00, 0xB0, 0x77, 0x02, 0x00}},
        {"stored track 37's record 0 header: C=18 H=1 R=1 N=1", 0x277B0, {0x12, 0x01, 0x01, 0x01}},
        {"its table reserves clusters 74 and 75",
         0x277B0 + 13 * 272 + 16 + 73,
         {0xFF, 0xFE, 0xFE, 0xFF}},
        {"its table gives cluster 3 one sector", 0x277B0 + 13 * 272 + 16 + 3, {0xC1}},
        {"entry 0 starts at cluster 3", 0x277B0 + 16, {'A', ' '}},
        {"cluster 3 is records 8-15 of stored track 1",
         0x13B0 + 8 * 272 + 16,
         {'t', 'h', 'i', 'r', 'd', 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytes(disk.image(), c.offset, c.expected.size()), c.expected) << c.what;
}

TEST(DiskBuilder, SparseDiskStoresOnlyTheCylindersListed) {
    // The list's order is the order of the tracks in the file, while the header entries stay in
    // cylinder order. Cylinder 18 comes first, at 688 (0x2B0), and cylinder 0 after it, at 688 +
    // 4352 = 5040 (0x13B0).
    const std::string image = disk_builder::sparse(0x00, {18, 0}).image();
    EXPECT_EQ(image.size(), 688u + 2 * 4352);
    EXPECT_EQ(bytes(image, 0xB0, 4), (std::vector<unsigned>{0xB0, 0x02, 0x00, 0x00}));  // 18 first
    EXPECT_EQ(bytes(image, 0x20, 4), (std::vector<unsigned>{0xB0, 0x13, 0x00, 0x00}));  // then 0
    EXPECT_EQ(bytes(image, 0x28, 4), (std::vector<unsigned>{0, 0, 0, 0}));  // 1 is not stored
}

// Unless they differ, a test that got the wrong sector could still see the bytes it expected.
TEST(DiskBuilder, SectorsDifferFromEachOther) {
    const disk_builder disk;
    std::vector<std::string> seen;
    for (unsigned c = 0; c < test_support::CYLINDERS_2D; ++c) {
        // The directory cylinder has equal records by design, such as the table and its copies.
        if (c == disk.directory_cylinder()) continue;
        for (unsigned r = 0; r < test_support::RECORDS_PER_TRACK; ++r)
            seen.push_back(disk.sector(c, r));
    }
    // Sorting brings equal sectors together, so comparing neighbours is enough to find any pair.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

// The images are compared inside EXPECT_TRUE so that a mismatch reports only that they differ and
// does not print both of them.
TEST(SampleDisk, CommittedFileIsWhatTheBuilderMakes) {
    // If this fails after a deliberate change: cmake --build build/test --target sample
    EXPECT_TRUE(test_support::read_file(SAMPLE_DISK_PATH) == test_support::sample_disk());
}

}  // namespace
