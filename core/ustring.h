#pragma once

// The engine's text types.
//
// A String is a shared, copy-on-write buffer of 32-bit code units, one Unicode code
// point per unit (no surrogate pairs), followed by one terminating 0 unit that the
// buffer's element count includes. An empty String holds no buffer at all, so
// creating, copying and destroying empty text never allocates. Copies share the
// buffer (one atomic increment); the first write to a shared buffer copies it.
//
// CharString is the same scheme over 8-bit units: UTF-8 or ASCII bytes handed to the
// operating system, files and the network.
//
// Conversions never fail loudly: malformed number text gives the parsed prefix or 0,
// and malformed UTF-8 is reported once and returned as an error flag.

#include "core/cowdata.h"
#include "core/error_macros.h"
#include "core/typedefs.h"
#include "core/vector.h"

class CharString {
	CowData<char> _cowdata;
	static const char _null;

public:
	_FORCE_INLINE_ char *ptrw() { return _cowdata.ptrw(); }
	_FORCE_INLINE_ const char *ptr() const { return _cowdata.ptr(); }
	_FORCE_INLINE_ int size() const { return _cowdata.size(); }
	_FORCE_INLINE_ Error resize(int p_size) { return _cowdata.resize(p_size); }
	_FORCE_INLINE_ char get(int p_index) const { return operator[](p_index); }
	_FORCE_INLINE_ void set(int p_index, const char &p_elem) { _cowdata.set(p_index, p_elem); }
	// Index size() reads the terminator, also of an empty CharString. Other indexes
	// outside the text report and read a 0.
	_FORCE_INLINE_ const char &operator[](int p_index) const {
		if (unlikely(p_index == _cowdata.size())) {
			return _null;
		}
		ERR_FAIL_INDEX_V(p_index, size(), _null);
		return _cowdata.ptr()[p_index];
	}

	CharString() = default;
	CharString(const CharString &p_str) = default;
	CharString(CharString &&p_str) = default;
	CharString &operator=(const CharString &p_str) = default;
	CharString &operator=(CharString &&p_str) = default;
	CharString(const char *p_cstr) { copy_from(p_cstr); }
	CharString &operator=(const char *p_cstr);

	bool operator<(const CharString &p_right) const;
	bool operator==(const CharString &p_right) const;
	bool operator!=(const CharString &p_right) const { return !(*this == p_right); }
	CharString &operator+=(char p_char);

	// Bytes before the terminator.
	int length() const { return size() ? size() - 1 : 0; }
	// Never null: "" for an empty CharString.
	const char *get_data() const;

private:
	void copy_from(const char *p_cstr);
};

// A view of units without a buffer of its own, for comparisons against text held
// elsewhere (for example the text a StringName points to).
struct StrRange {
	const CharType *c_str;
	int len;

	StrRange(const CharType *p_c_str = nullptr, int p_len = 0) {
		c_str = p_c_str;
		len = p_len;
	}
};

class String {
	CowData<CharType> _cowdata;
	static const CharType _null;

	void copy_from(const char *p_cstr);
	void copy_from(const CharType *p_cstr, int p_clip_to = -1);
	void copy_from(CharType p_char);
	void copy_from_unchecked(const CharType *p_char, int p_length);

	// Makes room for p_count more units before the terminator and returns where they
	// go; the caller writes them and the new terminator. Appending stays inside the
	// block while its power-of-two size has room, touching only the count. Null when
	// the buffer cannot grow.
	_FORCE_INLINE_ CharType *_append_space(int p_count) {
		CharType *p = _cowdata._ptr;
		if (likely(p != nullptr)) {
			const uint32_t sz = *_cowdata._size_word();
			// The block holds next_power_of_2(sz * 4) bytes; sz >= 1 (the terminator).
			const uint64_t capacity = uint64_t(1) << (64 - __builtin_clzll((uint64_t)sz * sizeof(CharType) - 1));
			if (likely(CowData<CharType>::_load_refc(p) == 1 && ((uint64_t)sz + (uint64_t)p_count) * sizeof(CharType) <= capacity)) {
				*_cowdata._size_word() = sz + (uint32_t)p_count;
				return p + sz - 1;
			}
		}
		return _append_space_slow(p_count);
	}
	CharType *_append_space_slow(int p_count);

public:
	// Returned by the searches when nothing is found.
	enum {
		npos = -1
	};

