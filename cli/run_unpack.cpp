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

    // Says a failure on standard error; the image's status becomes 1.
    void say_failure(std::initializer_list<std::string_view> parts) {
        failed_ = true;
        said(parts, true);
    }
    void tell(std::initializer_list<std::string_view> parts) { said(parts, false); }
    // Says a note on standard error, as a failure is said; the status stays.
    void note(std::initializer_list<std::string_view> parts) { said(parts, true); }

    // Every file of the surveyed disk into the folder held, named folder in
    // what is said. prefix is "disk K: " on a file of several disks, else empty.
    // False when a read of the image failed: nothing more of it is taken out.
    bool unpack_disk(std::istream& image, std::uint64_t image_size, const image_input& source,
                     const disk_survey& survey, const output_folder& into,
                     const std::string& folder, const std::string& prefix);

  private:
    // What copying a file wrote: how its chain ended, the sector that could
    // not be read, the bytes written, and whether as text.
    struct copied_file {
        chain_end end = chain_end::complete;
        unread_sector unread;
        std::uint64_t written = 0;
        bool as_text = false;
    };
    // The file's bytes into output, as stored or, with --text, in its form
    // for the host; named ("disk K: NAME") in what is said of it.
    copied_file copy_out(std::istream& image, const disk_survey& survey, const surveyed_file& file,
                         std::ostream& output, const std::string& named);
    // What is said of a file copied whole or cut short: a looping chain, a
    // track stored out of order, sectors not read or not in the image.
    void say_copy(std::istream& image, std::uint64_t image_size, const disk_survey& survey,
                  const surveyed_file& file, const copied_file& copied, track_orders& orders,
                  const std::string& named);

    void said(std::initializer_list<std::string_view> parts, bool error) {
        std::string line(path_);
        line += ": ";
        for (const std::string_view part : parts)
            line += part;
        if (error) {
            warn({line});
        } else if (!print({line, "\n"})) {
            output_lost_ = true;
        }
    }

    std::string path_;  // as the messages show it
    bool text_ = false;
    bool fill_in_ = false;
    bool failed_ = false;
    bool output_lost_ = false;
};

image_run::copied_file image_run::copy_out(std::istream& image, const disk_survey& survey,
                                           const surveyed_file& file, std::ostream& output,
                                           const std::string& named) {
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
    if (form.unknown_codes > 0)
        tell({named, ": ", number(form.unknown_codes), " codes with no keyword"});
    if (form.unmapped_bytes > 0)
        tell({named, ": ", number(form.unmapped_bytes),
              " bytes with no character, written as U+FFFD"});
    return copied;
}

void image_run::say_copy(std::istream& image, std::uint64_t image_size, const disk_survey& survey,
                         const surveyed_file& file, const copied_file& copied, track_orders& orders,
                         const std::string& named) {
    if (copied.end == chain_end::looping) say_failure({named, " has a looping cluster chain"});
    // Its sectors are taken by their places, which on such a track are not
    // the drive's order: the file is written as stored, and said. A header
    // that cannot be read tells nothing of the order, and is no part of the
    // file.
    if (const std::optional<unsigned> scrambled =
            out_of_order_track(image, image_size, survey, file, orders))
        say_failure({named, " is read from track ", number(*scrambled),
                     ", which stores its records out of order"});
    if (copied.end == chain_end::unreadable) {
        say_failure({named, " is cut short: cannot read sector ", number(copied.unread.sector + 1),
                     " of cluster ", number(copied.unread.cluster)});
        return;
    }
    // Written whole, with zeros where the image ends: said, for the file is
    // not what the disk held.
    const std::uint64_t missing = missing_sectors(survey, file, image_size);
    if (missing > 0)
        say_failure(
            {named, " is cut short: ", number(missing), " of its sectors are not in the image"});
}

