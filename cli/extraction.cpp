/*
 * Splits taking a file out into a search and a copy, the first's result steering the second.
 */
#include "cli/extraction.hpp"

file_location locate_file(std::istream& image, const directory_name& name) {
    file_location file;
    file.directory_track = find_directory_track(image);
    if (file.directory_track)
        file.start_cluster = find_start_cluster(image, *file.directory_track, name);
    return file;
}

chain_end copy_file(std::istream& image, const file_location& file, std::ostream& output) {
    // Throws std::bad_optional_access, before output is touched, when the search found no
    // directory track.
    const allocation_table table = read_allocation_table(image, file.directory_track.value());
    return copy_cluster_chain(image, table, file.start_cluster.value(), output);
}
