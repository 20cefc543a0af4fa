// The core of String and CharString: construction, concatenation, comparison,
// hashing, case mapping, UTF-8, searching and slicing. Numbers, paths, text
// transformations and escapes are in the other core/ustring_*.cpp files.

#include "core/ustring.h"

#include "core/error_macros.h"
#include "core/print_string.h"
#include "core/ucaps.h"
#include "core/ustring_chars.h"

#include <cstdio>
#include <cstring>

// Builds, compares, hashes, searches and cuts text held in copy-on-write buffers. Construction
// goes through the copy_from overloads, which store empty or null input as no buffer at all, so
// later code has to check the length before it reads through ptr(). Appending asks _append_space()
// for room and falls back to _append_space_slow(). split(), rsplit(), get_slice() and replace()
// locate pieces with find() or rfind() and cut them with substr(); both searches answer -1 for an
// empty key, which counts as not found. Code that resizes a buffer also writes the terminating 0
// itself.
const char CharString::_null = 0;
// Stands in for the terminator of an empty String, which has no buffer: c_str() returns its
// address and operator[] a reference to it, so it needs static lifetime.
const CharType String::_null = 0;
/* CharString */

CharString &CharString::operator=(const char *p_cstr) {
	copy_from(p_cstr);
	return *this;
}

void CharString::copy_from(const char *p_cstr) {
	// Null and "" both end up without a buffer, so size() is 0 rather than 1 and length() needs no
	// special case for a lone terminator.
	if (!p_cstr || !p_cstr[0]) {
		resize(0);
		return;
	}
	size_t len = strlen(p_cstr);
	// The element count is an int that includes the terminator, so len + 1 must still fit. On
	// failure the previous contents stay.
	ERR_FAIL_COND_MSG(len >= (size_t)INT32_MAX, "Text too long for a CharString.");
	Error err = resize((int)len + 1);
	ERR_FAIL_COND_MSG(err != OK, "Failed to copy C-string.");
	memcpy(ptrw(), p_cstr, len + 1);
}

bool CharString::operator<(const CharString &p_right) const {
	// An empty left side is less than any non-empty right side and not less than another empty
	// one.
	if (length() == 0) {
		return p_right.length() != 0;
	}
	// Bytes compare unsigned, like the code units of the text they encode.
	return strcmp(get_data(), p_right.get_data()) < 0;
}

bool CharString::operator==(const CharString &p_right) const {
	int len = length();
	if (len != p_right.length()) {
		return false;
	}
	// Two empty values are equal without calling memcmp, since neither has a block to point at.
	return len == 0 || memcmp(ptr(), p_right.ptr(), len) == 0;
}

CharString &CharString::operator+=(char p_char) {
	const int len = length();
	// One element for the new character and one for the terminator. For an empty value len is 0,
	// so the size goes from 0 to 2, not to 1.
	resize(len + 2);
	char *dst = ptrw();
	dst[len] = p_char;
	dst[len + 1] = 0;
	return *this;
}

const char *CharString::get_data() const {
	if (size()) {
		return &operator[](0);
	}
	return "";
}

/* String construction */

void String::copy_from(const char *p_cstr) {
	if (!p_cstr || !p_cstr[0]) {
		resize(0);
		return;
	}
	const size_t len = strlen(p_cstr);
	ERR_FAIL_COND_MSG(len >= (size_t)INT32_MAX, "Text too long for a String.");
	resize((int)len + 1);
	CharType *dst = ptrw();
	// Each byte is one unit: 8-bit text is taken as Latin-1, never sign-extended.
	for (size_t i = 0; i <= len; i++) {
		// The loop runs to i == len, so the terminator is copied along with the text.
		dst[i] = (uint8_t)p_cstr[i];
	}
}

void String::copy_from(const CharType *p_cstr, int p_clip_to) {
	if (!p_cstr) {
		resize(0);
		return;
	}
	int len = 0;
	const CharType *p = p_cstr;
	// The clip test comes first, so no unit at or past p_clip_to is read and the source needs no
	// terminator when a clip is given. A 0 unit ends the text earlier: "abc" clipped to 2 gives
	// "ab", clipped to 10 gives "abc".
	while ((p_clip_to < 0 || len < p_clip_to) && *(p++) != 0) {
		len++;
	}
	if (len == 0) {
		resize(0);
		return;
	}
	copy_from_unchecked(p_cstr, len);
}

// p_length units are copied; the caller has checked they hold no 0.
void String::copy_from_unchecked(const CharType *p_char, int p_length) {
	// p_length must be positive: a length of 0 would leave a buffer holding only a terminator,
	// while empty text is kept without one. copy_from() and substr() both return early for that
	// case.
	resize(p_length + 1);
	CharType *dst = ptrw();
	memcpy(dst, p_char, p_length * sizeof(CharType));
	dst[p_length] = 0;
}

void String::copy_from(CharType p_char) {
	// A 0 unit is the terminator, not text, so chr(0) gives an empty String.
	if (p_char == 0) {
		resize(0);
		return;
	}
	resize(2);
	CharType *dst = ptrw();
	dst[0] = p_char;
	dst[1] = 0;
}

