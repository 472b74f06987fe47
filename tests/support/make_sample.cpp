// Writes the sample disk to the path given: make_sample examples/sample.d88
#include <cstdio>
#include <fstream>

#include "tests/support/sample_disk.hpp"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: make_sample output.d88\n", stderr);
        return 1;
    }
    const std::string disk = test_disk::sample_disk();
    // Opening empties a file already at that path.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(disk.data(), static_cast<std::streamsize>(disk.size()));
    // A failed open, write or final flush leaves the stream failed, so one test after closing
    // covers all three.
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
