#include "cli/run_unpack.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/listing.hpp"
#include "cli/messages.hpp"
#include "cli/name_text.hpp"
#include "cli/program_entry.hpp"
#include "cli/text.hpp"
#include "cli/unpack_lines.hpp"
#include "cli/version.hpp"
#include "contents/file_form.hpp"
#include "fs/disk_records.hpp"
#include "fs/disk_survey.hpp"
#include "fs/disk_walk.hpp"
#include "fs/extraction.hpp"
#include "host/host_file.hpp"
#include "host/host_names.hpp"
#include "host/name_rules.hpp"

namespace {

constexpr std::string_view USAGE = "usage: fdunpack [-n] [--text] [-d DIR] input.d88...";
constexpr std::string_view HELP =
    "Takes every file of every disk of each D88 floppy-disk image out into a\n"
    "folder named after the image: disks/GAME.D88 into GAME, a file of several\n"
    "disks into GAME/1, GAME/2 ... Each file is created new, with the bytes\n"
    "that fdpluck writes for it, under its name where the system takes that\n"
    "name as it is, and otherwise under the name printed for it.\n"
    "\n"
    "  --text       each text file as text for this system (its line ends, its\n"
    "               katakana in UTF-8, up to its end-of-text byte) and each\n"
    "               tokenised BASIC program as the machine lists it; every other\n"
    "               file as the disk holds it\n"
    "  -d DIR       the folders go into DIR, which must be there\n"
    "  -n           fills in what is missing: a folder that is there is entered,\n"
    "               a file whose name is there passed over and counted; nothing\n"
    "               is ever overwritten\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "  --           ends the options\n";

// A file's bytes held in memory for --text, with room for all of them made
// at once: no copy as they grow, none when they are taken.
class held_bytes : public std::streambuf {
  public:
    explicit held_bytes(std::uint64_t size) { bytes_.reserve(size); }
    std::string take() { return std::move(bytes_); }

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        bytes_ += traits_type::to_char_type(c);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        bytes_.append(s, static_cast<std::size_t>(n));
        return n;
    }

  private:
    std::string bytes_;
};

// One image's run: what it prints, each line after the image's path, and
// whether everything came out.
class image_run {
  public:
    // text: with --text, files that are text or programs written as text;
    // fill_in: with -n, a file whose name is there is passed over.
    image_run(const char* path, bool text, bool fill_in)
        : path_(shown_path(path)), text_(text), fill_in_(fill_in) {}

    bool fills_in() const { return fill_in_; }

    bool failed() const { return failed_; }
    bool output_lost() const { return output_lost_; }

    // Prints the line: a failure on standard error, when the image's status
    // becomes 1; a note on standard error too, the status kept; any other
    // on standard output.
    void say(const unpack_line& line) {
        const line_kind kind = kind_of(line);
        failed_ = failed_ || kind == line_kind::failure;
        const std::string text = path_ + ": " + unpack_line_text(line);
        if (kind != line_kind::told) {
            warn({text});
        } else if (!print({text, "\n"})) {
            output_lost_ = true;
        }
    }

    // Every file of the surveyed disk into the folder held, named folder in
    // what is said; label names the disk on a file of several. False when a
    // read of the image failed: nothing more of it is taken out.
    bool unpack_disk(std::istream& image, std::uint64_t image_size, const image_input& source,
                     const disk_survey& survey, const output_folder& into,
                     const std::string& folder, const disk_label& label);