String::String(const StrRange &p_range) {
	// Non-positive lengths have to stop here, because copy_from() takes a negative clip as "read
	// up to the terminator" and a range need not have one.
	if (!p_range.c_str || p_range.len <= 0) {
		return;
	}
	copy_from(p_range.c_str, p_range.len);
}

String String::chr(CharType p_char) {
	String s;
	s.copy_from(p_char);
	return s;
}

const CharType *String::c_str() const {
	return size() ? ptr() : &_null;
}

/* Concatenation and comparison */

bool String::operator==(const String &p_str) const {
	const int len = length();
	if (len != p_str.length()) {
		return false;
	}
	// Copies that share one buffer are equal without looking at the units.
	if (len == 0 || ptr() == p_str.ptr()) {
		return true;
	}
	return memcmp(ptr(), p_str.ptr(), len * sizeof(CharType)) == 0;
}

bool String::operator==(const char *p_str) const {
	if (!p_str) {
		return length() == 0;
	}
	const CharType *a = c_str();
	const uint8_t *b = (const uint8_t *)p_str;
	int len = length();
	for (int i = 0; i < len; i++) {
		// Checking b[i] for 0 before going on keeps the loop from reading past the end of a
		// shorter p_str.
		if (b[i] == 0 || a[i] != b[i]) {
			return false;
		}
	}
	// All units of this String matched; p_str must end here too. Comparing "ab" with "abc" passes
	// the loop and fails on b[2] == 'c'.
	return b[len] == 0;
}

bool String::operator==(const CharType *p_str) const {
	if (!p_str) {
		return length() == 0;
	}
	const CharType *a = c_str();
	int len = length();
	for (int i = 0; i < len; i++) {
		if (p_str[i] == 0 || a[i] != p_str[i]) {
			return false;
		}
	}
	return p_str[len] == 0;
}

bool String::operator==(const StrRange &p_str_range) const {
	const int len = p_str_range.len;
	if (length() != len) {
		return false;
	}
	if (len == 0) {
		return true;
	}
	return memcmp(ptr(), p_str_range.c_str, len * sizeof(CharType)) == 0;
}

bool operator==(const char *p_chr, const String &p_str) {
	return p_str == p_chr;
}

String String::operator+(const String &p_str) const {
	const int lhs_len = length();
	const int rhs_len = p_str.length();
	// With one side empty the other is returned as a copy that shares its buffer, so nothing is
	// allocated. This also keeps null pointers away from the memcpy calls below.
	if (rhs_len == 0) {
		return *this;
	}
	if (lhs_len == 0) {
		return p_str;
	}
	// One block of the final size, both sides copied once.
	String res;
	// The sum is taken in 64 bits because two int lengths can exceed INT32_MAX together. In that
	// case the left side is returned unchanged.
	ERR_FAIL_COND_V((int64_t)lhs_len + rhs_len >= INT32_MAX, *this);
	res.resize(lhs_len + rhs_len + 1);
	CharType *dst = res.ptrw();
	memcpy(dst, ptr(), lhs_len * sizeof(CharType));
	memcpy(dst + lhs_len, p_str.ptr(), rhs_len * sizeof(CharType));
	dst[lhs_len + rhs_len] = 0;
	return res;
}

String String::operator+(CharType p_char) const {
	String res = *this;
	res += p_char;
	return res;
}

String operator+(const char *p_chr, const String &p_str) {
	String tmp = p_chr;
	tmp += p_str;
	return tmp;
}

String operator+(CharType p_chr, const String &p_str) {
	// A p_chr of 0 becomes an empty String here, so the result is then just p_str.
	return (String::chr(p_chr) + p_str);
}

// Reached when the String has no buffer, shares it, or its block has no room for p_count more
// units. The returned pointer is the position of the old terminator, which the caller overwrites;
// on null the caller must leave the text alone.
CharType *String::_append_space_slow(int p_count) {
	const int len = length();
	ERR_FAIL_COND_V((int64_t)len + p_count >= INT32_MAX, nullptr);
	if (resize(len + p_count + 1) != OK) {
		return nullptr;
	}
	return ptrw() + len;
}

String &String::operator+=(const String &p_str) {
	if (p_str.empty()) {
		return *this;
	}
	// Assigning shares the buffer of p_str instead of copying its units.
	if (empty()) {
		*this = p_str;
		return *this;
	}
	// p_str may be *this: its length and units are read before and after growing,
	// and growing never changes the units already there.
	const int rhs_len = p_str.length();
	// From here length() already counts the new units, so a self-append must use the rhs_len read
	// above. For "ab" += itself, dst points at index 2 and the two units at the front are copied
	// there, without overlap.
	CharType *dst = _append_space(rhs_len);
	if (dst) {
		memcpy(dst, p_str.ptr(), rhs_len * sizeof(CharType));
		dst[rhs_len] = 0;
	}
	return *this;
}

