// The host's files: the image read through the block cache, and the check
// that an output path is not the image.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/host_file.hpp"
#include "fs/disk_files.hpp"
#include "image/d88_image.hpp"
#include "tests/support/named_disks.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// What a reader should give for size bytes at position: the bytes held there,
// zeros past the end.
std::string held(const std::string& contents, std::uint64_t position, std::size_t size) {
    // Starts as zeros, so the part that the copy below does not reach is already right.
    std::string bytes(size, '\0');
    // The condition is needed because std::string::copy throws when the position lies beyond the
    // size, whereas a count that runs over the end is cut short. With 1000 bytes held, 256 asked
    // for at 900 give 100 bytes and 156 zeros.
    if (position < contents.size()) contents.copy(bytes.data(), size, position);
    return bytes;
}

// read_image into a string, over bytes that are not zero, so the zeros show.
std::string read_string(std::istream& image, std::uint64_t position, std::size_t size) {
    std::string data(size, '\x55');
    read_image(image, position, reinterpret_cast<unsigned char*>(data.data()), size);
    return data;
}

// The standard fixes the sequence of std::mt19937, so a seed gives the same bytes on each run and
// a failing read can be repeated.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Gives each test a disk.d88 of its own, written from contents, which then serves as the reference
// that reads are held against.
class ImageFile : public ::testing::Test {
  protected:
    void SetUp() override { test_disk::write_file(folder / "disk.d88", contents); }

    std::string path(std::string_view name = "disk.d88") const { return (folder / name).string(); }

    test_disk::temp_folder folder;
    // Three full blocks and 1234 bytes: room for reads that change blocks or straddle two, and a
    // last block that is only partly filled.
    const std::string contents = random_bytes(3 * IMAGE_BLOCK_SIZE + 1234, 7);
};

// One buffer serves all the reads, so each meets the state that those before it left in the cache.
// The order of the rows is therefore part of the test.
TEST_F(ImageFile, ReadsTheSameBytesAsThePlainFileAnywhere) {
    image_file_buffer buffer;
    ASSERT_TRUE(buffer.open(path().c_str()));
    std::istream image(&buffer);
    struct Read {
        const char* what;
        std::uint64_t position;
        std::size_t size;
    };
    const std::uint64_t end = contents.size();
    // The row at 2^32 + 16 must give zeros: a position cut to 32 bits would become 16 and return
    // bytes from the file's start. The row after it checks that a read beyond the end does not
    // spoil later ones.
    const Read reads[] = {
        {"media byte", 27, 1},
        {"table entry inside the first block", 176, 4},
        {"far block", 2 * IMAGE_BLOCK_SIZE + 100, 272},
        {"first block again", 32, 4},
        {"another far block", IMAGE_BLOCK_SIZE + 3000, 256},
        {"straddling the end of the first block", IMAGE_BLOCK_SIZE - 100, 256},
        {"straddling the end of a far block", 27 + 2 * IMAGE_BLOCK_SIZE - 100, 256},
        {"backwards, before the block held", IMAGE_BLOCK_SIZE + 5, 300},
        {"larger than a block", 10, 2 * IMAGE_BLOCK_SIZE + 50},
        {"across the end of the file", end - 100, 256},
        {"past the end of the file", end + 1000, 256},
        {"4 GiB on", (std::uint64_t{1} << 32) + 16, 256},
        {"back inside after the end", 1000, 256},
    };
    for (const Read& r : reads) {
        EXPECT_EQ(read_string(image, r.position, r.size), held(contents, r.position, r.size))
            << r.what;
    }
    std::mt19937 random(11);
    // Positions run up to 599 bytes past the end and sizes from 1 to 600, so reads can cross the
    // end or start beyond it. The fixed seed makes read i the same on each run.
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t position = random() % (end + 600);
        const std::size_t size = 1 + random() % 600;
        // ASSERT stops at the first mismatch, as the later reads share the same cache and could
        // repeat one failure many times.
        ASSERT_EQ(read_string(image, position, size), held(contents, position, size))
            << "read " << i << " at " << position;
    }
}

