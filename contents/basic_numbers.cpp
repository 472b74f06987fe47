#include "contents/basic_numbers.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "contents/basic_lines.hpp"

namespace {

// A decimal integer of up to LIMBS nine-digit limbs, least significant first,
// for writing a binary floating-point number's exact value.
constexpr std::uint32_t LIMB_BASE = 1000000000;
constexpr std::size_t LIMB_DIGITS = 9;
// The longest value written: a 56-bit mantissa times 5^183, for the smallest
// exponent byte (1), is below 10^145.
constexpr std::size_t LIMBS = 17;
static_assert(LIMBS * LIMB_DIGITS >= 145, "room for every double's digits");
// Multiplying by a power of 2 or 5 goes in steps whose products a u64 holds.
constexpr unsigned TWO_STEP = 30;
constexpr unsigned FIVE_STEP = 13;
constexpr std::uint32_t FIVE_TO_FIVE_STEP = 1220703125;  // 5^13
// A limb times a step, plus a carry below the step, stays below 2^64.
static_assert((LIMB_BASE + 1ULL) * FIVE_TO_FIVE_STEP < UINT64_MAX &&
                  ((LIMB_BASE + 1ULL) << TWO_STEP) < UINT64_MAX,
              "a limb's product fits in 64 bits");

class decimal_integer {
  public:
    explicit decimal_integer(std::uint64_t value) {
        do {
            limbs_[used_++] = static_cast<std::uint32_t>(value % LIMB_BASE);
            value /= LIMB_BASE;
        } while (value != 0);
    }

    void multiply_by_power(unsigned base, unsigned power) {
        const unsigned step = base == 2 ? TWO_STEP : FIVE_STEP;
        const std::uint32_t full = base == 2 ? std::uint32_t{1} << TWO_STEP : FIVE_TO_FIVE_STEP;
        for (; power >= step; power -= step)
            multiply(full);
        std::uint32_t rest = 1;
        for (; power > 0; --power)
            rest *= base;
        multiply(rest);
    }

    // Up to count of the value's leading digits into out, and how many
    // digits the value has in all; gives how many it wrote.
    std::size_t leading_digits(char* out, std::size_t count, std::size_t& total) const {
        char top[LIMB_DIGITS];
        std::size_t top_size = 0;
        for (std::uint32_t value = limbs_[used_ - 1]; value != 0 || top_size == 0; value /= 10)
            top[top_size++] = static_cast<char>('0' + value % 10);
        total = top_size + (used_ - 1) * LIMB_DIGITS;
        std::size_t written = 0;
        while (top_size > 0 && written < count)
            out[written++] = top[--top_size];
        for (std::size_t i = used_ - 1; i-- > 0 && written < count;) {
            char limb[LIMB_DIGITS];
            std::uint32_t value = limbs_[i];
            for (std::size_t digit = LIMB_DIGITS; digit-- > 0; value /= 10)
                limb[digit] = static_cast<char>('0' + value % 10);
            for (std::size_t digit = 0; digit < LIMB_DIGITS && written < count; ++digit)
                out[written++] = limb[digit];
        }
        return written;
    }

  private:
    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < used_; ++i) {
            const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
            limbs_[i] = static_cast<std::uint32_t>(product % LIMB_BASE);
            carry = product / LIMB_BASE;
        }
        for (; carry != 0 && used_ < LIMBS; carry /= LIMB_BASE)
            limbs_[used_++] = static_cast<std::uint32_t>(carry % LIMB_BASE);
    }

    std::array<std::uint32_t, LIMBS> limbs_{};
    std::size_t used_ = 0;
};

// The digits[0, size) of a value rounded half up to at most count digits,
// its trailing zeros left out: gives how many are left. exponent moves on by
// one where the rounding carries out of them all.
std::size_t round_digits(char* digits, std::size_t size, std::size_t count, int& exponent) {
    if (size > count) {
        const bool up = digits[count] >= '5';
        size = count;
        std::size_t i = count;
        for (; up && i > 0; --i) {
            if (digits[i - 1] != '9') {
                ++digits[i - 1];
                break;
            }
            digits[i - 1] = '0';
        }
        if (up && i == 0) {
            // 99..9 carried out: 100..0, one place up.
            digits[0] = '1';
            ++exponent;
        }
    }
    while (size > 1 && digits[size - 1] == '0')
        --size;
    return size;
}