String &String::operator+=(const char *p_str) {
	if (!p_str || p_str[0] == 0) {
		return *this;
	}
	const size_t src_len = strlen(p_str);
	ERR_FAIL_COND_V_MSG(src_len >= (size_t)INT32_MAX, *this, "Text too long for a String.");
	CharType *dst = _append_space((int)src_len);
	if (dst) {
		for (size_t i = 0; i <= src_len; i++) {
			dst[i] = (uint8_t)p_str[i];
		}
	}
	return *this;
}

// The units are first copied into a temporary String, so p_str may point into this String's own
// buffer, which growing could move.
String &String::operator+=(const CharType *p_str) {
	*this += String(p_str);
	return *this;
}

bool String::operator<(const CharType *p_str) const {
	if (!p_str) {
		return false; // null text is empty, and nothing is less than that
	}
	if (empty() && p_str[0] == 0) {
		return false;
	}
	if (empty()) {
		return true;
	}
	return is_str_less(c_str(), p_str);
}

bool String::operator<(const char *p_str) const {
	if (!p_str) {
		return false;
	}
	if (empty() && p_str[0] == 0) {
		return false;
	}
	if (empty()) {
		return true;
	}
	// The cast to uint8_t keeps bytes from 0x80 up positive: 0xE9 compares as 233, the same value
	// copy_from() would store for it.
	return is_str_less(c_str(), (const uint8_t *)p_str);
}

bool String::operator<(const String &p_str) const {
	return operator<(p_str.c_str());
}

bool String::operator<=(const String &p_str) const {
	// Derived from operator< so that the two can't disagree: a <= b holds exactly when b < a does
	// not.
	return !(p_str < *this);
}

signed char String::casecmp_to(const String &p_str) const {
	if (empty() && p_str.empty()) {
		return 0;
	}
	if (empty()) {
		return -1;
	}
	if (p_str.empty()) {
		return 1;
	}
	const CharType *that_str = p_str.c_str();
	const CharType *this_str = c_str();
	// The end-of-text tests come before the unit comparison, so a proper prefix sorts first: "ab"
	// against "abc" gives -1. Units compare unsigned here, while operator< casts them to int32_t;
	// the two orders agree for units below 0x80000000.
	while (true) {
		if (*that_str == 0 && *this_str == 0) {
			return 0;
		} else if (*this_str == 0) {
			return -1;
		} else if (*that_str == 0) {
			return 1;
		} else if (*this_str < *that_str) {
			return -1;
		} else if (*this_str > *that_str) {
			return 1;
		}
		this_str++;
		that_str++;
	}
}

signed char String::nocasecmp_to(const String &p_str) const {
	if (empty() && p_str.empty()) {
		return 0;
	}
	if (empty()) {
		return -1;
	}
	if (p_str.empty()) {
		return 1;
	}
	const CharType *that_str = p_str.c_str();
	const CharType *this_str = c_str();
	while (true) {
		if (*that_str == 0 && *this_str == 0) {
			return 0;
		} else if (*this_str == 0) {
			return -1;
		} else if (*that_str == 0) {
			return 1;
		}
		// Folding to upper case decides where the characters between 'Z' and 'a' sort. '_' (0x5F)
		// comes after every ASCII letter here, since 'b' is compared as 'B' (0x42); folding to
		// lower case would put it before them.
		const CharType a = char_uppercase(*this_str);
		const CharType b = char_uppercase(*that_str);
		if (a < b) {
			return -1;
		} else if (a > b) {
			return 1;
		}
		this_str++;
		that_str++;
	}
}

signed char String::naturalnocasecmp_to(const String &p_str) const {
	const CharType *this_str = c_str();
	const CharType *that_str = p_str.c_str();

	if (this_str && that_str) {
		// Hidden files ("." prefixed) sort before the rest, by their dot count.
		while (*this_str == '.' || *that_str == '.') {
			// Both pointers advance one dot at a time, and the first side without a dot sorts
			// later. So ".a" comes before "a", and "..a" before ".a".
			if (*this_str++ != '.') {
				return 1;
			}
			if (*that_str++ != '.') {
				return -1;
			}
			if (!*that_str) {
				return 1;
			}
			if (!*this_str) {
				return -1;
			}
		}

		while (*this_str) {
			if (!*that_str) {
				return 1;
			} else if (is_digit(*this_str)) {
				// A digit sorts before anything that is not a digit; the mirrored case is the
				// is_digit(*that_str) branch below.
				if (!is_digit(*that_str)) {
					return -1;
				}
				// Digit runs compare by value.
				const int64_t this_int = to_int(this_str);
				const int64_t that_int = to_int(that_str);
				if (this_int < that_int) {
					return -1;
				} else if (this_int > that_int) {
					return 1;
				}
				// The values are equal, but the runs may differ in length, so each side skips its
				// own. "file2" sorts before "file10" because 2 < 10, while "a01" and "a1" compare
				// as 0: a result of 0 does not mean the texts are identical.
				while (is_digit(*this_str)) {
					this_str++;
				}
				while (is_digit(*that_str)) {
					that_str++;
				}
			} else if (is_digit(*that_str)) {
				return 1;
			} else {
				const CharType a = char_uppercase(*this_str);
				const CharType b = char_uppercase(*that_str);
				if (a < b) {
					return -1;
				} else if (a > b) {
					return 1;
				}
				this_str++;
				that_str++;
			}
		}
		if (*that_str) {
			return -1;
		}
	}
	return 0;
}

