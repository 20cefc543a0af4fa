// Escaping and unescaping (C, JSON, XML, percent encoding) and digests of the
// UTF-8 form.

#include "core/ustring.h"

#include "core/error_macros.h"
#include "core/ustring_chars.h"

#include <mbedtls/md5.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

#include <cstring>

/* Escaping */

// One pass over the text, each unit found in the table written as its replacement.
// Equivalent to replacing the backslash (or '&') first and then the others in turn.
struct EscapePair {
	CharType c;
	const char *with;
};

template <size_t N>
static String escape_units(const String &p_str, const EscapePair (&p_table)[N]) {
	const int len = p_str.length();
	const CharType *src = p_str.c_str();
	int first = -1;
	for (int i = 0; i < len && first < 0; i++) {
		for (const EscapePair &e : p_table) {
			if (src[i] == e.c) {
				first = i;
				break;
			}
		}
	}
	if (first < 0) {
		return p_str; // nothing to escape: the text is shared, not copied
	}
	String res = p_str.substr(0, first);
	for (int i = first; i < len; i++) {
		const EscapePair *found = nullptr;
		for (const EscapePair &e : p_table) {
			if (src[i] == e.c) {
				found = &e;
				break;
			}
		}
		if (found) {
			res += found->with;
		} else {
			res += src[i];
		}
	}
	return res;
}

String String::c_escape() const {
	static const EscapePair table[] = {
		{ '\\', "\\\\" }, { '\a', "\\a" }, { '\b', "\\b" }, { '\f', "\\f" }, { '\n', "\\n" }, { '\r', "\\r" },
		{ '\t', "\\t" }, { '\v', "\\v" }, { '\'', "\\'" }, { '?', "\\?" }, { '"', "\\\"" }
	};
	return escape_units(*this, table);
}

String String::c_escape_multiline() const {
	static const EscapePair table[] = { { '\\', "\\\\" }, { '"', "\\\"" } };
	return escape_units(*this, table);
}

// One pass over the text: where p_decode recognises an escape starting with
// p_lead, its unit replaces the escape's p_decode-returned length of units.
template <class F>
static String unescape_units(const String &p_str, CharType p_lead, F p_decode) {
	const int len = p_str.length();
	if (p_str.find_char(p_lead) < 0) {
		return p_str;
	}
	const CharType *src = p_str.ptr();
	String res;
	res.resize(len + 1);
	CharType *dst = res.ptrw();
	int n = 0;
	for (int i = 0; i < len;) {
		CharType c = 0;
		const int l = src[i] == p_lead ? p_decode(src + i, len - i, c) : 0;
		if (l) {
			dst[n++] = c;
			i += l;
		} else {
			dst[n++] = src[i++];
		}
	}
	dst[n] = 0;
	res.resize(n + 1);
	return res;
}

// The C escape at p_src[0] == '\\': 2 and its unit, or 0 (unknown escapes and a
// final backslash stay as written).
static int c_escape_sequence(const CharType *p_src, int p_len, CharType &r_char) {
	if (p_len < 2) {
		return 0;
	}
	switch (p_src[1]) {
		case 'a':
			r_char = '\a';
			return 2;
		case 'b':
			r_char = '\b';
			return 2;
		case 'f':
			r_char = '\f';
			return 2;
		case 'n':
			r_char = '\n';
			return 2;
		case 'r':
			r_char = '\r';
			return 2;
		case 't':
			r_char = '\t';
			return 2;
		case 'v':
			r_char = '\v';
			return 2;
		case '\'':
		case '"':
		case '?':
		case '\\':
			r_char = p_src[1];
			return 2;
		default:
			return 0;
	}
}

String String::c_unescape() const {
	return unescape_units(*this, '\\', c_escape_sequence);
}

String String::json_escape() const {
	static const EscapePair table[] = {
		{ '\\', "\\\\" }, { '\b', "\\b" }, { '\f', "\\f" }, { '\n', "\\n" }, { '\r', "\\r" }, { '\t', "\\t" },
		{ '\v', "\\v" }, { '"', "\\\"" }
	};
	return escape_units(*this, table);
}

