#include "contents/basic_listing.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "contents/basic_keywords.hpp"
#include "contents/basic_lines.hpp"
#include "contents/basic_numbers.hpp"
#include "contents/machine_text.hpp"

namespace {

// The listing's text as it grows, each piece written in place: room is
// made ahead of the text a page or a piece at a time, not byte by byte.
class listing_text {
  public:
    explicit listing_text(std::size_t expected) { text_.reserve(expected); }

    // Where size more bytes may be written; wrote() then counts them.
    char* room(std::size_t size) {
        if (text_.size() - used_ < size) text_.resize(used_ + std::max(size, GROWTH));
        return text_.data() + used_;
    }
    void wrote(const char* end) { used_ = static_cast<std::size_t>(end - text_.data()); }
    void put(char c) {
        *room(1) = c;
        ++used_;
    }
    void put(std::string_view piece) {
        wrote(std::copy(piece.begin(), piece.end(), room(piece.size())));
    }
    std::size_t size() const { return used_; }
    // The text from size on left out again.
    void cut(std::size_t size) { used_ = size; }
    std::string take() {
        text_.resize(used_);
        return std::move(text_);
    }

  private:
    static constexpr std::size_t GROWTH = 4096;
    std::string text_;
    std::size_t used_ = 0;
};

// A line pointer met on the way: listed once every line is known, at where
// in the text it goes.
struct pending_pointer {
    std::size_t text_position;
    std::uint16_t pointer;
};

class line_lister {
  public:
    line_lister(std::string_view bytes, basic_dialect dialect, listing_text& text,
                basic_listing& listing)
        : bytes_(bytes),
          dialect_(dialect),
          forms_(forms_of(dialect)),
          text_(text),
          listing_(listing) {
        for (std::size_t i = 0; i < words_.size(); ++i)
            words_[i] = keyword(dialect, static_cast<std::uint16_t>(FIRST_KEYWORD_CODE + i));
    }

    // Lists the line whose bytes start at pos, up to its END_OF_LINE, and
    // gives where that lies; none when the bytes end first. A line's pieces
    // and so its end are the same in either dialect.
    std::optional<std::size_t> list_line(std::size_t pos) {
        pos_ = pos;
        mode_ = literal::none;
        while (pos_ < bytes_.size()) {
            const std::uint8_t byte = byte_at(bytes_, pos_);
            if (byte == END_OF_LINE) return pos_;
            const literal before = mode_;
            if (before == literal::none ? is_typed(byte) : !ends_run(before, byte)) {
                list_run();
                continue;
            }
            const std::optional<std::string_view> piece = next_piece();
            if (!piece) return std::nullopt;
            if (before == literal::none || (before == literal::data && byte == COLON)) {
                list_code(*piece);
            } else {
                list_characters(*piece);
            }
        }
        return std::nullopt;
    }

    // Lists each line pointer met as the number of the line it points at,
    // now that every line is known.
    std::string list_pointers(std::string text, const program_lines& program) {
        if (pointers_.empty()) return text;
        std::string listed;
        listed.reserve(text.size() + pointers_.size() * 5);
        std::size_t from = 0;
        for (const pending_pointer& pending : pointers_) {
            listed.append(text, from, pending.text_position - from);
            from = pending.text_position;
            listed += pointer_text(program, pending.pointer);
        }
        listed.append(text, from);
        return listed;
    }

  private:
    // The piece at pos_, which moves on past it; none when a number's operand
    // runs past the end of the bytes.
    std::optional<std::string_view> next_piece() {
        const std::optional<std::size_t> size = piece_size(bytes_, pos_, mode_);
        if (!size) return std::nullopt;
        const std::string_view piece(bytes_.data() + pos_, *size);
        pos_ += *size;
        return piece;
    }

    // The run at pos_ of bytes as typed, or of the literal's characters,
    // read and written at once.
    void list_run() {
        const std::optional<std::size_t> size = piece_size(bytes_, pos_, mode_);
        const std::string_view run(bytes_.data() + pos_, *size);
        pos_ += *size;
        if (mode_ == literal::none) {
            text_.put(run);
        } else {
            list_characters(run);
        }
    }
    void list_characters(std::string_view piece) {
        char* const out = text_.room(piece.size() * CHARACTER_BYTES_MOST);
        text_.wrote(write_characters(out, piece, listing_.unmapped_bytes));
    }

    bool next_is(std::size_t ahead, std::uint8_t byte) const {
        return pos_ + ahead < bytes_.size() && byte_at(bytes_, pos_ + ahead) == byte;
    }

