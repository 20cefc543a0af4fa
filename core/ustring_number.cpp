// Numbers to text and back, and the validity tests of number and identifier text.

#include "core/ustring.h"

#include "core/error_macros.h"
#include "core/ustring_chars.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

/* Numbers to text */

String String::num(double p_num, int p_decimals) {
	// %lf of the largest double has 309 integer digits: with a sign, the point and up
	// to 16 decimals the text always fits.
	char buf[352];
	if (p_decimals > 16) {
		p_decimals = 16;
	}
	if (p_decimals < 0) {
		snprintf(buf, sizeof(buf), "%lf", p_num);
	} else {
		snprintf(buf, sizeof(buf), "%.*lf", p_decimals, p_num);
	}
	buf[sizeof(buf) - 1] = 0;

	// Trailing zeros of the fraction, then a bare point, are dropped.
	if (strchr(buf, '.')) {
		int z = (int)strlen(buf);
		while (z > 0 && buf[z - 1] == '0') {
			buf[--z] = 0;
		}
		if (z > 0 && buf[z - 1] == '.') {
			buf[--z] = 0;
		}
	}
	return buf;
}

String String::num_scientific(double p_num) {
	char buf[64];
	snprintf(buf, sizeof(buf), "%lg", p_num);
	return buf;
}

// 64 binary digits and a sign at most.
static constexpr int DIGITS_SIZE = 65;

// Writes the digits of p_magnitude ending at p_buf[DIGITS_SIZE] and returns where they
// start.
static int write_digits(CharType *p_buf, uint64_t p_magnitude, bool p_negative, int p_base, bool p_capitalize_hex) {
	int pos = DIGITS_SIZE;
	if (p_base == 10) {
		// The common base on its own, two digits a step: division by a constant is a
		// multiplication.
		static const char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
									"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
									"8081828384858687888990919293949596979899";
		while (p_magnitude >= 100) {
			const uint32_t two = uint32_t(p_magnitude % 100) * 2;
			p_magnitude /= 100;
			p_buf[--pos] = CharType(pairs[two + 1]);
			p_buf[--pos] = CharType(pairs[two]);
		}
		if (p_magnitude >= 10) {
			const uint32_t two = uint32_t(p_magnitude) * 2;
			p_buf[--pos] = CharType(pairs[two + 1]);
			p_buf[--pos] = CharType(pairs[two]);
		} else {
			p_buf[--pos] = CharType('0' + p_magnitude);
		}
	} else {
		const CharType letter = p_capitalize_hex ? 'A' : 'a';
		do {
			const uint32_t d = (uint32_t)(p_magnitude % (uint64_t)p_base);
			p_buf[--pos] = d < 10 ? ('0' + d) : (letter + d - 10);
			p_magnitude /= (uint64_t)p_base;
		} while (p_magnitude);
	}
	if (p_negative) {
		p_buf[--pos] = '-';
	}
	return pos;
}

String String::num_int64(int64_t p_num, int base, bool capitalize_hex) {
	ERR_FAIL_COND_V(base < 2 || base > 36, "");
	// The magnitude is taken in unsigned arithmetic, where that of INT64_MIN exists.
	const bool negative = p_num < 0;
	const uint64_t magnitude = negative ? (~(uint64_t)p_num + 1) : (uint64_t)p_num;
	CharType buf[DIGITS_SIZE];
	const int pos = write_digits(buf, magnitude, negative, base, capitalize_hex);
	String text;
	text.copy_from_unchecked(buf + pos, DIGITS_SIZE - pos);
	return text;
}

String String::num_uint64(uint64_t p_num, int base, bool capitalize_hex) {
	ERR_FAIL_COND_V(base < 2 || base > 36, "");
	CharType buf[DIGITS_SIZE];
	const int pos = write_digits(buf, p_num, false, base, capitalize_hex);
	String text;
	text.copy_from_unchecked(buf + pos, DIGITS_SIZE - pos);
	return text;
}

