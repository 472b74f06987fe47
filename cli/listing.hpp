#pragma once

// The files on a disk as fddir lists them, from the survey: the name that
// takes each out with fdpluck, why a name cannot, and the notes on the
// disk.

#include <cstdint>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "cli/disk_report.hpp"
#include "cli/listing_table.hpp"
#include "fs/disk_files.hpp"
#include "fs/disk_survey.hpp"
#include "fs/disk_walk.hpp"
#include "fs/extraction.hpp"
#include "image/d88_disks.hpp"

// A directory name as the table shows it: its typed form, or, when no
// argument reaches it, its nine bytes in quotes.
std::string shown_name(const directory_name& name);

// The survey's files as the table and -1 show them, in the survey's order.
std::vector<listed_file> listing_rows(const disk_survey& survey);

// The entry that fdpluck takes out for argument, by its index: the last
// entry of the name as given; in a UTF-8 locale, when there is none and the
// argument is ASCII and katakana alone, the last of the name in the disk's
// bytes. -1 prints a name only where this finds that very file.
std::optional<std::size_t> locate_argument(const disk_survey& survey, std::string_view argument);

// The same, each with its kind, as the table shows it: the first sector of
// each binary read from image for its header.
std::vector<listed_file> kinded_rows(std::istream& image, const disk_survey& survey);

// The notes on a surveyed disk that the listing gives: on its kind, and
// that two layouts fit it.
std::vector<disk_note> listing_notes(const disk_survey& survey);

// What the programs say of a file whose first disk no layout reads, read
// from its bytes: the words of a later disk not read where that disk's
// media byte is one of the D88 format's (a 2HD disk, say); otherwise
// `illegal d88 format`, for it is no D88 file.
std::string unread_file_text(std::streambuf& file);

// Whether the programs go over the file's disks at all: its first disk is
// read, or is a D88 disk that no layout reads (then it is not read, as a
// later one would not be).
bool is_d88_file(file_disks& disks);

// The listing of a surveyed disk as fddir prints it: the table, or with
// names_only the names alone, one a line; and its notes: those on the
// disk's kind, and that two layouts fit it. The table reads, from image, the
// first sector of each binary for its header.
struct disk_listing {
    std::string text;
    std::vector<disk_note> notes;
};
disk_listing list_surveyed(std::istream& image, const disk_survey& survey, bool names_only);

// What the line above a disk's table tells of it, as the table and --json
// both give it: its name, and how it is read or that it is not.
struct disk_line {
    disk_label label;
    std::string name;                    // the header's bytes
    const layout_row* layout = nullptr;  // none when no layout is for its media byte
    std::uint8_t media = 0;
    bool write_protected = false;
};
disk_line line_of_disk(const walked_disk& disk, const disk_label& label);

// The line as the table gives it: `disk "NAME": 2D`, then `, double-sided`
// and `, write-protected` as they hold; with several disks in the file,
// `disk K of N "NAME": ...`. Of a disk whose media byte is not accepted,
// `disk K of N "NAME": media byte 0xVV, not read`.
std::string disk_line_text(const disk_line& line);

// One disk of a file's listing: its line, and the table of its files, or
// their names alone; none for a disk not read.
struct listed_disk {
    disk_line line;
    std::string table;
};

// Every disk of the file whose bytes file gives (its block cache) as fddir
// lists it, or with names_only the first disk alone, and a note that the
// file holds several disks where it does. None when the first disk's media
// byte is not accepted.
struct file_listing {
    std::vector<listed_disk> blocks;
    std::vector<listing_note> notes;
    std::size_t disks = 1;  // the file's
    bool names_only = false;
};
std::optional<file_listing> list_image(std::streambuf& file, std::uint64_t file_size,
                                       bool names_only);

// The listing as fddir prints it: each disk its block, its disk line then
// its table, with an empty line between two blocks; with names_only the
// names alone.
std::string file_listing_text(const file_listing& listing);
