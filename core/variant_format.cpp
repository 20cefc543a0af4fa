// The `%` formatting of String and placeholder substitution (String::format). Both
// read Variant values, so they live beside Variant rather than with String.

#include "core/array.h"
#include "core/dictionary.h"
#include "core/error_macros.h"
#include "core/list.h"
#include "core/ustring.h"
#include "core/variant.h"

namespace {

// Widths and precisions come from scripts and from the values formatted (with '*'),
// which may have come from the network: beyond this many units they are held at it,
// so a format can never ask for gigabytes of padding, nor overflow while its digits
// are read.
constexpr int MAX_PADDING = 1 << 20;

// Appends one decimal digit to a width or precision. Once the value passes MAX_PADDING it stays
// there: 999999 followed by 9 gives 9999999, which is returned as 1048576, and further digits
// leave it at that.
int add_digit(int p_value, int p_digit) {
	const int v = p_value * 10 + p_digit; // p_value <= MAX_PADDING: cannot overflow
	return v > MAX_PADDING ? MAX_PADDING : v;
}

// Clamps at both ends while the value is still 64 bits wide. Narrowing first would turn 2^32 + 5
// into 5 instead of 1048576.
int clamp_padding(int64_t p_value) {
	return p_value > MAX_PADDING ? MAX_PADDING : (p_value < -MAX_PADDING ? -MAX_PADDING : int(p_value));
}

String pad(const String &p_str, int p_width, bool p_left_justified, const String &p_char = " ") {
	return p_left_justified ? p_str.rpad(p_width, p_char) : p_str.lpad(p_width, p_char);
}

} // namespace

// One pass with two states: outside a conversion characters are copied, and after a '%' flags,
// width and precision accumulate until a conversion letter uses them. The error flag starts out
// true, so each early return reports failure with the message as the result; only a complete pass
// clears it. The pointer must not be null.
String String::sprintf(const Array &values, bool *error) const {
	String formatted;
	const CharType *self = c_str();
	bool in_format = false;
	int value_index = 0;
	int min_chars = 0;
	int min_decimals = 0;
	bool in_decimals = false;
	bool pad_with_zeroes = false;
	bool left_justified = false;
	bool show_sign = false;

	*error = true;

	for (; *self; self++) {
		const CharType c = *self;

		if (!in_format) {
			if (c == '%') {
				in_format = true;
				min_chars = 0;
				// The precision when no '.' is given. A '.' resets it to 0, so "%.2f" builds 2
				// from its digit and "%.f" prints no decimals.
				min_decimals = 6;
				pad_with_zeroes = false;
				left_justified = false;
				show_sign = false;
				in_decimals = false;
			} else {
				formatted += c;
			}
			continue;
		}

		// Every conversion consumes a value.
		if ((c == 'd' || c == 'o' || c == 'x' || c == 'X' || c == 'f' || c == 's' || c == 'c') && value_index >= values.size()) {
			return "not enough arguments for format string";
		}

		switch (c) {
			case '%': {
				formatted += c;
				in_format = false;
			} break;
			case 'd':
			case 'o':
			case 'x':
			case 'X': {
				if (!values[value_index].is_num()) {
					return "a number is required";
				}
				const int64_t value = values[value_index];
				const int base = c == 'd' ? 10 : (c == 'o' ? 8 : 16);
				// The magnitude is taken unsigned, so the most negative number prints
				// its own digits instead of overflowing.
				const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
				String str = String::num_uint64(magnitude, base, c == 'X');
				// Length of the digits alone, kept from before padding so that the sign can be
				// placed next to them.
				const int number_len = str.length();

				str = pad(str, min_chars, left_justified, pad_with_zeroes ? "0" : " ");

				// The sign goes outside the width: at the front of zero padding, else
				// just before the first digit.
				if (value < 0 || show_sign) {
					// With "%5d" and -42 the padded text is "   42", so the sign goes in at 5 - 2
					// = 3 and gives "   -42". With "%+05d" and 42 it goes in front of "00042",
					// giving "+00042": six characters for a width of five.
					const int at = (pad_with_zeroes || left_justified) ? 0 : str.length() - number_len;
					str = str.insert(at, value < 0 ? "-" : "+");
				}

				formatted += str;
				value_index++;
				in_format = false;
			} break;
			case 'f': {
				if (!values[value_index].is_num()) {
					return "a number is required";
				}
				const double value = values[value_index];
				String str = String::num(value, min_decimals);
				str = str.pad_decimals(min_decimals);
				// The sign is added before padding, so here it counts towards the width, unlike
				// for integers: "%+8.2f" with 3.14159 gives "   +3.14", eight characters.
				if (show_sign && !str.begins_with("-")) {
					str = str.insert(0, "+");
				}
				formatted += pad(str, min_chars, left_justified);
				value_index++;
				in_format = false;
			} break;
			case 's': {
				formatted += pad(values[value_index].operator String(), min_chars, left_justified);
				value_index++;
				in_format = false;
			} break;
			case 'c': {
				const Variant &v = values[value_index];
				String str;
				if (v.is_num()) {
					const int64_t value = v;
					// The range is tested on the 64-bit value, before the narrowing to CharType
					// could fold a large number into a valid one.
					if (value < 0) {
						return "unsigned byte integer is lower than maximum";
					}
					if (value > 255) {
						return "unsigned byte integer is greater than maximum";
					}
					str = String::chr(CharType(value));
				} else if (v.get_type() == Variant::STRING) {
					str = v.operator String();
					if (str.length() != 1) {
						return "%c requires number or single-character string";
					}
				} else {
					return "%c requires number or single-character string";
				}
				formatted += pad(str, min_chars, left_justified);
				value_index++;
				in_format = false;
			} break;
			case '-': {
				left_justified = true;
			} break;
			case '+': {
				show_sign = true;
			} break;
			case '0':
			case '1':
			case '2':
			case '3':
			case '4':
			case '5':
			case '6':
			case '7':
			case '8':
			case '9': {
				const int digit = int(c - '0');
				// A digit after '.' belongs to the precision. Otherwise a '0' is the zero-padding
				// flag only while no width has been read: in "%05d" it is the flag, in "%10d" it
				// extends the 1 to 10.
				if (in_decimals) {
					min_decimals = add_digit(min_decimals, digit);
				} else if (c == '0' && min_chars == 0) {
					pad_with_zeroes = true;
				} else {
					min_chars = add_digit(min_chars, digit);
				}
			} break;
			case '.': {
				if (in_decimals) {
					return "too many decimal points in format";
				}
				in_decimals = true;
				min_decimals = 0;
			} break;
			case '*': {
				if (value_index >= values.size()) {
					return "not enough arguments for format string";
				}
				if (!values[value_index].is_num()) {
					return "* wants number";
				}
				// The size is taken from the argument list ahead of the value it applies to: "%*d"
				// with [6, 42] reads 6 as the width, then prints 42 in it.
				const int size = clamp_padding(int64_t(values[value_index]));
				if (in_decimals) {
					min_decimals = size;
				} else {
					min_chars = size;
				}
				value_index++;
			} break;
			default: {
				return "unsupported format character";
			}
		}
	}

	// The text ended inside a conversion, as in "100%"; a literal percent sign has to be written
	// "%%".
	if (in_format) {
		return "incomplete format";
	}
	if (value_index != values.size()) {
		return "not all arguments converted during string formatting";
	}

	*error = false;
	return formatted;
}