	_FORCE_INLINE_ CharType *ptrw() { return _cowdata.ptrw(); }
	_FORCE_INLINE_ const CharType *ptr() const { return _cowdata.ptr(); }

	void remove(int p_index) { _cowdata.remove(p_index); }
	_FORCE_INLINE_ void clear() { resize(0); }
	_FORCE_INLINE_ CharType get(int p_index) const { return operator[](p_index); }
	_FORCE_INLINE_ void set(int p_index, const CharType &p_elem) { _cowdata.set(p_index, p_elem); }
	// Element count, including the terminator (0 for an empty String).
	_FORCE_INLINE_ int size() const { return _cowdata.size(); }
	// Resizes the buffer; the caller writes the terminator.
	Error resize(int p_size) { return _cowdata.resize(p_size); }

	// Index length() reads the terminator, also of an empty String. Other indexes
	// outside the text report and read a 0.
	_FORCE_INLINE_ const CharType &operator[](int p_index) const {
		if (unlikely(p_index == _cowdata.size())) {
			return _null;
		}
		ERR_FAIL_INDEX_V(p_index, size(), _null);
		return _cowdata.ptr()[p_index];
	}

	bool operator==(const String &p_str) const;
	bool operator!=(const String &p_str) const { return !(*this == p_str); }
	String operator+(const String &p_str) const;
	String operator+(CharType p_char) const;

	String &operator+=(const String &p_str);
	_FORCE_INLINE_ String &operator+=(CharType p_char) {
		CharType *dst = _append_space(1);
		if (likely(dst != nullptr)) {
			dst[0] = p_char;
			dst[1] = 0;
		}
		return *this;
	}
	String &operator+=(const char *p_str);
	String &operator+=(const CharType *p_str);

	// 8-bit text: each byte becomes one code unit.
	String &operator=(const char *p_str) {
		copy_from(p_str);
		return *this;
	}
	String &operator=(const CharType *p_str) {
		copy_from(p_str);
		return *this;
	}

	bool operator==(const char *p_str) const;
	bool operator==(const CharType *p_str) const;
	bool operator==(const StrRange &p_str_range) const;
	bool operator!=(const char *p_str) const { return !(*this == p_str); }
	bool operator!=(const CharType *p_str) const { return !(*this == p_str); }

	// Unit by unit as signed 32-bit values; a proper prefix sorts first.
	bool operator<(const CharType *p_str) const;
	bool operator<(const char *p_str) const;
	bool operator<(const String &p_str) const;
	bool operator<=(const String &p_str) const;
	bool operator>(const String &p_str) const { return p_str < *this; }
	bool operator>=(const String &p_str) const { return p_str <= *this; }

	signed char casecmp_to(const String &p_str) const;
	signed char nocasecmp_to(const String &p_str) const;
	// File-name order: digit runs compare by value, case is ignored.
	signed char naturalnocasecmp_to(const String &p_str) const;

	// Never null: an empty String points at a static 0 unit.
	const CharType *c_str() const;

	// Units before the terminator.
	int length() const {
		int s = size();
		return s ? (s - 1) : 0;
	}

	String substr(int p_from, int p_chars = -1) const;
	int find(const String &p_str, int p_from = 0) const;
	int find(const char *p_str, int p_from = 0) const;
	int find_char(const CharType &p_char, int p_from = 0) const;
	int find_last(const String &p_str) const;
	int findn(const String &p_str, int p_from = 0) const;
	int rfind(const String &p_str, int p_from = -1) const;
	int rfindn(const String &p_str, int p_from = -1) const;
	// The first position where any of the keys occurs; r_key receives the key's index.
	int findmk(const Vector<String> &p_keys, int p_from = 0, int *r_key = nullptr) const;
	// '*' matches any run of units, '?' any single unit except '.'.
	bool match(const String &p_wildcard) const;
	bool matchn(const String &p_wildcard) const;
	bool begins_with(const String &p_string) const;
	bool begins_with(const char *p_string) const;
	bool ends_with(const String &p_string) const;
	bool is_enclosed_in(const String &p_string) const;
	bool is_subsequence_of(const String &p_string) const;
	bool is_subsequence_ofi(const String &p_string) const;
	bool is_quoted() const;
	Vector<String> bigrams() const;
	// Dice coefficient of the two bigram sets: 1 for equal text, 0 without bigrams.
	float similarity(const String &p_string) const;
	String replace_first(const String &p_key, const String &p_with) const;
	String replace(const String &p_key, const String &p_with) const;
	String replace(const char *p_key, const char *p_with) const;
	String replacen(const String &p_key, const String &p_with) const;
	String insert(int p_at_pos, const String &p_string) const;
	String pad_decimals(int p_digits) const;
	String pad_zeros(int p_digits) const;
	String trim_prefix(const String &p_prefix) const;
	String trim_suffix(const String &p_suffix) const;
	String lpad(int min_length, const String &character = " ") const;
	String rpad(int min_length, const String &character = " ") const;
	String quote(String quotechar = "\"") const;
	String unquote() const;
	String repeat(int p_count) const;

