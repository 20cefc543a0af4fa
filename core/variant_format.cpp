// String formatting over Variant values: the `%` operator (String::sprintf) and
// placeholder substitution (String::format). They live beside Variant because their
// arguments are Variants and their output is each value's text form.

#include "core/ustring.h"

#include "core/variant_internal.h"

namespace {

// Widths and precisions beyond this are refused: padding to them would take the
// process minutes and gigabytes for one format string.
constexpr int MAX_FORMAT_FIELD = 1 << 20;
const char *const FIELD_TOO_LARGE = "format width or precision too large";

// Adds a decimal digit to a width or precision; false past MAX_FORMAT_FIELD.
bool add_digit(int &r_value, int p_digit) {
	r_value = r_value * 10 + p_digit;
	return r_value <= MAX_FORMAT_FIELD;
}

// Pads to p_width with p_pad, on the right when left-justified.
String justify(const String &p_str, int p_width, bool p_left, const String &p_pad = " ") {
	return p_left ? p_str.rpad(p_width, p_pad) : p_str.lpad(p_width, p_pad);
}

// A value's text, losing the double quotes it may be wrapped in.
String unquoted_text(const Variant &p_value) {
	String text = p_value;
	if (text.length() >= 2 && text.begins_with("\"") && text.ends_with("\"")) {
		text = text.substr(1, text.length() - 2);
	}
	return text;
}

} // namespace

String String::sprintf(const Array &values, bool *error) const {
	String formatted;
	const CharType *self = ptr();
	bool in_format = false;
	int value_index = 0;
	int min_chars = 0;
	int min_decimals = 0;
	bool in_decimals = false;
	bool pad_with_zeroes = false;
	bool left_justified = false;
	bool show_sign = false;

	*error = true;

	for (int i = 0; i < length(); i++) {
		CharType c = self[i];
		if (!in_format) {
			if (c == '%') {
				in_format = true;
				min_chars = 0;
				min_decimals = 6;
				in_decimals = false;
				pad_with_zeroes = false;
				left_justified = false;
				show_sign = false;
			} else {
				formatted += c;
			}
			continue;
		}

		switch (c) {
			case '%':
				formatted += c;
				in_format = false;
				break;
			case 'd':
			case 'o':
			case 'x':
			case 'X': {
				if (value_index >= values.size()) {
					return "not enough arguments for format string";
				}
				if (!values[value_index].is_num()) {
					return "a number is required";
				}
				int64_t value = values[value_index];
				int base = c == 'd' ? 10 : (c == 'o' ? 8 : 16);
				uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
				String str = String::num_uint64(magnitude, base, c == 'X');
				// The sign is not counted in the width.
				str = justify(str, min_chars, left_justified, pad_with_zeroes ? "0" : " ");
				if (show_sign || value < 0) {
					String sign = value < 0 ? "-" : "+";
					if (pad_with_zeroes) {
						str = str.insert(0, sign);
					} else {
						int first_digit = 0;
						while (first_digit < str.length() && str[first_digit] == ' ') {
							first_digit++;
						}
						str = str.insert(first_digit, sign);
					}
				}
				formatted += str;
				value_index++;
				in_format = false;
			} break;
			case 'f': {
				if (value_index >= values.size()) {
					return "not enough arguments for format string";
				}
				if (!values[value_index].is_num()) {
					return "a number is required";
				}
				double value = values[value_index];
				String str = String::num(value, min_decimals).pad_decimals(min_decimals);
				if (show_sign && !str.begins_with("-")) {
					str = "+" + str;
				}
				formatted += justify(str, min_chars, left_justified);
				value_index++;
				in_format = false;
			} break;
			case 's': {
				if (value_index >= values.size()) {
					return "not enough arguments for format string";
				}
				formatted += justify(values[value_index], min_chars, left_justified);
				value_index++;
				in_format = false;
			} break;
			case 'c': {
				if (value_index >= values.size()) {
					return "not enough arguments for format string";
				}
				const Variant &arg = values[value_index];
				String str;
				if (arg.is_num()) {
					int64_t code = arg;
					if (code < 0) {
						return "unsigned byte integer is lower than maximum";
					}
					if (code > 255) {
						return "unsigned byte integer is greater than maximum";
					}
					str = String::chr(CharType(code));
				} else if (arg.get_type() == Variant::STRING && VariantInternal::string(arg).length() == 1) {
					str = VariantInternal::string(arg);
				} else {
					return "%c requires number or single-character string";
				}
				formatted += justify(str, min_chars, left_justified);
				value_index++;
				in_format = false;
			} break;
			case '-':
				left_justified = true;
				break;
			case '+':
				show_sign = true;
				break;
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
				int digit = int(c - '0');
				if (in_decimals) {
					if (!add_digit(min_decimals, digit)) {
						return FIELD_TOO_LARGE;
					}
				} else if (c == '0' && min_chars == 0) {
					pad_with_zeroes = true;
				} else if (!add_digit(min_chars, digit)) {
					return FIELD_TOO_LARGE;
				}
			} break;
			case '.':
				if (in_decimals) {
					return "too many decimal points in format";
				}
				in_decimals = true;
				min_decimals = 0;
				break;
			case '*': {
				if (value_index >= values.size()) {
					return "not enough arguments for format string";
				}
				if (!values[value_index].is_num()) {
					return "* wants number";
				}
				int size = values[value_index];
				if (size > MAX_FORMAT_FIELD) {
					return FIELD_TOO_LARGE;
				}
				if (in_decimals) {
					min_decimals = size;
				} else {
					min_chars = size;
				}
				value_index++;
			} break;
			default:
				return "unsupported format character";
		}
	}

	if (in_format) {
		return "incomplete format";
	}
	if (value_index != values.size()) {
		return "not all arguments converted during string formatting";
	}
	*error = false;
	return formatted;
}

String String::format(const Variant &values, String placeholder) const {
	String new_string = *this;

	if (values.get_type() == Variant::ARRAY) {
		Array values_arr = values;
		bool numbered = placeholder.find("_") != -1;
		for (int i = 0; i < values_arr.size(); i++) {
			const Variant &elem = values_arr[i];
			if (elem.get_type() == Variant::ARRAY) {
				// [key, value] pairs.
				const Array &pair = VariantInternal::array(elem);
				if (pair.size() != 2) {
					ERR_PRINT("STRING.format Inner Array size != 2 ");
					continue;
				}
				new_string = new_string.replace(placeholder.replace("_", unquoted_text(pair[0])), unquoted_text(pair[1]));
			} else if (numbered) {
				new_string = new_string.replace(placeholder.replace("_", itos(i)), unquoted_text(elem));
			} else {
				new_string = new_string.replace_first(placeholder, unquoted_text(elem));
			}
		}
	} else if (values.get_type() == Variant::DICTIONARY) {
		const Dictionary &d = VariantInternal::dictionary(values);
		for (const Variant *key = d.next(nullptr); key; key = d.next(key)) {
			new_string = new_string.replace(placeholder.replace("_", unquoted_text(*key)), unquoted_text(d[*key]));
		}
	} else {
		ERR_PRINT("Invalid type: use Array or Dictionary.");
	}
	return new_string;
}
