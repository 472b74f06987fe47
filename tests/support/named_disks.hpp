#pragma once

// Disks made by the disk builder that live outside the tests too: the sample
// disk shipped in examples/sample.d88, and the disks that measurements and the
// fuzzer's seeds are made from. make_disk writes any of them to a file.

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// HELLO.BAS as saved in ASCII form: CR LF line ends, the sector padded with
// the end-of-text byte 0x1A.
inline constexpr std::string_view HELLO_BAS = "10 PRINT \"HELLO, WORLD!\"\r\n20 END\r\n";
inline constexpr char TEXT_PAD = '\x1A';

// ADVENT.DAT: bytes that repeat nowhere within it, over three clusters, the
// last one part used.
std::string advent_dat();

// A 2D disk with HELLO.BAS, STARS.BAS, ADVENT.DAT and NOTES.
std::string sample_disk();

// A double-sided 2D disk: HELLO.BAS in cluster 72 (stored track 36, side 0
// of the directory cylinder), and SIDES.DAT through clusters 3, 150 and 73,
// the ADVENT.DAT bytes.
std::string double_sided_disk();
// A double-sided 2DD disk: HELLO.BAS in cluster 79, SIDES.DAT (ADVENT.DAT's
// bytes) in clusters 150 and 3, each cluster a whole stored track.
std::string double_sided_2dd_disk();
// A double-sided 2D disk holding PROG.BAS, a tokenised program of 20 KB.
std::string program_disk();

struct named_disk {
    const char* name;
    const char* about;
    std::string (*make)();
};

// Every disk that make_disk can write, the sample among them.
std::vector<named_disk> named_disks();

}  // namespace test_support