String String::num_real(double p_num) {
	if (std::isnan(p_num)) {
		return "nan";
	}
	if (std::isinf(p_num)) {
		return p_num < 0 ? "-inf" : "inf";
	}
	const bool neg = p_num < 0;
	p_num = std::fabs(p_num);
	// The integer part is kept as a double: it need not fit any integer type.
	double intn = std::trunc(p_num);
	String sd;
	if (intn != p_num) {
		const int max_digits = 6;
		double dec = p_num - intn;
		int digits = 0;
		int64_t dec_int = 0;
		int64_t dec_max = 0;
		while (true) {
			dec *= 10.0;
			dec_int = dec_int * 10 + (int64_t)dec % 10;
			dec_max = dec_max * 10 + 9;
			digits++;
			if (dec - std::trunc(dec) < 1e-6 || digits == max_digits) {
				break;
			}
		}
		dec *= 10;
		const int last = (int)((int64_t)dec % 10);
		if (last > 5) {
			if (dec_int == dec_max) {
				dec_int = 0;
				intn += 1;
			} else {
				dec_int++;
			}
		}
		CharType buf[8];
		buf[digits] = 0;
		for (int i = digits - 1; i >= 0; i--) {
			buf[i] = '0' + (CharType)(dec_int % 10);
			dec_int /= 10;
		}
		sd = String(".") + String(buf);
	} else {
		sd = ".0";
	}
	char ibuf[352];
	snprintf(ibuf, sizeof(ibuf), "%.0f", intn);
	String s = ibuf;
	s += sd;
	if (neg) {
		s = "-" + s;
	}
	return s;
}

String itos(int64_t p_val) {
	return String::num_int64(p_val);
}

String uitos(uint64_t p_val) {
	return String::num_uint64(p_val);
}

String rtos(double p_val) {
	return String::num(p_val);
}

String rtoss(double p_val) {
	return String::num_scientific(p_val);
}

String rtosfix(double p_val) {
	if (p_val == 0.0) {
		return "0";
	}
	return String::num_scientific(p_val);
}

/* Text to numbers */

// Shared by to_int and to_int64: digits accumulate, any other unit is skipped, and
// a '-' while the value is still 0 flips the sign. Stops at the first '.'.
template <class T, class U>
static bool parse_integer_digits(const U *p_str, int p_len, T p_max, T &r_value, int &r_sign) {
	uint64_t integer = 0;
	int sign = 1;
	for (int i = 0; i < p_len || (p_len < 0 && p_str[i]); i++) {
		const uint32_t c = (uint32_t)p_str[i];
		if (c == '.') {
			break;
		}
		if (c >= '0' && c <= '9') {
			const uint64_t limit = (uint64_t)p_max + (sign < 0 ? 1 : 0);
			const uint64_t digit = c - '0';
			if (integer > (uint64_t)p_max / 10 || integer * 10 > limit - digit) {
				r_sign = sign;
				return false;
			}
			integer = integer * 10 + digit;
		} else if (c == '-' && integer == 0) {
			sign = -sign;
		}
	}
	r_sign = sign;
	r_value = sign < 0 ? (T)(0 - integer) : (T)integer;
	return true;
}

// Only the units before the first '.' count. p_function names the caller in the
// overflow report, whose text names the bound as the engine always has.
template <class T>
static T text_to_integer(const String &p_str, T p_max, T p_min, const char *p_function, const char *p_overflow) {
	if (p_str.length() == 0) {
		return 0;
	}
	int to = p_str.find_char('.');
	if (to < 0) {
		to = p_str.length();
	}
	T integer = 0;
	int sign = 1;
	if (!parse_integer_digits<T>(p_str.ptr(), to, p_max, integer, sign)) {
		_err_print_error(p_function, __FILE__, __LINE__, p_overflow);
		return sign == 1 ? p_max : p_min;
	}
	return integer;
}

#define OVERFLOW_TEXT(m_max, m_min) "Condition ' integer > " _MKSTR(m_max) " / 10 ' is true. returned: " _MKSTR(sign == 1 ? m_max : m_min)

int String::to_int() const {
	return text_to_integer<int32_t>(*this, INT32_MAX, INT32_MIN, FUNCTION_STR, OVERFLOW_TEXT(INT32_MAX, INT32_MIN));
}

