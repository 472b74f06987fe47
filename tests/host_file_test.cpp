// The host's files: the image read through the block cache, and the output,
// which is never the image.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/listing.hpp"
#include "cli/problem_text.hpp"
#include "fs/disk_files.hpp"
#include "fs/extraction.hpp"
#include "host/host_file.hpp"
#include "host/windows_decisions.hpp"
#include "image/block_cache.hpp"
#include "image/d88_image.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/disk_builder.hpp"
#include "tests/support/mounts.hpp"
#include "tests/support/named_disks.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using test_support::random_bytes;
using test_support::read_string;

// While set, each write(2) of the code under test writes at most this many
// bytes, as a pipe, a socket or a slow device may; 0: as the system writes.
std::size_t& write_limit() {
    // One object for the whole process, reached through the reference: a test assigns to it and
    // __wrap_write reads it. The value outlives the test that set it, so that test has to put 0
    // back before anything else writes, or later writes would be cut as well.
    static std::size_t limit = 0;
    return limit;
}

}  // namespace

// The test is linked with --wrap=write: every call of write(2) in it comes
// here, and the system's own is __real_write.
extern "C" ssize_t __real_write(int file, const void* data, std::size_t size);
// The caller gets back whatever the system's call returned, a short count or an error, so the code
// under test sees a short write exactly as it would see a real one. It has to carry on with the
// rest itself.
extern "C" ssize_t __wrap_write(int file, const void* data, std::size_t size) {
    const std::size_t limit = write_limit();
    // With a limit of 1000, a request for 4096 bytes is passed on as 1000 and the caller is left
    // with 3096 to write; a request for 800 goes through whole. The test for 0 comes first, since
    // 0 stands for no limit and would otherwise cut each write to nothing.
    return __real_write(file, data, limit != 0 && size > limit ? limit : size);
}

namespace {

namespace fs = std::filesystem;
using test_support::held;

// An image file opened and read through the cache, as the programs read it.
struct opened_image {
    // Members are initialised in the order of their declaration, not of this list: file is
    // constructed, the initialiser of opened then opens it, and only after that is the file asked
    // for its size to build the cache. If opened were declared below cache, the cache would be
    // given the size of a file not yet open.
    explicit opened_image(const std::string& path) : opened(file.open(path.c_str())) {}
    image_file file;
    // The cache and the stream are built even when the open fails, so a test has to look at this
    // before it reads from the stream.
    bool opened;
    block_cache cache{file, file.size()};
    std::istream stream{&cache};
};

// GoogleTest makes a new fixture object for each test, so a test may damage, replace or delete
// disk.d88 without changing what the next one finds. Mounts and loop devices that a test holds as
// locals are destroyed before the fixture's members, and so while the folder object still exists.
class ImageFile : public ::testing::Test {
  protected:
    void SetUp() override { test_support::write_file(folder / "disk.d88", contents); }

    std::string path(std::string_view name = "disk.d88") const { return (folder / name).string(); }

    test_support::temp_folder folder;
    // The 1234 bytes beyond three blocks give the file an end that is not a block's end. The tests
    // compare against this string, which is const, and not against the file, so it stays the
    // reference even after the file on the disk has changed.
    const std::string contents = random_bytes(3 * IMAGE_BLOCK_SIZE + 1234, 7);
};

TEST_F(ImageFile, ReadsTheSameBytesAsThePlainFileAnywhere) {
    opened_image opened(path());
    ASSERT_TRUE(opened.opened);
    std::istream& image = opened.stream;
    struct Read {
        const char* what;
        std::uint64_t position;
        std::size_t size;
    };
    const std::uint64_t end = contents.size();
    // The order of the rows matters, because all of them go through one cache and each read starts
    // from the block that the one before left there: hence a return to the first block, and a step
    // backwards. The row 4 GiB on catches a position cut to 32 bits: (1 << 32) + 16 would become
    // 16, and bytes from inside the file would come back instead of what lies past its end.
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
    // The seed is fixed and the standard lays down the numbers that mt19937 gives, so the same
    // 2000 reads are made in each run, and the read number in a failure message leads back to the
    // same position.
    std::mt19937 random(11);
    for (int i = 0; i < 2000; ++i) {
        // Positions run from 0 to end + 599 and sizes from 1 to 600, so some reads cross the end
        // of the file and some begin past it. A size of 0 does not occur.
        const std::uint64_t position = random() % (end + 600);
        const std::size_t size = 1 + random() % 600;
        ASSERT_EQ(read_string(image, position, size), held(contents, position, size))
            << "read " << i << " at " << position;
    }
}

TEST_F(ImageFile, ByteValuesAbove127AreNotTheEndOfTheFile) {
    std::string bytes = contents;
    bytes[100] = '\xFF';
    bytes[IMAGE_BLOCK_SIZE + 100] = '\xFF';
    test_support::write_file(folder / "disk.d88", bytes);
    opened_image opened(path());
    ASSERT_TRUE(opened.opened);
    std::istream& image = opened.stream;
    // The second byte lies a block further on. In both cases it is the first byte taken after a
    // seek, so its value comes from however the cache hands over a newly placed position, not from
    // the middle of a run of reads.
    for (const std::uint64_t at : {std::uint64_t{100}, std::uint64_t{IMAGE_BLOCK_SIZE + 100}}) {
        image.seekg(static_cast<std::streamoff>(at));
        // get() returns an int so that the end of the file, -1, can be told from a byte. Where
        // char is signed, '\xFF' converted straight to int is also -1, and the stream would seem
        // to end here; the byte has to pass through unsigned char to arrive as 255.
        EXPECT_EQ(image.get(), 255) << "at " << at;
    }
}

TEST_F(ImageFile, OpensOnlyWhatCanBeReadAtAnyPosition) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The path names a descriptor of this process by its number, so both ends of the pipe stay
    // open until the loop over the cases is done.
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
        image_file file;
        EXPECT_EQ(file.open(c.path.c_str()), c.opens) << c.what;
        // For reading only: root could open any of them for writing too.
        if (c.opens) {
            // O_RDONLY is 0 on Linux and cannot be tested as a bit. The access mode is masked out
            // of the flags first and then compared whole, which also keeps other status flags from
            // disturbing the result.
            EXPECT_EQ(fcntl(file.handle(), F_GETFL) & O_ACCMODE, O_RDONLY) << c.what;
        }
    }
    close(ends[0]);
    close(ends[1]);
}

// Bytes in memory that count the reads made of them, as a file would count
// read system calls.
class counted_source : public image_source {
  public:
    // The bytes are taken by value and moved in, so the source owns them: a test can pass the
    // temporary that a disk builder returns.
    explicit counted_source(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const { return bytes_.size(); }
    // Only positions are kept, not sizes. The tests judge a read by where it begins, so a read
    // that begins in a permitted place and runs on beyond it is not noticed by these checks.
    std::vector<std::uint64_t> reads;  // the position of each read, in order

    // The position is noted before anything else, so a read at or past the end counts too, just as
    // a system call that returns nothing is still a call made.
    std::size_t read_at(std::uint64_t position, char* data, std::size_t size) override {
        reads.push_back(position);
        // std::string::copy throws when the position is greater than the size, so such a read has
        // to be answered here with 0 bytes. Below the end, copy shortens the count itself: of 1000
        // bytes, a read of 256 at 900 gives 100.
        if (position >= bytes_.size()) return 0;
        return bytes_.copy(data, size, position);
    }

  private:
    std::string bytes_;
};

// Bytes that cannot tell their size, as a pipe cannot.
class unsized_buffer : public std::stringbuf {
  public:
    explicit unsized_buffer(const std::string& bytes) : std::stringbuf(bytes, std::ios::in) {}

