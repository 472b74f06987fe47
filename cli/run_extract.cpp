#include "cli/run_extract.hpp"

#include <istream>
#include <optional>
#include <ostream>
#include <string_view>

#include "cli/host_file.hpp"
#include "cli/messages.hpp"
#include "cli/program_entry.hpp"
#include "fs/disk_files.hpp"
#include "fs/disk_layout.hpp"
#include "fs/extraction.hpp"

int run_extract(int argc, const char* const argv[], const std::vector<bool>& exact) {
    if (argc < 3) return fail({"usage: fdpluck filename input.d88"});
    const char* const file_name = argv[1];
    const char* const image_path = argv[2];

    const auto given_exactly = [&exact](int i) { return exact.empty() || exact.at(i); };

    image_input image;
    switch (image.open(image_path, given_exactly(2))) {
        case image_input::opening::cannot_open:
            return fail({"cannot open ", image_path});
        case image_input::opening::is_standard_output:
            // Every other message goes to standard output: none may be
            // written into the image.
            return fail_on_error_stream({STANDARD_OUTPUT_IS_IMAGE});
        case image_input::opening::opened:
            break;
    }
    // A name that the system could not give exactly would be searched for and
    // written as another name than the one typed.
    if (!given_exactly(1)) return fail({"cannot open ", file_name});

    const directory_name name = make_directory_name(file_name);
    const std::string_view shown_name(name.data(), name.size());

    const std::optional<found_layout> layout = find_layout(image.stream());
    if (!layout) return fail({"illegal d88 format"});
    const std::optional<located_file> file = locate_file(image.stream(), layout->layout, name);
    if (!file) return fail({shown_name, " not found"});

    // Refused when it is the image: writing there would destroy it.
    output_file output_on_disk;
    if (!output_on_disk.open(file_name, image.file())) return fail({"cannot open ", file_name});
    std::ostream output(&output_on_disk);

    const chain_end end = copy_file(image.stream(), *layout, *file, output);

    if (!output_on_disk.close() || !output) return fail({"cannot write ", file_name});
    if (end == chain_end::looping) return fail({shown_name, " has a looping cluster chain"});
    return 0;
}