// 0xFF in a signed char is -1, the usual value of EOF, so a buffer that returned it without making
// it unsigned would seem to end there. One such byte goes into the first block and one into the
// next.
TEST_F(ImageFile, ByteValuesAbove127AreNotTheEndOfTheFile) {
    std::string bytes = contents;
    bytes[100] = '\xFF';
    bytes[IMAGE_BLOCK_SIZE + 100] = '\xFF';
    test_disk::write_file(folder / "disk.d88", bytes);
    image_file_buffer buffer;
    ASSERT_TRUE(buffer.open(path().c_str()));
    std::istream image(&buffer);
    for (const std::uint64_t at : {std::uint64_t{100}, std::uint64_t{IMAGE_BLOCK_SIZE + 100}}) {
        image.seekg(static_cast<std::streamoff>(at));
        // get() returns an int, which keeps the byte 255 apart from the end of the file.
        EXPECT_EQ(image.get(), 255) << "at " << at;
    }
}

// 100 - 40 = 60, and reading that byte moves the position to 61. The read past the end comes last
// because it leaves the stream in a failed state.
TEST_F(ImageFile, SeeksFromTheCurrentPositionAndTheEnd) {
    image_file_buffer buffer;
    ASSERT_TRUE(buffer.open(path().c_str()));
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

TEST_F(ImageFile, OpensOnlyWhatCanBeReadAtAnyPosition) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Gives the pipe a path, so that open() meets something that exists and can be read but has no
    // position.
    const std::string pipe_path = "/dev/fd/" + std::to_string(ends[0]);
    struct Case {
        const char* what;
        std::string path;
        bool opens;
    };
    const Case cases[] = {
        {"a file", path(), true},
        {"nothing there", path("absent.d88"), false},
        {"a folder", folder.path().string(), false},
        {"a pipe, which cannot be positioned", pipe_path, false},
        {"a device that can be positioned", "/dev/zero", true},
    };
    for (const Case& c : cases) {
        image_file_buffer buffer;
        EXPECT_EQ(buffer.open(c.path.c_str()), c.opens) << c.what;
    }
    // Both ends stay open until the cases have run, since the path names the reading end only
    // while it is open.
    close(ends[0]);
    close(ends[1]);
}

// Bytes in memory that count the reads made of them, as a file would count
// read system calls.
class counted_source : public std::stringbuf {
  public:
    explicit counted_source(const std::string& bytes) : std::stringbuf(bytes, std::ios::in) {}
    // Counts calls of xsgetn, not bytes; characters taken one at a time from the get area would
    // not show here.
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
        // Only a seek from the end fails, with the -1 that stream buffers use for failure. Other
        // seeks still work, so the refusal comes from the missing size alone.
        if (direction == std::ios::end) return pos_type(off_type(-1));
        return std::stringbuf::seekoff(offset, direction, which);
    }
};

TEST(ImageFileReads, ASourceThatCannotTellItsSizeIsRefused) {
    unsized_source source("bytes");
    image_file_buffer buffer;
    EXPECT_FALSE(buffer.attach(source));
}

TEST(ImageFileReads, NothingOfTheLastSourceIsKeptForTheNext) {
    const std::string first = random_bytes(2 * IMAGE_BLOCK_SIZE, 1);
    const std::string second = random_bytes(IMAGE_BLOCK_SIZE + 300, 2);
    std::stringbuf one(first, std::ios::in);
    std::stringbuf two(second, std::ios::in);
    image_file_buffer buffer;
    std::istream image(&buffer);
    ASSERT_TRUE(buffer.attach(one));
    // The second source ends at IMAGE_BLOCK_SIZE + 300, so 256 bytes from here are 200 of its own
    // and then 56 zeros.
    const std::uint64_t far = IMAGE_BLOCK_SIZE + 100;
    EXPECT_EQ(read_string(image, 10, 256), held(first, 10, 256));
    EXPECT_EQ(read_string(image, far, 256), held(first, far, 256));
    // Both positions were just read from the first source, so a block kept across attach would
    // show in the reads that follow.
    ASSERT_TRUE(buffer.attach(two));
    EXPECT_EQ(read_string(image, 10, 256), held(second, 10, 256));
    // The second source ends inside this read: the rest is zeros, not the
    // first source's bytes.
    EXPECT_EQ(read_string(image, far, 256), held(second, far, 256));
}