// Rounding half up keeps one digit more than a form lists: a double's 16
// and the one that rounds them.
constexpr std::size_t MOST_DIGITS = 17;

// base^0, base^1 ... base^(count - 1), each held by a u64.
template <std::size_t count>
constexpr std::array<std::uint64_t, count> powers_of(std::uint64_t base) {
    std::array<std::uint64_t, count> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& p : powers) {
        p = power;
        power *= base;
    }
    return powers;
}

// The powers of 5 that a u64 holds, for the exact value of a number whose
// digits fit in one.
constexpr std::size_t FIVE_POWERS = 28;  // 5^27 < 2^63 < 5^28
constexpr std::array<std::uint64_t, FIVE_POWERS> FIVE_TO = powers_of<FIVE_POWERS>(5);

// The powers of 10 that a u64 holds: 10^0 to 10^19.
constexpr std::size_t TEN_POWERS = 20;
constexpr std::array<std::uint64_t, TEN_POWERS> TEN_TO = powers_of<TEN_POWERS>(10);

// mantissa * 2^shift as digits * 10^-decimals, its digits in a u64: none
// when they do not fit one (then decimal_integer holds them).
std::optional<std::uint64_t> exact_in_u64(std::uint64_t mantissa, int shift) {
    if (shift >= 0) {
        if (shift >= 64 || mantissa > (UINT64_MAX >> shift)) return std::nullopt;
        return mantissa << shift;
    }
    const auto five_power = static_cast<std::size_t>(-shift);
    if (five_power >= FIVE_POWERS || mantissa > UINT64_MAX / FIVE_TO[five_power])
        return std::nullopt;
    return mantissa * FIVE_TO[five_power];
}

// Up to count of the leading digits of mantissa * 2^shift times
// 10^decimals (decimals = -shift where shift < 0, else 0) into out, and how
// many digits it has in all; gives how many it wrote.
std::size_t exact_leading_digits(std::uint64_t mantissa, int shift, char* out, std::size_t count,
                                 std::size_t& total) {
    // A mantissa's low zero bits, each a factor 5 fewer below the point:
    // mantissa * 5^-shift is (mantissa / 2^zeros) * 5^(zeros - shift) with
    // zeros digits 0 after it, whose leading digits are the same.
    unsigned zeros = 0;
    if (shift < 0) {
        while (zeros < static_cast<unsigned>(-shift) && (mantissa >> zeros & 1) == 0)
            ++zeros;
    }
    if (const std::optional<std::uint64_t> value =
            exact_in_u64(mantissa >> zeros, shift + static_cast<int>(zeros))) {
        // Only the digits asked for are made: the value divided by the
        // power of 10 that leaves them.
        total = 1;
        while (total < TEN_POWERS && *value >= TEN_TO[total])
            ++total;
        const std::size_t digits = total;
        total += zeros;
        const std::size_t written = std::min(count, digits);
        std::uint64_t leading = *value / TEN_TO[digits - written];
        for (std::size_t i = written; i-- > 0; leading /= 10)
            out[i] = static_cast<char>('0' + leading % 10);
        return written;
    }
    decimal_integer value(mantissa);
    if (shift >= 0) {
        value.multiply_by_power(2, static_cast<unsigned>(shift));
    } else {
        value.multiply_by_power(5, static_cast<unsigned>(-shift));
    }
    return value.leading_digits(out, count, total);
}

char* write_text(char* out, std::string_view text) {
    return std::copy(text.begin(), text.end(), out);
}