    // A piece of code other than a run of bytes as typed (list_run's).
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
                text_.put(':');
            }
        } else if (byte >= FIRST_KEYWORD_CODE) {
            if (byte == FUNCTION_PREFIX && piece.size() == 1) {
                unknown("FF");
            } else {
                list_keyword(byte == FUNCTION_PREFIX ? function_code(byte_at(piece, 1)) : byte);
            }
            if (forms_.while_plus && byte == WHILE_CODE_A && next_is(0, PLUS_CODE)) next_piece();
        } else if (piece.size() > 1 || (byte >= DIGIT_CODE_FIRST && byte <= DIGIT_CODE_LAST)) {
            list_number(piece);
        } else {
            text_.put(static_cast<char>(byte));
        }
    }

    void list_keyword(std::uint16_t code) {
        if (const std::optional<std::string_view> word = code < FUNCTION_PREFIX
                                                             ? words_[code - FIRST_KEYWORD_CODE]
                                                             : keyword(dialect_, code)) {
            text_.put(*word);
        } else if (code >= FIRST_FUNCTION_CODE) {
            unknown("FF " + code_digits(static_cast<std::uint8_t>(code)));
        } else {
            unknown(code_digits(static_cast<std::uint8_t>(code)));
        }
    }

    void unknown(const std::string& code) {
        text_.put(unknown_text(code));
        ++listing_.unknown_codes;
    }

    static std::string unknown_text(const std::string& code) { return "<" + code + ">"; }

    void list_number(std::string_view piece) {
        const std::uint8_t code = byte_at(piece, 0);
        const std::string_view operand = piece.substr(1);
        if (code == LINE_POINTER_CODE) {
            pointers_.push_back({text_.size(), u16_at(operand, 0)});
            return;
        }
        char* out = text_.room(NUMBER_TEXT_ROOM);
        switch (code) {
            case OCTAL_CODE:
                out = std::copy_n("&O", 2, out);
                out += write_octal(out, u16_at(operand, 0));
                break;
            case HEX_CODE:
                out = std::copy_n("&H", 2, out);
                out += write_hex(out, u16_at(operand, 0));
                break;
            case LINE_NUMBER_CODE:
            case INTEGER_CODE:
                out += write_decimal(out, u16_at(operand, 0));
                break;
            case BYTE_INTEGER_CODE:
                out += write_decimal(out, byte_at(operand, 0));
                break;
            case SINGLE_CODE:
                out += write_float(out, operand, SINGLE_FORM);
                break;
            case DOUBLE_CODE:
                out += write_float(out, operand, DOUBLE_FORM);
                break;
            default:
                out += write_decimal(out, code - DIGIT_CODE_FIRST);
                break;
        }
        text_.wrote(out);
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
    listing_text& text_;
    basic_listing& listing_;
    std::size_t pos_ = 0;
    literal mode_ = literal::none;
    std::vector<pending_pointer> pointers_;
    // The one-byte codes' keywords in the dialect, looked up once.
    std::array<std::optional<std::string_view>, ONE_BYTE_CODES> words_;
};

}  // namespace

namespace {

// Lists the first line, whose bytes start at body and whose listing at
// listed, in the dialect that its link gives, and gives its end; should its
// end give another start, and the start another dialect, the line is listed
// again in that one (a start just below DIALECT_B_FROM), its counts anew.
// None when it is no program's first line.
std::optional<std::size_t> list_first_line(const line_reader& reader, std::string_view bytes,
                                           listing_text& text, std::size_t listed,
                                           basic_listing& listing,
                                           std::optional<line_lister>& lister) {
    const basic_dialect likely = reader.likely_first_dialect();
    lister.emplace(bytes, likely, text, listing);
    const std::optional<std::size_t> end = lister->list_line(reader.body());
    if (!end) return std::nullopt;
    const std::optional<basic_dialect> dialect = reader.first_dialect(*end);
    if (!dialect) return std::nullopt;
    if (*dialect == likely) return end;
    text.cut(listed);
    listing.unknown_codes = 0;
    listing.unmapped_bytes = 0;
    lister.emplace(bytes, *dialect, text, listing);
    return lister->list_line(reader.body());
}

}  // namespace

std::optional<basic_listing> list_program(std::string_view bytes, std::string_view line_end) {
    line_reader reader(bytes);
    basic_listing listing;
    listing_text text(2 * bytes.size());
    // Made at the first line, in the dialect whose keywords every line lists.
    std::optional<line_lister> lister;
    while (true) {
        const line_reader::step step = reader.next_line();
        if (step == line_reader::step::no_program) return std::nullopt;
        if (step == line_reader::step::end) break;
        char* out = text.room(NUMBER_TEXT_ROOM);
        out += write_decimal(out, reader.number());
        *out++ = ' ';
        text.wrote(out);
        const std::optional<std::size_t> end =
            lister ? lister->list_line(reader.body())
                   : list_first_line(reader, bytes, text, text.size(), listing, lister);
        if (!end || !reader.line_ended(*end)) return std::nullopt;
        text.put(line_end);
    }
    const std::optional<program_lines> program = reader.finish();
    if (!program) return std::nullopt;
    listing.text = lister->list_pointers(text.take(), *program);
    return listing;
}