  private:
    // What copying a file wrote: how its chain ended, the sector that could
    // not be read, the bytes written, and whether as text.
    struct copied_file {
        chain_end end = chain_end::complete;
        unread_sector unread;
        std::uint64_t written = 0;
        bool as_text = false;
    };
    // What became of one file of a disk: written, passed over as there
    // already, not written, or the image not read.
    enum class file_outcome { written, already_there, not_written, image_unread };
    // The file into the folder under a host name distinct from those of the
    // disk's files before it (given), and what is said of it; what its copy
    // wrote in copied, left as it is when it is not copied. orders holds the
    // disk's tracks already looked at for their order.
    file_outcome unpack_file(std::istream& image, std::uint64_t image_size,
                             const image_input& source, const disk_survey& survey,
                             const surveyed_file& file, const output_folder& into,
                             const disk_label& label, disk_host_names& given, track_orders& orders,
                             copied_file& copied);
    // The file's bytes into output, as stored or, with --text, in its form
    // for the host.
    copied_file copy_out(std::istream& image, const disk_survey& survey, const surveyed_file& file,
                         std::ostream& output, const file_mention& named);
    // What is said of a file copied whole or cut short: a looping chain, a
    // track stored out of order, sectors not read or not in the image.
    void say_copy(std::istream& image, std::uint64_t image_size, const disk_survey& survey,
                  const surveyed_file& file, const copied_file& copied, track_orders& orders,
                  const file_mention& named);

    std::string path_;  // as the messages show it
    bool text_ = false;
    bool fill_in_ = false;
    bool failed_ = false;
    bool output_lost_ = false;
};

image_run::copied_file image_run::copy_out(std::istream& image, const disk_survey& survey,
                                           const surveyed_file& file, std::ostream& output,
                                           const file_mention& named) {
    copied_file copied;
    if (!text_) {
        copied.end = copy_chain(image, survey.tracks, *survey.layout.row, file.chain, output,
                                &copied.unread);
        copied.written =
            (copied.end == chain_end::unreadable ? copied.unread.written : file.sectors) *
            SECTOR_DATA_SIZE;
        return copied;
    }
    // The file's bytes, then as text where it is text, or as the machine
    // lists it where it is a program.
    held_bytes bytes_held(file.sectors * SECTOR_DATA_SIZE);
    std::ostream held(&bytes_held);
    copied.end =
        copy_chain(image, survey.tracks, *survey.layout.row, file.chain, held, &copied.unread);
    const host_form form = form_for_host(file.entry.attribute, bytes_held.take(), host_line_end());
    output << form.bytes;
    copied.written = form.bytes.size();
    copied.as_text = form.form != file_form::stored;
    if (form.unknown_codes > 0) say(said::unknown_codes{named, form.unknown_codes});
    if (form.unmapped_bytes > 0) say(said::unmapped_bytes{named, form.unmapped_bytes});
    return copied;
}

void image_run::say_copy(std::istream& image, std::uint64_t image_size, const disk_survey& survey,
                         const surveyed_file& file, const copied_file& copied, track_orders& orders,
                         const file_mention& named) {
    if (copied.end == chain_end::looping) say(said::looping{named});
    // Its sectors are taken by their places, which on such a track are not
    // the drive's order: the file is written as stored, and said. A header
    // that cannot be read tells nothing of the order, and is no part of the
    // file.
    if (const std::optional<unsigned> scrambled =
            out_of_order_track(image, image_size, survey, file, orders))
        say(said::out_of_order{named, *scrambled});
    if (copied.end == chain_end::unreadable) {
        say(said::sector_unread{named, copied.unread});
        return;
    }
    // Written whole, with zeros where the image ends: said, for the file is
    // not what the disk held.
    const std::uint64_t missing = missing_sectors(survey, file, image_size);
    if (missing > 0) say(said::sectors_missing{named, missing});
}

