#include "cli/run_unpack.hpp"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/block_cache.hpp"
#include "cli/disk_stream.hpp"
#include "cli/host_file.hpp"
#include "cli/host_names.hpp"
#include "cli/listing.hpp"
#include "cli/messages.hpp"
#include "cli/name_text.hpp"
#include "cli/text.hpp"
#include "cli/version.hpp"
#include "fs/disk_survey.hpp"
#include "fs/extraction.hpp"
#include "image/d88_disks.hpp"

namespace {

constexpr std::string_view USAGE = "usage: fdunpack input.d88...";
constexpr std::string_view HELP =
    "Takes every file of every disk of each D88 floppy-disk image out into a\n"
    "folder named after the image: disks/GAME.D88 into GAME, a file of several\n"
    "disks into GAME/1, GAME/2 ... Each file is created new, with the bytes\n"
    "that fdpluck writes for it, under its name where the system takes that\n"
    "name as it is, and otherwise under the name printed for it.\n"
    "\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "  --           ends the options\n";

// A file system that ignores case answers a create with "exists" for each
// name given before in another case, at most once for each file of the
// disk; past this many, something else answers, and the file is given up.
constexpr unsigned MOST_NUMBERS = 4 * DIRECTORY_ENTRIES;

struct unpack_options {
    std::vector<const char*> images;
    std::vector<bool> exact;
    enum class action { none, help, version, usage } first = action::none;
};

unpack_options read_options(int argc, const char* const argv[], const std::vector<bool>& exact) {
    unpack_options options;
    const auto decide = [&options](unpack_options::action what) {
        if (options.first == unpack_options::action::none) options.first = what;
    };
    bool taking_options = true;  // until "--"
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (taking_options && argument == "--") {
            taking_options = false;
        } else if (taking_options && argument == "--help") {
            decide(unpack_options::action::help);
        } else if (taking_options && argument == "--version") {
            decide(unpack_options::action::version);
        } else if (taking_options && argument.size() > 1 && argument[0] == '-') {
            decide(unpack_options::action::usage);
        } else {
            options.images.push_back(argv[i]);
            options.exact.push_back(exact.empty() || exact.at(i));
        }
    }
    if (options.images.empty()) decide(unpack_options::action::usage);
    return options;
}

// One image's run: what it prints, each line after the image's path, and
// whether everything came out.
class image_run {
  public:
    explicit image_run(const char* path) : path_(path) {}

    bool failed() const { return failed_; }
    bool output_lost() const { return output_lost_; }

    // Says a failure on standard error; the image's status becomes 1.
    void fail(std::initializer_list<std::string_view> parts) {
        failed_ = true;
        said(parts, true);
    }
    void tell(std::initializer_list<std::string_view> parts) { said(parts, false); }

    // Every file of the surveyed disk into folder, named so in what is said.
    // prefix is "disk K: " on a file of several disks, else empty.
    void unpack_disk(std::istream& image, const disk_survey& survey, const output_folder& into,
                     const std::string& folder, const std::string& prefix);

  private:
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

    std::string_view path_;
    bool failed_ = false;
    bool output_lost_ = false;
};

