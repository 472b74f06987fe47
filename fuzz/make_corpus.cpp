// Writes the fuzzer's seed inputs into a folder: make_corpus FOLDER
// Each seed is a fuzz input: a byte giving the name's length, the name, then
// a small image from the disk builder (only a few tracks stored).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/disk_builder.hpp"

namespace {

using test_support::disk_builder;

struct seed {
    const char* file;
    std::string name;
    std::string image;
};

disk_builder small_2d() {
    disk_builder disk = disk_builder::sparse(MEDIA_2D, {18, 0, 1, 2});
    disk.file("HELLO BAS", {0}, "10 PRINT \"HELLO\"\r\n20 END\r\n", '\x1A')
        .file("DATA     ", {1, 2, 4}, std::string(17 * 256 + 10, 'd'));
    return disk;
}

std::vector<seed> seeds() {
    disk_builder dd = disk_builder::sparse(MEDIA_2DD, {37, 3, 4});
    dd.file("GAME  BAS", {6, 7, 8}, std::string(20 * 256, 'g'));

    disk_builder looping = disk_builder::sparse(MEDIA_2D, {18, 5});
    looping.add_entry("LOOP  BAS", 10).table(10, 11).table(11, 10);

    disk_builder end_192 = small_2d();
    end_192.add_entry("E192     ", 0).table(0, 1).table(1, 192);

    disk_builder end_255 = small_2d();
    end_255.add_entry("E255     ", 1).table(1, 255);

    // The table's copies apart from it: a file of one sector in the table,
    // of eight in both copies, and a chain that only the copies continue.
    disk_builder copies = small_2d();
    copies.file("COPIES   ", {5}, "one sector in the table")
        .table_copy(0, 5, 200)
        .table_copy(1, 5, 200)
        .table_copy(0, 0, 1)
        .table_copy(1, 0, 1);

    disk_builder past_end = small_2d();
    past_end.track_position(2, 0xFFFFFF00);

    // A problem of every kind that fddir --check finds: chains that join,
    // a loop, a start on an end mark, a chain onto the directory track, an
    // end mark past the cluster, a cylinder not stored, a cluster that no
    // file owns, a table copy apart, and bytes after the disk.
    disk_builder damaged = disk_builder::sparse(MEDIA_2D, {18, 0, 1, 2, 3});
    damaged.chain({0, 1}, 8)
        .add_entry("A        ", 0)
        .table(2, 1)
        .add_entry("B        ", 2)
        .table(3, 0)
        .add_entry("C        ", 3)
        .add_entry("LOOP     ", 4)
        .table(4, 5)
        .table(5, 4)
        .add_entry("NONE     ", 200)
        .add_entry("DIR      ", 36)
        .chain({7}, 63)
        .add_entry("LONG     ", 7)
        .chain({10}, 1)
        .add_entry("GONE     ", 10)
        .table(6, 0xC1)
        .table_copy(1, 9, 0x00);

    // The double-sided layout: the directory on stored track 37, clusters by
    // stored track; a chain over both sides, one onto the directory track and
    // one onto a cluster past the disk's 160, and the table's copies apart.
    disk_builder double_sided = disk_builder::double_sided({37, 0, 1, 36, 3});
    double_sided.file("SIDES BAS", {1, 2, 72, 7}, std::string(30 * 256, 's'), '\x1A');
    disk_builder double_sided_damage = disk_builder::double_sided({37, 0, 1, 36});
    double_sided_damage.chain({0, 74}, 1)
        .add_entry("DIR      ", 0)
        .chain({160, 1}, 2)
        .add_entry("PAST     ", 160)
        .table_copy(0, 3, 0xC1)
        .table(190, 0xC1);
    // The double-sided 2DD layout: the directory on stored track 80, a
    // cluster a whole track; a chain over two tracks and an end mark past
    // the cluster's 16 sectors.
    disk_builder double_sided_2dd = disk_builder::double_sided_2dd({80, 0, 3, 81, 4});
    double_sided_2dd.file("WIDE  DAT", {3, 81}, std::string(20 * 256, 'w'))
        .chain({0}, 18)
        .add_entry("LONG     ", 0);
    // A 2D disk that both layouts fit: stored track 36's bytes reserve 36
    // and 37, and the double-sided table gives cluster 73 to a file.
    disk_builder both_fit = disk_builder::double_sided({37, 36, 0});
    both_fit.table_on_track(36, 36, CLUSTER_RESERVED)
        .table_on_track(36, 37, CLUSTER_RESERVED)
        .file("F     BAS", {73}, "both");
    // Names that one host name stands for, once their refused bytes are
    // replaced, and the names of folders.
    disk_builder host_names = disk_builder::sparse(MEDIA_2D, {18, 0});
    host_names.file("A/B   BAS", {0}, "slash")
        .file("A\nB   BAS", {1}, "newline")
        .file("A_B   BAS", {1}, "stand-in")
        .file("A_B~2 BAS", {1}, "numbered")
        .file("      .  ", {1}, "parent")
        .file("         ", {1}, "empty")
        .file("CON   BAS", {1}, "device");
    disk_builder pointing_past = small_2d();
    pointing_past.track_position(
        0, static_cast<std::uint32_t>(pointing_past.image().size() +
                                      test_support::stored_track_position(1)));
    return {
        {"host-names", "A_B.BAS", host_names.image()},
        {"intact-2d", "HELLO.BAS", small_2d().image()},
        {"double-sided", "SIDES.BAS", double_sided.image()},
        {"double-sided-damage", "PAST", double_sided_damage.image()},
        {"double-sided-2dd", "WIDE.DAT", double_sided_2dd.image()},
        {"both-layouts-fit", "F.BAS", both_fit.image()},
        // Several disks in one file: the second double-sided; then three, the
        // middle one's media byte not read, the last cut short.
        {"two-disks", "HELLO.BAS", small_2d().image() + double_sided.image()},
        // The first disk's track for HELLO.BAS placed in the second disk:
        // past the first disk's bytes, which every program reads as zeros.
        {"first-disk-points-past-itself", "HELLO.BAS",
         pointing_past.image() + disk_builder::sparse(MEDIA_2D, {18, 0}).image()},
        {"three-disks", "DATA",
         small_2d().image() + small_2d().byte(MEDIA_OFFSET, 0x20).image() +
             small_2d().truncate(test_support::HEADER_SIZE + 100).image()},
        {"intact-2d-chain", "DATA", small_2d().image()},
        {"intact-2dd", "GAME.BAS", dd.image()},
        {"looping", "LOOP.BAS", looping.image()},
        {"truncated", "DATA",
         small_2d()
             .truncate(test_support::HEADER_SIZE + 3 * test_support::TRACK_SIZE + 1000)
             .image()},
        {"end-192", "E192", end_192.image()},
        {"end-255", "E255", end_255.image()},
        {"track-past-end", "DATA", past_end.image()},
        {"copies-differ", "COPIES", copies.image()},
        {"check-damage", "C", damaged.image() + std::string(100, '\0')},
    };
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: make_corpus FOLDER\n", stderr);
        return 1;
    }
    std::filesystem::create_directories(argv[1]);
    for (const seed& s : seeds()) {
        const std::filesystem::path path = std::filesystem::path(argv[1]) / s.file;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.put(static_cast<char>(s.name.size()));
        out << s.name << s.image;
        out.close();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
            return 1;
        }
    }
    return 0;
}