  protected:
    // Only a seek measured from the end is refused. Seeks from the beginning or from the current
    // position still work, so the buffer can be read as usual and just its size stays out of
    // reach.
    pos_type seekoff(off_type offset, std::ios::seekdir direction,
                     std::ios::openmode which) override {
        // A position of -1 is how a stream buffer reports that a seek failed; it throws nothing
        // and leaves the read position where it was.
        if (direction == std::ios::end) return pos_type(off_type(-1));
        return std::stringbuf::seekoff(offset, direction, which);
    }
};

TEST_F(ImageFile, TheSizeIsTheSizeAtOpen) {
    // Bytes past it read as zeros however the file grows; bytes that vanish
    // fail to read, never read as zeros nor as what a block held before: the
    // file was cut short by another program while it was read.
    const std::uint64_t end = contents.size();
    struct Case {
        const char* what;
        std::uint64_t new_size;  // of the file, once the image is open
        std::uint64_t position;  // of a read after that, of 256 bytes
    };
    // With end the size at open, the reads are chosen to lie partly or wholly beyond an edge. Cut
    // to two blocks and 1000 bytes, the file still has 100 of the 256 bytes asked for at two
    // blocks and 900, and lacks 156. Cut by one byte, it has 255 of the last 256, so a single
    // missing byte has to be enough to fail the read.
    const Case cases[] = {
        {"the file grows: across the old end", end + 2 * IMAGE_BLOCK_SIZE, end - 100},
        {"the file grows: past the old end", end + 2 * IMAGE_BLOCK_SIZE, end + 100},
        {"the file shrinks: across the new end, in a block read anew", 2 * IMAGE_BLOCK_SIZE + 1000,
         2 * IMAGE_BLOCK_SIZE + 900},
        {"the file shrinks: past the new end", 2 * IMAGE_BLOCK_SIZE + 1000,
         2 * IMAGE_BLOCK_SIZE + 1100},
        {"the file shrinks by one byte: its last read", end - 1, end - 256},
    };
    for (const Case& c : cases) {
        // The case before has changed the file's length, so the full contents are written again
        // before the image is opened and its size taken.
        test_support::write_file(folder / "disk.d88", contents);
        opened_image opened(path());
        ASSERT_TRUE(opened.opened) << c.what;
        // A block is held from here on; the read below lies past it and reads
        // one anew.
        read_string(opened.stream, IMAGE_BLOCK_SIZE + 100, 256);
        if (c.new_size > end) {
            // The added bytes are random and not zeros: were they read from the grown file, they
            // would differ from the zeros expected past the old end. The stream is local to this
            // block, so its buffer is written out and the file closed before the read that
            // follows.
            std::ofstream grow(path(), std::ios::binary | std::ios::app);
            grow << random_bytes(c.new_size - end, 8);
        } else {
            fs::resize_file(path(), c.new_size);
        }
        const std::string read = read_string(opened.stream, c.position, 256);
        if (c.new_size > end) {
            EXPECT_EQ(read, held(contents, c.position, 256)) << c.what;
            EXPECT_FALSE(opened.file.read_failed()) << c.what;
        } else {
            EXPECT_TRUE(opened.file.read_failed()) << c.what;
            EXPECT_TRUE(opened.file.changed()) << c.what;
            // The result is npos for an empty string and for one made of zeros alone. In the first
            // shrinking case this also covers the 100 bytes that are still in the file: a read
            // that fails partway must not hand out the part it got, nor what an earlier block left
            // in memory.
            EXPECT_EQ(read.find_first_not_of('\0'), std::string::npos) << c.what;
        }
    }
    // A read across the end the file had when opened is no change.
    test_support::write_file(folder / "disk.d88", contents);
    // The counterpart to the shrinking cases: 10 of these 256 bytes exist and 246 lie past the
    // end, yet the file is as long as it was at open. Fewer bytes than asked for are therefore no
    // failure in themselves; only fewer than the size at open promises are.
    opened_image whole(path());
    read_string(whole.stream, end - 10, 256);
    EXPECT_FALSE(whole.file.read_failed());
    EXPECT_FALSE(whole.file.changed());
}

TEST(ImageFileReads, ABufferThatCannotTellItsSizeHasNone) {
    unsized_buffer unsized("bytes");
    // The two buffers hold the same five bytes and differ only in whether a seek from the end
    // succeeds, so the refused seek alone accounts for the missing size.
    EXPECT_FALSE(streambuf_source(unsized).size());
    std::stringbuf sized("bytes", std::ios::in);
    EXPECT_EQ(streambuf_source(sized).size(), 5u);
}

TEST(ImageFileReads, ALongFileCostsOneReadPerClusterAtMost) {
    // LONG.DAT runs through all 158 clusters outside the directory track, in a
    // scattered order; the track table is looked up before every cluster.
    for (const auto& disk : test_support::named_disks()) {
        // The loop only looks for the one disk by its name. Once found, the test runs inside the
        // loop and returns from there, so the FAIL below is reached only when no disk has that
        // name: a renamed disk shows as a failure and not as a test that checked nothing.
        if (std::string_view(disk.name) != "longest-2dd") continue;
        counted_source source(disk.make());
        block_cache cache(source, source.size());
        std::istream image(&cache);
        const std::optional<disk_survey> survey = survey_disk(image, source.size());
        ASSERT_TRUE(survey);
        const std::optional<std::size_t> file =
            locate_file(*survey, make_directory_name("LONG.DAT"));
        ASSERT_TRUE(file);
        std::ostringstream output;
        copy_file(image, *survey, *file, output);
        // Each cluster gives 8 sectors of 256 bytes, so 158 clusters make 323584 bytes. Checking
        // the length first keeps the limit on reads meaningful: a copy that stopped early would
        // also make few reads.
        EXPECT_EQ(output.str().size(), 158u * 8 * 256);
        // The header's block, the directory track's, then one per cluster.
        EXPECT_LE(source.reads.size(), 2u + 158);
        return;
    }
    FAIL() << "no longest-2dd disk";
}

TEST(ImageFileReads,
     AListingReadsTheHeaderAndTheDirectoryTrackAndACheckTheFilesTracksTooAndNoMore) {
    // Files whose clusters lie away from the directory track, before it and
    // well after it, so that a read of any of them is a read of its own.
    test_support::disk_builder disk;
    // LONG.DAT has 17 sectors of 256 bytes in a chain of three clusters, at 8 sectors to a
    // cluster: 8 in cluster 60, 8 in 61 and 1 in 2. LOOP.BAS starts at 70, whose table entry leads
    // to 71 and back to 70, so its chain never ends and anything that follows it needs a way to
    // stop.
    disk.file("GAME  BAS", {5}, "before the directory")
        .file("LONG  DAT", {60, 61, 2}, std::string(17 * 256, 'L'))
        .add_entry("LOOP  BAS", 70)
        .table(70, 71)
        .table(71, 70);
    // Side 1 of the directory cylinder, stored track 37, points at a track
    // of its own too: a 2D disk has that track read up to its table, once,
    // to tell whether the disk has the double-sided layout, or both fit it.
    disk.stored_track_entry(37, static_cast<std::uint32_t>(disk.stored_track(30)));
    // Stored tracks 30 and 37 now share this position. A read that begins here may thus be made
    // for the table on side 1 of the directory cylinder or for a file, which is why such reads are
    // counted apart below.
    const std::uint64_t side_one_table = disk.stored_track(30);
    const std::uint64_t track = disk.directory_position();
    // The copy is taken once the disk is complete, so the two images differ in a single table
    // entry. The set of reads allowed is the same for both: whether the directory track is marked
    // as reserved must not cost further reads.
    test_support::disk_builder unreserved = disk;
    unreserved.table(36, CLUSTER_FREE);
    enum class run { table, names, check };
    for (const bool reserved : {true, false}) {
        for (const run what : {run::table, run::names, run::check}) {
            const std::string shown = std::string(what == run::table   ? "the table"
                                                  : what == run::names ? "the names"
                                                                       : "the check") +
                                      (reserved ? "" : ", directory track not reserved");
            // Each of the six runs gets a source and a cache of its own. A cache kept from the run
            // before could answer from a block it already held, and that read would be missing
            // from the list.
            counted_source source((reserved ? disk : unreserved).image());
            block_cache cache(source, source.size());
            std::istream image(&cache);
            if (what == run::check) {
                const std::optional<check_report> report = check_image(cache, source.size());
                ASSERT_TRUE(report) << shown;
                // The loop has to be reported by name, which shows that the check did follow the
                // chains. Without this, a check that looked at nothing would satisfy the limits on
                // reads.
                EXPECT_NE(check_text(report->lines).find("LOOP.BAS: the chain loops"),
                          std::string::npos)
                    << shown;
            } else {
                const std::optional<file_listing> listing =
                    list_image(cache, source.size(), what == run::names);
                ASSERT_TRUE(listing) << shown;
                EXPECT_NE(file_listing_text(*listing).find("LONG.DAT"), std::string::npos) << shown;
            }
            // The first block holds the header and the track table; the
            // directory track is 16 records. The check reads every file's
            // tracks too: cylinders 1, 2, 30 and 35.
            const auto in_track = [](std::uint64_t position, std::uint64_t start) {
                // A track's range takes in its first byte and leaves out the byte after its last:
                // 16 records of 272 bytes, 4352 bytes in all.
                return position >= start && position < start + 16 * 272;
            };
            std::size_t side_one_reads = 0;
            // Reads that begin exactly at the shared track are counted and excused from the test
            // of place. A read that begins elsewhere in that track gets no such excuse: in a
            // listing it fails below, and only in the check does it count as a read of a file's
            // track.
            for (const std::uint64_t position : source.reads) {
                if (position == side_one_table) {
                    ++side_one_reads;
                    continue;
                }
                // There are two clusters to a cylinder, so the cylinder is half the cluster
                // number: cluster 2 lies in cylinder 1, cluster 5 in 2, clusters 60 and 61 in 30,
                // and 70 and 71 in 35. Changing the clusters of the files above means changing
                // this list too.
                const bool files_track =
                    what == run::check && (in_track(position, disk.stored_track(1)) ||
                                           in_track(position, disk.stored_track(2)) ||
                                           in_track(position, disk.stored_track(30)) ||
                                           in_track(position, disk.stored_track(35)));
                EXPECT_TRUE(position == 0 || in_track(position, track) || files_track)
                    << "a read at " << position << ": " << shown;
            }
            EXPECT_EQ(side_one_reads, what == run::check ? 2u : 1u)
                << "the table of stored track 37, and for the check its files' sectors: " << shown;
        }
    }
}

// An output path given an image: whether it opens as the output.
struct output_case {
    const char* what;
    std::string image;
    std::string path;
    bool opens;
};

// Runs each row with fresh objects: the image is opened first, because output_file::open compares
// the path against the open image and not against its name. The close has to succeed even where
// the open was refused. Rows are run in order and an accepted output may be made or emptied, so a
// later row sees what an earlier one left.
void expect_outputs(const std::vector<output_case>& cases) {
    for (const output_case& c : cases) {
        image_file image;
        // In a helper, ASSERT returns from the helper only: if an image cannot be opened, the
        // remaining rows are skipped while the calling test goes on to its own checks, with the
        // failure recorded.
        ASSERT_TRUE(image.open(c.image.c_str())) << c.what;
        output_file output;
        EXPECT_EQ(output.open(c.path.c_str(), image), c.opens) << c.what;
        EXPECT_TRUE(output.close()) << c.what;
    }
}

// The shell's command -v exits with 0 when it finds the name. The name is put into the command
// line as it stands, without quotes, so it has to be a plain program name with no spaces or shell
// characters.
bool have_program(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A file of size bytes whose first sector holds a partition table of two
// partitions of 2 MiB each, from 1 MiB on.
void write_partitioned(const fs::path& file) {
    constexpr std::size_t SECTOR = 512;
    constexpr std::size_t TABLE = 446;      // the first entry in the first sector
    constexpr std::size_t ENTRY = 16;       // bytes per entry
    constexpr std::uint32_t FIRST = 2048;   // sectors: 1 MiB
    constexpr std::uint32_t LENGTH = 4096;  // sectors: 2 MiB
    // The 8 MiB leave room for both partitions. The first takes sectors 2048 to 6143 and the
    // second 6144 to 10239, which is 1 to 3 MiB and 3 to 5 MiB: they touch but share no byte, and
    // a test relies on that.
    std::string bytes(8 << 20, '\0');
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::size_t entry = TABLE + i * ENTRY;
        bytes[entry + 4] = '\x83';  // a Linux partition
        for (int b = 0; b < 4; ++b) {
            // Start and length are stored with the lowest byte first, at offsets 8 and 12 of the
            // entry. The second start, 6144 or 0x1800, becomes the bytes 00 18 00 00.
            bytes[entry + 8 + b] = static_cast<char>((FIRST + i * LENGTH) >> (8 * b));
            bytes[entry + 12 + b] = static_cast<char>(LENGTH >> (8 * b));
        }
    }
    // These two bytes end the sector and mark it as a partition table; without them the kernel
    // does not take the entries for partitions and makes no nodes for them.
    bytes[SECTOR - 2] = '\x55';
    bytes[SECTOR - 1] = '\xAA';
    test_support::write_file(file, bytes);
}

TEST(ImageFileReads, AListingOfSeveralDisksReadsEachHeaderAndDirectoryTrackAlone) {
    test_support::disk_builder first;
    first.file("GAME  BAS", {5}, "before the directory").file("LATE  DAT", {70}, "after it");
    test_support::disk_builder second = test_support::disk_builder::double_sided();
    second.file("SIDES DAT", {3, 150}, std::string(9 * 256, 'S'));
    // The second image follows directly on the first, so the length of the first is where the
    // second begins. The builders give positions within their own image, and start has to be added
    // to those of the second disk.
    const std::uint64_t start = first.image().size();
    counted_source source(first.image() + second.image());
    block_cache cache(source, source.size());
    std::istream image(&cache);
    const std::optional<file_listing> listing = list_image(cache, source.size(), false);
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->disks, 2u);
    EXPECT_NE(file_listing_text(*listing).find("SIDES.DAT"), std::string::npos);
    // Each disk's header, its directory track; and on the double-sided disk
    // stored track 36 up to its table, which tells its layout.
    const std::uint64_t tracks[] = {first.directory_position(), start + second.directory_position(),
                                    start + second.stored_track_at(36)};
    for (const std::uint64_t position : source.reads) {
        const bool in_directory = std::any_of(std::begin(tracks), std::end(tracks), [&](auto t) {
            return position >= t && position < t + 16 * 272;
        });
        // The two headers are judged differently: the first disk's is read with the block at
        // position 0, while a read for the second may begin anywhere in the 688 bytes from its
        // start.
        const bool in_header = position == 0 || (position >= start && position < start + 688);
        EXPECT_TRUE(in_header || in_directory) << "a read at " << position;
        // Each once: the second disk's header and its directory track, read
        // by turns, stay held together.
        EXPECT_EQ(std::count(source.reads.begin(), source.reads.end(), position), 1)
            << "a read at " << position;
    }
}