// Writes the decimal digits of value at out, gives where they end.
char* write_digits(char* out, unsigned value) {
    char text[10];
    std::size_t size = 0;
    do {
        text[size++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (size > 0)
        *out++ = text[--size];
    return out;
}

// The digits kept written as the machine lists them, point being where the
// decimal point lies among them (value = 0.digits * 10^point); gives where
// the text ends.
char* write_placed(char* out, std::string_view kept, int point, const float_form& form) {
    const int count = static_cast<int>(kept.size());
    const int places = static_cast<int>(form.digits);
    if (point > 0 && point <= places) {
        if (point >= count) {
            out = write_text(out, kept);
            out = std::fill_n(out, point - count, '0');
            return write_text(out, form.whole);
        }
        out = write_text(out, kept.substr(0, static_cast<std::size_t>(point)));
        *out++ = '.';
        out = write_text(out, kept.substr(static_cast<std::size_t>(point)));
        return write_text(out, form.fraction);
    }
    if (point <= 0 && count - point <= places) {
        *out++ = '.';
        out = std::fill_n(out, -point, '0');
        out = write_text(out, kept);
        return write_text(out, form.fraction);
    }
    *out++ = kept[0];
    if (count > 1) {
        *out++ = '.';
        out = write_text(out, kept.substr(1));
    }
    const int scale = point - 1;
    *out++ = form.exponent_letter;
    *out++ = scale < 0 ? '-' : '+';
    const unsigned magnitude = static_cast<unsigned>(scale < 0 ? -scale : scale);
    std::size_t size = 1;
    for (unsigned rest = magnitude; rest >= 10; rest /= 10)
        ++size;
    if (size < MIN_EXPONENT_DIGITS) out = std::fill_n(out, MIN_EXPONENT_DIGITS - size, '0');
    return write_digits(out, magnitude);
}

}  // namespace

std::size_t write_float(char* out, std::string_view operand, const float_form& form) {
    char* const start = out;
    const std::uint8_t exponent_byte = byte_at(operand, form.size - 1);
    if (exponent_byte == 0) {
        *out++ = '0';
        return static_cast<std::size_t>(write_text(out, form.whole) - start);
    }
    std::uint64_t mantissa = 0;
    for (std::size_t i = form.size - 1; i-- > 0;)
        mantissa = mantissa << 8 | byte_at(operand, i);
    // The sign lies where the implicit 1 stands: the mantissa's top bit.
    const std::uint64_t top = std::uint64_t{1} << (form.mantissa_bits - 1);
    const bool negative = (mantissa & top) != 0;
    mantissa |= top;

    // The value is mantissa * 2^shift, exactly digits * 10^-decimals.
    const int shift = exponent_byte - EXPONENT_BIAS - static_cast<int>(form.mantissa_bits - 1);
    const int decimals = shift < 0 ? -shift : 0;
    // Rounding half up needs the digit after the last one kept, none further.
    char digits[MOST_DIGITS + 1];
    std::size_t total = 0;
    const std::size_t written =
        exact_leading_digits(mantissa, shift, digits, form.digits + 1, total);
    // value = 0.digits * 10^point
    int point = static_cast<int>(total) - decimals;
    const std::size_t count = round_digits(digits, written, form.digits, point);

    if (negative) *out++ = '-';
    out = write_placed(out, std::string_view(digits, count), point, form);
    return static_cast<std::size_t>(out - start);
}

std::size_t write_decimal(char* out, unsigned value) {
    return static_cast<std::size_t>(write_digits(out, value) - out);
}

std::string float_text(std::string_view operand, const float_form& form) {
    char text[NUMBER_TEXT_ROOM];
    return std::string(text, write_float(text, operand, form));
}

namespace {

constexpr unsigned OCTAL_DIGIT_BITS = 3;
constexpr unsigned HEX_DIGIT_BITS = 4;

// value in base 2^digit_bits at out, without leading zeros, upper-case
// digits; gives how many.
std::size_t write_power_of_two(char* out, std::uint16_t value, unsigned digit_bits) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    std::size_t size = 1;
    for (unsigned rest = value >> digit_bits; rest != 0; rest >>= digit_bits)
        ++size;
    for (std::size_t i = size; i-- > 0;) {
        out[i] = DIGITS[value & ((1U << digit_bits) - 1)];
        value = static_cast<std::uint16_t>(value >> digit_bits);
    }
    return size;
}

}  // namespace