/* Hashing */

static _FORCE_INLINE_ uint32_t hash_units(const CharType *p_cstr, int p_len) {
	// hash * 33 + c per unit, four units a step: the same sum (mod 2^32) with the
	// multiplications of a step independent of each other.
	constexpr uint32_t P1 = 33, P2 = P1 * 33, P3 = P2 * 33, P4 = P3 * 33;
	// The seed and the factor 33 must match the hash() overloads below, so that the same text
	// gives the same value whether it is held as 8-bit or 32-bit units, counted or terminated. For
	// "a" that is 5381 * 33 + 97 = 177670.
	uint32_t hashv = 5381;
	int i = 0;
	for (; i + 4 <= p_len; i += 4) {
		hashv = hashv * P4 + uint32_t(p_cstr[i]) * P3 + uint32_t(p_cstr[i + 1]) * P2 + uint32_t(p_cstr[i + 2]) * P1 + uint32_t(p_cstr[i + 3]);
	}
	for (; i < p_len; i++) {
		hashv = hashv * P1 + uint32_t(p_cstr[i]);
	}
	return hashv;
}

uint32_t String::hash(const CharType *p_cstr, int p_len) {
	return hash_units(p_cstr, p_len);
}

uint32_t String::hash(const CharType *p_cstr) {
	uint32_t hashv = 5381;
	uint32_t c;
	while ((c = *p_cstr++)) {
		// (hashv << 5) + hashv is hashv * 33, wrapping modulo 2^32 as in hash_units().
		hashv = ((hashv << 5) + hashv) + c;
	}
	return hashv;
}

uint32_t String::hash(const char *p_cstr, int p_len) {
	uint32_t hashv = 5381;
	for (int i = 0; i < p_len; i++) {
		// The cast to uint8_t makes bytes from 0x80 up hash like the Latin-1 units a String stores
		// for them.
		hashv = ((hashv << 5) + hashv) + (uint8_t)p_cstr[i];
	}
	return hashv;
}

uint32_t String::hash(const char *p_cstr) {
	uint32_t hashv = 5381;
	uint32_t c;
	while ((c = (uint8_t)*p_cstr++)) {
		hashv = ((hashv << 5) + hashv) + c;
	}
	return hashv;
}

uint32_t String::hash() const {
	// An empty String passes a length of 0, so its pointer is not read and the result is the seed
	// 5381.
	return hash_units(ptr(), length());
}

/* Case mapping */

static CharType find_case(const CaseMapPair *p_table, int p_size, CharType p_char) {
	// Binary search, so p_table must be sorted by ascending `from`. A character without an entry
	// comes back unchanged.
	int low = 0;
	int high = p_size - 1;
	while (low <= high) {
		const int middle = (low + high) / 2;
		if (p_char < p_table[middle].from) {
			high = middle - 1;
		} else if (p_char > p_table[middle].from) {
			low = middle + 1;
		} else {
			return p_table[middle].to;
		}
	}
	return p_char;
}

CharType String::char_uppercase(CharType p_char) {
	// ASCII is handled by arithmetic and skips the table search. One unit maps to one unit, which
	// is what lets to_upper() work in place without changing the length.
	if (p_char < 0x80) {
		return is_lower_ascii(p_char) ? p_char - ('a' - 'A') : p_char;
	}
	return find_case(caps_to_upper, sizeof(caps_to_upper) / sizeof(caps_to_upper[0]), p_char);
}

CharType String::char_lowercase(CharType p_char) {
	if (p_char < 0x80) {
		return is_upper_ascii(p_char) ? p_char + ('a' - 'A') : p_char;
	}
	return find_case(caps_to_lower, sizeof(caps_to_lower) / sizeof(caps_to_lower[0]), p_char);
}

String String::to_upper() const {
	String upper = *this;
	const int len = upper.length();
	if (len == 0) {
		return upper;
	}
	// `upper` still shares its buffer with this String; ptrw() gives it a copy of its own before
	// the first write.
	CharType *p = upper.ptrw();
	for (int i = 0; i < len; i++) {
		p[i] = char_uppercase(p[i]);
	}
	return upper;
}

String String::to_lower() const {
	String lower = *this;
	const int len = lower.length();
	if (len == 0) {
		return lower;
	}
	CharType *p = lower.ptrw();
	for (int i = 0; i < len; i++) {
		p[i] = char_lowercase(p[i]);
	}
	return lower;
}

/* UTF-8 */

// A line on standard output (through the logger once the OS object exists).
static void print_unicode_error(const char *p_reason) {
	print_line(String("Unicode error: ") + p_reason);
}

