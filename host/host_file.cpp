#include "host/host_file.hpp"

#include <algorithm>

#include "host/host_identity.hpp"

// What the output does alike on every system: it collects what is written in
// its buffer and hands it to the system a buffer at a time; a piece of
// DIRECT_WRITE_SIZE or more goes to the system as it is, after the buffer.

output_file::output_file() {
    setp(buffer_, buffer_ + sizeof buffer_);
}

output_file::~output_file() {
    close();
}

bool output_file::flush() {
    if (!failed_ && pptr() > pbase() &&
        !write_out(pbase(), static_cast<std::size_t>(pptr() - pbase()))) {
        failed_ = true;
        failure_ = last_reason();
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return !failed_;
}

output_file::int_type output_file::overflow(int_type c) {
    if (file_ == NO_FILE || !flush()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize output_file::xsputn(const char* data, std::streamsize size) {
    if (static_cast<std::size_t>(size) < DIRECT_WRITE_SIZE)
        return std::streambuf::xsputn(data, size);
    if (file_ == NO_FILE || !flush()) return 0;
    if (!write_out(data, static_cast<std::size_t>(size))) {
        failed_ = true;
        failure_ = last_reason();
        return 0;
    }
    return size;
}

int output_file::sync() {
    return file_ != NO_FILE && flush() ? 0 : -1;
}

bool output_file::close() {
    if (file_ == NO_FILE) return !failed_;
    flush();
    if (!close_file() && !failed_) {
        failed_ = true;
        failure_ = last_reason();
    }
    return !failed_;
}

std::size_t image_file::ended(std::uint64_t position, std::size_t got, std::size_t size) {
    if (got < size && position + got < size_) changed_ = read_failed_ = true;
    return got;
}

bool image_file::reopen() {
    if (file_ != NO_FILE) return true;
    // The path, the size and the identity are the first opening's.
    const std::string path = path_;
    const std::uint64_t size = size_;
    std::unique_ptr<open_identity> first = std::move(identity_);
    const bool opened = open(path.c_str());
    size_ = size;
    identity_ = std::move(first);
    if (!opened) return false;
    if (identity_ &&
        compare_identities(open_identity(file_, identity_.get()), *identity_) != sameness::same) {
        changed_ = read_failed_ = true;
        close();
        return false;
    }
    return true;
}

const open_identity& image_file::identity(const open_identity* like) const {
    if (!identity_) identity_ = std::make_unique<open_identity>(file_, like);
    return *identity_;
}

bool may_hold_any_image(native_file folder, const std::vector<const image_file*>& images) {
    // The folder's identity found once, each image's once a run; what lies
    // below the folder's file system is an image's where one lies on it too.
    const open_identity held(folder, images.empty() ? nullptr : &images.front()->identity());
    return std::any_of(images.begin(), images.end(), [&held](const image_file* image) {
        return compare_identities(image->identity(), held) != sameness::different;
    });
}