TEST_F(ImageFile, TheOutputIsNeverTheImageByAnyPath) {
    fs::create_directory(folder / "sub");
    fs::create_hard_link(folder / "disk.d88", folder / "hard.d88");
    // The target is given without a folder, and a symbolic link is resolved from the folder that
    // holds it, so this leads to the image wherever the test runs from.
    fs::create_symlink("disk.d88", folder / "sym.d88");
    // Each of the two links names the other, so following either never arrives at a file. Opening
    // such a path fails in the system, and the output has to report that as a failure.
    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");
    fs::create_symlink("/dev/null", folder / "null");
    fs::create_symlink("made.d88", folder / "dangling");
    test_support::write_file(folder / "DISK.D88", contents);
    // The refusals fall into two kinds: paths that lead to the image, by whatever name, and paths
    // that cannot be opened at all, such as a name of 5000 bytes where Linux takes at most 255 in
    // a single name. The accepted rows keep the comparison from being too wide: the same bytes, or
    // the same kind of device, do not make two files one.
    std::vector<output_case> cases = {
        {"the same path", path(), path(), false},
        {"through a folder and back", path(), path("sub/../disk.d88"), false},
        {"a hard link", path(), path("hard.d88"), false},
        {"a symbolic link", path(), path("sym.d88"), false},
        {"opened through a symbolic link", path("sym.d88"), path(), false},
        {"another file with the same bytes", path(), path("copy.d88"), true},
        {"nothing there", path(), path("absent.d88"), true},
        {"under a folder that is not there", path(), path("none/disk.d88"), false},
        {"under a file, which is no folder", path(), path("copy.d88/disk.d88"), false},
        {"a link loop", path(), path("loop-a"), false},
        {"a path too long to open", path(), path(std::string(5000, 'x')), false},
        {"a character device and a link to it", "/dev/null", path("null"), false},
        {"two character devices", "/dev/null", "/dev/zero", true},
        {"the image's name in another case, where case matters", path(), path("DISK.D88"), true},
        {"a symbolic link to nothing", path(), path("dangling"), true},
    };
    // Another node of the same device, where this user may make one.
    struct stat null_device;
    // The node is a file with an inode of its own, but its device numbers are those of /dev/null.
    // Comparing inodes would take the two for different files, so for devices the numbers of the
    // device itself have to be compared. If mknod is not permitted, the case is left out.
    if (stat("/dev/null", &null_device) == 0 &&
        mknod(path("null-node").c_str(), S_IFCHR | 0600, null_device.st_rdev) == 0) {
        cases.push_back({"another node of the same device", "/dev/null", path("null-node"), false});
    }
    // The same inode number on another file system, where this user may mount
    // two: the first file made on a fresh tmpfs gets the same number on each.
    const test_support::mounted first_mount("tmpfs", folder / "first", "tmpfs", "size=1m");
    const test_support::mounted second_mount("tmpfs", folder / "second", "tmpfs", "size=1m");
    // This is the opposite trap: inode numbers are unique only within a file system, so equal
    // numbers on two of them do not mean one file. The row is added only when the two numbers
    // really came out equal, since otherwise it would show nothing.
    if (first_mount.ok() && second_mount.ok()) {
        test_support::write_file(folder / "first/disk.d88", contents);
        test_support::write_file(folder / "second/other.d88", contents);
        struct stat image_status;
        struct stat other_status;
        if (stat(path("first/disk.d88").c_str(), &image_status) == 0 &&
            stat(path("second/other.d88").c_str(), &other_status) == 0 &&
            image_status.st_ino == other_status.st_ino) {
            cases.push_back({"the image's inode number on another file system",
                             path("first/disk.d88"), path("second/other.d88"), true});
        }
    }
    for (const output_case& c : cases) {
        // An accepted output is emptied or made, so the copy gets its bytes back and the absent
        // file is removed before each row. Without this, later rows would meet an empty copy and
        // an absent file that exists.
        test_support::write_file(folder / "copy.d88", contents);
        fs::remove(folder / "absent.d88");
        image_file image;
        ASSERT_TRUE(image.open(c.image.c_str())) << c.what;
        output_file output;
        EXPECT_EQ(output.open(c.path.c_str(), image), c.opens) << c.what;
        EXPECT_TRUE(output.close()) << c.what;
        // The image is read back after each row, refused or not. An open that emptied the file
        // first and only then recognised it as the image would return the right answer and still
        // have destroyed the bytes.
        EXPECT_TRUE(test_support::read_file(folder / "disk.d88") == contents)
            << c.what << ": the image changed";
        // is_regular_file follows symbolic links, so for the dangling link it is the new file at
        // the target that is measured, while devices are passed over, as they have no size to
        // check.
        if (c.opens && fs::is_regular_file(c.path)) {
            EXPECT_EQ(fs::file_size(c.path), 0u) << c.what << ": opened, and so emptied";
        }
    }
    // The output was opened through the link and not put in its place: the link is still there,
    // and the file now exists where it points.
    EXPECT_TRUE(fs::is_symlink(folder / "dangling"));
    EXPECT_TRUE(fs::is_regular_file(folder / "made.d88")) << "made where the link points";
}

TEST_F(ImageFile, AFailedWriteIsSaidWhetherBufferedOrWrittenAsItIs) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const std::string bytes = random_bytes(2 * DIRECT_WRITE_SIZE, 3);
    // A small piece fails as the buffer goes out at close; a large one as it
    // is written.
    for (const std::size_t part : {std::size_t{256}, DIRECT_WRITE_SIZE, bytes.size()}) {
        image_file image;
        ASSERT_TRUE(image.open(path().c_str())) << part;
        output_file output;
        ASSERT_TRUE(output.open("/dev/full", image)) << part;
        std::ostream stream(&output);
        stream.write(bytes.data(), static_cast<std::streamsize>(part));
        // A piece this large is handed on during the write, so the failure comes back at once and
        // the stream turns bad. For 256 bytes nothing is claimed about the stream here, since the
        // bytes may still be waiting in the buffer.
        if (part >= DIRECT_WRITE_SIZE) {
            EXPECT_FALSE(stream) << part << ": failed as written";
        }
        // Both ways of failing meet in this result: a large piece failed before the close, a small
        // one during it. A program that checked only the stream would take a small output onto a
        // full device for a success, and the reason has to be available after the close as well.
        EXPECT_FALSE(output.close()) << part;
        EXPECT_NE(output.failure(), NO_REASON) << part;
    }
}

TEST_F(ImageFile, TheOutputGetsEveryByteInOrderThroughShortWrites) {
    // More than twice the output buffer, written as a copy writes it, in
    // sectors, so that the buffer fills up mid-write; and bytes one at a time;
    // and pieces that go to the system as they are, between buffered ones.
    const std::string bytes = random_bytes(2 * OUTPUT_BUFFER_SIZE + 1234, 9);
    struct Case {
        const char* what;
        std::size_t limit;
        std::size_t part;      // bytes per write to the stream
        // A row that leaves this out gets 0, and all its writes then have the size given by part.
        std::size_t then = 0;  // when not 0, every other write this many bytes
    };
    // Only the limit differs between some of the rows. A limit of 1000 makes a single buffer go
    // out in many calls whose ends fall at uneven places, so an error in the count of what remains
    // would shift, repeat or drop bytes. A limit of 1 makes each call write a single byte.
    const Case cases[] = {
        {"whole writes, a sector at a time", 0, 256},
        {"whole writes, a byte at a time", 0, 1},
        {"writes cut to 4096 bytes", 4096, 256},
        {"writes cut to 1000 bytes, which divides no buffer", 1000, 256},
        {"writes cut to 1 byte", 1, 4000},
        {"a sector, then a piece written as it is, in turn", 0, 256, DIRECT_WRITE_SIZE},
        {"writes cut to 1000 bytes, a sector and 40000 bytes in turn", 1000, 256, 40000},
    };
    for (const Case& c : cases) {
        image_file image;
        ASSERT_TRUE(image.open(path().c_str())) << c.what;
        output_file output;
        ASSERT_TRUE(output.open(path("OUT").c_str(), image)) << c.what;
        std::ostream stream(&output);
        // Set only after both files are open, and left on until after the close, because the close
        // writes out what is still in the buffer and has to cope with short writes too.
        write_limit() = c.limit;
        for (std::size_t at = 0, k = 0; at < bytes.size(); ++k) {
            // Even turns write part bytes and odd turns write then bytes, where that is set: 256,
            // 40000, 256, 40000 and so on. The smaller of that and what is left is taken, so the
            // last piece ends exactly with the data.
            const std::size_t part =
                std::min(c.then != 0 && k % 2 == 1 ? c.then : c.part, bytes.size() - at);
            stream.write(bytes.data() + at, static_cast<std::streamsize>(part));
            at += part;
        }
        // The result is kept so that the limit can be put back before anything is checked or read,
        // and the next row begins without one.
        const bool closed = output.close();
        write_limit() = 0;
        EXPECT_TRUE(closed && stream) << c.what;
        const std::string written = test_support::read_file(folder / "OUT");
        EXPECT_EQ(written.size(), bytes.size()) << c.what;
        // The form with four iterators stops at the shorter of the two, so a file cut short is
        // compared without running past its end. The two are equal only if both ends are reached;
        // otherwise the distance in the message is the first byte that differs, or the shorter
        // length when one is the beginning of the other.
        const auto differs =
            std::mismatch(written.begin(), written.end(), bytes.begin(), bytes.end());
        EXPECT_TRUE(differs.first == written.end() && differs.second == bytes.end())
            << c.what << ": differs from byte " << (differs.first - written.begin());
    }
}

TEST_F(ImageFile, LoopDevicesAndDeviceNodesAreTheFilesTheyWrite) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make loop devices and device nodes";
    const test_support::loop_device first(folder / "disk.d88");
    const test_support::loop_device second(folder / "disk.d88");
    if (first.path().empty() || second.path().empty())
        GTEST_SKIP() << "losetup cannot make two loop devices here";
    struct stat device;
    ASSERT_EQ(stat(first.path().c_str(), &device), 0);
    // This node and the next carry the same two numbers, one as a block device and one as a
    // character device. The numbers name a device only together with that type, so the block node
    // has to be refused, and the character node accepted where it can be opened.
    ASSERT_EQ(mknod(path("BLOCK").c_str(), S_IFBLK | 0600, device.st_rdev), 0);
    ASSERT_EQ(mknod(path("CHAR").c_str(), S_IFCHR | 0600, device.st_rdev), 0);
    struct Case {
        const char* what;
        std::string image;
        std::string path;
        bool opens;
    };
    std::vector<Case> cases = {
        {"two loop devices over one file", first.path(), second.path(), false},
        {"two loop devices over one file, the other way round", second.path(), first.path(), false},
        {"a loop device and a block node of its numbers", first.path(), path("BLOCK"), false},
    };
    // A character device of the loop device's numbers is another device (a
    // console's memory for major 7), where the system has one.
    const int probe = ::open(path("CHAR").c_str(), O_WRONLY | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
        cases.push_back({"a loop device and a character node of its numbers: another device",
                         first.path(), path("CHAR"), true});
    }
    for (const Case& c : cases) {
        image_file image;
        ASSERT_TRUE(image.open(c.image.c_str())) << c.what;
        output_file output;
        EXPECT_EQ(output.open(c.path.c_str(), image), c.opens) << c.what;
        EXPECT_TRUE(output.close()) << c.what;
        EXPECT_TRUE(test_support::read_file(folder / "disk.d88") == contents) << c.what;
    }
    // The skip comes after the other cases have run, so it only marks that the character device
    // was not tried. A failure recorded before this point still makes the test fail.
    if (probe < 0)
        GTEST_SKIP() << "no character device of the numbers " << major(device.st_rdev) << ":"
                     << minor(device.st_rdev) << " here";
}