// Sequence length of a lead byte that passed the first pass (1 to 6).
static _FORCE_INLINE_ int utf8_sequence_length(uint8_t c) {
	// Each test checks a run of leading 1 bits followed by a 0. A continuation byte (10xxxxxx)
	// matches none of them and gives 0, as do 0xFE and 0xFF.
	if ((c & 0x80) == 0) {
		return 1;
	} else if ((c & 0xE0) == 0xC0) {
		return 2;
	} else if ((c & 0xF0) == 0xE0) {
		return 3;
	} else if ((c & 0xF8) == 0xF0) {
		return 4;
	} else if ((c & 0xFC) == 0xF8) {
		return 5;
	} else if ((c & 0xFE) == 0xFC) {
		return 6;
	}
	return 0;
}

bool String::parse_utf8(const char *p_utf8, int p_len) {
	// Null counts as an error, and the text held before is kept. The errors of the first pass keep
	// it as well, since the buffer is only resized after that pass.
	if (!p_utf8) {
		return true;
	}
	const uint8_t *src = (const uint8_t *)p_utf8;
	size_t avail = p_len < 0 ? strlen(p_utf8) : (size_t)p_len;

	// A byte order mark carries no text.
	if (avail > 2 && src[0] == 0xEF && src[1] == 0xBB && src[2] == 0xBF) {
		src += 3;
		avail -= 3;
	}
	if (avail == 0 || src[0] == 0) {
		clear();
		return false;
	}

	// First pass: count characters and validate lead bytes, up to the end or a 0 byte.
	size_t byte_count = 0;
	int char_count = 0;
	int pending = 0;
	while (byte_count < avail && src[byte_count] != 0) {
		const uint8_t c = src[byte_count];
		// `pending` is the number of bytes still owed to the current sequence. Those bytes are
		// only counted here; whether they are continuation bytes is checked in the second pass.
		if (pending == 0) {
			const int seq = utf8_sequence_length(c);
			if (seq == 0) {
				print_unicode_error("invalid skip");
				return true;
			}
			// The lead bytes 0xC0 and 0xC1 could only encode values below 0x80, which must be
			// written as a single byte.
			if (seq == 2 && (c & 0x1E) == 0) {
				print_unicode_error("overlong rejected");
				return true;
			}
			pending = seq - 1;
			// Leaves room for the terminator, so that char_count + 1 below still fits an int.
			if (char_count == INT32_MAX - 1) {
				print_unicode_error("no space left");
				return true;
			}
			char_count++;
		} else {
			pending--;
		}
		byte_count++;
	}
	// The input ended, or a 0 byte came, in the middle of a sequence.
	if (pending) {
		print_unicode_error("no space left");
		return true;
	}

	// Second pass: decode into a buffer sized by the count.
	resize(char_count + 1);
	CharType *dst = ptrw();
	int written = 0;
	size_t pos = 0;
	const char *failure = nullptr;
	while (pos < byte_count) {
		const uint8_t lead = src[pos];
		// This pass steps over the same lead bytes as the first, so seq is never 0 here and
		// `written` can't exceed char_count.
		const int seq = utf8_sequence_length(lead);
		if ((size_t)seq > byte_count - pos) {
			failure = "no space left";
			break;
		}
		// Keeps the bits below the length marker: for seq 3 the mask is 0xFF >> 4 = 0x0F. It does
		// not fit seq 1, which is why that case stores the lead byte itself.
		const uint8_t payload = lead & (0xFF >> (seq + 1));
		if (seq == 1) {
			dst[written++] = lead;
			pos++;
			continue;
		}
		if (seq > 2 && payload == 0 && (src[pos + 1] & 0x3F) == 0 && ((src[pos + 2] & 0x7F) >> (7 - seq)) == 0) {
			failure = "invalid utf8 overlong";
			break;
		}
		// Each continuation byte adds six low bits. For E2 82 AC: payload 0x2, then 0x2 << 6 |
		// 0x02 = 0x82, then 0x82 << 6 | 0x2C = 0x20AC.
		uint32_t unichar = payload;
		for (int i = 1; i < seq; i++) {
			const uint8_t c = src[pos + i];
			if ((c & 0xC0) != 0x80) {
				failure = "invalid utf8";
				break;
			}
			unichar = (unichar << 6) | (c & 0x3F);
		}
		// The break inside the for loop only leaves that loop; this one ends the decoding before
		// the broken character is stored.
		if (failure) {
			break;
		}
		dst[written++] = unichar;
		pos += seq;
	}
	if (failure) {
		// What was decoded so far stays.
		if (written == 0) {
			clear();
		} else {
			resize(written + 1);
			ptrw()[written] = 0;
		}
		print_unicode_error(failure);
		return true;
	}
	dst[written] = 0;
	return false;
}

String String::utf8(const char *p_utf8, int p_len) {
	String ret;
	// The error flag is dropped: malformed input gives the characters decoded before the fault, or
	// an empty String. Callers that need to know use parse_utf8().
	ret.parse_utf8(p_utf8, p_len);
	return ret;
}

static _FORCE_INLINE_ int utf8_encoded_length(uint32_t c) {
	// The limits are the payload capacities of 1 to 6 bytes: 7, 11, 16, 21, 26 and 31 bits.
	// utf8_byte_length() and utf8() must both use this function, or the buffer size and the bytes
	// written would differ.
	if (c < 0x80) {
		return 1;
	} else if (c < 0x800) {
		return 2;
	} else if (c < 0x10000) {
		return 3;
	} else if (c < 0x200000) {
		return 4;
	} else if (c < 0x4000000) {
		return 5;
	} else if (c < 0x80000000) {
		return 6;
	}
	return 0; // Units with the top bit set have no encoding.
}