	static String num(double p_num, int p_decimals = -1);
	static String num_scientific(double p_num);
	static String num_real(double p_num);
	static String num_int64(int64_t p_num, int base = 10, bool capitalize_hex = false);
	static String num_uint64(uint64_t p_num, int base = 10, bool capitalize_hex = false);
	static String chr(CharType p_char);
	// Lower-case hexadecimal text of 16 digest bytes, or of any buffer.
	static String md5(const uint8_t *p_md5);
	static String hex_encode_buffer(const uint8_t *p_buffer, int p_len);
	// An optional '-', digits and at most one '.'.
	bool is_numeric() const;
	double to_double() const;
	float to_float() const;
	int hex_to_int(bool p_with_prefix = true) const;
	int64_t hex_to_int64(bool p_with_prefix = true) const;
	int to_int() const;
	int64_t to_int64() const;

	static int to_int(const char *p_str, int p_len = -1);
	static int64_t to_int(const CharType *p_str, int p_len = -1);
	static double to_double(const char *p_str);
	static double to_double(const CharType *p_str, const CharType **r_end = nullptr);

	String capitalize() const;
	String camelcase_to_underscore(bool lowercase = true) const;

	int get_slice_count(String p_splitter) const;
	String get_slice(String p_splitter, int p_slice) const;
	String get_slicec(CharType p_splitter, int p_slice) const;

	Vector<String> split(const String &p_splitter, bool p_allow_empty = true, int p_maxsplit = 0) const;
	Vector<String> rsplit(const String &p_splitter, bool p_allow_empty = true, int p_maxsplit = 0) const;
	Vector<String> split_spaces() const;
	Vector<float> split_floats(const String &p_splitter, bool p_allow_empty = true) const;
	Vector<String> split_mk(const Vector<String> &p_splitters, bool p_allow_empty = true) const;
	Vector<float> split_floats_mk(const Vector<String> &p_splitters, bool p_allow_empty = true) const;
	Vector<int> split_ints(const String &p_splitter, bool p_allow_empty = true) const;
	Vector<int> split_ints_mk(const Vector<String> &p_splitters, bool p_allow_empty = true) const;

	String join(const Vector<String> &parts) const;

	static CharType char_uppercase(CharType p_char);
	static CharType char_lowercase(CharType p_char);
	String to_upper() const;
	String to_lower() const;

	// Non-overlapping occurrences in [p_from, p_to); p_to 0 means the end.
	int count(const String &p_string, int p_from = 0, int p_to = 0) const;
	int countn(const String &p_string, int p_from = 0, int p_to = 0) const;

	String left(int p_pos) const;
	String right(int p_pos) const;
	// Removes the leading whitespace that every line holding text shares.
	String dedent() const;
	String strip_edges(bool left = true, bool right = true) const;
	String strip_escapes() const;
	String lstrip(const String &p_chars) const;
	String rstrip(const String &p_chars) const;
	String get_extension() const;
	String get_basename() const;
	String plus_file(const String &p_file) const;
	CharType ord_at(int p_idx) const;

	void erase(int p_pos, int p_chars);