String String::xml_escape(bool p_escape_quotes) const {
	static const EscapePair table[] = { { '&', "&amp;" }, { '<', "&lt;" }, { '>', "&gt;" } };
	static const EscapePair table_quotes[] = { { '&', "&amp;" }, { '<', "&lt;" }, { '>', "&gt;" }, { '\'', "&apos;" }, { '"', "&quot;" } };
	return p_escape_quotes ? escape_units(*this, table_quotes) : escape_units(*this, table);
}

// The entity starting at p_src[0] == '&': its unit and length, or 0 when it is not
// one that xml_escape writes or a numeric reference.
static int xml_entity(const CharType *p_src, int p_len, CharType &r_char) {
	struct Named {
		const char *name;
		CharType c;
	};
	static const Named named[] = { { "&lt;", '<' }, { "&gt;", '>' }, { "&amp;", '&' }, { "&quot;", '"' }, { "&apos;", '\'' } };
	for (const Named &n : named) {
		const int l = (int)strlen(n.name);
		if (l > p_len) {
			continue;
		}
		int k = 0;
		while (k < l && p_src[k] == (CharType)n.name[k]) {
			k++;
		}
		if (k == l) {
			r_char = n.c;
			return l;
		}
	}
	if (p_len >= 4 && p_src[1] == '#') {
		const bool hex = p_src[2] == 'x' || p_src[2] == 'X';
		int i = hex ? 3 : 2;
		uint32_t value = 0;
		const int start = i;
		while (i < p_len && i - start < 8 && (hex ? is_hex_digit(p_src[i]) : is_digit(p_src[i]))) {
			value = value * (hex ? 16 : 10) + (uint32_t)hex_value(p_src[i]);
			i++;
		}
		if (i > start && i < p_len && p_src[i] == ';' && value != 0) {
			r_char = value;
			return i + 1;
		}
	}
	return 0;
}

String String::xml_unescape() const {
	return unescape_units(*this, '&', xml_entity);
}

// Keeps the unreserved characters of URIs (letters, digits, '-', '_', '.', '~') and
// writes every other byte of the UTF-8 form as "%XX".
static String percent_escape(const String &p_str) {
	const CharString temp = p_str.utf8();
	static const char hex[] = "0123456789ABCDEF";
	String res;
	const int len = temp.length();
	const uint8_t *src = (const uint8_t *)temp.get_data();
	for (int i = 0; i < len; ++i) {
		const uint8_t ord = src[i];
		if (ord == '.' || ord == '-' || ord == '_' || ord == '~' || (ord >= 'a' && ord <= 'z') || (ord >= 'A' && ord <= 'Z') || (ord >= '0' && ord <= '9')) {
			res += (CharType)ord;
		} else {
			res += '%';
			res += (CharType)hex[ord >> 4];
			res += (CharType)hex[ord & 0xF];
		}
	}
	return res;
}

// "%XX" becomes the byte XX (malformed escapes stay as written, and '+' a space
// when asked); the bytes are then read as UTF-8.
static String percent_unescape(const String &p_str, bool p_plus_is_space) {
	CharString pe;
	const CharString cs = p_str.utf8();
	const int len = cs.length();
	const char *src = cs.get_data();
	for (int i = 0; i < len; i++) {
		const uint8_t c = (uint8_t)src[i];
		if (c == '%' && i + 2 < len && is_hex_digit(src[i + 1]) && is_hex_digit(src[i + 2])) {
			pe += (char)(hex_value(src[i + 1]) * 16 + hex_value(src[i + 2]));
			i += 2;
		} else if (c == '+' && p_plus_is_space) {
			pe += ' ';
		} else {
			pe += (char)c;
		}
	}
	return String::utf8(pe.get_data(), pe.length());
}

String String::percent_encode() const {
	return percent_escape(*this);
}

String String::percent_decode() const {
	return percent_unescape(*this, false);
}