int64_t String::utf8_byte_length() const {
	const int len = length();
	const CharType *src = ptr();
	int64_t bytes = 0;
	for (int i = 0; i < len; i++) {
		bytes += utf8_encoded_length(src[i]);
	}
	return bytes;
}

CharString String::utf8() const {
	const int len = length();
	if (len == 0) {
		return CharString();
	}
	const CharType *src = ptr();
	const int64_t bytes = utf8_byte_length();
	CharString utf8s;
	// Possible for non-empty text too, when none of its units has an encoding.
	if (bytes == 0) {
		return utf8s;
	}
	ERR_FAIL_COND_V(bytes >= INT32_MAX, utf8s);
	utf8s.resize((int)bytes + 1);
	uint8_t *dst = (uint8_t *)utf8s.ptrw();
	for (int i = 0; i < len; i++) {
		const uint32_t c = src[i];
		const int n = utf8_encoded_length(c);
		if (n == 1) {
			*dst++ = (uint8_t)c;
			continue;
		}
		if (n == 0) {
			continue;
		}
		// Lead byte: n high bits set, then the top payload bits.
		*dst++ = (uint8_t)((0xFF00 >> n) | (c >> (6 * (n - 1))));
		// The remaining bytes carry six bits each, highest first. For 0x20AC, n is 3: the lead
		// byte is 0xE0 | 0x2 = 0xE2, then k = 1 gives 0x82 and k = 0 gives 0xAC.
		for (int k = n - 2; k >= 0; k--) {
			*dst++ = (uint8_t)(0x80 | ((c >> (6 * k)) & 0x3F));
		}
	}
	*dst = 0;
	return utf8s;
}

CharString String::ascii(bool p_allow_extended) const {
	if (!length()) {
		return CharString();
	}
	CharString cs;
	cs.resize(size());
	char *dst = cs.ptrw();
	const CharType *src = ptr();
	// size() counts the terminator, so the loop copies it as the last byte.
	for (int i = 0; i < size(); i++) {
		dst[i] = (char)(uint8_t)src[i];
	}
	return cs;
}

/* Searching */

int String::find(const String &p_str, int p_from) const {
	if (p_from < 0) {
		return -1;
	}
	const int src_len = p_str.length();
	const int len = length();
	if (src_len == 0 || len == 0) {
		return -1;
	}
	const CharType *src = ptr();
	const CharType *str = p_str.ptr();
	// A key longer than the text makes the bound negative and the loop does not run. Comparing the
	// first unit avoids a memcmp call at most positions that can't match.
	for (int i = p_from; i <= len - src_len; i++) {
		if (src[i] == str[0] && memcmp(src + i, str, src_len * sizeof(CharType)) == 0) {
			return i;
		}
	}
	return -1;
}

int String::find(const char *p_str, int p_from) const {
	if (p_from < 0 || !p_str) {
		return -1;
	}
	const int len = length();
	const int src_len = (int)strlen(p_str);
	if (src_len == 0 || len == 0) {
		return -1;
	}
	const CharType *src = ptr();
	const uint8_t *str = (const uint8_t *)p_str;
	for (int i = p_from; i <= len - src_len; i++) {
		int j = 0;
		while (j < src_len && src[i + j] == str[j]) {
			j++;
		}
		if (j == src_len) {
			return i;
		}
	}
	return -1;
}

// The loop stops before the terminator, so searching for 0 does not report the end of the text.
int String::find_char(const CharType &p_char, int p_from) const {
	if (p_from < 0) {
		return -1;
	}
	const int len = length();
	const CharType *src = c_str();
	for (int i = p_from; i < len; i++) {
		if (src[i] == p_char) {
			return i;
		}
	}
	return -1;
}

int String::findn(const String &p_str, int p_from) const {
	if (p_from < 0) {
		return -1;
	}
	const int src_len = p_str.length();
	const int len = length();
	if (src_len == 0 || len == 0) {
		return -1;
	}
	const CharType *src = ptr();
	const CharType *str = p_str.ptr();
	for (int i = p_from; i <= len - src_len; i++) {
		int j = 0;
		// Both sides are folded on every comparison; neither text is copied or changed.
		while (j < src_len && char_lowercase(src[i + j]) == char_lowercase(str[j])) {
			j++;
		}
		if (j == src_len) {
			return i;
		}
	}
	return -1;
}

// Backward searches start at p_from (clamped so the key fits); a negative p_from
// starts at the last position where the key fits.
int String::rfind(const String &p_str, int p_from) const {
	const int src_len = p_str.length();
	const int len = length();
	const int limit = len - src_len;
	if (limit < 0 || src_len == 0 || len == 0) {
		return -1;
	}
	// p_from is the highest index a match may start at, not where it may end. For "a/b/c" and "/",
	// the limit is 4 and the result 3; with p_from 2 the result is 1.
	if (p_from < 0 || p_from > limit) {
		p_from = limit;
	}
	const CharType *src = ptr();
	const CharType *str = p_str.ptr();
	for (int i = p_from; i >= 0; i--) {
		if (src[i] == str[0] && memcmp(src + i, str, src_len * sizeof(CharType)) == 0) {
			return i;
		}
	}
	return -1;
}

