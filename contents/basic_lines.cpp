/*
 * Splits a saved program into its lines and refuses bytes whose structure does not hold together.
 * read_program_lines drives a line_reader: next_line reads a link and number, find_line_end walks
 * the pieces to the line's end, and line_ended checks the link and moves on. finish hands over the
 * result once the closing link is met.
 */
#include "contents/basic_lines.hpp"

#include <utility>

#include "contents/machine_text.hpp"

std::optional<std::size_t> find_line_end(std::string_view bytes, std::size_t pos) {
    literal mode = literal::none;
    while (pos < bytes.size()) {
        if (byte_at(bytes, pos) == END_OF_LINE) return pos;
        const std::optional<std::size_t> size = piece_size(bytes, pos, mode);
        if (!size) return std::nullopt;
        pos += *size;
    }
    return std::nullopt;
}

basic_dialect dialect_of(std::uint16_t start) {
    if (start == DIALECT_A_START) return basic_dialect::a;
    if (start == DIALECT_B_START) return basic_dialect::b;
    return start < DIALECT_B_FROM ? basic_dialect::a : basic_dialect::b;
}

line_reader::step line_reader::next_line() {
    // The subtraction cannot wrap as long as line_ended is given ends that lie inside bytes, for
    // pos_ is then at most their size.
    if (bytes_.size() - pos_ < LINK_SIZE) return step::no_program;
    link_ = u16_at(bytes_, pos_);
    // Tested before the full header is asked for, since the closing link has no line number after
    // it.
    if (link_ == END_OF_PROGRAM) return step::end;
    if (bytes_.size() - pos_ < LINE_HEADER_SIZE) return step::no_program;
    number_ = u16_at(bytes_, pos_ + LINK_SIZE);
    if (!program_.lines.empty() && number_ <= program_.lines.back().number) return step::no_program;
    return step::line;
}

std::optional<basic_dialect> line_reader::first_dialect(std::size_t end) const {
    const std::size_t next = end + 1;
    if (link_ < next) return std::nullopt;
    return dialect_of(static_cast<std::uint16_t>(link_ - next));
}

basic_dialect line_reader::likely_first_dialect() const {
    const std::size_t least_next = body() + 1;
    if (link_ < least_next) return basic_dialect::a;
    return dialect_of(static_cast<std::uint16_t>(link_ - least_next));
}

bool line_reader::line_ended(std::size_t end) {
    const std::size_t next = end + 1;
    // A line's link is its own address plus its length: the next line's
    // address. The first gives the start; each later one must agree.
    if (program_.lines.empty()) {
        if (link_ < next) return false;
        program_.start = static_cast<std::uint16_t>(link_ - next);
    } else if (link_ != program_.start + next) {
        return false;
    }
    program_.lines.push_back({number_, pos_, end - pos_ - LINE_HEADER_SIZE});
    pos_ = next;
    return true;
}

std::optional<program_lines> line_reader::finish() {
    if (program_.lines.empty()) return std::nullopt;
    program_.dialect = dialect_of(program_.start);
    program_.size = pos_ + LINK_SIZE;
    // Moves the lines out, so the reader is spent after this.
    return std::move(program_);
}

std::optional<program_lines> read_program_lines(std::string_view bytes) {
    line_reader reader(bytes);
    while (true) {
        switch (reader.next_line()) {
            case line_reader::step::no_program:
                return std::nullopt;
            case line_reader::step::end:
                return reader.finish();
            case line_reader::step::line:
                break;
        }
        const std::optional<std::size_t> end = find_line_end(bytes, reader.body());
        if (!end || !reader.line_ended(*end)) return std::nullopt;
    }
}