TEST_F(ImageFile, LoopDevicesOverPartsOfOneFileShareTheBytesTheyHaveInCommon) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may make loop devices";
    if (!have_program("losetup")) GTEST_SKIP() << "no losetup here";
    // The file is 64 KiB long. The device called front shows bytes 0 to 32 KiB, middle shows 16
    // KiB to the end, and back shows 32 KiB to the end. Front and middle have 16 to 32 KiB in
    // common, while front and back meet at 32 KiB without sharing a byte.
    constexpr std::size_t HALF = 32 * 1024;
    const fs::path file = folder / "parts.img";
    const std::string bytes = random_bytes(2 * HALF, 12);
    test_support::write_file(file, bytes);
    const test_support::loop_device first(file, false, "-o 512");
    const test_support::loop_device second(file, false, "-o 512");
    const test_support::loop_device front(file, false, "--sizelimit " + std::to_string(HALF));
    const test_support::loop_device middle(file, false, "-o " + std::to_string(HALF / 2));
    const test_support::loop_device back(file, false, "-o " + std::to_string(HALF));
    for (const auto* device : {&first, &second, &front, &middle, &back}) {
        if (device->path().empty()) GTEST_SKIP() << "losetup cannot make five loop devices here";
    }
    // It is the ranges that decide, not the file alone: refusing any two devices over one file
    // would be wrong for the two halves. The last row compares a whole file with a device that
    // begins 512 bytes into it, and those overlap as well.
    expect_outputs({
        {"two loop devices from one offset of one file", first.path(), second.path(), false},
        {"the same, the other way round", second.path(), first.path(), false},
        {"the file's front half and a range from its middle", front.path(), middle.path(), false},
        {"the file's front half and its back half", front.path(), back.path(), true},
        {"the file's back half and its front half", back.path(), front.path(), true},
        {"a loop device from an offset, and the file it reads", file.string(), first.path(), false},
    });
    // The two halves were accepted and opened as outputs, but nothing was written to them. A
    // device is not emptied by being opened, as an ordinary file is, so the bytes have to be the
    // same.
    EXPECT_TRUE(test_support::read_file(file) == bytes);
}

TEST_F(ImageFile, ALoopDeviceWhoseNodeCannotBeOpenedIsFollowedBySysfs) {
    // A file system on a loop device over part of a file: the device is
    // asked through its node, and where the node cannot be opened (a mount
    // namespace whose /dev holds none), sysfs gives its file and range.
    if (geteuid() != 0) GTEST_SKIP() << "only root may make loop devices and mount them";
    if (!have_program("mkfs.ext2")) GTEST_SKIP() << "no mkfs.ext2 here";
    // The file is 5 MiB long, and the mounted device shows it from 1 MiB to the end. The device
    // called front stops where that begins and so has nothing in common with it; back starts 4096
    // bytes further in and lies wholly inside it.
    constexpr std::size_t OFFSET = 1 << 20;
    const fs::path file = folder / "whole.img";
    test_support::write_file(file, std::string(OFFSET + (4 << 20), '\0'));
    const test_support::loop_device device(file, false, "-o " + std::to_string(OFFSET));
    const test_support::loop_device front(file, false, "--sizelimit " + std::to_string(OFFSET));
    const test_support::loop_device back(file, false, "-o " + std::to_string(OFFSET + 4096));
    for (const auto* made : {&device, &front, &back}) {
        if (made->path().empty()) GTEST_SKIP() << "losetup cannot make three loop devices here";
    }
    ASSERT_EQ(std::system(("mkfs.ext2 -q -F " + device.path() + " 2>/dev/null").c_str()), 0);
    // Locals are destroyed in the reverse of their order, so the mount object, declared after the
    // loop devices, goes before them. Declared the other way round, a device would be given up
    // while its file system was still in use.
    const test_support::mounted on_device(device.path(), folder / "mnt", "ext2");
    if (!on_device.ok()) GTEST_SKIP() << "cannot mount the loop device here";
    test_support::write_file(folder / "mnt/IMAGE.D88", contents);
    // Nodes of the outputs outside /dev, which the namespace hides.
    for (const auto& [node, made] :
         {std::pair<const char*, const test_support::loop_device*>{"FRONT", &front},
          {"BACK", &back}}) {
        struct stat status;
        ASSERT_EQ(stat(made->path().c_str(), &status), 0);
        ASSERT_EQ(mknod(path(node).c_str(), S_IFBLK | 0600, status.st_rdev), 0);
    }
    struct Case {
        const char* what;
        const char* output;
        bool opens;
    };
    const Case cases[] = {
        {"the file's part before the device's: other bytes", "FRONT", true},
        {"a part of the file inside the device's", "BACK", false},
        {"the file under the device", "whole.img", false},
    };
    // The same cases run twice: first with the device's node in reach, then with it hidden. The
    // answers have to agree, whichever way the program learns the file and the range under the
    // device.
    for (const bool hidden : {false, true}) {
        // A child does the work because a mount namespace belongs to the process that enters it:
        // the emptied /dev goes away with the child, and the parent keeps its own.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child has copies of the parent's objects for the mounts and loop devices. It may
        // leave only by _exit, which runs no destructors; otherwise it would take down what the
        // parent still uses. The mounts are made private before /dev is covered, so that the new
        // mount does not spread back to the parent's namespace.
        if (child == 0) {
            // In a namespace of its own, with a /dev that holds no node.
            if (hidden && (unshare(CLONE_NEWNS) != 0 ||
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                           mount("none", "/dev", "tmpfs", 0, nullptr) != 0))
                _exit(100);
            // Makes sure that the hiding worked. Were the node still there, the second run would
            // quietly repeat the first and say nothing about sysfs.
            if (hidden && ::open(device.path().c_str(), O_RDONLY | O_CLOEXEC) >= 0) _exit(101);
            // Checks made by GoogleTest in the child would not reach the parent, so the result
            // travels in the exit status, one bit for each case: 5 would mean that cases 0 and 2
            // went wrong. Three cases give at most 7, clear of 100 and 101. Up to six would fit
            // below them; a seventh could make 100 by itself.
            int wrong = 0;
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                image_file image;
                output_file output;
                if (!image.open(path("mnt/IMAGE.D88").c_str()) ||
                    output.open(path(cases[i].output).c_str(), image) != cases[i].opens)
                    wrong |= 1 << i;
                output.close();
            }
            _exit(wrong);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // The two special codes have to be dealt with before the bits are read: 100 has bit 2 set
        // and 101 has bits 0 and 2 set, and either would look like failed cases.
        if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot make a mount namespace here";
        ASSERT_NE(WEXITSTATUS(status), 101) << "the device's node is still there";
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(WEXITSTATUS(status) & (1 << i), 0)
                << cases[i].what << (hidden ? ", its node hidden" : "");
        }
    }
    EXPECT_TRUE(test_support::read_file(folder / "mnt/IMAGE.D88") == contents);
}