int String::rfindn(const String &p_str, int p_from) const {
	const int src_len = p_str.length();
	const int len = length();
	const int limit = len - src_len;
	if (limit < 0 || src_len == 0 || len == 0) {
		return -1;
	}
	if (p_from < 0 || p_from > limit) {
		p_from = limit;
	}
	const CharType *src = ptr();
	const CharType *str = p_str.ptr();
	for (int i = p_from; i >= 0; i--) {
		int j = 0;
		while (j < src_len && char_lowercase(src[i + j]) == char_lowercase(str[j])) {
			j++;
		}
		if (j == src_len) {
			return i;
		}
	}
	return -1;
}

int String::find_last(const String &p_str) const {
	return rfind(p_str);
}

int String::findmk(const Vector<String> &p_keys, int p_from, int *r_key) const {
	if (p_from < 0) {
		return -1;
	}
	const int key_count = p_keys.size();
	const int len = length();
	if (key_count == 0 || len == 0) {
		return -1;
	}
	const String *keys = p_keys.ptr();
	const CharType *src = ptr();
	for (int i = p_from; i < len; i++) {
		// The earliest position wins, and at one position the first key in list order: with the
		// keys "a" and "ab", the text "ab" reports key 0. Empty keys are skipped, and r_key is
		// left untouched when nothing is found.
		for (int k = 0; k < key_count; k++) {
			const int key_len = keys[k].length();
			if (key_len == 0 || key_len > len - i) {
				continue;
			}
			if (memcmp(src + i, keys[k].ptr(), key_len * sizeof(CharType)) == 0) {
				if (r_key) {
					*r_key = k;
				}
				return i;
			}
		}
	}
	return -1;
}

bool String::begins_with(const String &p_string) const {
	const int l = p_string.length();
	if (l > length()) {
		return false;
	}
	return l == 0 || memcmp(ptr(), p_string.ptr(), l * sizeof(CharType)) == 0;
}

bool String::begins_with(const char *p_string) const {
	// A null prefix is refused, whereas an empty one matches any text.
	if (!p_string) {
		return false;
	}
	const CharType *str = c_str();
	const int len = length();
	int i = 0;
	for (; p_string[i]; i++) {
		if (i >= len || str[i] != (uint8_t)p_string[i]) {
			return false;
		}
	}
	return true;
}

bool String::ends_with(const String &p_string) const {
	const int l = p_string.length();
	const int len = length();
	if (l > len) {
		return false;
	}
	return l == 0 || memcmp(ptr() + len - l, p_string.ptr(), l * sizeof(CharType)) == 0;
}

/* Slicing */

String String::substr(int p_from, int p_chars) const {
	const int len = length();
	// Only -1 means "to the end"; other negative counts give an empty String below.
	if (p_chars == -1) {
		p_chars = len - p_from;
	}
	if (len == 0 || p_from < 0 || p_from >= len || p_chars <= 0) {
		return "";
	}
	// Compared by subtraction, since p_from + p_chars could overflow. "hello".substr(3, 10) is cut
	// to 2 units and gives "lo".
	if (p_chars > len - p_from) {
		p_chars = len - p_from;
	}
	if (p_from == 0 && p_chars >= len) {
		return *this;
	}
	String s;
	s.copy_from_unchecked(ptr() + p_from, p_chars);
	return s;
}

String String::left(int p_pos) const {
	if (p_pos <= 0) {
		return "";
	}
	if (p_pos >= length()) {
		return *this;
	}
	return substr(0, p_pos);
}

// p_pos is the index where the result starts, not its length: "hello".right(2) is "llo".
String String::right(int p_pos) const {
	if (p_pos >= length()) {
		return "";
	}
	if (p_pos <= 0) {
		return *this;
	}
	return substr(p_pos, length() - p_pos);
}

// p_maxsplit limits the number of cuts, so there can be one piece more; 0 or less means no limit.
// "a,b,c" with a limit of 1 gives "a" and "b,c". Pieces dropped for being empty do not count
// towards it.
Vector<String> String::split(const String &p_splitter, bool p_allow_empty, int p_maxsplit) const {
	Vector<String> ret;
	const int len = length();
	int from = 0;
	while (true) {
		int end = find(p_splitter, from);
		if (end < 0) {
			end = len;
		}
		if (p_allow_empty || end > from) {
			if (p_maxsplit > 0 && ret.size() == p_maxsplit) {
				// The rest of the text is the last piece.
				ret.push_back(substr(from, len - from));
				break;
			}
			ret.push_back(substr(from, end - from));
		}
		// A match starts before len, so end == len can only be the value set above for "no more
		// splitters". A trailing splitter still gets its empty piece: "a," gives "a" and "" when
		// empty pieces are allowed.
		if (end == len) {
			break;
		}
		from = end + p_splitter.length();
	}
	return ret;
}