int64_t String::to_int64() const {
	return text_to_integer<int64_t>(*this, INT64_MAX, INT64_MIN, FUNCTION_STR, OVERFLOW_TEXT(INT64_MAX, INT64_MIN));
}

int String::to_int(const char *p_str, int p_len) {
	if (!p_str) {
		return 0;
	}
	int32_t integer = 0;
	int sign = 1;
	if (!parse_integer_digits<int32_t>((const uint8_t *)p_str, p_len, INT32_MAX, integer, sign)) {
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, OVERFLOW_TEXT(INT32_MAX, INT32_MIN));
		return sign == 1 ? INT32_MAX : INT32_MIN;
	}
	return integer;
}

// A run of digits (with an optional leading sign) read from units; used for the
// digit runs of natural ordering, where only a leading '-' counts.
int64_t String::to_int(const CharType *p_str, int p_len) {
	if (p_len == 0 || !p_str || !p_str[0]) {
		return 0;
	}
	int i = 0;
	int sign = 1;
	if (p_str[0] == '-' || p_str[0] == '+') {
		sign = p_str[0] == '-' ? -1 : 1;
		i++;
	}
	uint64_t integer = 0;
	for (; (p_len < 0 || i < p_len) && is_digit(p_str[i]); i++) {
		const uint64_t digit = p_str[i] - '0';
		if (integer > ((uint64_t)INT64_MAX - digit) / 10) {
			// Runs too long for 64 bits saturate: they still order above shorter ones.
			return sign > 0 ? INT64_MAX : INT64_MIN;
		}
		integer = integer * 10 + digit;
	}
	return sign < 0 ? (int64_t)(0 - integer) : (int64_t)integer;
}

static locale_t c_numeric_locale() {
	// Number text is locale-independent: the decimal separator is always '.'.
	static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
	return loc;
}

// Reads one decimal or scientific number the way strtod does (leading white space,
// an optional sign, digits with an optional '.', an exponent only when digits follow
// it) without the locale, hexadecimal forms, "inf" or "nan". Only the number's own
// units are looked at, so reading from the middle of a long text costs the number's
// length. Text without digits reads as 0 (-0 after a '-') and consumes nothing.
template <class T>
static double read_decimal(const T *p_str, const T **r_end) {
	const T *p = p_str;
	while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
		p++;
	}
	const T *start = p;
	if (*p == '+' || *p == '-') {
		p++;
	}
	int digits = 0;
	while (is_digit(*p)) {
		p++;
		digits++;
	}
	if (*p == '.') {
		p++;
		while (is_digit(*p)) {
			p++;
			digits++;
		}
	}
	if (digits == 0) {
		if (r_end) {
			*r_end = p_str;
		}
		return *start == '-' ? -0.0 : 0.0;
	}
	if (*p == 'e' || *p == 'E') {
		const T *e = p + 1;
		if (*e == '+' || *e == '-') {
			e++;
		}
		if (is_digit(*e)) {
			while (is_digit(*e)) {
				e++;
			}
			p = e;
		}
	}
	if (r_end) {
		*r_end = p;
	}
	// The scanned units are ASCII; strtod then rounds them correctly.
	const size_t n = (size_t)(p - start);
	char small[128];
	char *buf = small;
	CharString big;
	if (n >= sizeof(small)) {
		ERR_FAIL_COND_V(n >= (size_t)INT32_MAX, 0);
		big.resize((int)n + 1);
		buf = big.ptrw();
	}
	for (size_t i = 0; i < n; i++) {
		buf[i] = (char)start[i];
	}
	buf[n] = 0;
	return strtod_l(buf, nullptr, c_numeric_locale());
}

double String::to_double(const char *p_str) {
	if (!p_str) {
		return 0;
	}
	return read_decimal<uint8_t>((const uint8_t *)p_str, nullptr);
}

double String::to_double(const CharType *p_str, const CharType **r_end) {
	if (!p_str) {
		if (r_end) {
			*r_end = p_str;
		}
		return 0;
	}
	return read_decimal<CharType>(p_str, r_end);
}

double String::to_double() const {
	if (empty()) {
		return 0;
	}
	return to_double(c_str());
}