bool image_run::unpack_disk(std::istream& image, std::uint64_t image_size,
                            const image_input& source, const disk_survey& survey,
                            const output_folder& into, const std::string& folder,
                            const std::string& prefix) {
    disk_host_names given;
    track_orders orders;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t as_text = 0;
    std::uint64_t already_there = 0;
    for (const surveyed_file& file : survey.files) {
        const std::string shown = shown_name(file.entry.name);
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
        if (passed_over) {
            ++already_there;
            continue;
        }
        if (!named.created) {
            say_failure({prefix, "cannot write ", shown_host_name(named.name),
                         reason_part(output_on_disk.failure())});
            continue;
        }
        // A line only for a name written otherwise than the disk's, both in
        // the locale's characters: a katakana written as its character is
        // the disk's name.
        const std::optional<std::string> typed = argument_for(file.entry.name);
        if ((typed ? name_in_locale(*typed) : std::nullopt) != named.name)
            tell({prefix, shown, " -> ", shown_host_name(named.name)});

        std::ostream output(&output_on_disk);
        const std::size_t failed_before = source.failed_reads();
        const copied_file copied = copy_out(image, survey, file, output, prefix + shown);
        const std::uint64_t written = copied.written;
        if (copied.as_text) ++as_text;
        output.flush();
        const bool closed = output_on_disk.close();
        // A sector that cannot be read cuts its file short, where the file
        // keeps what was read before it; any other read that failed leaves
        // the disk's bytes untold, and so does an image that another program
        // cut short meanwhile: what is gone is no bad sector of one file.
        const bool cut = copied.end == chain_end::unreadable && !source.changed();
        if (source.changed() || source.failed_reads() != failed_before + (cut ? 1 : 0)) {
            say_failure({"cannot read the image", source.read_failure()});
            return false;
        }
        if (!closed || !output) {
            say_failure({prefix, "cannot write ", shown_host_name(named.name),
                         reason_part(output_on_disk.failure())});
            continue;
        }
        ++files;
        bytes += written;
        say_copy(image, image_size, survey, file, copied, orders, prefix + shown);
    }
    tell({prefix, number(files), files == 1 ? " file, " : " files, ", number(bytes), " bytes into ",
          folder, text_ ? ", " + number(as_text) + " as text" : "",
          already_there > 0 ? ", " + number(already_there) + " already there" : ""});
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

// Every disk of the image at path into its folder.
void unpack_image(image_run& run, const char* path, image_input& image, run_folders& folders) {
    const std::vector<const image_file*>& images = folders.images;
    if (!image.opened()) return run.say_failure({"cannot open", reason_part(image.failure())});
    file_disks disks(image.bytes(), image.size());
    if (image.read_failed())
        return run.say_failure({"cannot read the image", image.read_failure()});
    // A first disk of a kind that no layout reads is passed over as a later
    // one is; a file that is no D88 file at all is refused.
    if (!is_d88_file(disks)) return run.say_failure({"illegal d88 format"});
    // A disk of another kind, or whose directory the image does not hold,
    // would come out as junk: nothing is written for it, and when no disk
    // of the image is written, no folder is made.
    // Each disk read once: whether it is written decides whether a folder
    // is made at all.
    const bool several = disks.count() > 1;
    std::vector<std::pair<walked_disk, disk_label>> walked;
    for_each_disk(disks, false, [&walked](const walked_disk& disk, const disk_label& label) {
        walked.emplace_back(disk, label);
    });
    if (image.read_failed())
        return run.say_failure({"cannot read the image", image.read_failure()});
    const auto written = [](const std::pair<walked_disk, disk_label>& labelled) {
        const walked_disk& disk = labelled.first;
        return disk.survey && disk.survey->kind == disk_kind::directory_reserved;
    };
    const auto say_unwritten = [&run](const std::pair<walked_disk, disk_label>& labelled) {
        const auto& [disk, label] = labelled;
        const std::vector<disk_note> notes =
            disk.survey ? kind_notes(*disk.survey, "fdunpack")
                        : std::vector<disk_note>{note::media_not_read{disk.header.media}};
        for (const disk_note& note : notes)
            run.say_failure({disk_prefix(label), note_text(note)});
    };
    if (std::none_of(walked.begin(), walked.end(), written)) {
        for (const auto& labelled : walked)
            say_unwritten(labelled);
        return;
    }

    std::string name = folder_for(path, folders);
    output_folder into;
    const folder_use use = run.fills_in() ? folder_use::fill_in : folder_use::empty_only;
    const auto make = [&] {
        return folders.base_shown.empty()
                   ? into.make(name.c_str(), images, use)
                   : folders.base.make_subfolder(name.c_str(), into, images, use);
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
    const std::string folder = folders.base_shown + shown_path(name);
    if (state == folder_state::holds_files) return run.say_failure({folder, " is not empty"});
    if (state == folder_state::failed)
        return run.say_failure({"cannot make ", folder, reason_part(into.failure())});
    // A folder that was there, empty or (filling in) entered, is the run's
    // from now on, as one it made.
    folders.made.push_back(name);

    for (const auto& labelled : walked) {
        const auto& [disk, label] = labelled;
        const std::size_t k = disk.index;
        const std::string prefix = disk_prefix(label);
        if (!written(labelled)) {
            say_unwritten(labelled);
            continue;
        }
        disks.show(k);
        // The disk is read by one of them, which may not be its own: a
        // failure where the layout rule guessed, a note (as fddir --check
        // gives it) where a file on the other's directory track decided.
        if (disk.survey->also_fits) {
            const std::string fit = note_text(note::layouts_fit{disk.survey->layout.row});
            if (layout_guessed(*disk.survey)) {
                run.say_failure({prefix, fit});
            } else {
                run.note({prefix, fit});
            }
        }
        std::string disk_folder = folder;
        output_folder into_disk;
        if (several) {
            disk_folder += host_path_separator() + number(k + 1);
            const folder_state disk_state =
                into.make_subfolder(number(k + 1).c_str(), into_disk, images, use);
            // The image's folder was made or empty, so its disks' folders
            // are made, unless filling one in.
            const bool taken = disk_state == folder_state::made ||
                               (run.fills_in() && (disk_state == folder_state::empty ||
                                                   disk_state == folder_state::entered));
            if (!taken) {
                run.say_failure({"cannot make ", disk_folder, reason_part(into_disk.failure())});
                continue;
            }
        }
        if (!run.unpack_disk(disks.stream(), disks.size(), image, *disk.survey,
                             several ? into_disk : into, disk_folder, prefix))
            return;
    }
}

}  // namespace

int run_unpack(int argc, const char* const argv[], const std::vector<bool>& exact) {
    bool text = false;
    bool fill_in = false;
    const char* into = nullptr;
    const command_line line =
        read_command_line(argc, argv, exact, {{"--text", &text}, {"-n", &fill_in}},
                          std::numeric_limits<std::size_t>::max(), {{"-d", &into}});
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
        if (run.output_lost()) run.say_failure({"cannot write standard output"});
        if (run.failed()) status = FAILURE;
    }
    return status;
}
