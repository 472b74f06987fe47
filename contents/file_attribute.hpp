#pragma once

// The bits of a directory entry's attribute byte that say what a file's bytes
// are. The byte's place in the entry is the file system's (ATTRIBUTE_BYTE in
// fs/disk_files.hpp, which names these bits beside it); what the bits mean
// for the bytes is the contents', so they are named here, where both the file
// system and the readers and writers of contents see them.

#include <cstdint>

// Bit 0: machine code, its bytes after a header of its load and end addresses.
inline constexpr std::uint8_t ATTRIBUTE_MACHINE_CODE = 0x01;
// Bit 7: a tokenised BASIC program as the machine saves it.
inline constexpr std::uint8_t ATTRIBUTE_TOKENISED = 0x80;
// Neither: text (an ASCII save, a source) or data that a program wrote.
inline constexpr std::uint8_t ATTRIBUTE_NONE = 0x00;
static_assert((ATTRIBUTE_MACHINE_CODE & ATTRIBUTE_TOKENISED) == 0, "two bits of their own");