image_run::file_outcome image_run::unpack_file(std::istream& image, std::uint64_t image_size,
                                               const image_input& source, const disk_survey& survey,
                                               const surveyed_file& file, const output_folder& into,
                                               const disk_label& label, disk_host_names& given,
                                               track_orders& orders, copied_file& copied) {
    const file_mention shown{label, shown_name(file.entry.name)};
    output_file output_on_disk;
    bool passed_over = false;
    const named_file named = name_file(given, file.entry.name, [&](const std::string& name) {
        const output_file::creation created = into.create_new(name.c_str(), output_on_disk);
        // Filling in, a name that is there is the file from a run before,
        // unless the file system takes it for one that this run wrote
        // (another case of it): then the next number, as in a first run.
        // Its name is given all the same, so that the next files are
        // numbered as that run numbered them.
        if (created == output_file::creation::exists && fill_in_ &&
            !given.taken_but_for_case(name)) {
            passed_over = true;
            given.give(name);
            return output_file::creation::failed;
        }
        return created;
    });
    if (passed_over) return file_outcome::already_there;
    if (!named.created) {
        say(said::not_written{label, named.name, output_on_disk.failure()});
        return file_outcome::not_written;
    }
    // A line only for a name written otherwise than the disk's, both in
    // the locale's characters: a katakana written as its character is
    // the disk's name.
    const std::optional<std::string> typed = argument_for(file.entry.name);
    if ((typed ? name_in_locale(*typed) : std::nullopt) != named.name)
        say(said::renamed{shown, named.name});

    std::ostream output(&output_on_disk);
    const std::size_t failed_before = source.failed_reads();
    copied = copy_out(image, survey, file, output, shown);
    output.flush();
    const bool closed = output_on_disk.close();
    // A sector that cannot be read cuts its file short, where the file
    // keeps what was read before it; any other read that failed leaves
    // the disk's bytes untold, and so does an image that another program
    // cut short meanwhile: what is gone is no bad sector of one file.
    const bool cut = copied.end == chain_end::unreadable && !source.changed();
    if (source.changed() || source.failed_reads() != failed_before + (cut ? 1 : 0)) {
        say(said::cannot_read{source.read_failure()});
        return file_outcome::image_unread;
    }
    if (!closed || !output) {
        say(said::not_written{label, named.name, output_on_disk.failure()});
        return file_outcome::not_written;
    }
    say_copy(image, image_size, survey, file, copied, orders, shown);
    return file_outcome::written;
}

bool image_run::unpack_disk(std::istream& image, std::uint64_t image_size,
                            const image_input& source, const disk_survey& survey,
                            const output_folder& into, const std::string& folder,
                            const disk_label& label) {
    disk_host_names given;
    track_orders orders;
    said::summary summary{label, 0, 0, folder, std::nullopt, 0};
    if (text_) summary.as_text = 0;
    for (const surveyed_file& file : survey.files) {
        copied_file copied;
        const file_outcome outcome = unpack_file(image, image_size, source, survey, file, into,
                                                 label, given, orders, copied);
        // The summary counts only what was written, as text or as stored.
        switch (outcome) {
            case file_outcome::written:
                ++summary.files;
                summary.bytes += copied.written;
                if (copied.as_text) ++*summary.as_text;
                break;
            case file_outcome::already_there:
                ++summary.already_there;
                break;
            case file_outcome::not_written:
                break;
            case file_outcome::image_unread:
                return false;
        }
    }
    say(summary);
    return true;
}

// What the images of one run share: every image that opened, the folder
// that -d names, and the folders that the run made or took empty, by their
// names.
struct run_folders {
    std::vector<const image_file*> images;
    output_folder base;             // held when -d gives one
    std::string base_shown;         // "DIR/", as the messages show it; empty without -d
    std::vector<std::string> made;  // or taken empty: written into by an earlier image
};

// The folder name for an image: its own (image_folder_name), unless an
// earlier image of the run made a folder of that name; then its whole file
// name with IMAGE_FOLDER_SUFFIX, so that two images such as CLASH.d88 and
// CLASH.D88 both come out.
std::string folder_for(std::string_view path, const run_folders& folders) {
    const std::string own = image_folder_name(path);
    const auto made = [&folders](const std::string& name) {
        return std::any_of(folders.made.begin(), folders.made.end(),
                           [&name](const std::string& m) { return same_host_name(m, name); });
    };
    if (!made(own)) return own;
    // Then the whole file name with the suffix, then the same numbered
    // (x~2.d88.files, x~3.d88.files ...): three images of one name from
    // three folders each get a folder. At most as many numbers as folders
    // made are taken: the loop ends.
    const std::string whole = host_kept_name(std::string(path.substr(last_path_part(path))) +
                                             std::string(IMAGE_FOLDER_SUFFIX));
    std::string name = whole;
    for (unsigned number = 2; made(name); ++number)
        name = host_kept_name(numbered_name(whole, number));
    return name;
}