TEST(ImageFileReads, ALongFileCostsOneReadPerClusterAtMost) {
    // LONG.DAT runs through all 158 clusters outside the directory track, in a
    // scattered order; the track table is looked up before every cluster.
    for (const auto& disk : test_disk::named_disks()) {
        if (std::string_view(disk.name) != "longest-2dd") continue;
        // The count starts here, so it includes the reads for the media byte, the directory and
        // the table as well as the copy.
        counted_source source(disk.make());
        image_file_buffer buffer;
        ASSERT_TRUE(buffer.attach(source));
        std::istream image(&buffer);
        const std::uint64_t track = track_offset(image, *check_media(image));
        const auto start = find_start_cluster(image, track, make_directory_name("LONG.DAT"));
        ASSERT_TRUE(start);
        std::ostringstream output;
        copy_cluster_chain(image, read_allocation_table(image, track), *start, output);
        // 158 clusters of 8 sectors of 256 bytes, 323584 in all. The limit on reads means
        // something only if the whole file was copied.
        EXPECT_EQ(output.str().size(), 158u * 8 * 256);
        // The header's block, the directory track's, then one per cluster.
        EXPECT_LE(source.reads, 2 + 158);
        return;
    }
    // Without this, the test would pass with nothing measured if no disk had that name.
    FAIL() << "no longest-2dd disk";
}

// The answer goes by the file, not by its name or bytes. Where nothing is at the path the answer
// is no; where the lookup leaves it open, as with a link loop or an overlong name, it is yes, the
// answer that keeps an image from being written over.
TEST_F(ImageFile, KnowsEveryPathThatNamesTheOpenedFile) {
    fs::create_directory(folder / "sub");
    fs::create_hard_link(folder / "disk.d88", folder / "hard.d88");
    fs::create_symlink("disk.d88", folder / "sym.d88");
    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");
    fs::create_symlink("/dev/null", folder / "null");
    test_disk::write_file(folder / "copy.d88", contents);
    struct Case {
        const char* what;
        std::string image;
        std::string path;
        bool same;
    };
    std::vector<Case> cases = {
        {"the same path", path(), path(), true},
        {"through a folder and back", path(), path("sub/../disk.d88"), true},
        {"a hard link", path(), path("hard.d88"), true},
        {"a symbolic link", path(), path("sym.d88"), true},
        {"opened through a symbolic link", path("sym.d88"), path(), true},
        {"another file with the same bytes", path(), path("copy.d88"), false},
        {"nothing there", path(), path("absent.d88"), false},
        {"under a folder that is not there", path(), path("none/disk.d88"), false},
        {"under a file, which is no folder", path(), path("copy.d88/disk.d88"), false},
        {"a link loop: the answer cannot be found", path(), path("loop-a"), true},
        {"a path too long to look up", path(), path(std::string(5000, 'x')), true},
        {"a character device and a link to it", "/dev/null", path("null"), true},
        {"two character devices", "/dev/null", "/dev/zero", false},
    };
    // Another node of the same device, where this user may make one.
    struct stat null_device;
    // Making a device node usually takes privileges, so the case is left out when mknod fails.
    // When it works, the node has the same device number but is a separate file, so comparing the
    // files' identity alone would not match them.
    if (stat("/dev/null", &null_device) == 0 &&
        mknod(path("null-node").c_str(), S_IFCHR | 0600, null_device.st_rdev) == 0) {
        cases.push_back({"another node of the same device", "/dev/null", path("null-node"), true});
    }
    for (const Case& c : cases) {
        image_file_buffer buffer;
        ASSERT_TRUE(buffer.open(c.image.c_str())) << c.what;
        EXPECT_EQ(buffer.is_same_file(c.path.c_str()), c.same) << c.what;
    }
}

}  // namespace
