#include "contents/basic_listing.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "contents/basic_keywords.hpp"
#include "contents/basic_lines.hpp"
#include "contents/basic_numbers.hpp"
#include "contents/machine_text.hpp"

namespace {

// A line pointer met on the way: listed once every line is known, at where
// in the text it goes.
struct pending_pointer {
    std::size_t text_position;
    std::uint16_t pointer;
};

class line_lister {
  public:
    line_lister(std::string_view bytes, basic_dialect dialect, basic_listing& listing)
        : bytes_(bytes), dialect_(dialect), forms_(forms_of(dialect)), listing_(listing) {}

    // Lists the line whose bytes start at pos, up to its END_OF_LINE, and
    // gives where that lies; none when the bytes end first.
    std::optional<std::size_t> list_line(std::size_t pos) {
        pos_ = pos;
        mode_ = literal::none;
        while (pos_ < bytes_.size()) {
            const std::uint8_t byte = byte_at(bytes_, pos_);
            if (byte == END_OF_LINE) return pos_;
            const literal before = mode_;
            const std::optional<std::string_view> piece = next_piece();
            if (!piece) return std::nullopt;
            if (before == literal::none || (before == literal::data && byte == COLON)) {
                list_code(*piece);
            } else {
                listing_.unmapped_bytes += append_characters(listing_.text, *piece);
            }
        }
        return std::nullopt;
    }

    // Lists each line pointer met as the number of the line it points at,
    // now that every line is known.
    void list_pointers(const program_lines& program) {
        if (pointers_.empty()) return;
        std::string text;
        text.reserve(listing_.text.size() + pointers_.size() * 5);
        std::size_t from = 0;
        for (const pending_pointer& pending : pointers_) {
            text.append(listing_.text, from, pending.text_position - from);
            from = pending.text_position;
            text += pointer_text(program, pending.pointer);
        }
        text.append(listing_.text, from);
        listing_.text = std::move(text);
    }

  private:
    // The piece at pos_, which moves on past it; none when a number's operand
    // runs past the end of the bytes.
    std::optional<std::string_view> next_piece() {
        const std::optional<std::size_t> size = piece_size(bytes_, pos_, mode_);
        if (!size) return std::nullopt;
        const std::string_view piece = bytes_.substr(pos_, *size);
        pos_ += *size;
        return piece;
    }

    bool next_is(std::size_t ahead, std::uint8_t byte) const {
        return pos_ + ahead < bytes_.size() && byte_at(bytes_, pos_ + ahead) == byte;
    }

    void list_code(std::string_view piece) {
        const std::uint8_t byte = byte_at(piece, 0);
        if (byte == COLON) {
            if (next_is(0, REMARK_CODE) && next_is(1, forms_.apostrophe)) {
                // REM, then the apostrophe's code: the first byte of the
                // remark, which runs on to the line's end from any byte.
                next_piece();
                ++pos_;
                list_keyword(forms_.apostrophe);
            } else if (next_is(0, forms_.else_code)) {
                next_piece();
                list_keyword(forms_.else_code);
            } else {
                listing_.text += ':';
            }
        } else if (byte >= FIRST_KEYWORD_CODE) {
            if (byte == FUNCTION_PREFIX && piece.size() == 1) {
                unknown("FF");
            } else {
                list_keyword(byte == FUNCTION_PREFIX ? function_code(byte_at(piece, 1)) : byte);
            }
            if (forms_.while_plus && byte == WHILE_CODE_A && next_is(0, PLUS_CODE)) next_piece();
        } else if (is_typed(byte)) {
            listing_.text += piece;
        } else if (piece.size() > 1 || (byte >= DIGIT_CODE_FIRST && byte <= DIGIT_CODE_LAST)) {
            list_number(piece);
        } else {
            listing_.text += static_cast<char>(byte);
        }
    }