// A disk of the image, read once, with its name in what is said.
using labelled_disk = std::pair<walked_disk, disk_label>;

// Whether the disk is written: one that a layout reads and whose directory
// track's clusters are reserved. Any other would come out as junk.
bool is_written(const labelled_disk& labelled) {
    const walked_disk& disk = labelled.first;
    return disk.survey && disk.survey->kind == disk_kind::directory_reserved;
}

// Why the disk is not written.
void say_unwritten(image_run& run, const labelled_disk& labelled) {
    const auto& [disk, label] = labelled;
    const std::vector<disk_note> notes =
        disk.survey ? kind_notes(*disk.survey, "fdunpack")
                    : std::vector<disk_note>{note::media_not_read{disk.header.media}};
    for (const disk_note& note : notes)
        run.say(said::disk_noted{label, note});
}

// Each disk of the image into walked, read once: whether it is written
// decides whether a folder is made at all. False, said, when the image
// cannot be opened or read or is no D88 file.
bool walk_disks(image_run& run, const image_input& image, file_disks& disks,
                std::vector<labelled_disk>& walked) {
    if (image.read_failed()) {
        run.say(said::cannot_read{image.read_failure()});
        return false;
    }
    // A first disk of a kind that no layout reads is passed over as a later
    // one is; a file that is no D88 file at all is refused.
    if (!is_d88_file(disks)) {
        run.say(said::not_d88{});
        return false;
    }
    for_each_disk(disks, false, [&walked](const walked_disk& disk, const disk_label& label) {
        walked.emplace_back(disk, label);
    });
    if (image.read_failed()) {
        run.say(said::cannot_read{image.read_failure()});
        return false;
    }
    return true;
}

// The image's folder, made or taken empty (or, filling in, entered) into
// into, as the messages show it in shown. False, said, when there is none.
bool make_image_folder(image_run& run, const char* path, run_folders& folders, folder_use use,
                       output_folder& into, std::string& shown) {
    std::string name = folder_for(path, folders);
    const auto make = [&] {
        return folders.base_shown.empty()
                   ? into.make(name.c_str(), folders.images, use)
                   : folders.base.make_subfolder(name.c_str(), into, folders.images, use);
    };
    folder_state state = make();
    // A file system that ignores case (exFAT, say) takes GAME for the Game
    // that an earlier image of the run filled: that folder is the run's, and
    // this image goes by the next name, as though the run had made GAME.
    // Each turn gives the run one more name: the loop ends.
    while ((state == folder_state::holds_files || state == folder_state::entered) &&
           std::any_of(folders.made.begin(), folders.made.end(),
                       [&name](const std::string& m) { return same_but_for_case(m, name); })) {
        folders.made.push_back(name);
        name = folder_for(path, folders);
        state = make();
    }
    // As the messages show it: a control byte of the image's name escaped.
    shown = folders.base_shown + shown_path(name);
    if (state == folder_state::holds_files) {
        run.say(said::not_empty{shown});
        return false;
    }
    if (state == folder_state::failed) {
        run.say(said::cannot_make{shown, into.failure()});
        return false;
    }
    // A folder that was there, empty or (filling in) entered, is the run's
    // from now on, as one it made.
    folders.made.push_back(name);
    return true;
}

