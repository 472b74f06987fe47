#include "cli/run_extract.hpp"

#include <istream>
#include <optional>
#include <ostream>
#include <string_view>

#include "cli/block_cache.hpp"
#include "cli/host_file.hpp"
#include "cli/messages.hpp"
#include "fs/disk_files.hpp"
#include "fs/disk_layout.hpp"
#include "fs/extraction.hpp"

int run_extract(int argc, const char* const argv[], const std::vector<bool>& exact) {
    if (argc < 3) return fail({"usage: fdpluck filename input.d88"});
    const char* const file_name = argv[1];
    const char* const image_path = argv[2];

    const auto given_exactly = [&exact](int i) { return exact.empty() || exact.at(i); };

    image_file image_on_disk;
    if (!given_exactly(2) || !image_on_disk.open(image_path))
        return fail({"cannot open ", image_path});
    // Every message goes to standard output: none may be written into the image.
    if (standard_output_is(image_on_disk)) return fail_on_error_stream({STANDARD_OUTPUT_IS_IMAGE});
    // A name that the system could not give exactly would be searched for and
    // written as another name than the one typed.
    if (!given_exactly(1)) return fail({"cannot open ", file_name});
    block_cache image_bytes(image_on_disk, image_on_disk.size());
    std::istream image(&image_bytes);

    const directory_name name = make_directory_name(file_name);
    const std::string_view shown_name(name.data(), name.size());

    const std::optional<disk_layout> layout = find_layout(image);
    if (!layout) return fail({"illegal d88 format"});
    const std::optional<located_file> file = locate_file(image, *layout, name);
    if (!file) return fail({shown_name, " not found"});

    // Refused when it is the image: writing there would destroy it.
    output_file output_on_disk;
    if (!output_on_disk.open(file_name, image_on_disk)) return fail({"cannot open ", file_name});
    std::ostream output(&output_on_disk);

    const chain_end end = copy_file(image, *file, output);

    if (!output_on_disk.close() || !output) return fail({"cannot write ", file_name});
    if (end == chain_end::looping) return fail({shown_name, " has a looping cluster chain"});
    return 0;
}
