#pragma once

// What the programs that write a disk (fdnew, fdput, fdrm) say when a write
// is refused or fails: one line on standard error each, the image as it
// was, status 1.

#include <string>
#include <string_view>

#include "fs/disk_writing.hpp"
#include "host/host_file.hpp"
#include "host/image_replace.hpp"

// Why the disk of image is not written, as `IMAGE: ...` says it.
std::string unwritable_text(std::string_view image, unwritable why, std::string_view program);

// Says what became of a write of image that was not written; status 1. A
// change that was refused (write_outcome::refused) has said why already.
int say_write_failure(std::string_view image, const write_result& result);

// The end of "cannot open FILE" for a host file that open refused, as
// fddir's messages end: ": " and the system's reason, or the code page's
// for an argument that it cannot hold exactly (exact false: never opened).
std::string open_reason(const image_file& file, bool exact);
// The end of "cannot read FILE" for a read that failed: the system's
// reason, or that the file changed (was cut short) while it was read.
std::string read_reason(const image_file& file);