std::size_t write_octal(char* out, std::uint16_t value) {
    return write_power_of_two(out, value, OCTAL_DIGIT_BITS);
}

std::size_t write_hex(char* out, std::uint16_t value) {
    return write_power_of_two(out, value, HEX_DIGIT_BITS);
}

std::string code_digits(std::uint8_t byte) {
    char text[NUMBER_TEXT_ROOM];
    std::string digits(text, write_hex(text, byte));
    if (digits.size() < 2) digits.insert(digits.begin(), '0');
    return digits;
}

namespace {

// A binary value mantissa * 2^exponent, its mantissa of exactly a form's
// bits (its top bit set), or zero.
struct binary_value {
    std::uint64_t mantissa;
    int exponent;
};

unsigned bit_length(std::uint64_t value) {
    unsigned bits = 0;
    for (; value != 0; value >>= 1)
        ++bits;
    return bits;
}

// value with its mantissa rounded half up, or shifted up exactly, to bits.
binary_value normalised(binary_value value, unsigned bits) {
    if (value.mantissa == 0) return value;
    const unsigned length = bit_length(value.mantissa);
    if (length > bits) {
        const unsigned drop = length - bits;
        const bool up = ((value.mantissa >> (drop - 1)) & 1) != 0;
        value.mantissa >>= drop;
        value.exponent += static_cast<int>(drop);
        if (up && ++value.mantissa >> bits != 0) {
            value.mantissa >>= 1;
            ++value.exponent;
        }
    } else {
        value.mantissa <<= bits - length;
        value.exponent -= static_cast<int>(bits - length);
    }
    return value;
}

// Room below the top of a u64 for a mantissa times 10, and for the bits that
// a division by 10 shifts in first, so that the quotient keeps one bit more
// than the mantissa: the bit that rounds it.
constexpr unsigned DIVISION_SHIFT = 5;
static_assert(DOUBLE_FORM.mantissa_bits + DIVISION_SHIFT < 64, "a shifted mantissa fits a u64");
constexpr int LARGEST_EXPONENT_BYTE = 0xFF;

}  // namespace

std::optional<std::string> float_operand(std::uint64_t digits, int places, const float_form& form) {
    const unsigned bits = form.mantissa_bits;
    // The exponent byte of a value: 1.m * 2^(byte - EXPONENT_BIAS).
    const auto exponent_byte = [bits](const binary_value& v) {
        return v.exponent + static_cast<int>(bits) - 1 + EXPONENT_BIAS;
    };
    binary_value value = normalised({digits, 0}, bits);
    for (; value.mantissa != 0 && places != 0; places += places > 0 ? -1 : 1) {
        if (places > 0) {
            value = normalised({value.mantissa * 10, value.exponent}, bits);
            if (exponent_byte(value) > LARGEST_EXPONENT_BYTE) return std::nullopt;
        } else {
            value = normalised({(value.mantissa << DIVISION_SHIFT) / 10,
                                value.exponent - static_cast<int>(DIVISION_SHIFT)},
                               bits);
            if (exponent_byte(value) < 1) value.mantissa = 0;
        }
    }
    if (value.mantissa != 0 && exponent_byte(value) > LARGEST_EXPONENT_BYTE) return std::nullopt;
    std::string operand(form.size, '\0');
    if (value.mantissa == 0) return operand;
    // The top bit is the implicit 1, whose place holds the sign: 0, positive.
    const std::uint64_t fraction = value.mantissa & ~(std::uint64_t{1} << (bits - 1));
    for (std::size_t i = 0; i + 1 < form.size; ++i)
        operand[i] = static_cast<char>(fraction >> (8 * i) & 0xFF);
    operand[form.size - 1] = static_cast<char>(exponent_byte(value));
    return operand;
}