// The disk into the image's folder (into, shown as folder), or on a file of
// several disks into its numbered folder there. False when a read of the
// image failed: nothing more of it is taken out.
bool unpack_walked(image_run& run, image_input& image, file_disks& disks,
                   const labelled_disk& labelled, const output_folder& into,
                   const std::string& folder, const run_folders& folders, folder_use use) {
    const auto& [disk, label] = labelled;
    if (!is_written(labelled)) {
        say_unwritten(run, labelled);
        return true;
    }
    disks.show(disk.index);
    // The disk is read by one of them, which may not be its own: a
    // failure where the layout rule guessed, a note (as fddir --check
    // gives it) where a file on the other's directory track decided.
    if (disk.survey->also_fits)
        run.say(said::disk_noted{label, note::layouts_fit{disk.survey->layout.row},
                                 layout_guessed(*disk.survey)});
    if (!label.several())
        return run.unpack_disk(disks.stream(), disks.size(), image, *disk.survey, into, folder,
                               label);
    const std::string number_name = number(label.number);
    const std::string disk_folder = folder + host_path_separator() + number_name;
    output_folder into_disk;
    const folder_state disk_state =
        into.make_subfolder(number_name.c_str(), into_disk, folders.images, use);
    // The image's folder was made or empty, so its disks' folders are made,
    // unless filling one in.
    const bool taken = disk_state == folder_state::made ||
                       (run.fills_in() &&
                        (disk_state == folder_state::empty || disk_state == folder_state::entered));
    if (!taken) {
        run.say(said::cannot_make{disk_folder, into_disk.failure()});
        return true;
    }
    return run.unpack_disk(disks.stream(), disks.size(), image, *disk.survey, into_disk,
                           disk_folder, label);
}

// Every disk of the image at path into its folder.
void unpack_image(image_run& run, const char* path, image_input& image, run_folders& folders) {
    if (!image.opened()) return run.say(said::cannot_open{image.failure()});
    file_disks disks(image.bytes(), image.size());
    std::vector<labelled_disk> walked;
    if (!walk_disks(run, image, disks, walked)) return;
    // When no disk of the image is written, no folder is made.
    if (std::none_of(walked.begin(), walked.end(), is_written)) {
        for (const labelled_disk& labelled : walked)
            say_unwritten(run, labelled);
        return;
    }
    const folder_use use = run.fills_in() ? folder_use::fill_in : folder_use::empty_only;
    output_folder into;
    std::string folder;
    if (!make_image_folder(run, path, folders, use, into, folder)) return;
    for (const labelled_disk& labelled : walked) {
        if (!unpack_walked(run, image, disks, labelled, into, folder, folders, use)) return;
    }
}

}  // namespace

int run_unpack(int argc, const char* const argv[], const std::vector<bool>& exact) {
    const command_line line = read_command_line(argc, argv, exact, UNPACK_COMMAND);
    const bool text = line.flag("--text");
    const bool fill_in = line.flag("-n");
    const char* const into = line.value("-d");
    switch (line.first) {
        case command_line::action::help:
            return print({USAGE, "\n", HELP}) ? 0 : FAILURE;
        case command_line::action::version:
            return print({"fdunpack ", FDPLUCK_VERSION, "\n"}) ? 0 : FAILURE;
        case command_line::action::usage:
            return fail_on_error_stream({USAGE});
        case command_line::action::none:
            break;
    }
    run_images opened = open_images(line, true);
    if (!opened.streams.clear()) {
        say_standard_streams(opened.streams);
        return FAILURE;
    }
    run_folders folders;
    for (const image_input& image : opened.inputs) {
        if (image.opened()) folders.images.push_back(&image.file());
    }
    // The folders go into the one that -d names, which must be there.
    if (into != nullptr) {
        switch (folders.base.open(into)) {
            case output_folder::opening::opened:
                break;
            case output_folder::opening::missing:
                return fail_on_error_stream({shown_path(into), ": no such folder"});
            case output_folder::opening::not_a_folder:
                return fail_on_error_stream({shown_path(into), ": not a folder"});
        }
        folders.base_shown = shown_path(into);
        const char last = folders.base_shown.empty() ? '\0' : folders.base_shown.back();
        if (last != '/' && last != host_path_separator())
            folders.base_shown += host_path_separator();
    }
    int status = 0;
    for (std::size_t i = 0; i < line.operands.size(); ++i) {
        image_run run(line.operands[i], text, fill_in);
        opened.inputs[i].reacquire();
        unpack_image(run, line.operands[i], opened.inputs[i], folders);
        opened.inputs[i].release();
        if (run.output_lost()) run.say(said::output_lost{});
        if (run.failed()) status = FAILURE;
    }
    return status;
}
