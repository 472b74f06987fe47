#include "cli/run_extract.hpp"

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/listing.hpp"
#include "cli/messages.hpp"
#include "cli/name_text.hpp"
#include "cli/program_entry.hpp"
#include "cli/version.hpp"
#include "fs/disk_files.hpp"
#include "fs/disk_walk.hpp"
#include "fs/extraction.hpp"
#include "host/host_file.hpp"

namespace {

constexpr std::string_view USAGE = "usage: fdpluck filename input.d88";
constexpr std::string_view HELP =
    "Copies the file filename out of the D88 floppy-disk image input.d88 into\n"
    "the file of that name here, silently, or prints one line saying why not.\n"
    "Any argument with the image is a file name: fdpluck --help disk.d88 looks\n"
    "for the file --help. fddir lists the names to give.\n";

}  // namespace

int run_extract(int argc, const char* const argv[], const std::vector<bool>& exact) {
    // Alone, --help and --version are asked of the program, as of the others;
    // with an image, every argument is a file name.
    if (argc == 2 && std::string_view(argv[1]) == "--help")
        return print({USAGE, "\n", HELP}) ? 0 : FAILURE;
    if (argc == 2 && std::string_view(argv[1]) == "--version")
        return print({"fdpluck ", FDPLUCK_VERSION, "\n"}) ? 0 : FAILURE;
    if (argc < 3) return fail({USAGE});
    const char* const file_name = argv[1];
    const char* const image_path = argv[2];

    const auto given_exactly = [&exact](int i) { return exact.empty() || exact.at(i); };

    image_input image;
    if (image.open(image_path, given_exactly(2)) != image_input::opening::opened)
        return fail({"cannot open ", shown_path(image_path)});
    // Every other message goes to standard output: none may be written into
    // the image. Standard error takes only this one, where it is no image.
    if (image.is_standard_output()) {
        if (!image.is_standard_error()) warn({STANDARD_OUTPUT_IS_IMAGE});
        return FAILURE;
    }
    // A name that the system could not give exactly would be searched for and
    // written as another name than the one typed.
    if (!given_exactly(1)) return fail({"cannot open ", shown_path(file_name)});
    // A read error is no end of the image: what was read is not its bytes.
    const auto cannot_read = [&] { return fail({"cannot read ", shown_path(image_path)}); };

    // The 9 bytes searched for, in the locale's characters where they were
    // typed in them, and never a control byte sent to the terminal.
    const std::string searched = shown_directory_name(file_name);

    // The first disk of the file, read through its own window: a position
    // past it reads as past the image, as fddir and fdunpack read it.
    file_disks disks(image.bytes(), image.size());
    const walked_disk disk = disks.disk(0);
    if (image.read_failed()) return cannot_read();
    if (!disk.survey) return fail({"illegal d88 format"});
    // In a UTF-8 locale a name typed in its characters is searched for again
    // as the disk's bytes, but only when the name as given is not there.
    const std::optional<std::size_t> file = locate_argument(*disk.survey, file_name);
    if (!file) return fail({searched, " not found"});

    // Refused when it is the image: writing there would destroy it.
    output_file output_on_disk;
    if (!output_on_disk.open(file_name, image.file()))
        return fail({"cannot open ", shown_path(file_name)});
    std::ostream output(&output_on_disk);

    const chain_end end = copy_file(disks.stream(), *disk.survey, *file, output);

    const bool closed = output_on_disk.close();
    if (image.read_failed()) return cannot_read();
    if (!closed || !output) return fail({"cannot write ", shown_path(file_name)});
    if (end == chain_end::looping) return fail({searched, " has a looping cluster chain"});
    return 0;
}
