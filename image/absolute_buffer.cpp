/*
 * Both kinds of seek meet in seekpos, which checks the target before move_to, so a negative offset
 * is never cast to a huge unsigned position.
 */
#include "image/absolute_buffer.hpp"

absolute_buffer::pos_type absolute_buffer::seekoff(off_type offset, std::ios::seekdir direction,
                                                   std::ios::openmode which) {
    if (direction != std::ios::beg) return SEEK_FAILED;
    return seekpos(pos_type(offset), which);
}

absolute_buffer::pos_type absolute_buffer::seekpos(pos_type position, std::ios::openmode which) {
    const off_type target = position;
    if (!(which & std::ios::in) || target < 0) return SEEK_FAILED;
    move_to(static_cast<std::uint64_t>(target));
    return position;
}
