#include "core/io/json.h"

#include "core/array.h"
#include "core/dictionary.h"
#include "core/error_macros.h"
#include "core/pool_vector.h"
#include "core/sort_array.h"
#include "core/ustring.h"
#include "core/variant.h"
#include "core/vector.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

// Both directions work on the 32-bit units of a String directly: the reader walks
// the terminated buffer with an index (every look-ahead stops at the terminator, so
// no read goes past the end), and the printer appends into one buffer that doubles
// as needed instead of concatenating Strings.

namespace {

/* Reader */

enum TokenType {
	TK_CURLY_BRACKET_OPEN,
	TK_CURLY_BRACKET_CLOSE,
	TK_BRACKET_OPEN,
	TK_BRACKET_CLOSE,
	TK_IDENTIFIER,
	TK_STRING,
	TK_NUMBER,
	TK_COLON,
	TK_COMMA,
	TK_EOF,
	TK_MAX
};

// The names error messages give the tokens, indexed by TokenType.
const char *const token_names[TK_MAX] = {
	"'{'",
	"'}'",
	"'['",
	"']'",
	"identifier",
	"string",
	"number",
	"':'",
	"','",
	"EOF",
};

struct Token {
	TokenType type = TK_EOF;
	// TK_STRING: the units between the quotes, in the source text (already
	// validated), and whether any escape needs decoding.
	int string_start = 0;
	int string_span = 0;
	bool string_escaped = false;
	double number = 0; // TK_NUMBER
	// TK_IDENTIFIER: the word, in the source text.
	const CharType *word = nullptr;
	int word_len = 0;
};

_FORCE_INLINE_ bool is_ascii_digit(CharType c) {
	return c >= '0' && c <= '9';
}

_FORCE_INLINE_ bool is_ascii_letter(CharType c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

_FORCE_INLINE_ int hex_value(CharType c) {
	if (c >= '0' && c <= '9') {
		return int(c - '0');
	}
	if (c >= 'a' && c <= 'f') {
		return int(c - 'a') + 10;
	}
	if (c >= 'A' && c <= 'F') {
		return int(c - 'A') + 10;
	}
	return -1;
}

locale_t c_locale() {
	static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
	return loc;
}

// Converts the decimal number in p_chars (already checked to be one) exactly as
// strtod would.
double chars_to_double(const char *p_chars, int p_len) {
	double value = 0;
	const std::from_chars_result res = std::from_chars(p_chars, p_chars + p_len, value);
	if (likely(res.ec == std::errc())) {
		return value;
	}
	// Overflow and underflow: strtod's answer (an infinity, a denormal or a zero of
	// the right sign) is the one to keep. p_chars is terminated by the caller.
	return strtod_l(p_chars, nullptr, c_locale());
}

class Reader {
	const CharType *src;
	int len;
	int idx = 0;
	int line = 0;
	int depth = 0;

	Error fail(const String &p_message) {
		error = p_message;
		return ERR_PARSE_ERROR;
	}

	// Object keys repeat (every record of a list has the same ones): a small
	// direct-mapped cache lets equal keys share one String buffer, which saves an
	// allocation per key and the memory of every copy.
	static constexpr int KEY_CACHE_SIZE = 256;
	static constexpr int KEY_CACHE_MAX_LENGTH = 64;
	String key_cache[KEY_CACHE_SIZE];

	Error read_string(Token &r_token);
	void read_number(Token &r_token);
	String make_string(const Token &p_token) const;
	String make_key(const Token &p_token);

public:
	String error;

	Reader(const CharType *p_src, int p_len) :
		src(p_src), len(p_len) {}

	int get_line() const { return line; }
	Error get_token(Token &r_token);
	Error parse_value(Variant &r_value, Token &r_token);
};

Error Reader::get_token(Token &r_token) {
	while (true) {
		const CharType c = src[idx];
		switch (c) {
			case 0:
				r_token.type = TK_EOF;
				return OK;
			case '\n':
				line++;
				idx++;
				continue;
			case '{':
				r_token.type = TK_CURLY_BRACKET_OPEN;
				idx++;
				return OK;
			case '}':
				r_token.type = TK_CURLY_BRACKET_CLOSE;
				idx++;
				return OK;
			case '[':
				r_token.type = TK_BRACKET_OPEN;
				idx++;
				return OK;
			case ']':
				r_token.type = TK_BRACKET_CLOSE;
				idx++;
				return OK;
			case ':':
				r_token.type = TK_COLON;
				idx++;
				return OK;
			case ',':
				r_token.type = TK_COMMA;
				idx++;
				return OK;
			case '"':
				return read_string(r_token);
			default:
				break;
		}
		if (c <= 32) {
			idx++;
			continue;
		}
		if (c == '-' || is_ascii_digit(c)) {
			read_number(r_token);
			return OK;
		}
		if (is_ascii_letter(c)) {
			const int start = idx;
			while (is_ascii_letter(src[idx])) {
				idx++;
			}
			r_token.type = TK_IDENTIFIER;
			r_token.word = src + start;
			r_token.word_len = idx - start;
			return OK;
		}
		return fail("Unexpected character.");
	}
}

Error Reader::read_string(Token &r_token) {
	// First pass: find the closing quote, validate every escape and count the raw
	// newlines, so that errors report the line where they happen. The second pass
	// then only decodes.
	const int start = idx + 1;
	int pos = start;
	bool has_escape = false;
	while (true) {
		const CharType c = src[pos];
		if (c == 0) {
			idx = pos;
			return fail("Unterminated String");
		}
		if (c == '"') {
			break;
		}
		if (c == '\\') {
			has_escape = true;
			pos++;
			const CharType next = src[pos];
			if (next == 0) {
				idx = pos;
				return fail("Unterminated String");
			}
			if (next == 'u') {
				for (int j = 1; j <= 4; j++) {
					const CharType h = src[pos + j];
					if (h == 0) {
						idx = pos + j;
						return fail("Unterminated String");
					}
					if (hex_value(h) < 0) {
						idx = pos + j;
						return fail("Malformed hex constant in string");
					}
				}
				pos += 4;
			}
		} else if (c == '\n') {
			line++;
		}
		pos++;
	}
	idx = pos + 1;
	r_token.type = TK_STRING;
	r_token.string_start = start;
	r_token.string_span = pos - start;
	r_token.string_escaped = has_escape;
	return OK;
}

String Reader::make_string(const Token &p_token) const {
	String out;
	const int span = p_token.string_span;
	if (span == 0) {
		return out;
	}
	const int start = p_token.string_start;
	const int end = start + span;
	// Decoding never lengthens the text, so the span bounds the result.
	out.resize(span + 1);
	CharType *w = out.ptrw();
	if (!p_token.string_escaped) {
		memcpy(w, src + start, span * sizeof(CharType));
		w[span] = 0;
		return out;
	}
	int n = 0;
	for (int i = start; i < end; i++) {
		CharType c = src[i];
		if (c != '\\') {
			w[n++] = c;
			continue;
		}
		i++;
		c = src[i];
		switch (c) {
			case 'b':
				c = '\b';
				break;
			case 'f':
				c = '\f';
				break;
			case 'n':
				c = '\n';
				break;
			case 'r':
				c = '\r';
				break;
			case 't':
				c = '\t';
				break;
			case 'u': {
				uint32_t unit = 0;
				for (int j = 1; j <= 4; j++) {
					unit = (unit << 4) | uint32_t(hex_value(src[i + j]));
				}
				i += 4;
				// A high surrogate escaped right before a low one is one character
				// beyond the 16-bit range (the form JSON writers use for them); any
				// other surrogate stays the unit it names.
				if (unit >= 0xD800 && unit <= 0xDBFF && i + 6 < end && src[i + 1] == '\\' && src[i + 2] == 'u') {
					uint32_t low = 0;
					for (int j = 3; j <= 6; j++) {
						low = (low << 4) | uint32_t(hex_value(src[i + j]));
					}
					if (low >= 0xDC00 && low <= 0xDFFF) {
						unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
						i += 6;
					}
				}
				c = CharType(unit);
			} break;
			default:
				// Any other escaped character stands for itself: \" \\ \/ and also
				// \v, which gives the letter v.
				break;
		}
		w[n++] = c;
	}
	w[n] = 0;
	if (n != span) {
		out.resize(n + 1);
	}
	return out;
}

String Reader::make_key(const Token &p_token) {
	const int span = p_token.string_span;
	if (p_token.string_escaped || span == 0 || span > KEY_CACHE_MAX_LENGTH) {
		return make_string(p_token);
	}
	const CharType *units = src + p_token.string_start;
	String &cached = key_cache[String::hash(units, span) & (KEY_CACHE_SIZE - 1)];
	if (cached.length() == span && memcmp(cached.ptr(), units, span * sizeof(CharType)) == 0) {
		return cached;
	}
	cached = make_string(p_token);
	return cached;
}

void Reader::read_number(Token &r_token) {
	r_token.type = TK_NUMBER;
	const CharType *p = src + idx;
	int i = 0;
	if (p[0] == '-') {
		i = 1;
	}
	// Decimal and scientific notation with the extent String::to_double gives it:
	// digits with an optional point, and an exponent only when digits follow it.
	int digits = 0;
	while (is_ascii_digit(p[i])) {
		i++;
		digits++;
	}
	if (p[i] == '.') {
		i++;
		while (is_ascii_digit(p[i])) {
			i++;
			digits++;
		}
	}
	if (digits == 0) {
		// A '-' without digits reads as -0 and consumes nothing; what follows it is
		// the next token.
		r_token.number = -0.0;
		return;
	}
	if (p[i] == 'e' || p[i] == 'E') {
		int j = i + 1;
		if (p[j] == '+' || p[j] == '-') {
			j++;
		}
		if (is_ascii_digit(p[j])) {
			while (is_ascii_digit(p[j])) {
				j++;
			}
			i = j;
		}
	}

	char small[128];
	char *buf = small;
	CharString big;
	if (i >= (int)sizeof(small)) {
		big.resize(i + 1);
		buf = big.ptrw();
	}
	for (int k = 0; k < i; k++) {
		buf[k] = char(p[k]);
	}
	buf[i] = 0;
	r_token.number = chars_to_double(buf, i);
	idx += i;
}

bool word_is(const Token &p_token, const char *p_word) {
	const int n = (int)strlen(p_word);
	if (p_token.word_len != n) {
		return false;
	}
	for (int i = 0; i < n; i++) {
		if (p_token.word[i] != CharType(p_word[i])) {
			return false;
		}
	}
	return true;
}

Error Reader::parse_value(Variant &r_value, Token &r_token) {
	switch (r_token.type) {
		case TK_CURLY_BRACKET_OPEN: {
			if (depth >= JSON::MAX_DEPTH) {
				return fail("Too deeply nested: more than " + itos(JSON::MAX_DEPTH) + " levels of arrays and objects.");
			}
			depth++;
			Dictionary d;
			bool need_comma = false;
			while (idx < len) {
				Error err = get_token(r_token);
				if (err != OK) {
					return err;
				}
				if (r_token.type == TK_CURLY_BRACKET_CLOSE) {
					depth--;
					r_value = d;
					return OK;
				}
				if (need_comma) {
					if (r_token.type != TK_COMMA) {
						return fail("Expected '}' or ','");
					}
					need_comma = false;
					continue;
				}
				if (r_token.type != TK_STRING) {
					return fail("Expected key");
				}
				const Variant key = make_key(r_token);
				err = get_token(r_token);
				if (err != OK) {
					return err;
				}
				if (r_token.type != TK_COLON) {
					return fail("Expected ':'");
				}
				err = get_token(r_token);
				if (err != OK) {
					return err;
				}
				// A repeated key keeps its first position and takes the new value.
				err = parse_value(d[key], r_token);
				if (err != OK) {
					return err;
				}
				need_comma = true;
			}
			return fail(String());
		}
		case TK_BRACKET_OPEN: {
			if (depth >= JSON::MAX_DEPTH) {
				return fail("Too deeply nested: more than " + itos(JSON::MAX_DEPTH) + " levels of arrays and objects.");
			}
			depth++;
			Array a;
			bool need_comma = false;
			while (idx < len) {
				Error err = get_token(r_token);
				if (err != OK) {
					return err;
				}
				if (r_token.type == TK_BRACKET_CLOSE) {
					depth--;
					r_value = a;
					return OK;
				}
				if (need_comma) {
					if (r_token.type != TK_COMMA) {
						return fail("Expected ','");
					}
					need_comma = false;
					continue;
				}
				// Read in place: nothing touches this array while its element is read.
				a.push_back(Variant());
				err = parse_value(a[a.size() - 1], r_token);
				if (err != OK) {
					return err;
				}
				need_comma = true;
			}
			return fail(String());
		}
		case TK_IDENTIFIER: {
			if (word_is(r_token, "true")) {
				r_value = true;
			} else if (word_is(r_token, "false")) {
				r_value = false;
			} else if (word_is(r_token, "null")) {
				r_value = Variant();
			} else {
				return fail("Expected 'true','false' or 'null', got '" + String(r_token.word, r_token.word_len) + "'.");
			}
			return OK;
		}
		case TK_STRING:
			r_value = make_string(r_token);
			return OK;
		case TK_NUMBER:
			r_value = r_token.number;
			return OK;
		default:
			return fail("Expected value, got " + String(token_names[r_token.type]));
	}
}

/* Printer */

class Writer {
	String out;
	CharType *w = nullptr;
	int64_t length = 0;
	int64_t capacity = 0;
	bool failed = false;

	const CharType *indent;
	int indent_len;
	bool sort_keys;
	const char *colon;
	int colon_len;
	bool pretty;

	// Arrays and Dictionaries being written, outermost first.
	const void *open[JSON::MAX_DEPTH];
	int open_count = 0;

	bool grow(int64_t p_needed);

	_FORCE_INLINE_ bool reserve(int64_t p_count) {
		if (likely(length + p_count <= capacity)) {
			return true;
		}
		return grow(length + p_count);
	}
	_FORCE_INLINE_ void put(CharType p_char) {
		if (reserve(1)) {
			w[length++] = p_char;
		}
	}
	void put_ascii(const char *p_text, int p_len) {
		if (reserve(p_len)) {
			for (int i = 0; i < p_len; i++) {
				w[length + i] = CharType((unsigned char)p_text[i]);
			}
			length += p_len;
		}
	}
	void put_line_end() {
		if (pretty) {
			put('\n');
		}
	}
	void put_indent(int p_depth);
	void put_int(int64_t p_value);
	void put_real(double p_value);
	void put_string(const CharType *p_chars, int p_len);
	void put_string(const String &p_string) { put_string(p_string.ptr(), p_string.length()); }
	void put_element(const Variant &p_value, int p_depth);
	bool enter(const void *p_id, bool p_dictionary);

	void write_dictionary(const Dictionary &p_dict, int p_depth);
	void write_array(const Array &p_array, int p_depth);
	template <class T>
	void write_pool(const PoolVector<T> &p_pool, int p_depth);

public:
	Writer(const String &p_indent, bool p_sort_keys) :
		indent(p_indent.ptr()), indent_len(p_indent.length()), sort_keys(p_sort_keys) {
		pretty = indent_len > 0;
		colon = pretty ? ": " : ":";
		colon_len = pretty ? 2 : 1;
	}

	void write(const Variant &p_value, int p_depth);
	String finish();
};

bool Writer::grow(int64_t p_needed) {
	if (failed) {
		return false;
	}
	int64_t cap = capacity < 64 ? 64 : capacity;
	while (cap < p_needed + 1) {
		cap *= 2;
	}
	// A String counts its units in an int.
	if (cap > INT32_MAX) {
		cap = INT32_MAX;
	}
	if (p_needed + 1 > cap || out.resize(int(cap)) != OK) {
		ERR_PRINT("Out of memory while writing JSON text.");
		failed = true;
		return false;
	}
	w = out.ptrw();
	capacity = cap - 1; // room for the terminator
	return true;
}

String Writer::finish() {
	if (failed || length == 0) {
		return String();
	}
	w[length] = 0;
	out.resize(int(length + 1));
	return out;
}

void Writer::put_indent(int p_depth) {
	if (!pretty || p_depth <= 0) {
		return;
	}
	const int64_t n = int64_t(indent_len) * p_depth;
	if (!reserve(n)) {
		return;
	}
	for (int d = 0; d < p_depth; d++) {
		memcpy(w + length, indent, indent_len * sizeof(CharType));
		length += indent_len;
	}
}

void Writer::put_int(int64_t p_value) {
	char buf[24];
	const std::to_chars_result res = std::to_chars(buf, buf + sizeof(buf), p_value);
	put_ascii(buf, int(res.ptr - buf));
}

void Writer::put_real(double p_value) {
	// The text of rtos: six decimals at most, trailing zeros and a bare point removed.
	// Whole numbers below 2^53 are exact integers, whose text is their digits.
	if (p_value == std::trunc(p_value) && std::fabs(p_value) < 9007199254740992.0) {
		if (std::signbit(p_value)) {
			put('-');
		}
		put_int(int64_t(std::fabs(p_value)));
		return;
	}
	if (!std::isfinite(p_value)) {
		const String text = rtos(p_value);
		for (int i = 0; i < text.length(); i++) {
			put(text[i]);
		}
		return;
	}
	// Fixed notation of the largest double: 309 digits, a sign, a point, 6 decimals.
	char buf[352];
	const std::to_chars_result res = std::to_chars(buf, buf + sizeof(buf), p_value, std::chars_format::fixed, 6);
	int n = int(res.ptr - buf);
	while (n > 0 && buf[n - 1] == '0') {
		n--;
	}
	if (n > 0 && buf[n - 1] == '.') {
		n--;
	}
	put_ascii(buf, n);
}

void Writer::put_string(const CharType *p_chars, int p_len) {
	int64_t extra = 0;
	for (int i = 0; i < p_len; i++) {
		const CharType c = p_chars[i];
		if (unlikely(c < 0x20 || c == '"' || c == '\\')) {
			const bool short_escape = c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
			extra += short_escape ? 1 : 5;
		}
	}
	if (!reserve(int64_t(p_len) + extra + 2)) {
		return;
	}
	CharType *dst = w + length;
	*dst++ = '"';
	for (int i = 0; i < p_len; i++) {
		const CharType c = p_chars[i];
		if (likely(c >= 0x20 && c != '"' && c != '\\')) {
			*dst++ = c;
			continue;
		}
		*dst++ = '\\';
		switch (c) {
			case '"':
				*dst++ = '"';
				break;
			case '\\':
				*dst++ = '\\';
				break;
			case '\b':
				*dst++ = 'b';
				break;
			case '\f':
				*dst++ = 'f';
				break;
			case '\n':
				*dst++ = 'n';
				break;
			case '\r':
				*dst++ = 'r';
				break;
			case '\t':
				*dst++ = 't';
				break;
			default: {
				// Every other control character, the vertical tab included, as a
				// \u escape: that is the only form every JSON reader takes back.
				static const char hex[] = "0123456789abcdef";
				*dst++ = 'u';
				*dst++ = '0';
				*dst++ = '0';
				*dst++ = CharType(hex[(c >> 4) & 0xF]);
				*dst++ = CharType(hex[c & 0xF]);
			} break;
		}
	}
	*dst++ = '"';
	length = dst - w;
}

// Pushes a container on the path being written. A container already on the path
// (one that holds itself) or a path deeper than the reader accepts is written as
// the text the value's text form gives such a container, with an error.
bool Writer::enter(const void *p_id, bool p_dictionary) {
	const char *placeholder = p_dictionary ? "{...}" : "[...]";
	for (int i = 0; i < open_count; i++) {
		if (open[i] == p_id) {
			ERR_PRINT(String(p_dictionary ? "A Dictionary" : "An Array") + " contains itself: its inner occurrence is written as \"" + placeholder + "\".");
			put_ascii(p_dictionary ? "\"{...}\"" : "\"[...]\"", 7);
			return false;
		}
	}
	if (open_count >= JSON::MAX_DEPTH) {
		ERR_PRINT("Arrays and Dictionaries nested more than " + itos(JSON::MAX_DEPTH) + " levels deep: the deeper ones are written as \"" + placeholder + "\".");
		put_ascii(p_dictionary ? "\"{...}\"" : "\"[...]\"", 7);
		return false;
	}
	open[open_count++] = p_id;
	return true;
}

void Writer::write_dictionary(const Dictionary &p_dict, int p_depth) {
	if (!enter(p_dict.id(), true)) {
		return;
	}
	put('{');
	put_line_end();
	bool first = true;
	auto write_member = [&](const Variant &p_key, const Variant &p_value) {
		if (!first) {
			put(',');
			put_line_end();
		}
		first = false;
		put_indent(p_depth + 1);
		put_string(p_key.operator String());
		put_ascii(colon, colon_len);
		write(p_value, p_depth + 1);
	};
	if (sort_keys) {
		Vector<Variant> keys;
		keys.resize(p_dict.size());
		Variant *k = keys.ptrw();
		int n = 0;
		for (const Variant *key = p_dict.next(); key && n < keys.size(); key = p_dict.next(key)) {
			k[n++] = *key;
		}
		SortArray<Variant> sorter;
		sorter.sort(k, n);
		for (int i = 0; i < n; i++) {
			write_member(k[i], p_dict[k[i]]);
		}
	} else {
		for (const Variant *key = p_dict.next(); key; key = p_dict.next(key)) {
			write_member(*key, p_dict[*key]);
		}
	}
	put_line_end();
	put_indent(p_depth);
	put('}');
	open_count--;
}

void Writer::write_array(const Array &p_array, int p_depth) {
	if (!enter(p_array.id(), false)) {
		return;
	}
	put('[');
	put_line_end();
	const int n = p_array.size();
	for (int i = 0; i < n; i++) {
		if (i > 0) {
			put(',');
			put_line_end();
		}
		put_indent(p_depth + 1);
		write(p_array[i], p_depth + 1);
	}
	put_line_end();
	put_indent(p_depth);
	put(']');
	open_count--;
}

template <class T>
void Writer::write_pool(const PoolVector<T> &p_pool, int p_depth) {
	put('[');
	put_line_end();
	const int n = p_pool.size();
	typename PoolVector<T>::Read r = p_pool.read();
	for (int i = 0; i < n; i++) {
		if (i > 0) {
			put(',');
			put_line_end();
		}
		put_indent(p_depth + 1);
		write(Variant(r[i]), p_depth + 1);
	}
	put_line_end();
	put_indent(p_depth);
	put(']');
}

void Writer::write(const Variant &p_value, int p_depth) {
	switch (p_value.get_type()) {
		case Variant::NIL:
			put_ascii("null", 4);
			break;
		case Variant::BOOL:
			if (p_value.operator bool()) {
				put_ascii("true", 4);
			} else {
				put_ascii("false", 5);
			}
			break;
		case Variant::INT:
			put_int(p_value.operator int64_t());
			break;
		case Variant::REAL:
			put_real(p_value.operator double());
			break;
		case Variant::DICTIONARY:
			write_dictionary(p_value.operator Dictionary(), p_depth);
			break;
		case Variant::ARRAY:
			write_array(p_value.operator Array(), p_depth);
			break;
		case Variant::POOL_INT_ARRAY:
			write_pool(p_value.operator PoolVector<int>(), p_depth);
			break;
		case Variant::POOL_REAL_ARRAY:
			write_pool(p_value.operator PoolVector<real_t>(), p_depth);
			break;
		case Variant::POOL_STRING_ARRAY:
			write_pool(p_value.operator PoolVector<String>(), p_depth);
			break;
		default:
			put_string(p_value.operator String());
			break;
	}
}

} // namespace

String JSON::print(const Variant &p_var, const String &p_indent, bool p_sort_keys) {
	Writer writer(p_indent, p_sort_keys);
	writer.write(p_var, 0);
	return writer.finish();
}

Error JSON::parse(const String &p_json, Variant &r_ret, String &r_err_str, int &r_err_line) {
	r_err_str = String();
	r_err_line = 0;
	const int len = p_json.length();
	if (len == 0) {
		return ERR_PARSE_ERROR;
	}
	Reader reader(p_json.ptr(), len);
	Token token;
	Error err = reader.get_token(token);
	if (err == OK) {
		err = reader.parse_value(r_ret, token);
	}
	if (err != OK) {
		r_err_str = reader.error;
		r_err_line = reader.get_line();
	}
	return err;
}