	// 8-bit copies: ascii() keeps the low 8 bits of each unit; utf8() encodes.
	CharString ascii(bool p_allow_extended = false) const;
	CharString utf8() const;
	// The number of bytes utf8() gives (terminator excluded), counted without
	// building them.
	int64_t utf8_byte_length() const;
	// Decodes UTF-8 (a negative length reads up to the first 0 byte). Returns true on
	// error, after printing "Unicode error: <reason>".
	bool parse_utf8(const char *p_utf8, int p_len = -1);
	static String utf8(const char *p_utf8, int p_len = -1);

	static uint32_t hash(const CharType *p_cstr, int p_len);
	static uint32_t hash(const CharType *p_cstr);
	static uint32_t hash(const char *p_cstr, int p_len);
	static uint32_t hash(const char *p_cstr);
	uint32_t hash() const;
	uint64_t hash64() const;
	String md5_text() const;
	String sha1_text() const;
	String sha256_text() const;
	Vector<uint8_t> md5_buffer() const;
	Vector<uint8_t> sha1_buffer() const;
	Vector<uint8_t> sha256_buffer() const;

	_FORCE_INLINE_ bool empty() const { return length() == 0; }
	_FORCE_INLINE_ bool is_empty() const { return length() == 0; }

	// Paths use '/' (and '\\' where a foreign path may hold it); "res://" and "user://" are drives.
	bool is_abs_path() const;
	bool is_rel_path() const;
	bool is_resource_file() const;
	String path_to(const String &p_path) const;
	String path_to_file(const String &p_path) const;
	String get_base_dir() const;
	String get_file() const;
	String simplify_path() const;
	// "1.50 KiB": the size in the largest binary unit it exceeds.
	static String humanize_size(uint64_t p_size);

	String xml_escape(bool p_escape_quotes = false) const;
	String xml_unescape() const;
	String http_escape() const;
	String http_unescape() const;
	String c_escape() const;
	String c_escape_multiline() const;
	String c_unescape() const;
	String json_escape() const;
	String word_wrap(int p_chars_per_line) const;

	String percent_encode() const;
	String percent_decode() const;

	bool is_valid_identifier() const;
	bool is_valid_integer() const;
	bool is_valid_float() const;
	bool is_valid_hex_number(bool p_with_prefix) const;
	bool is_valid_html_color() const;
	bool is_valid_ip_address() const;
	bool is_valid_filename() const;

	// The `%` formatting and placeholder substitution work on Variant values and are
	// defined beside Variant (core/variant_format.cpp).
	String format(const class Variant &values, String placeholder = "{_}") const;
	String sprintf(const class Array &values, bool *error) const;

	String() = default;
	String(const String &p_str) = default;
	String(String &&p_str) = default;
	String &operator=(const String &p_str) = default;
	String &operator=(String &&p_str) = default;

	String(const char *p_str) { copy_from(p_str); }
	String(const CharType *p_str, int p_clip_to_len = -1) { copy_from(p_str, p_clip_to_len); }
	String(const StrRange &p_range);
};

bool operator==(const char *p_chr, const String &p_str);

String operator+(const char *p_chr, const String &p_str);
String operator+(CharType p_chr, const String &p_str);

String itos(int64_t p_val);
String uitos(uint64_t p_val);
String rtos(double p_val);
String rtoss(double p_val);	  // "%lg"
String rtosfix(double p_val); // "%lg", and "0" for exactly zero

struct NoCaseComparator {
	bool operator()(const String &p_a, const String &p_b) const {
		return p_a.nocasecmp_to(p_b) < 0;
	}
};

struct NaturalNoCaseComparator {
	bool operator()(const String &p_a, const String &p_b) const {
		return p_a.naturalnocasecmp_to(p_b) < 0;
	}
};

// Both types hold one pointer to their block and may be moved as bytes.
template <>
struct TriviallyRelocatable<String> : std::true_type {};
template <>
struct TriviallyRelocatable<CharString> : std::true_type {};

template <typename L, typename R>
_FORCE_INLINE_ bool is_str_less(const L *l_ptr, const R *r_ptr) {
	while (true) {
		const int32_t l = (int32_t)*l_ptr;
		const int32_t r = (int32_t)*r_ptr;
		if (l == 0 && r == 0) {
			return false;
		} else if (l == 0) {
			return true;
		} else if (r == 0) {
			return false;
		} else if (l < r) {
			return true;
		} else if (l > r) {
			return false;
		}
		l_ptr++;
		r_ptr++;
	}
}