    void list_keyword(std::uint16_t code) {
        if (const std::optional<std::string_view> word = keyword(dialect_, code)) {
            listing_.text += *word;
        } else if (code >= FIRST_FUNCTION_CODE) {
            unknown("FF " + code_digits(static_cast<std::uint8_t>(code)));
        } else {
            unknown(code_digits(static_cast<std::uint8_t>(code)));
        }
    }

    void unknown(const std::string& code) {
        listing_.text += unknown_text(code);
        ++listing_.unknown_codes;
    }

    static std::string unknown_text(const std::string& code) { return "<" + code + ">"; }

    void list_number(std::string_view piece) {
        const std::uint8_t code = byte_at(piece, 0);
        const std::string_view operand = piece.substr(1);
        switch (code) {
            case OCTAL_CODE:
                listing_.text += "&O";
                listing_.text += octal_text(u16_at(operand, 0));
                return;
            case HEX_CODE:
                listing_.text += "&H";
                listing_.text += hex_text(u16_at(operand, 0));
                return;
            case LINE_POINTER_CODE:
                pointers_.push_back({listing_.text.size(), u16_at(operand, 0)});
                return;
            case LINE_NUMBER_CODE:
            case INTEGER_CODE:
                append_decimal(listing_.text, u16_at(operand, 0));
                return;
            case BYTE_INTEGER_CODE:
                append_decimal(listing_.text, byte_at(operand, 0));
                return;
            case SINGLE_CODE:
                append_float(listing_.text, operand, SINGLE_FORM);
                return;
            case DOUBLE_CODE:
                append_float(listing_.text, operand, DOUBLE_FORM);
                return;
            default:
                append_decimal(listing_.text, code - DIGIT_CODE_FIRST);
                return;
        }
    }

    // A run leaves in place of a line number the address of the byte before
    // that line: the number of the line that starts right after it, when one
    // does.
    std::string pointer_text(const program_lines& program, std::uint16_t pointer) {
        const std::size_t target = std::size_t{pointer} + 1;
        const std::vector<program_line>& lines = program.lines;
        if (target >= program.start) {
            const std::size_t offset = target - program.start;
            const auto line =
                std::lower_bound(lines.begin(), lines.end(), offset,
                                 [](const program_line& l, std::size_t o) { return l.offset < o; });
            if (line != lines.end() && line->offset == offset) return std::to_string(line->number);
        }
        ++listing_.unknown_codes;
        return unknown_text(code_digits(LINE_POINTER_CODE));
    }

    std::string_view bytes_;
    basic_dialect dialect_;
    dialect_forms forms_;
    basic_listing& listing_;
    std::size_t pos_ = 0;
    literal mode_ = literal::none;
    std::vector<pending_pointer> pointers_;
};

}  // namespace

std::optional<basic_listing> list_program(std::string_view bytes, std::string_view line_end) {
    line_reader reader(bytes);
    basic_listing listing;
    std::optional<line_lister> lister;
    while (true) {
        const line_reader::step step = reader.next_line();
        if (step == line_reader::step::no_program) return std::nullopt;
        if (step == line_reader::step::end) break;
        if (!lister) {
            // The first line's end gives the start, and the start the
            // dialect whose keywords every line lists.
            const std::optional<std::size_t> end = find_line_end(bytes, reader.body());
            if (!end) return std::nullopt;
            const std::optional<basic_dialect> dialect = reader.first_dialect(*end);
            if (!dialect) return std::nullopt;
            listing.text.reserve(2 * bytes.size());
            lister.emplace(bytes, *dialect, listing);
        }
        append_decimal(listing.text, reader.number());
        listing.text += ' ';
        const std::optional<std::size_t> end = lister->list_line(reader.body());
        if (!end || !reader.line_ended(*end)) return std::nullopt;
        listing.text += line_end;
    }
    const std::optional<program_lines> program = reader.finish();
    if (!program) return std::nullopt;
    lister->list_pointers(*program);
    return listing;
}