String String::http_escape() const {
	return percent_escape(*this);
}

String String::http_unescape() const {
	return percent_unescape(*this, false);
}

String String::word_wrap(int p_chars_per_line) const {
	String ret;
	int from = 0;
	int last_space = -1;
	const int len = length();
	for (int i = 0; i < len; i++) {
		const CharType c = operator[](i);
		if (c == '\n') {
			ret += substr(from, i - from + 1);
			from = i + 1;
			last_space = -1;
		} else if (i - from >= p_chars_per_line) {
			// Break at the last space of the line, or inside the word when it has none.
			if (last_space == -1) {
				ret += substr(from, i - from) + "\n";
				from = i;
			} else {
				ret += substr(from, last_space - from) + "\n";
				from = last_space + 1;
				i = from - 1;
				last_space = -1;
				continue;
			}
		}
		if (c == ' ' || c == '\t') {
			last_space = i;
		}
	}
	if (from < len) {
		ret += substr(from, len - from);
	}
	return ret;
}

String String::humanize_size(uint64_t p_size) {
	static const char *prefixes[] = { "B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB" };
	uint64_t div = 1;
	int prefix_idx = 0;
	while (prefix_idx < 6 && p_size > div * 1024) {
		div *= 1024;
		prefix_idx++;
	}
	if (prefix_idx == 0) {
		return itos((int64_t)p_size) + " " + prefixes[0];
	}
	// Two decimals below 100 units, one below 1024, none above.
	const uint64_t whole = p_size / div;
	const int digits = whole < 100 ? 2 : (whole < 1024 ? 1 : 0);
	return String::num((double)p_size / (double)div, digits).pad_decimals(digits) + " " + prefixes[prefix_idx];
}

/* Digests of the UTF-8 form */

String String::hex_encode_buffer(const uint8_t *p_buffer, int p_len) {
	static const char hex[] = "0123456789abcdef";
	if (p_len <= 0) {
		return String();
	}
	String ret;
	ret.resize(p_len * 2 + 1);
	CharType *dst = ret.ptrw();
	for (int i = 0; i < p_len; i++) {
		dst[i * 2] = hex[p_buffer[i] >> 4];
		dst[i * 2 + 1] = hex[p_buffer[i] & 0xF];
	}
	dst[p_len * 2] = 0;
	return ret;
}

String String::md5(const uint8_t *p_md5) {
	return String::hex_encode_buffer(p_md5, 16);
}

template <int N, class F>
static Vector<uint8_t> digest_of(const String &p_str, F p_func) {
	const CharString cs = p_str.utf8();
	Vector<uint8_t> ret;
	ret.resize(N);
	const int err = p_func((const unsigned char *)cs.get_data(), (size_t)cs.length(), ret.ptrw());
	ERR_FAIL_COND_V(err != 0, Vector<uint8_t>());
	return ret;
}

Vector<uint8_t> String::md5_buffer() const {
	return digest_of<16>(*this, [](const unsigned char *p_in, size_t p_len, unsigned char *r_out) { return mbedtls_md5_ret(p_in, p_len, r_out); });
}

Vector<uint8_t> String::sha1_buffer() const {
	return digest_of<20>(*this, [](const unsigned char *p_in, size_t p_len, unsigned char *r_out) { return mbedtls_sha1_ret(p_in, p_len, r_out); });
}

Vector<uint8_t> String::sha256_buffer() const {
	return digest_of<32>(*this, [](const unsigned char *p_in, size_t p_len, unsigned char *r_out) { return mbedtls_sha256_ret(p_in, p_len, r_out, 0); });
}

String String::md5_text() const {
	const Vector<uint8_t> d = md5_buffer();
	return hex_encode_buffer(d.ptr(), d.size());
}

String String::sha1_text() const {
	const Vector<uint8_t> d = sha1_buffer();
	return hex_encode_buffer(d.ptr(), d.size());
}

String String::sha256_text() const {
	const Vector<uint8_t> d = sha256_buffer();
	return hex_encode_buffer(d.ptr(), d.size());
}
