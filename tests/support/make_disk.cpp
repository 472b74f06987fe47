// Writes one of the named test disks to a file: make_disk NAME OUTPUT.d88
// (make_disk alone lists the names).
#include <cstdio>
#include <cstring>
#include <fstream>

#include "tests/support/named_disks.hpp"

// A NAME that matches no disk falls out of the loop to the same usage text and status 1 as a wrong
// argument count.
int main(int argc, char* argv[]) {
    if (argc == 3) {
        for (const test_support::named_disk& disk : test_support::named_disks()) {
            if (std::strcmp(disk.name, argv[1]) != 0) continue;
            const std::string bytes = disk.make();
            std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // Closing flushes what is still buffered, so the test below also catches a write that
            // fails only then, as on a full disk.
            out.close();
            if (out) return 0;
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
    }
    std::fputs("usage: make_disk NAME OUTPUT.d88, NAME one of:\n", stderr);
    for (const test_support::named_disk& disk : test_support::named_disks()) {
        std::fprintf(stderr, "  %-12s %s\n", disk.name, disk.about);
    }
    return 1;
}