// Cuts from the right, so a limit leaves the unsplit rest at the front: "a,b,c" with p_maxsplit 1
// gives "a,b" and "c".
Vector<String> String::rsplit(const String &p_splitter, bool p_allow_empty, int p_maxsplit) const {
	Vector<String> ret;
	const int len = length();
	const int splitter_len = p_splitter.length();
	int remaining_len = len;
	while (true) {
		if (remaining_len < splitter_len || (p_maxsplit > 0 && p_maxsplit == ret.size())) {
			// No room for another divisor, or enough pieces: the rest is the first piece.
			if (p_allow_empty || remaining_len > 0) {
				ret.push_back(substr(0, remaining_len));
			}
			break;
		}
		// Starting at remaining_len - splitter_len keeps a match entirely inside the part not yet
		// handled. The check above guarantees this is not negative, which rfind() would take as
		// "from the end".
		const int left_edge = splitter_len ? rfind(p_splitter, remaining_len - splitter_len) : -1;
		if (left_edge < 0) {
			// No more divisors.
			if (p_allow_empty || remaining_len > 0) {
				ret.push_back(substr(0, remaining_len));
			}
			break;
		}
		const int substr_start = left_edge + splitter_len;
		if (p_allow_empty || substr_start < remaining_len) {
			ret.push_back(substr(substr_start, remaining_len - substr_start));
		}
		remaining_len = left_edge;
	}
	// The pieces were collected from last to first.
	ret.invert();
	return ret;
}

int String::get_slice_count(String p_splitter) const {
	// Empty text has 0 slices here, although split() gives one empty piece for it when empty
	// pieces are allowed.
	if (empty() || p_splitter.empty()) {
		return 0;
	}
	int pos = 0;
	int slices = 1;
	while ((pos = find(p_splitter, pos)) >= 0) {
		slices++;
		pos += p_splitter.length();
	}
	return slices;
}

// Scans from the start on each call, so a loop over all slices rereads the text every time;
// split() goes through it once. An index past the last slice gives "".
String String::get_slice(String p_splitter, int p_slice) const {
	if (empty() || p_splitter.empty() || p_slice < 0) {
		return "";
	}
	int prev_pos = 0;
	const int len = length();
	for (int i = 0;; i++) {
		int pos = find(p_splitter, prev_pos);
		if (pos == -1) {
			pos = len;
		}
		if (p_slice == i) {
			return substr(prev_pos, pos - prev_pos);
		}
		if (pos == len) {
			return "";
		}
		prev_pos = pos + p_splitter.length();
	}
}

String String::get_slicec(CharType p_splitter, int p_slice) const {
	if (empty() || p_slice < 0) {
		return "";
	}
	const CharType *c = ptr();
	int i = 0;
	int prev = 0;
	int count = 0;
	while (true) {
		// The terminator closes the last slice and is what stops the loop; the empty() check above
		// ensures there is a buffer that has one.
		if (c[i] == 0 || c[i] == p_splitter) {
			if (p_slice == count) {
				return substr(prev, i - prev);
			} else if (c[i] == 0) {
				return "";
			}
			count++;
			prev = i + 1;
		}
		i++;
	}
}

String String::strip_edges(bool left, bool right) const {
	const int len = length();
	int beg = 0;
	int end = len;
	const CharType *src = c_str();
	if (left) {
		// Every unit up to 32 counts as whitespace, control characters included; wider spaces such
		// as 0xA0 stay.
		while (beg < len && src[beg] <= 32) {
			beg++;
		}
	}
	if (right) {
		// Stopping at beg keeps the edges from crossing: for text made only of spaces beg reaches
		// len, and substr() returns "".
		while (end > beg && src[end - 1] <= 32) {
			end--;
		}
	}
	if (beg == 0 && end == len) {
		return *this;
	}
	return substr(beg, end - beg);
}

String String::replace(const String &p_key, const String &p_with) const {
	const int key_len = p_key.length();
	int search_from = 0;
	int result = find(p_key, 0);
	if (result < 0) {
		return *this;
	}
	String new_string;
	while (result >= 0) {
		new_string += substr(search_from, result - search_from);
		new_string += p_with;
		// The search goes on in the original text after the match, so a key contained in p_with is
		// not replaced again and the loop ends. Matches don't overlap: replacing "aa" by "b" in
		// "aaa" gives "ba".
		search_from = result + key_len;
		result = find(p_key, search_from);
	}
	new_string += substr(search_from, length() - search_from);
	return new_string;
}

String String::replace(const char *p_key, const char *p_with) const {
	return replace(String(p_key), String(p_with));
}

uint64_t String::hash64() const {
	uint64_t hashv = 5381;
	const CharType *chr = c_str();
	uint64_t c;
	while ((c = *chr++)) {
		// The same recurrence as hash() but kept to 64 bits, so for text without an embedded 0
		// unit the low 32 bits equal the result of hash().
		hashv = ((hashv << 5) + hashv) + c;
	}
	return hashv;
}
