#pragma once

// The sample disk shipped in examples/sample.d88: a 2D disk with a few files,
// HELLO.BAS among them, made by the disk builder so that it can be remade.

#include <string>
#include <string_view>

namespace test_disk {

// HELLO.BAS as saved in ASCII form: CR LF line ends, the sector padded with
// the end-of-text byte 0x1A.
inline constexpr std::string_view HELLO_BAS = "10 PRINT \"HELLO, WORLD!\"\r\n20 END\r\n";
inline constexpr char TEXT_PAD = '\x1A';

// ADVENT.DAT: bytes that repeat nowhere within it, over three clusters, the
// last one part used.
std::string advent_dat();

std::string sample_disk();

}  // namespace test_disk
