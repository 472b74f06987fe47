#pragma once

// The names that fdunpack gives what it writes: the folder of an image, and
// a host name for each file of a disk, distinct from the others written from
// that disk, by the host's rules for names (host/name_rules.hpp).

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/disk_files.hpp"
#include "host/host_file.hpp"

// The folder that an image's files go to: the image file's name without
// the folders before it and without its last extension (`disks/GAME.D88`
// gives `GAME`); when it has no extension, or nothing is left of it but `.`
// or `..`, the name with IMAGE_FOLDER_SUFFIX after it (`disk.files`,
// `.d88.files`, `..d88.files`); as the host keeps it (host_kept_name), so
// that the folder made is the one named: on Windows `GAME..d88` gives
// `GAME_`, where Windows would make `GAME` of `GAME.`.
inline constexpr std::string_view IMAGE_FOLDER_SUFFIX = ".files";
std::string image_folder_name(std::string_view image_path);

// The host name of a disk's file before any other file is known: its typed
// form, built from its bytes, made safe for the host (host_text).
std::string host_name(const directory_name& name);

// name with `~number` before its first dot (`GAME~2.BAS`), or at its end.
std::string numbered_name(std::string_view name, unsigned number);

// Whether a and b are one name but for the case of their ASCII letters,
// which a file system that ignores case takes for one name.
bool same_but_for_case(std::string_view a, std::string_view b);

// The host names already given to the files of one disk.
class disk_host_names {
  public:
    // The first of name, name~2, name~3 ..., from number first on (1 for the
    // name itself), that is no name given yet, to the host's file system
    // (same_host_name); and its number.
    struct free_name {
        std::string name;
        unsigned number;
    };
    free_name first_free(const std::string& name, unsigned first = 1) const;
    void give(std::string name) { given_.push_back(std::move(name)); }
    // Whether a name given is name but for the case of its ASCII letters,
    // which a file system that ignores case takes for it.
    bool taken_but_for_case(std::string_view name) const;

  private:
    std::vector<std::string> given_;
};

// A disk's file given its host name, as fdunpack names each file it writes:
// the first free name (host_name, then ~2, ~3 ...) that create makes. While
// create finds the name taken, as a file system that ignores case does for
// names given before in another case, the next number is tried, at most
// MOST_NUMBERS of them; past that something else answers, and the file is
// given up. The name created is given; name is the last one tried.
//
// The bound is the disk's: in a folder that fdunpack alone writes to, a
// number is passed over only for a name of the same disk, given before
// (first_free), or taken by the file system for one given before in
// another case (create). A disk names fewer than DIRECTORY_ENTRIES other
// files, so each of these passes over fewer numbers than that, both
// together fewer than 2 * DIRECTORY_ENTRIES; twice that again leaves room
// for a file system that folds more than case, and still ends a run against
// one that takes every name for one it holds after a few hundred tries.
inline constexpr unsigned MOST_NUMBERS = 4 * DIRECTORY_ENTRIES;
struct named_file {
    std::string name;
    bool created = false;
};
named_file name_file(disk_host_names& given, const directory_name& name,
                     const std::function<output_file::creation(const std::string&)>& create);

// The host names of a disk's files, in order, as name_file gives them in a
// folder that nothing else writes to and whose file system keeps the names
// that it is given.
std::vector<std::string> host_names(const std::vector<directory_name>& names);