// A file at the end of a path longer than any that the system takes whole,
// made a folder at a time through the folders' handles, and removed so
// again; reached by a short path through the handle of its folder.
class deep_file {
  public:
    // Each step is made relative to the handle of the folder before, so no call is given a long
    // path. No result is checked on the way: a folder that could not be made gives a handle of -1,
    // everything below it fails in turn, and made_ ends up false.
    deep_file(const fs::path& under, std::string_view contents) {
        constexpr std::size_t DEPTH = 4200;  // bytes of path: more than a page, and PATH_MAX
        folders_.push_back(::open(under.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Each folder adds 251 bytes, its 250 letters and a slash. The loop therefore makes 17
        // folders and a path of 4267 bytes below the starting folder, more than the 4096 of
        // PATH_MAX, while each single name stays within the 255 that Linux allows.
        for (std::size_t length = 0; length < DEPTH; length += folder_name_.size() + 1) {
            mkdirat(folders_.back(), folder_name_.c_str(), 0700);
            folders_.push_back(
                openat(folders_.back(), folder_name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        const int file =
            openat(folders_.back(), NAME, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // A write that was cut short counts as not made, because the test compares the whole
        // contents later on.
        made_ = file >= 0 && write(file, contents.data(), contents.size()) ==
                                 static_cast<ssize_t>(contents.size());
        if (file >= 0) ::close(file);
    }
    // Taken apart from the bottom up, since a folder can be removed only when it is empty: first
    // the file, then each folder through the handle of its parent. The first handle belongs to the
    // folder that was passed in, so it is closed but that folder is not removed.
    ~deep_file() {
        unlinkat(folders_.back(), NAME, 0);
        for (std::size_t i = folders_.size() - 1; i > 0; --i) {
            ::close(folders_[i]);
            unlinkat(folders_[i - 1], folder_name_.c_str(), AT_REMOVEDIR);
        }
        ::close(folders_.front());
    }
    // The object owns its open handles and the folders on the disk; a copy would close and remove
    // them a second time.
    deep_file(const deep_file&) = delete;
    deep_file& operator=(const deep_file&) = delete;

    bool made() const { return made_; }
    // The path goes by way of the process number and not /proc/self, because losetup runs as a
    // process of its own and /proc/self would mean losetup there. It leads to the file only as
    // long as this object keeps the handle of the last folder open.
    std::string path() const {
        return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(folders_.back()) +
               "/" + NAME;
    }

  private:
    static constexpr const char* NAME = "disk.d88";
    const std::string folder_name_ = std::string(250, 'd');
    std::vector<int> folders_;
    bool made_ = false;
};

TEST_F(ImageFile, ALoopDevicesFileIsFollowedWhereSysfsCannotNameIt) {
    // sysfs names a loop device's file by a path of at most a page; the
    // device itself tells which file it reads. A file deleted since leaves
    // nothing to check its answer by.
    if (geteuid() != 0) GTEST_SKIP() << "only root may make loop devices";
    if (!have_program("losetup")) GTEST_SKIP() << "no losetup here";
    // Declared before the loop device over it, so that the device object is destroyed first and
    // the file and its folders are removed after that.
    const deep_file deep(folder.path(), contents);
    ASSERT_TRUE(deep.made());
    const test_support::loop_device over_deep(deep.path());
    test_support::write_file(folder / "doomed.d88", contents);
    const test_support::loop_device over_deleted(folder / "doomed.d88");
    if (over_deep.path().empty() || over_deleted.path().empty())
        GTEST_SKIP() << "losetup cannot make two loop devices here";
    // The file is removed only once the device is over it. The device keeps the file open and goes
    // on working, but no path leads to that file any more.
    fs::remove(folder / "doomed.d88");
    struct stat device;
    ASSERT_EQ(stat(over_deep.path().c_str(), &device), 0);
    std::ifstream named("/sys/dev/block/" + std::to_string(major(device.st_rdev)) + ":" +
                        std::to_string(minor(device.st_rdev)) + "/loop/backing_file");
    std::string backing;
    // Checks the premise of the test: if sysfs could name the deep file after all, the first row
    // below would pass by the ordinary way and prove nothing. The major and minor numbers in the
    // path are how sysfs files its block devices.
    ASSERT_FALSE(std::getline(named, backing)) << "sysfs names the deep file: " << backing;
    // The first two rows show that the device can be matched with its file and told from another
    // one, even without a name. In the third nothing confirms which file the device reads, and an
    // output that might be the image is refused, although other.d88 is in fact another file.
    expect_outputs({
        {"a file named by a path longer than sysfs shows, and the device", over_deep.path(),
         deep.path(), false},
        {"the same device, and another file", over_deep.path(), path("other.d88"), true},
        {"a device whose file is deleted, and another file", over_deleted.path(), path("other.d88"),
         false},
    });
    EXPECT_TRUE(test_support::read_file(deep.path()) == contents);
}

TEST_F(ImageFile, TheOutputIsNeverOnTheImagesDeviceNorItsDevice) {
    // A block device and a file of the file system on it: writing either
    // writes the other.
    if (geteuid() != 0) GTEST_SKIP() << "only root may make and mount a loop device";
    const fs::path backing = folder / "fs.img";
    test_support::write_file(backing, std::string(4 << 20, '\0'));
    if (std::system(("mkfs.ext2 -q -F '" + backing.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no mkfs.ext2 here";
    const test_support::loop_device device(backing);
    if (device.path().empty()) GTEST_SKIP() << "losetup cannot make a loop device here";
    const test_support::mounted on_device(device.path(), folder / "mnt", "ext2");
    if (!on_device.ok()) GTEST_SKIP() << "cannot mount the loop device here";
    test_support::write_file(folder / "mnt/IMAGE.D88", contents);
    // The names LINKED and LINKED.FAR do not exist, so opening either link for writing would
    // create a file on the mounted device. The second link lies outside the mount, which means
    // that the folder holding the link says nothing about where the output would end up.
    fs::create_symlink("LINKED", folder / "mnt/LINK");
    fs::create_symlink(folder / "mnt/LINKED.FAR", folder / "far-link");
    expect_outputs({
        {"the image a device, the output a new file on it", device.path(), path("mnt/NEW"), false},
        {"the image a file on a device, the output the device", path("mnt/IMAGE.D88"),
         device.path(), false},
        {"the image a device, the output elsewhere", device.path(), path("elsewhere"), true},
        {"the image a device, the output a link to nothing beside it on the device", device.path(),
         path("mnt/LINK"), false},
        {"the image a device, the output a link from elsewhere to nothing on it", device.path(),
         path("far-link"), false},
    });
    // Being refused is not enough: a new file on the device would itself change the image's bytes.
    // Nothing may be left at the names the refused outputs pointed to, while a link that was there
    // before has to remain.
    for (const char* made : {"mnt/NEW", "mnt/LINKED", "mnt/LINKED.FAR"})
        EXPECT_FALSE(fs::exists(folder / made)) << made << ": a refused output that was made stays";
    EXPECT_TRUE(fs::is_symlink(folder / "mnt/LINK")) << "the link itself is kept";
    EXPECT_TRUE(test_support::read_file(folder / "mnt/IMAGE.D88") == contents);
}

TEST_F(ImageFile, APipeOrACharacterDeviceIsAnotherFileThanAnImageOfUnknownStorage) {
    // A file system on a loop device whose file has been deleted: what holds
    // its files cannot be followed down, and another file of it may be the
    // image. A pipe or a character device holds no file's bytes: against the
    // image it is another file all the same, as `fddir disk.d88 >/dev/null`
    // and a listing into a pipe need it.
    if (geteuid() != 0) GTEST_SKIP() << "only root may make and mount a loop device";
    if (!have_program("mkfs.ext2")) GTEST_SKIP() << "no mkfs.ext2 here";
    const fs::path backing = folder / "FS.IMG";
    test_support::write_file(backing, std::string(4 << 20, '\0'));
    ASSERT_EQ(std::system(("mkfs.ext2 -q -F '" + backing.string() + "' 2>/dev/null").c_str()), 0);
    const test_support::loop_device device(backing);
    if (device.path().empty()) GTEST_SKIP() << "losetup cannot make a loop device here";
    const test_support::mounted on_device(device.path(), folder / "mnt", "ext2");
    if (!on_device.ok()) GTEST_SKIP() << "cannot mount the loop device here";
    test_support::write_file(folder / "mnt/IMAGE.D88", contents);
    test_support::write_file(folder / "mnt/OTHER.D88", contents);
    // Removed only after the device is mounted. The file system keeps working, but the file that
    // holds its bytes can no longer be found by name.
    fs::remove(backing);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The answer depends on the kind of output. A regular file on the same storage cannot be
    // proved to be another one and is refused; /dev/null and the write end of the pipe are
    // accepted without asking where the image is stored. The pipe stays open until the rows are
    // done, as its path names a descriptor of this process.
    expect_outputs({
        {"another file of the file system: not known to be another, and refused",
         path("mnt/IMAGE.D88"), path("mnt/OTHER.D88"), false},
        {"a character device", path("mnt/IMAGE.D88"), "/dev/null", true},
        {"a pipe", path("mnt/IMAGE.D88"), "/dev/fd/" + std::to_string(ends[1]), true},
    });
    close(ends[0]);
    close(ends[1]);
    // The refused file still has all its bytes, so the decision was taken before anything was
    // emptied.
    EXPECT_TRUE(test_support::read_file(folder / "mnt/OTHER.D88") == contents);
}

TEST_F(ImageFile, TheOutputIsNeverTheImageThroughAStackOfDevices) {
    // A partition of a loop device holds bytes of the file under the device;
    // a file system on a loop device holds its files in the file under it.
    if (geteuid() != 0) GTEST_SKIP() << "only root may make loop devices and mount them";
    if (!have_program("partx")) GTEST_SKIP() << "no partx here to make partition nodes";
    if (!have_program("mkfs.ext2")) GTEST_SKIP() << "no mkfs.ext2 here";
    const fs::path partitioned = folder / "PART.BAS";
    write_partitioned(partitioned);
    // Kept before any device is made over the file. Several rows use this file or a part of it as
    // an output, and at the end it has to be the same byte for byte.
    const std::string partitioned_bytes = test_support::read_file(partitioned);
    const test_support::loop_device parts(partitioned, true);
    if (parts.path().empty()) GTEST_SKIP() << "no loop device with partition nodes here";

    const fs::path backing = folder / "FS.IMG";
    test_support::write_file(backing, std::string(4 << 20, '\0'));
    ASSERT_EQ(std::system(("mkfs.ext2 -q -F '" + backing.string() + "' 2>/dev/null").c_str()), 0);
    const test_support::loop_device device(backing);
    if (device.path().empty()) GTEST_SKIP() << "losetup cannot make a loop device here";
    const test_support::mounted on_device(device.path(), folder / "mnt", "ext2");
    if (!on_device.ok()) GTEST_SKIP() << "cannot mount the loop device here";
    test_support::write_file(folder / "mnt/IMAGE.D88", contents);
    test_support::write_file(folder / "mnt/OTHER.D88", contents);
    // Attached while the first device over the same file is mounted: the two share no device
    // number, so the row that uses it is caught only by following both down to the file.
    const test_support::loop_device second(backing);
    ASSERT_FALSE(second.path().empty());

    // Each pair is tried in both roles where both can serve as image and output, since the two are
    // followed down separately. The partitions cover 1 to 3 MiB and 3 to 5 MiB and are told apart
    // by their ranges. Two files of one mounted file system share the device as well, yet have to
    // be accepted: there the files themselves are compared.
    expect_outputs({
        {"the image a file, the output a partition of a loop device over it", partitioned,
         parts.partition(1), false},
        {"the image a partition of a loop device, the output the file under it", parts.partition(1),
         partitioned, false},
        {"the image a partition, the output its whole device", parts.partition(1), parts.path(),
         false},
        {"the image a whole device, the output its partition", parts.path(), parts.partition(1),
         false},
        {"two partitions of one device hold other bytes", parts.partition(1), parts.partition(2),
         true},
        {"the image the file under a mounted device, the output a new file on it", backing,
         path("mnt/disk.d88"), false},
        {"the image a file on a mounted device, the output the file under the device",
         path("mnt/IMAGE.D88"), backing, false},
        {"the image a file on a mounted device, the output a second loop device over the file "
         "under it",
         path("mnt/IMAGE.D88"), second.path(), false},
        {"two files of one mounted file system", path("mnt/IMAGE.D88"), path("mnt/OTHER.D88"),
         true},
        {"the file under a mounted device and a file beside it", backing, path("disk.d88"), true},
    });
    EXPECT_FALSE(fs::exists(folder / "mnt/disk.d88")) << "a refused output that was made stays";
    EXPECT_TRUE(test_support::read_file(partitioned) == partitioned_bytes);
    EXPECT_TRUE(test_support::read_file(folder / "mnt/IMAGE.D88") == contents);
}

TEST_F(ImageFile, TheOutputIsNeverTheImageThroughAMappedDevice) {
    // A device-mapper device over a loop device holds bytes of the file
    // under the loop device: sysfs names the devices below it.
    if (geteuid() != 0) GTEST_SKIP() << "only root may make loop devices and mapped devices";
    if (!have_program("dmsetup")) GTEST_SKIP() << "no dmsetup here (Debian's dmsetup)";
    if (std::system("dmsetup targets >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the kernel has no device-mapper here (dmsetup targets fails)";
    const fs::path file = folder / "mapped.img";
    test_support::write_file(file, random_bytes(4 << 20, 13));
    const std::string bytes = test_support::read_file(file);
    const test_support::loop_device device(file);
    const test_support::loop_device second(file);
    if (device.path().empty() || second.path().empty())
        GTEST_SKIP() << "losetup cannot make two loop devices here";
    // Sectors 2048-4095 of the loop device: the file's second MiB.
    struct mapped_device {
        explicit mapped_device(const std::string& below)
            : name("fdpluck-test-" + std::to_string(getpid())) {
            // The table maps 2048 sectors, starting at sector 0 of the new device, onto the lower
            // device from its sector 2048: bytes 0 to 1 MiB here are bytes 1 to 2 MiB there. The
            // second command makes the node under /dev/mapper, and both have to succeed. The
            // process number in the name keeps test programs that run side by side apart.
            made = std::system(("dmsetup create " + name + " --table '0 2048 linear " + below +
                                " 2048' >/dev/null 2>&1 && dmsetup mknodes " + name +
                                " >/dev/null 2>&1")
                                   .c_str()) == 0;
        }
        // Runs whether or not made is true: when the device was created but its node was not, made
        // is false and the device still has to be removed. Where there is nothing to remove the
        // command fails, and its message is thrown away.
        ~mapped_device() { std::system(("dmsetup remove " + name + " >/dev/null 2>&1").c_str()); }
        mapped_device(const mapped_device&) = delete;
        mapped_device& operator=(const mapped_device&) = delete;
        std::string path() const { return "/dev/mapper/" + name; }
        std::string name;
        bool made = false;
    };
    // Declared after the loop devices and so removed before them; while the mapping exists it
    // keeps the lower device in use.
    const mapped_device mapped(device.path());
    if (!mapped.made) GTEST_SKIP() << "dmsetup cannot make a linear device here";
    expect_outputs({
        {"the image the file, the output a mapped device over a loop device over it", file.string(),
         mapped.path(), false},
        {"the image the mapped device, the output the file under it", mapped.path(), file.string(),
         false},
        {"the image the mapped device, the output another loop device over that file",
         mapped.path(), second.path(), false},
        {"the image the mapped device, the output another file", mapped.path(), path("other.d88"),
         true},
    });
    EXPECT_TRUE(test_support::read_file(file) == bytes);
}

TEST_F(ImageFile, TheOutputIsNeverTheImageThroughOverlayfs) {
    // The merged folder shows the upper or the lower file under its own
    // device, with that file's inode number.
    if (geteuid() != 0) GTEST_SKIP() << "only root may mount overlayfs";
    // Both layers and the work folder lie on one tmpfs, because overlayfs needs the upper folder
    // and the work folder on the same file system. Its object is declared before the merged mount
    // and so is destroyed after it.
    const test_support::mounted base("tmpfs", folder / "base", "tmpfs", "size=4m");
    if (!base.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
    for (const char* part : {"lower", "upper", "work"})
        fs::create_directory(folder / "base" / part);
    test_support::write_file(folder / "base/upper/disk.d88", contents);
    test_support::write_file(folder / "base/upper/copy.d88", contents);
    test_support::write_file(folder / "base/lower/low.d88", contents);
    // The options are one string separated by commas, with the paths put in unchanged, so the
    // folder's path must not contain a comma, nor a colon, which separates lower folders.
    const std::string layers = "lowerdir=" + path("base/lower") +
                               ",upperdir=" + path("base/upper") + ",workdir=" + path("base/work");
    const test_support::mounted merged("overlay", folder / "merged", "overlay", layers.c_str());
    if (!merged.ok()) GTEST_SKIP() << "cannot mount overlayfs here";
    // The device numbers differ between the merged folder and its layers, so they cannot be used
    // to tell the files apart here. The last row guards the other side: a file with the same
    // bytes, in the same upper folder, is still another file.
    expect_outputs({
        {"the image in the merged folder, the output the upper file", path("merged/disk.d88"),
         path("base/upper/disk.d88"), false},
        {"the image the upper file, the output it in the merged folder",
         path("base/upper/disk.d88"), path("merged/disk.d88"), false},
        {"the image in the merged folder, the output the lower file", path("merged/low.d88"),
         path("base/lower/low.d88"), false},
        {"the image in the merged folder, the output a copy in the upper folder",
         path("merged/disk.d88"), path("base/upper/copy.d88"), true},
    });
    EXPECT_TRUE(test_support::read_file(folder / "base/upper/disk.d88") == contents);
    EXPECT_TRUE(test_support::read_file(folder / "base/lower/low.d88") == contents);
}

TEST_F(ImageFile, TheOutputIsNeverTheImageThroughAFusePassthrough) {
    // bindfs shows each file of a folder with its inode number, under a
    // device of its own.
    if (geteuid() != 0) GTEST_SKIP() << "only root may mount a FUSE file system here";
    if (!have_program("bindfs")) GTEST_SKIP() << "no bindfs here (Debian's bindfs)";
    fs::create_directory(folder / "source");
    test_support::write_file(folder / "source/disk.d88", contents);
    test_support::write_file(folder / "source/copy.d88", contents);
    const test_support::mounted_by view("bindfs '" + path("source") + "'", folder / "view");
    if (!view.ok()) GTEST_SKIP() << "bindfs cannot mount here (no /dev/fuse?)";
    expect_outputs({
        {"the image through bindfs, the output the file it passes through", path("view/disk.d88"),
         path("source/disk.d88"), false},
        {"the image the file, the output it through bindfs", path("source/disk.d88"),
         path("view/disk.d88"), false},
        {"the image through bindfs, the output another file", path("view/disk.d88"),
         path("source/copy.d88"), true},
    });
    EXPECT_TRUE(test_support::read_file(folder / "source/disk.d88") == contents);

    // Another file of the image's inode number is another file when its
    // size or its time differs: written, not refused. Two ext2 file systems
    // made alike give their first files one inode number.
    if (!have_program("mkfs.ext2")) GTEST_SKIP() << "no mkfs.ext2 here";
    // Declared before the mounts, so that these go first at the end and the loop devices
    // afterwards. The pointers let both vectors grow without moving the objects, whose destructors
    // undo what they made.
    std::vector<std::unique_ptr<test_support::loop_device>> devices;
    std::vector<std::unique_ptr<test_support::mounted>> mounts;
    for (const char* name : {"first", "second"}) {
        const fs::path backing = folder / (std::string(name) + ".img");
        test_support::write_file(backing, std::string(4 << 20, '\0'));
        ASSERT_EQ(std::system(("mkfs.ext2 -q -F '" + backing.string() + "' 2>/dev/null").c_str()),
                  0);
        devices.push_back(std::make_unique<test_support::loop_device>(backing));
        if (devices.back()->path().empty())
            GTEST_SKIP() << "losetup cannot make a loop device here";
        mounts.push_back(
            std::make_unique<test_support::mounted>(devices.back()->path(), folder / name, "ext2"));
        if (!mounts.back()->ok()) GTEST_SKIP() << "cannot mount a loop device here";
    }
    test_support::write_file(folder / "first/disk.d88", contents);
    test_support::write_file(folder / "second/other.d88", contents + "more");
    const test_support::mounted_by first_view("bindfs '" + path("first") + "'", folder / "fview");
    ASSERT_TRUE(first_view.ok());
    struct stat image_status;
    struct stat other_status;
    ASSERT_EQ(stat(path("fview/disk.d88").c_str(), &image_status), 0);
    ASSERT_EQ(stat(path("second/other.d88").c_str(), &other_status), 0);
    // The rows that follow are about two files with one inode number. If the file systems had
    // numbered them differently, the rows would pass for that reason alone, so the test stops here
    // instead.
    ASSERT_EQ(image_status.st_ino, other_status.st_ino) << "the two first files' numbers differ";
    // Sets the time of access and the time of modification alike. The ASSERT inside returns from
    // the lambda only, so a failure is recorded while the test itself goes on.
    const auto set_time = [this](const char* name, const timespec& time) {
        const timespec times[2] = {time, time};
        ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
    };
    // Done after the file was written, because writing sets a new time. Inode number and time are
    // now equal and the sizes differ by the 4 bytes of "more", so only the size can tell the two
    // apart.
    set_time("second/other.d88", image_status.st_mtim);
    expect_outputs(
        {{"the image through bindfs, the output another file of its inode number and "
          "time, but of another size",
          path("fview/disk.d88"), path("second/other.d88"), true}});
    // output_file::open emptied it: it is made the image's size again, at
    // another time.
    test_support::write_file(folder / "second/other.d88", contents);
    timespec later = image_status.st_mtim;
    // Now the sizes agree and the times are 100 seconds apart, so that this time the time alone
    // decides.
    later.tv_sec += 100;
    set_time("second/other.d88", later);
    expect_outputs({{"the same, of the image's size, but of another time", path("fview/disk.d88"),
                     path("second/other.d88"), true}});
    EXPECT_TRUE(test_support::read_file(folder / "first/disk.d88") == contents);
}

TEST_F(ImageFile, TheOutputIsNeverTheImageUnderAnotherCaseWhereCaseIsIgnored) {
    // exFAT through FUSE takes DISK.D88 and disk.d88 for one file, but gives
    // each name an inode number of its own.
    if (geteuid() != 0) GTEST_SKIP() << "only root may mount a FUSE file system here";
    if (!have_program("mkfs.exfat") || !have_program("mount.exfat-fuse"))
        GTEST_SKIP() << "no mkfs.exfat and mount.exfat-fuse here (Debian's exfatprogs, exfat-fuse)";
    const test_support::exfat_volume exfat(folder / "EXFAT.IMG", folder / "ex");
    if (!exfat.why_not().empty()) GTEST_SKIP() << exfat.why_not();
    test_support::write_file(folder / "ex/DISK.D88", contents);
    fs::create_directory(folder / "ex/sub");
    // Neither inode numbers nor plain comparison of names can help on this file system. The second
    // row reaches the folder by another path, so the folders have to be recognised as one by more
    // than the text of their paths. The last row has the same name, apart from case, in another
    // folder, and is accepted: name and folder have to agree together.
    expect_outputs({
        {"the image's name in lower case", path("ex/DISK.D88"), path("ex/disk.d88"), false},
        {"the image's name in mixed case, by another path to the folder", path("ex/DISK.D88"),
         path("ex/sub/../Disk.D88"), false},
        {"another name in the image's folder", path("ex/DISK.D88"), path("ex/other.d88"), true},
        {"the image's name in another folder", path("ex/DISK.D88"), path("ex/sub/disk.d88"), true},
    });
    EXPECT_TRUE(test_support::read_file(folder / "ex/DISK.D88") == contents);
}

}  // namespace

// What the Windows code decides about what the system's calls give, with the
// values that Windows gives: most of them Wine never does.
namespace {

using namespace windows;

// A listing part as Windows lays it out: each name after its entry's
// fixed fields, each entry 8-byte aligned.
std::vector<unsigned char> listing_part(const std::vector<std::u16string>& names) {
    std::vector<unsigned char> part;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t at = part.size();
        const std::size_t name_bytes = names[i].size() * 2;
        // Rounds up to the next multiple of 8, so that the entry after this one begins aligned: 65
        // becomes 72, and 72 stays 72.
        const std::size_t size = (NAME_AT + name_bytes + 7) / 8 * 8;
        // The filler is not zero, so the fields that are not set below and the padding after a
        // name hold values that mean nothing. A reader that took a length or an end from the wrong
        // place would go wrong visibly instead of finding a convenient 0.
        part.resize(at + size, 0xCC);
        // Writes a value at an offset within the current entry, lowest byte first, whatever the
        // byte order of the machine that runs the test.
        const auto put32 = [&](std::size_t where, std::uint32_t value) {
            for (int b = 0; b < 4; ++b)
                part[at + where + b] = static_cast<unsigned char>(value >> (8 * b));
        };
        // The distance to the next entry is counted from the start of this one, and 0 marks the
        // last. The name's length just below is in bytes, two for each UTF-16 unit, and not in
        // characters.
        put32(NEXT_ENTRY_AT, i + 1 == names.size() ? 0 : static_cast<std::uint32_t>(size));
        put32(NAME_SIZE_AT, static_cast<std::uint32_t>(name_bytes));
        for (std::size_t c = 0; c < names[i].size(); ++c) {
            part[at + NAME_AT + 2 * c] = static_cast<unsigned char>(names[i][c]);
            part[at + NAME_AT + 2 * c + 1] = static_cast<unsigned char>(names[i][c] >> 8);
        }
    }
    // The names used here take far less than 16 KiB, so this only adds zeros behind the last
    // entry. The function under test is given the size of the whole buffer and has to find the end
    // of the entries by itself.
    part.resize(16 * 1024, 0);  // the buffer that the call fills
    return part;
}

file_identity identity(std::uint32_t type, file_identity::id_form form, std::uint64_t volume,
                       std::uint64_t low, std::uint64_t high = 0) {
    file_identity file;
    file.type = type;
    file.form = form;
    file.volume = volume;
    // The lower 8 bytes come first, each half with its lowest byte first. A low value of
    // 0x0005000000001234 gives 34 12 00 00 00 00 05 00 and then eight zeros, unless a high half is
    // passed.
    for (int b = 0; b < 8; ++b) {
        file.id[b] = static_cast<unsigned char>(low >> (8 * b));
        file.id[8 + b] = static_cast<unsigned char>(high >> (8 * b));
    }
    return file;
}

}  // namespace

TEST(WindowsDecisions, ALinkOrJunctionByItsHandleOrByItsNameIsNoFolderOfItsOwn) {
    constexpr std::uint32_t FOLDER = ATTRIBUTE_DIRECTORY;
    constexpr std::uint32_t LINK = ATTRIBUTE_DIRECTORY | ATTRIBUTE_REPARSE_POINT;
    constexpr std::uint32_t FILE = 0x20;  // archive
    struct Case {
        const char* what;
        std::uint32_t by_handle;
        std::uint32_t by_name;
        found_folder found;
    };
    // A folder counts as its own only if both views show a folder and neither shows a reparse
    // point. One view is not enough in either direction: the rows have a link seen by its name
    // alone and another seen by its handle alone. A view that could not be had gives unknown,
    // which is kept apart from a definite no.
    const Case cases[] = {
        {"a folder by both", FOLDER, FOLDER, found_folder::own},
        {"a folder with other attributes too (hidden, archive)", FOLDER | 0x22, FOLDER | 0x02,
         found_folder::own},
        {"a junction, on its handle (Windows)", LINK, LINK, found_folder::other},
        {"a Linux link under Wine: a folder on its handle, a reparse point by its name", FOLDER,
         LINK, found_folder::other},
        {"a reparse point on the handle alone", LINK, FOLDER, found_folder::other},
        {"a file of that name", FILE, FILE, found_folder::other},
        {"a folder replaced by a file since it was opened", FOLDER, FILE, found_folder::other},
        {"its name cannot be looked at", FOLDER, NO_ATTRIBUTES, found_folder::unknown},
        {"its handle cannot be asked", NO_ATTRIBUTES, FOLDER, found_folder::unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judge_folder(c.by_handle, c.by_name), c.found) << c.what;
}

TEST(WindowsDecisions, AFolderHoldsNothingOnlyWhenItsListingIsReadToItsEnd) {
    struct Case {
        const char* what;
        std::vector<std::u16string> names;
        listed found;
    };
    // A part may hold either dot name without the other, and their order does not matter, but
    // anything else means that the folder has contents. An empty name is no dot name either, so it
    // counts as more: in doubt, the folder is not taken for empty.
    const Case cases[] = {
        {"the dots alone", {u".", u".."}, listed::only_dots},
        {"a part with .. alone, as a later part may be", {u".."}, listed::only_dots},
        {"a file after the dots", {u".", u"..", u"A"}, listed::more},
        {"a file before the dots", {u"A", u".", u".."}, listed::more},
        {"a name of three dots", {u".", u"..", u"..."}, listed::more},
        {"a name that is a dot and another character", {u".", u".A"}, listed::more},
        {"an empty name", {u""}, listed::more},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> part = listing_part(c.names);
        EXPECT_EQ(judge_listing_part(part.data(), part.size()), c.found) << c.what;
    }
    // A part that is not as Windows lays it out may hide anything.
    std::vector<unsigned char> beyond = listing_part({u"."});
    // Makes the name 65535 bytes long, or more than the 16384 of the whole buffer, so a reader
    // that trusted the length would read far beyond the end.
    beyond[NAME_SIZE_AT] = 0xFF;
    beyond[NAME_SIZE_AT + 1] = 0xFF;
    EXPECT_EQ(judge_listing_part(beyond.data(), beyond.size()), listed::unreadable);
    std::vector<unsigned char> back = listing_part({u".", u".."});
    // The first entry's distance was a small number that fitted in this byte, so the new distance
    // is 8. The next entry would begin before the name of this one.
    back[NEXT_ENTRY_AT] = 8;  // into the entry itself
    EXPECT_EQ(judge_listing_part(back.data(), back.size()), listed::unreadable);
    // An entry whose next lies inside it: read there, it would give a
    // listing of dots where Windows gave none.
    std::vector<unsigned char> inside(16 * 1024, 0);
    // 56 is a multiple of 8 and lies well within the buffer, so neither alignment nor the buffer's
    // size gives this one away. It has to be compared with where the entry itself ends, its name
    // included.
    inside[NEXT_ENTRY_AT] = 56;
    inside[NAME_SIZE_AT] = 2;
    inside[NAME_AT] = '.';
    inside[56 + NAME_SIZE_AT] = 2;
    inside[56 + NAME_AT] = '.';
    EXPECT_EQ(judge_listing_part(inside.data(), inside.size()), listed::unreadable);
    std::vector<unsigned char> past = listing_part({u"."});
    // The last entry had a distance of 0; setting the second byte to 0x40 makes it 0x4000, or
    // 16384, which is exactly the buffer's size. The first position outside has to be refused as
    // well, not only those beyond it.
    past[NEXT_ENTRY_AT + 1] = 0x40;  // 16 KiB on: past the buffer
    EXPECT_EQ(judge_listing_part(past.data(), past.size()), listed::unreadable);
    // Only the end of the listing is an end: a folder that cannot be listed
    // (access denied, 5) may hold anything.
    EXPECT_TRUE(listing_ended(18));
    for (const std::uint32_t error : {5u, 6u, 87u, 1u})
        EXPECT_FALSE(listing_ended(error)) << error;
}

TEST(WindowsDecisions, TwoFilesAreOneByTheirVolumeAndTheirID) {
    using form = file_identity::id_form;
    // The lower 32 bits are 0x55667788, the serial that the rows with a 64-bit index use. Changing
    // one of the two numbers means changing the other.
    constexpr std::uint64_t VOLUME = 0x1122334455667788;
    constexpr std::uint64_t NTFS_ID = 0x0005000000001234;  // sequence number, then index
    struct Case {
        const char* what;
        file_identity a;
        file_identity b;
        sameness found;
    };
    // The type is settled first: a device or a pipe differs from a file on a disk whatever its ID
    // says. A volume of 0 means not known, so the ID alone decides. Two 128-bit forms compare all
    // 64 bits of the volume, but beside an index only the lower 32 can be compared. An ID with
    // anything in its upper 8 bytes has no counterpart in an index, and the answer is then
    // unknown.
    const Case cases[] = {
        {"one volume, one ID", identity(TYPE_DISK, form::id_128, VOLUME, NTFS_ID),
         identity(TYPE_DISK, form::id_128, VOLUME, NTFS_ID), sameness::same},
        {"one ID on two volumes", identity(TYPE_DISK, form::id_128, VOLUME, NTFS_ID),
         identity(TYPE_DISK, form::id_128, VOLUME + 1, NTFS_ID), sameness::different},
        {"two volumes that differ only in the serial's upper half",
         identity(TYPE_DISK, form::id_128, VOLUME, NTFS_ID),
         identity(TYPE_DISK, form::id_128, VOLUME ^ (1ull << 40), NTFS_ID), sameness::different},
        {"two IDs on one volume", identity(TYPE_DISK, form::id_128, VOLUME, NTFS_ID),
         identity(TYPE_DISK, form::id_128, VOLUME, NTFS_ID + 1), sameness::different},
        {"ReFS IDs that differ only in their upper 8 bytes",
         identity(TYPE_DISK, form::id_128, VOLUME, 7, 1),
         identity(TYPE_DISK, form::id_128, VOLUME, 7, 2), sameness::different},
        {"ReFS IDs alike", identity(TYPE_DISK, form::id_128, VOLUME, 7, 1),
         identity(TYPE_DISK, form::id_128, VOLUME, 7, 1), sameness::same},
        {"a handle that knows no volume (Wine's standard output) with the file's ID",
         identity(TYPE_DISK, form::id_128, VOLUME, NTFS_ID),
         identity(TYPE_DISK, form::id_128, 0, NTFS_ID), sameness::same},
        {"and with another ID", identity(TYPE_DISK, form::id_128, 0, NTFS_ID),
         identity(TYPE_DISK, form::id_128, VOLUME, NTFS_ID + 1), sameness::different},
        {"the 64-bit index and the 128-bit ID of one NTFS file, the 32-bit serial the lower half",
         identity(TYPE_DISK, form::id_128, VOLUME, NTFS_ID),
         identity(TYPE_DISK, form::index_64, VOLUME & 0xFFFFFFFF, NTFS_ID), sameness::same},
        {"the index on another volume", identity(TYPE_DISK, form::index_64, 0x55667788, NTFS_ID),
         identity(TYPE_DISK, form::id_128, 0x1122334455667789, NTFS_ID), sameness::different},
        {"another index", identity(TYPE_DISK, form::index_64, 0x55667788, NTFS_ID + 1),
         identity(TYPE_DISK, form::id_128, VOLUME, NTFS_ID), sameness::different},
        {"an index beside a ReFS ID, which no index can be told from",
         identity(TYPE_DISK, form::index_64, 0x55667788, 7),
         identity(TYPE_DISK, form::id_128, VOLUME, 7, 1), sameness::unknown},
        {"a file whose handle gives no identity", identity(TYPE_DISK, form::none, 0, 0),
         identity(TYPE_DISK, form::id_128, VOLUME, 0), sameness::unknown},
        {"a device (NUL, CON) is no file on a disk", identity(TYPE_CHARACTER, form::none, 0, 0),
         identity(TYPE_DISK, form::id_128, VOLUME, NTFS_ID), sameness::different},
        {"a pipe is none either", identity(TYPE_PIPE, form::id_128, VOLUME, NTFS_ID),
         identity(TYPE_DISK, form::id_128, VOLUME, NTFS_ID), sameness::different},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judge_identities(c.a, c.b), c.found) << c.what;
        // The answer must not depend on which file is the image and which the output, so the rows
        // need to list each pair only once.
        EXPECT_EQ(judge_identities(c.b, c.a), c.found) << c.what << ", the other way round";
    }
    // The index as GetFileInformationByHandle gives it, in two halves, is
    // the ID of 16 bytes that FileIdInfo gives the same NTFS file.
    const file_identity halves = identity_from_index(TYPE_DISK, 0x55667788, 0x00050000, 0x1234);
    EXPECT_EQ(judge_identities(halves, identity(TYPE_DISK, form::id_128, VOLUME, NTFS_ID)),
              sameness::same);
    EXPECT_EQ(judge_identities(halves, identity(TYPE_DISK, form::index_64, 0x55667788, NTFS_ID)),
              sameness::same);
    EXPECT_EQ(judge_identities(identity_from_index(TYPE_DISK, 0x55667788, 0x1234, 0x00050000),
                               identity(TYPE_DISK, form::id_128, VOLUME, NTFS_ID)),
              sameness::different);
}

TEST(WindowsDecisions, ANameTakenIsTakenWhoeverHoldsIt) {
    using creation = output_file::creation;
    struct Case {
        const char* what;
        std::int32_t status;
        std::uint32_t type;
        creation found;
    };
    // A status of 0 is not enough for created: the handle has to be that of a file on a disk,
    // since some names lead to a device. A name in the course of being deleted counts as there,
    // because it cannot be used yet, although its file is about to go.
    const Case cases[] = {
        {"created, a file on a disk", 0, TYPE_DISK, creation::created},
        {"a name that is there", NAME_COLLISION, 0, creation::exists},
        {"a name whose file another program is deleting", DELETE_PENDING, 0, creation::exists},
        {"a name that Windows takes for a device", 0, TYPE_CHARACTER, creation::failed},
        {"no name Windows takes", NAME_INVALID, 0, creation::failed},
        {"a folder that may not be written", ACCESS_DENIED, 0, creation::failed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judge_creation(c.status, c.type), c.found) << c.what;

    struct FolderCase {
        const char* what;
        std::int32_t create;
        std::int32_t open;
        subfolder_opening found;
    };
    // What opening gave matters only where creating found the name taken. Then 0 means opened, and
    // either refusal means that something is in the way. If creating failed for a reason of its
    // own, such as an invalid name or no right to write, the result is failed and not in_the_way.
    const FolderCase folders[] = {
        {"made", 0, 0, subfolder_opening::made},
        {"there, and opened", NAME_COLLISION, 0, subfolder_opening::opened},
        {"there, held by another program without sharing", NAME_COLLISION, SHARING_VIOLATION,
         subfolder_opening::in_the_way},
        {"there, and may not be opened", NAME_COLLISION, ACCESS_DENIED,
         subfolder_opening::in_the_way},
        {"a name another program is deleting", DELETE_PENDING, DELETE_PENDING,
         subfolder_opening::in_the_way},
        {"no name Windows takes", NAME_INVALID, NAME_INVALID, subfolder_opening::failed},
        {"a folder that may not be written", ACCESS_DENIED, ACCESS_DENIED,
         subfolder_opening::failed},
    };
    for (const FolderCase& c : folders)
        EXPECT_EQ(judge_subfolder(c.create, c.open), c.found) << c.what;
}

TEST(WindowsDecisions, AUtf8CodePageIsAskedNeitherForNoBestFitNorWhatHadNoForm) {
    // Windows fails every conversion to UTF-8 that asks for either.
    struct Case {
        std::uint32_t code_page;
        std::uint32_t flags;
        bool asks_defaulted;
    };
    // 0x400 is WC_NO_BEST_FIT_CHARS and 0x80 is WC_ERR_INVALID_CHARS of WideCharToMultiByte. For
    // the older code pages the call can also tell whether a character had to be replaced; for
    // 65001 that question has to be left out along with the first flag, and the error for invalid
    // input does its work.
    const Case cases[] = {
        {65001, 0x80, false},  // UTF-8: invalid UTF-16 fails instead
        {1252, 0x400, true},
        {932, 0x400, true},
        {936, 0x400, true},
    };
    for (const Case& c : cases) {
        const conversion how = conversion_to(c.code_page);
        EXPECT_EQ(how.flags, c.flags) << c.code_page;
        EXPECT_EQ(how.asks_defaulted, c.asks_defaulted) << c.code_page;
    }
}

TEST(WindowsDecisions, AReadAtTheEndIsTheEndAndAnyOtherFailureAReadError) {
    // Windows fails a read at or past the end with ERROR_HANDLE_EOF (38);
    // a bad block gives a CRC error (23), a device gone another (1167).
    EXPECT_EQ(judge_read(true, 0), read_outcome::bytes);
    EXPECT_EQ(judge_read(false, 38), read_outcome::end);
    // 18 ends a listing of a folder, as listing_ended has it, but it does not end a file: for a
    // read it is a failure like the others. Taking an unknown error for the end would pass off a
    // damaged file as a shorter one.
    for (const std::uint32_t error : {23u, 1167u, 6u, 18u})
        EXPECT_EQ(judge_read(false, error), read_outcome::failed) << error;
}

TEST(WindowsDecisions, AnImageIsReplacedOnlyWhereItsAttributesAndItsHandleShowAFileOfItsOwn) {
    // GetFileAttributesW's values: a file as Windows makes one is archive
    // (0x20); a link to a file adds a reparse point (0x420), a junction is
    // a folder with one (0x410), a OneDrive file not on the disk too
    // (0x400420 and more).
    struct Case {
        const char* what;
        std::uint32_t attributes;
        write_outcome outcome;
    };
    // Several bits may be set at once, so the order of the tests decides. 0xFFFFFFFF has all of
    // them set and must be recognised first, or a failed call would look like a link. Then comes
    // the reparse point: 0x421 is 0x400, 0x20 and the read-only bit 0x01, and is a link. Then the
    // folder bit, so that 0x11 is a folder and not a read-only file, and the read-only bit comes
    // last.
    const Case cases[] = {
        {"a file", 0x20, write_outcome::written},
        {"a file with no attribute set", 0x80, write_outcome::written},
        {"hidden, system, not indexed, compressed", 0x2826, write_outcome::written},
        {"a link to a file", 0x420, write_outcome::is_link},
        {"a link to a read-only file", 0x421, write_outcome::is_link},
        {"a junction", 0x410, write_outcome::is_link},
        {"a file whose bytes are in the cloud", 0x400420, write_outcome::is_link},
        {"a folder", 0x10, write_outcome::not_regular},
        {"a read-only folder", 0x11, write_outcome::not_regular},
        {"a read-only file", 0x21, write_outcome::read_only},
        {"a read-only hidden file", 0x23, write_outcome::read_only},
        {"the call failed", 0xFFFFFFFF, write_outcome::cannot_open},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judge_image_attributes(c.attributes), c.outcome) << c.what;
    // GetFileType: 1 a file on a disk, 2 a device (NUL, COM1), 3 a pipe, 0
    // where it cannot say.
    EXPECT_EQ(judge_image_type(1), write_outcome::written);
    // The attributes alone do not show a device or a pipe, so the type of the handle is judged as
    // well, and 0, where the type is not known, is refused together with them.
    for (const std::uint32_t type : {0u, 2u, 3u})
        EXPECT_EQ(judge_image_type(type), write_outcome::not_regular) << type;
}

TEST(WindowsDecisions, TheNewImageKeepsTheAttributesThatAUserGaveTheOld) {
    struct Case {
        const char* what;
        std::uint32_t old;
        std::uint32_t made;
    };
    // Four bits are carried over: 0x02, 0x04, 0x20 and 0x2000. The row with 0x4B20 is made of
    // 0x4000, 0x800, 0x200, 0x100 and 0x20, of which only 0x20 is left. When nothing is left, the
    // result is 0x80, the value for a file without attributes, and not 0.
    const Case cases[] = {
        {"archive", 0x20, 0x20},
        {"hidden", 0x22, 0x22},
        {"hidden alone", 0x02, 0x02},
        {"system and hidden", 0x26, 0x26},
        {"not indexed", 0x2020, 0x2020},
        {"none (normal)", 0x80, 0x80},
        {"none at all", 0x00, 0x80},
        {"compressed, encrypted, sparse, temporary: the system's to give", 0x4B20, 0x20},
        {"temporary alone", 0x100, 0x80},
    };
    for (const Case& c : cases)
        EXPECT_EQ(new_image_attributes(c.old), c.made) << c.what;
}

TEST(WindowsDecisions, OnlyAReplaceMovesOverAFileAndEveryMoveIsWrittenThrough) {
    // MOVEFILE_REPLACE_EXISTING 1, MOVEFILE_WRITE_THROUGH 8.
    EXPECT_EQ(move_flags(true), 0x9u);
    // Without the flag for replacing, a move onto a path that has been taken in the meantime fails
    // instead of overwriting the file there. That failure is what landing_outcome later turns into
    // exists.
    EXPECT_EQ(move_flags(false), 0x8u);
    // CreateFileW's errors for a name taken: ERROR_FILE_EXISTS (80), or
    // ERROR_ALREADY_EXISTS (183); any other ends the tries.
    EXPECT_TRUE(name_taken(80));
    EXPECT_TRUE(name_taken(183));
    // A sharing violation (32) or a denied access (5) also concerns a file that may be there, but
    // neither says that the name is taken; another name would not necessarily help, so these end
    // the tries.
    for (const std::uint32_t error : {0u, 3u, 5u, 32u, 112u})
        EXPECT_FALSE(name_taken(error)) << error;
}

TEST(WindowsDecisions, TheNewFileIsLeftOnlyInTheImagesPlace) {
    // GetLastError after the step that failed: ERROR_ACCESS_DENIED (5) where
    // another program holds the image, ERROR_DISK_FULL (112), and
    // ERROR_ALREADY_EXISTS (183) or ERROR_FILE_EXISTS (80) where a move
    // without replacing finds the path taken.
    struct Case {
        const char* what;
        // The three values are, in order, whether the bytes were written, whether the handle was
        // closed and whether the file was moved into place.
        new_file_steps steps;
        bool replacing;
        std::uint32_t error;
        bool must_go;
        write_outcome outcome;
    };
    // The error counts only for telling why a move failed. With all three steps done the file
    // stays and the outcome is written. The same 183 means exists for a move that replaces
    // nothing, but cannot_write for one that replaces, where a taken path is what was expected. A
    // failure to write or close is cannot_write in either mode.
    const Case cases[] = {
        {"replaced", {true, true, true}, true, 0, false, write_outcome::written},
        {"made", {true, true, true}, false, 0, false, write_outcome::written},
        {"the image held by another program",
         {true, true, false},
         true,
         5,
         true,
         write_outcome::cannot_write},
        {"a replace over a path taken is a replace",
         {true, true, false},
         true,
         183,
         true,
         write_outcome::cannot_write},
        {"a new image's path taken meanwhile",
         {true, true, false},
         false,
         183,
         true,
         write_outcome::exists},
        {"a new image's path taken meanwhile (80)",
         {true, true, false},
         false,
         80,
         true,
         write_outcome::exists},
        {"a new image not moved for another reason",
         {true, true, false},
         false,
         5,
         true,
         write_outcome::cannot_write},
        {"the disk full", {false, true, false}, true, 112, true, write_outcome::cannot_write},
        {"the disk full, a new image",
         {false, true, false},
         false,
         112,
         true,
         write_outcome::cannot_write},
        {"the handle not closed",
         {true, false, false},
         false,
         112,
         true,
         write_outcome::cannot_write},
        {"neither written nor closed",
         {false, false, false},
         true,
         5,
         true,
         write_outcome::cannot_write},
    };
    for (const Case& c : cases) {
        // The new file may stay only if all three steps succeeded; any other combination leaves a
        // file under a temporary place that nobody asked for, so it has to be removed, whatever
        // the outcome reported to the user.
        EXPECT_EQ(new_file_must_go(c.steps), c.must_go) << c.what;
        EXPECT_EQ(landing_outcome(c.steps, c.replacing, c.error), c.outcome) << c.what;
    }
}