float String::to_float() const {
	return (float)to_double();
}

bool String::is_valid_integer() const {
	const int len = length();
	if (len == 0) {
		return false;
	}
	int from = 0;
	if (len != 1 && (operator[](0) == '+' || operator[](0) == '-')) {
		from++;
	}
	for (int i = from; i < len; i++) {
		if (!is_digit(operator[](i))) {
			return false;
		}
	}
	return true;
}

bool String::is_valid_float() const {
	const int len = length();
	if (len == 0) {
		return false;
	}
	const CharType *s = ptr();
	int i = 0;
	if (s[0] == '+' || s[0] == '-') {
		i++;
	}
	int digits = 0;
	while (i < len && is_digit(s[i])) {
		i++;
		digits++;
	}
	if (i < len && s[i] == '.') {
		i++;
		while (i < len && is_digit(s[i])) {
			i++;
			digits++;
		}
	}
	if (digits == 0) {
		return false;
	}
	if (i < len && (s[i] == 'e' || s[i] == 'E')) {
		i++;
		if (i < len && (s[i] == '+' || s[i] == '-')) {
			i++;
		}
		int exp_digits = 0;
		while (i < len && is_digit(s[i])) {
			i++;
			exp_digits++;
		}
		if (exp_digits == 0) {
			return false;
		}
	}
	return i == len;
}

/* Identifiers and hexadecimal numbers */

bool String::is_valid_identifier() const {
	const int len = length();
	if (len == 0) {
		return false;
	}
	const CharType *str = ptr();
	if (is_digit(str[0])) {
		return false;
	}
	for (int i = 0; i < len; i++) {
		if (!is_identifier_char(str[i])) {
			return false;
		}
	}
	return true;
}

bool String::is_valid_hex_number(bool p_with_prefix) const {
	const int len = length();
	const CharType *s = c_str();
	int from = 0;
	if (len > 0 && (s[0] == '+' || s[0] == '-')) {
		from++;
	}
	if (p_with_prefix) {
		if (len - from < 3 || s[from] != '0' || s[from + 1] != 'x') {
			return false;
		}
		from += 2;
	}
	if (from >= len) {
		return false;
	}
	for (int i = from; i < len; i++) {
		if (!is_hex_digit(s[i])) {
			return false;
		}
	}
	return true;
}

// Hexadecimal text ("0x" prefixed when asked) to a number; text that is not
// hexadecimal gives 0, values out of range report and clamp.
template <class T>
static T parse_hex(const String &p_str, bool p_with_prefix, T p_max, T p_min) {
	const CharType *s = p_str.c_str();
	int sign = 1;
	if (*s == '-' || *s == '+') {
		sign = *s == '-' ? -1 : 1;
		s++;
	}
	if (p_with_prefix) {
		if (s[0] != '0' || s[1] != 'x') {
			return 0;
		}
		s += 2;
	}
	uint64_t hex = 0;
	const uint64_t limit = (uint64_t)p_max + (sign < 0 ? 1 : 0);
	for (; *s; s++) {
		const CharType c = *s;
		uint64_t n;
		if (c >= '0' && c <= '9') {
			n = c - '0';
		} else if (c >= 'a' && c <= 'f') {
			n = c - 'a' + 10;
		} else if (c >= 'A' && c <= 'F') {
			n = c - 'A' + 10;
		} else {
			return 0;
		}
		if (hex > (limit - n) / 16) {
			ERR_FAIL_V_MSG(sign == 1 ? p_max : p_min, "Cannot represent " + p_str + " as an integer, the value is too " + (sign == 1 ? "big." : "small."));
		}
		hex = hex * 16 + n;
	}
	return sign < 0 ? (T)(0 - hex) : (T)hex;
}

int String::hex_to_int(bool p_with_prefix) const {
	return parse_hex<int32_t>(*this, p_with_prefix, INT32_MAX, INT32_MIN);
}

int64_t String::hex_to_int64(bool p_with_prefix) const {
	return parse_hex<int64_t>(*this, p_with_prefix, INT64_MAX, INT64_MIN);
}