// Values (and keys) as text, without the quotes a quoted text form carries.
static String format_text(const Variant &p_value) {
	String s = p_value.operator String();
	// The length test keeps a lone quote, which is both first and last character, from being cut
	// to a negative length.
	if (s.length() >= 2 && s[0] == '"' && s[s.length() - 1] == '"') {
		return s.substr(1, s.length() - 2);
	}
	return s;
}

// Applies the substitutions one after another to a running copy. An '_' in the placeholder stands
// for the key or index: with "{_}", the array ["a", "b"] fills {0} and {1}. Values of another type
// are reported and the text comes back unchanged.
String String::format(const Variant &values, String placeholder) const {
	String new_string = *this;

	if (values.get_type() == Variant::ARRAY) {
		const Array values_arr = values;
		const bool numbered = placeholder.find("_") > -1;
		for (int i = 0; i < values_arr.size(); i++) {
			const Variant &elem = values_arr[i];
			if (elem.get_type() == Variant::ARRAY) {
				const Array pair = elem;
				if (pair.size() != 2) {
					ERR_PRINT("STRING.format Inner Array size != 2 ");
					// A malformed pair is skipped, and the remaining elements are still applied.
					continue;
				}
				new_string = new_string.replace(placeholder.replace("_", format_text(pair[0])), format_text(pair[1]));
			} else if (numbered) {
				// The index counts every element, pairs included, so in ["a", ["k", "v"], "c"] the
				// last one fills index 2.
				new_string = new_string.replace(placeholder.replace("_", itos(i)), format_text(elem));
			} else {
				// Without an '_' the placeholders all look alike, so each element takes the first
				// one still left, in order.
				new_string = new_string.replace_first(placeholder, format_text(elem));
			}
		}
	} else if (values.get_type() == Variant::DICTIONARY) {
		const Dictionary d = values;
		List<Variant> keys;
		d.get_key_list(&keys);
		for (const List<Variant>::Element *E = keys.front(); E; E = E->next()) {
			new_string = new_string.replace(placeholder.replace("_", format_text(E->get())), format_text(d[E->get()]));
		}
	} else {
		ERR_PRINT("Invalid type: use Array or Dictionary.");
	}

	return new_string;
}