void image_run::unpack_disk(std::istream& image, const disk_survey& survey,
                            const output_folder& into, const std::string& folder,
                            const std::string& prefix) {
    disk_host_names given;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    for (const surveyed_file& file : survey.files) {
        const std::string shown = shown_entry_name(file.entry.name);
        const std::string base = host_name(file.entry.name);
        // The first name free on this disk that the create finds free too.
        output_file output_on_disk;
        std::optional<std::string> name;
        std::string tried = base;
        unsigned next = 1;
        output_file::creation created = output_file::creation::exists;
        while (created == output_file::creation::exists && next <= MOST_NUMBERS) {
            const disk_host_names::free_name free = given.first_free(base, next);
            tried = free.name;
            next = free.number + 1;
            created = into.create_new(tried.c_str(), output_on_disk);
        }
        if (created != output_file::creation::created) {
            fail({prefix, "cannot write ", shown_name(tried)});
            continue;
        }
        given.give(tried);
        if (typed_name(file.entry.name) != tried) tell({prefix, shown, " -> ", shown_name(tried)});

        std::ostream output(&output_on_disk);
        const chain_end end = copy_chain(image, survey.layout, file.chain, output);
        output.flush();
        if (!output_on_disk.close() || !output) {
            fail({prefix, "cannot write ", shown_name(tried)});
            continue;
        }
        ++files;
        bytes += file.sectors * SECTOR_DATA_SIZE;
        if (end == chain_end::looping) fail({prefix, shown, " has a looping cluster chain"});
    }
    tell({prefix, number(files), files == 1 ? " file, " : " files, ", number(bytes), " bytes into ",
          folder});
}

// Every disk of the image at path into its folder; images: every image of
// the run that opened.
void unpack_image(image_run& run, const char* path, image_file& image_on_disk,
                  const std::vector<const image_file*>& images) {
    if (!image_on_disk.is_open()) return run.fail({"cannot open"});
    if (standard_output_is(image_on_disk)) return run.fail({STANDARD_OUTPUT_IS_IMAGE});
    block_cache image_bytes(image_on_disk, image_on_disk.size());
    std::istream image(&image_bytes);
    if (!check_media(image)) return run.fail({"illegal d88 format"});
    const std::vector<disk_extent> disks = find_disks(image, image_on_disk.size());

    const std::string folder = image_folder_name(path);
    output_folder into;
    const folder_state state = into.make(folder.c_str(), images);
    if (state == folder_state::holds_files) return run.fail({folder, " holds files"});
    if (state == folder_state::failed) return run.fail({"cannot make ", folder});

    const bool several = disks.size() > 1;
    for (std::size_t k = 0; k < disks.size(); ++k) {
        disk_stream disk(image, image_on_disk.size(), disks, k);
        const std::string prefix = several ? "disk " + number(k + 1) + ": " : "";
        const std::optional<disk_survey> survey = survey_disk(disk.stream(), disk.size());
        if (!survey) {
            run.fail({prefix, "media byte ", hex_byte(read_disk_header(disk.stream()).media),
                      ", not read"});
            continue;
        }
        std::string disk_folder = folder;
        output_folder into_disk;
        if (several) {
            disk_folder += "/" + number(k + 1);
            if (into.make_subfolder(number(k + 1).c_str(), into_disk, images) !=
                folder_state::made) {
                run.fail({"cannot make ", disk_folder});
                continue;
            }
        }
        run.unpack_disk(disk.stream(), *survey, several ? into_disk : into, disk_folder, prefix);
    }
}

}  // namespace

int run_unpack(int argc, const char* const argv[], const std::vector<bool>& exact) {
    const unpack_options options = read_options(argc, argv, exact);
    switch (options.first) {
        case unpack_options::action::help:
            return print({USAGE, "\n", HELP}) ? 0 : FAILURE;
        case unpack_options::action::version:
            return print({"fdunpack ", FDPLUCK_VERSION, "\n"}) ? 0 : FAILURE;
        case unpack_options::action::usage:
            return fail_on_error_stream({USAGE});
        case unpack_options::action::none:
            break;
    }
    // Every image is opened first: no image's folder may lie where writing
    // changes any image of the run.
    std::deque<image_file> opened(options.images.size());
    std::vector<const image_file*> images;
    for (std::size_t i = 0; i < options.images.size(); ++i) {
        if (options.exact[i] && opened[i].open(options.images[i])) images.push_back(&opened[i]);
    }
    int status = 0;
    for (std::size_t i = 0; i < options.images.size(); ++i) {
        image_run run(options.images[i]);
        unpack_image(run, options.images[i], opened[i], images);
        if (run.output_lost()) run.fail({"cannot write standard output"});
        if (run.failed()) status = FAILURE;
    }
    return status;
}
