// String operations that build new text: wildcards, counting and replacing,
// trimming and padding, case styles, splitting variants and validation of special
// forms.

#include "core/ustring.h"

#include "core/error_macros.h"
#include "core/ustring_chars.h"

#include <cstring>

/* Wildcards and subsequences */

// Iterative matching with one backtrack point (the last '*'), so that no pattern
// costs more than O(pattern × text) or any stack.
static bool wildcard_match(const CharType *p_pattern, const CharType *p_string, bool p_case_sensitive) {
	// Until a '*' has been read there is nowhere to back up to, so star stays null and the first
	// mismatch ends the search. star points just past the last '*', and star_string marks where
	// the text it has swallowed ends.
	const CharType *star = nullptr;
	const CharType *star_string = nullptr;
	while (*p_string) {
		const CharType pc = *p_pattern;
		if (pc == '*') {
			// A '*' starts out matching nothing: the text position stays put, and the run grows
			// only when a later mismatch forces it. A newer '*' replaces the older one, because
			// whatever a longer older run could reach, the newer run can reach too.
			star = ++p_pattern;
			star_string = p_string;
			continue;
		}
		bool same;
		if (pc == '?') {
			// '?' stands for one unit but refuses '.', so "a?c" accepts "abc" and not "a.c". A '*'
			// has no such limit and runs over dots.
			same = *p_string != '.';
		} else if (p_case_sensitive) {
			same = pc == *p_string;
		} else {
			same = pc != 0 && String::char_uppercase(pc) == String::char_uppercase(*p_string);
		}
		// pc is 0 when the pattern is spent while text remains. Treating that as a mismatch keeps
		// p_pattern from stepping past its terminator and lets an earlier '*' stretch: with "*b"
		// against "abab", the first 'b' matches, the pattern ends too soon, and the star grows
		// until it covers "aba".
		if (pc != 0 && same) {
			p_pattern++;
			p_string++;
			continue;
		}
		if (!star) {
			return false;
		}
		// Let the last '*' swallow one more unit and retry from there.
		p_pattern = star;
		p_string = ++star_string;
	}
	// The text is used up here. Leftover '*' can match nothing, so "ab**" accepts "ab"; another
	// leftover unit would still need text, so the match fails.
	while (*p_pattern == '*') {
		p_pattern++;
	}
	return *p_pattern == 0;
}

// An empty pattern or an empty text is refused before matching, so even "*" does not match an
// empty string. matchn keeps the same rule.
bool String::match(const String &p_wildcard) const {
	if (p_wildcard.empty() || empty()) {
		return false;
	}
	return wildcard_match(p_wildcard.c_str(), c_str(), true);
}

bool String::matchn(const String &p_wildcard) const {
	if (p_wildcard.empty() || empty()) {
		return false;
	}
	return wildcard_match(p_wildcard.c_str(), c_str(), false);
}

// Walks the haystack once and advances in the needle at each unit that fits, so the needle's units
// must appear in order but may have gaps: "ace" is found in "abcde", "aec" is not. An empty needle
// is found in every text.
static bool is_subsequence(const String &p_needle, const String &p_haystack, bool p_case_insensitive) {
	const int len = p_needle.length();
	if (len == 0) {
		return true;
	}
	if (len > p_haystack.length()) {
		return false;
	}
	const CharType *src = p_needle.c_str();
	const CharType *tgt = p_haystack.c_str();
	for (; *src && *tgt; tgt++) {
		const bool same = p_case_insensitive ? String::char_lowercase(*src) == String::char_lowercase(*tgt) : *src == *tgt;
		if (same) {
			src++;
		}
	}
	return *src == 0;
}

bool String::is_subsequence_of(const String &p_string) const {
	return is_subsequence(*this, p_string, false);
}

bool String::is_subsequence_ofi(const String &p_string) const {
	return is_subsequence(*this, p_string, true);
}

// The length test keeps the opening and closing marks from sharing units: a lone quote mark both
// begins and ends with itself, but its length 1 is less than 2 * 1.
bool String::is_enclosed_in(const String &p_string) const {
	return length() >= 2 * p_string.length() && begins_with(p_string) && ends_with(p_string);
}

bool String::is_quoted() const {
	return length() >= 2 && (is_enclosed_in("\"") || is_enclosed_in("'"));
}

String String::quote(String quotechar) const {
	return quotechar + *this + quotechar;
}

// Takes off one pair of matching marks. Text that is_quoted rejects, such as one that opens with a
// double quote and closes with a single one, comes back unchanged. Escapes inside are left alone.
String String::unquote() const {
	if (!is_quoted()) {
		return *this;
	}
	return substr(1, length() - 2);
}

// Overlapping pairs of neighbouring units: "abcd" gives "ab", "bc" and "cd", one fewer than its
// length. Text shorter than two units gives an empty list.
Vector<String> String::bigrams() const {
	const int n_pairs = length() - 1;
	Vector<String> b;
	if (n_pairs <= 0) {
		return b;
	}
	b.resize(n_pairs);
	String *w = b.ptrw();
	for (int i = 0; i < n_pairs; i++) {
		w[i] = substr(i, 2);
	}
	return b;
}

// Compares the texts by the bigrams they share. "night" and "nacht" have four pairs each and share
// "ht", so the result is 2 * 1 / (4 + 4) = 0.25.
float String::similarity(const String &p_string) const {
	if (*this == p_string) {
		return 1.0f;
	}
	// A text of one unit has no bigrams, and two such texts would make the divisor below 0. Equal
	// short texts have already returned 1.
	if (length() < 2 || p_string.length() < 2) {
		return 0.0f;
	}
	const Vector<String> src_bigrams = bigrams();
	const Vector<String> tgt_bigrams = p_string.bigrams();
	const int src_size = src_bigrams.size();
	const int tgt_size = tgt_bigrams.size();
	int inter = 0;
	for (int i = 0; i < src_size; i++) {
		for (int j = 0; j < tgt_size; j++) {
			if (src_bigrams[i] == tgt_bigrams[j]) {
				inter++;
				break;
			}
		}
	}
	return (2.0f * inter) / (float)(src_size + tgt_size);
}

/* Counting and replacing */

static int count_occurrences(const String &p_str, const String &p_what, int p_from, int p_to, bool p_case_insensitive) {
	const int len = p_str.length();
	const int what_len = p_what.length();
	if (what_len == 0 || len == 0) {
		return 0;
	}
	// Bounds outside the text are widened, not refused: a bad start becomes 0, and an end that is
	// 0, negative or past the text becomes its length. An end at or before the start then counts
	// nothing.
	if (p_from < 0 || p_from >= len) {
		p_from = 0;
	}
	if (p_to <= 0 || p_to > len) {
		p_to = len;
	}
	if (p_from >= p_to) {
		return 0;
	}
	// Cutting the range out first means that a match straddling p_to is not counted.
	const String range = p_str.substr(p_from, p_to - p_from);
	int c = 0;
	int pos = 0;
	while (true) {
		pos = p_case_insensitive ? range.findn(p_what, pos) : range.find(p_what, pos);
		if (pos < 0) {
			break;
		}
		c++;
		// Stepping over the whole match counts occurrences that do not overlap: "aa" is counted
		// twice in "aaaa", at 0 and 2.
		pos += what_len;
	}
	return c;
}

int String::count(const String &p_string, int p_from, int p_to) const {
	return count_occurrences(*this, p_string, p_from, p_to, false);
}

int String::countn(const String &p_string, int p_from, int p_to) const {
	return count_occurrences(*this, p_string, p_from, p_to, true);
}

String String::replace_first(const String &p_key, const String &p_with) const {
	const int pos = find(p_key);
	if (pos < 0) {
		return *this;
	}
	return substr(0, pos) + p_with + substr(pos + p_key.length(), length());
}

// Copies the stretches between matches and puts p_with in place of each match. The search runs
// over the original text, so what p_with brings in is not replaced again: "a" to "aa" in "aBA"
// gives "aaBaa".
String String::replacen(const String &p_key, const String &p_with) const {
	const int key_len = p_key.length();
	int search_from = 0;
	int result = findn(p_key, 0);
	if (result < 0) {
		return *this;
	}
	String new_string;
	while (result >= 0) {
		new_string += substr(search_from, result - search_from);
		new_string += p_with;
		search_from = result + key_len;
		result = findn(p_key, search_from);
	}
	new_string += substr(search_from, length() - search_from);
	return new_string;
}

String String::repeat(int p_count) const {
	ERR_FAIL_COND_V_MSG(p_count < 0, "", "Parameter count should be a positive number.");
	const int len = length();
	if (p_count == 0 || len == 0) {
		return "";
	}
	// The product is taken in 64 bits because it could overflow an int before the comparison. Past
	// this check, total below fits in an int.
	ERR_FAIL_COND_V_MSG((int64_t)len * p_count >= INT32_MAX, "", "Repeated text is too long.");
	// Doubling: O(log count) appends, each copying what is already there.
	const int total = len * p_count;
	String res = *this;
	while (res.length() * 2 <= total) {
		res += res;
	}
	// For "ab" repeated 5 times total is 10: the length goes 2, 4, 8, and 16 would be too long, so
	// the first 2 units are added. Both lengths are multiples of len, so the added prefix is made
	// of whole copies.
	if (res.length() < total) {
		res += res.substr(0, total - res.length());
	}
	return res;
}

// A position past the end is pulled back to the end, which appends the text; a negative one leaves
// the string as it is.
String String::insert(int p_at_pos, const String &p_string) const {
	if (p_at_pos < 0) {
		return *this;
	}
	if (p_at_pos > length()) {
		p_at_pos = length();
	}
	return left(p_at_pos) + p_string + substr(p_at_pos, length());
}

// Changes this string in place, unlike insert, which returns a new one. A start outside the text
// or a count below 1 does nothing.
void String::erase(int p_pos, int p_chars) {
	if (p_pos < 0 || p_chars <= 0 || p_pos >= length()) {
		return;
	}
	*this = left(p_pos) + substr(p_pos + p_chars, length());
}

// This string is the separator: ", " joining "a", "b" and "c" gives "a, b, c". An empty list gives
// an empty string, and a single part comes back without a separator.
String String::join(const Vector<String> &parts) const {
	String ret;
	for (int i = 0; i < parts.size(); ++i) {
		if (i > 0) {
			ret += *this;
		}
		ret += parts[i];
	}
	return ret;
}

// An index outside the text reports an error and gives 0 before operator[] is reached.
CharType String::ord_at(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, length(), 0);
	return operator[](p_idx);
}

/* Trimming and padding */

String String::trim_prefix(const String &p_prefix) const {
	// The prefix comes off once, not repeatedly: "ababc" without "ab" is "abc". trim_suffix does
	// the same at the end.
	if (begins_with(p_prefix)) {
		return substr(p_prefix.length(), length() - p_prefix.length());
	}
	return *this;
}

String String::trim_suffix(const String &p_suffix) const {
	if (ends_with(p_suffix)) {
		return substr(0, length() - p_suffix.length());
	}
	return *this;
}

// p_chars is a set, not a prefix: units go as long as they occur anywhere in it, so "xyxa"
// stripped of "yx" gives "a". trim_prefix is the one that removes an exact text.
String String::lstrip(const String &p_chars) const {
	const int len = length();
	int beg = 0;
	while (beg < len && p_chars.find_char(get(beg)) != -1) {
		beg++;
	}
	return beg == 0 ? *this : substr(beg, len - beg);
}

String String::rstrip(const String &p_chars) const {
	const int len = length();
	int end = len;
	while (end > 0 && p_chars.find_char(get(end - 1)) != -1) {
		end--;
	}
	return end == len ? *this : substr(0, end);
}

String String::strip_escapes() const {
	String new_string;
	const int len = length();
	const CharType *src = c_str();
	for (int i = 0; i < len; i++) {
		// Control characters of the first page go; spaces and everything above stay.
		if (src[i] < 32) {
			continue;
		}
		new_string += src[i];
	}
	return new_string;
}

// The unit is repeated once per missing position, so "42" padded to 5 with "0" is "00042". The
// exact width results from a unit of one character. Text already long enough, or an empty unit,
// leaves the string unchanged.
String String::lpad(int min_length, const String &character) const {
	String s = *this;
	const int padding = min_length - s.length();
	if (padding <= 0 || character.empty()) {
		return s;
	}
	return character.repeat(padding) + s;
}

String String::rpad(int min_length, const String &character) const {
	String s = *this;
	const int padding = min_length - s.length();
	if (padding <= 0 || character.empty()) {
		return s;
	}
	return s + character.repeat(padding);
}

// Works on the text, so extra decimals are cut and not rounded: with 2 digits "3.14159" becomes
// "3.14" and "5" becomes "5.00". With 0 or fewer digits the point goes as well.
String String::pad_decimals(int p_digits) const {
	String s = *this;
	int c = s.find(".");
	if (c == -1) {
		if (p_digits <= 0) {
			return s;
		}
		s += ".";
		c = s.length() - 1;
	} else if (p_digits <= 0) {
		return s.substr(0, c);
	}
	const int decimals = s.length() - (c + 1);
	if (decimals > p_digits) {
		return s.substr(0, c + p_digits + 1);
	}
	return s + String("0").repeat(p_digits - decimals);
}

// p_digits counts the places before the point. "-7.5" with 3 gives end 2 and begin 1, so one digit
// is present and two zeros go in after the sign: "-007.5". Text without a digit before the point,
// such as ".5", is returned as it is.
String String::pad_zeros(int p_digits) const {
	String s = *this;
	int end = s.find(".");
	if (end == -1) {
		end = s.length();
	}
	if (end == 0) {
		return s;
	}
	// Zeros go between a sign (or any other prefix) and the first digit.
	int begin = 0;
	while (begin < end && !is_digit(s[begin])) {
		begin++;
	}
	if (begin >= end) {
		return s;
	}
	const int missing = p_digits - (end - begin);
	if (missing <= 0) {
		return s;
	}
	return s.insert(begin, String("0").repeat(missing));
}

String String::dedent() const {
	const Vector<String> lines = split("\n");
	// The shared prefix is taken over the lines that hold text.
	String prefix;
	bool have_prefix = false;
	for (int i = 0; i < lines.size(); i++) {
		const String &line = lines[i];
		int indent = 0;
		while (indent < line.length() && (line[indent] == ' ' || line[indent] == '\t')) {
			indent++;
		}
		if (indent == line.length()) {
			continue;
		}
		if (!have_prefix) {
			prefix = line.substr(0, indent);
			have_prefix = true;
			continue;
		}
		// Later lines can only shorten the prefix. Units are compared as they are, so a tab does
		// not equal spaces: indents of two tabs and one tab leave one tab to remove.
		int common = 0;
		while (common < prefix.length() && common < indent && prefix[common] == line[common]) {
			common++;
		}
		prefix = prefix.substr(0, common);
	}
	String result;
	for (int i = 0; i < lines.size(); i++) {
		if (i > 0) {
			result += "\n";
		}
		const String &line = lines[i];
		int indent = 0;
		while (indent < line.length() && (line[indent] == ' ' || line[indent] == '\t')) {
			indent++;
		}
		if (indent == line.length()) {
			continue; // lines of only whitespace become empty
		}
		// Every line that reaches this point begins with prefix, so the cut takes indentation and
		// no text.
		result += line.substr(prefix.length(), line.length());
	}
	return result;
}

/* Case styles */

String String::camelcase_to_underscore(bool lowercase) const {
	const int len = length();
	const CharType *cstr = c_str();
	String new_string;
	int start_index = 0;
	auto is_upper = [](CharType c) { return c >= 'A' && c <= 'Z'; };
	auto is_lower = [](CharType c) { return c >= 'a' && c <= 'z'; };
	// Starts at 1 because a break needs a unit before it. "HTTPRequest" breaks at 'R' and gives
	// "http_request"; "Vector2Array" breaks at 'A' and gives "vector2_array" when lowercase is
	// set.
	for (int i = 1; i < len; i++) {
		const CharType c = cstr[i];
		const CharType prev = cstr[i - 1];
		const CharType next = cstr[i + 1]; // the terminator past the end
		// Looking two units ahead is allowed only when next is not the terminator; otherwise the
		// read would pass the end of the buffer.
		const CharType after_next = next ? cstr[i + 2] : 0;
		// A word starts at a capital after a lower-case letter ("camelCase"); at the
		// last capital of an acronym followed by a lower-case word ("HTTPRequest");
		// at digits after letters when a lower-case word follows ("abc1def"); and at
		// letters after digits when lower case or digits follow ("Vector2Array"),
		// so that suffixes such as "2D" stay attached ("Node2D").
		const bool after_lower = is_upper(c) && is_lower(prev);
		const bool acronym_end = is_upper(c) && is_upper(prev) && is_lower(next) && is_lower(after_next);
		const bool digits_start = is_digit(c) && !is_digit(prev) && is_lower(next);
		const bool digits_end = !is_digit(c) && is_digit(prev) && (is_lower(next) || is_digit(next));
		if (after_lower || acronym_end || digits_start || digits_end) {
			new_string += substr(start_index, i - start_index) + "_";
			start_index = i;
		}
	}
	new_string += substr(start_index, len - start_index);
	return lowercase ? new_string.to_lower() : new_string;
}

// Builds on camelcase_to_underscore, so "nodePath" and "node_path" both become "Node Path". Empty
// slices from doubled underscores are skipped, so one space separates the words.
String String::capitalize() const {
	const String aux = camelcase_to_underscore(true).replace("_", " ").strip_edges();
	String cap;
	const int slices = aux.get_slice_count(" ");
	for (int i = 0; i < slices; i++) {
		String slice = aux.get_slicec(' ', i);
		if (slice.length() > 0) {
			slice.set(0, char_uppercase(slice[0]));
			if (!cap.empty()) {
				cap += " ";
			}
			cap += slice;
		}
	}
	return cap;
}

/* Splitting variants */

Vector<String> String::split_spaces() const {
	// Units up to 32, which include space, tab and line breaks, separate words. A run of them
	// counts as one gap, and gaps at either end give no empty piece because to equals from there.
	Vector<String> ret;
	const int len = length();
	const CharType *src = c_str();
	int from = 0;
	while (from < len) {
		while (from < len && src[from] <= 32) {
			from++;
		}
		int to = from;
		while (to < len && src[to] > 32) {
			to++;
		}
		if (to > from) {
			ret.push_back(substr(from, to - from));
		}
		from = to;
	}
	return ret;
}

// Calls p_piece(from, to) for each piece between occurrences of any splitter.
template <class F>
static void for_each_piece_mk(const String &p_str, const Vector<String> &p_splitters, bool p_allow_empty, F p_piece) {
	const int len = p_str.length();
	int from = 0;
	while (true) {
		int key = 0;
		int end = p_str.findmk(p_splitters, from, &key);
		int splitter_len = 0;
		if (end < 0) {
			end = len;
		} else {
			splitter_len = p_splitters[key].length();
		}
		// With p_allow_empty, neighbouring splitters yield a piece with from equal to end; without
		// it such pieces are left out.
		if (p_allow_empty || end > from) {
			p_piece(from, end);
		}
		if (end == len) {
			break;
		}
		from = end + splitter_len;
	}
}

// The single-splitter form of the loop above. "a,,b" split at "," calls p_piece with (0, 1), (2,
// 2) and (3, 4); the middle call is skipped when empty pieces are not allowed.
template <class F>
static void for_each_piece(const String &p_str, const String &p_splitter, bool p_allow_empty, F p_piece) {
	const int len = p_str.length();
	int from = 0;
	while (true) {
		int end = p_str.find(p_splitter, from);
		if (end < 0) {
			end = len;
		}
		if (p_allow_empty || end > from) {
			p_piece(from, end);
		}
		if (end == len) {
			break;
		}
		from = end + p_splitter.length();
	}
}

// With p_allow_empty an empty piece still adds a number, so positions in the result match
// positions in the text. The other numeric splits work the same way.
Vector<float> String::split_floats(const String &p_splitter, bool p_allow_empty) const {
	Vector<float> ret;
	for_each_piece(*this, p_splitter, p_allow_empty, [&](int p_from, int p_to) {
		ret.push_back((float)substr(p_from, p_to - p_from).to_double());
	});
	return ret;
}

Vector<String> String::split_mk(const Vector<String> &p_splitters, bool p_allow_empty) const {
	Vector<String> ret;
	for_each_piece_mk(*this, p_splitters, p_allow_empty, [&](int p_from, int p_to) {
		ret.push_back(substr(p_from, p_to - p_from));
	});
	return ret;
}

Vector<float> String::split_floats_mk(const Vector<String> &p_splitters, bool p_allow_empty) const {
	Vector<float> ret;
	for_each_piece_mk(*this, p_splitters, p_allow_empty, [&](int p_from, int p_to) {
		ret.push_back((float)substr(p_from, p_to - p_from).to_double());
	});
	return ret;
}

Vector<int> String::split_ints(const String &p_splitter, bool p_allow_empty) const {
	Vector<int> ret;
	for_each_piece(*this, p_splitter, p_allow_empty, [&](int p_from, int p_to) {
		ret.push_back(substr(p_from, p_to - p_from).to_int());
	});
	return ret;
}

Vector<int> String::split_ints_mk(const Vector<String> &p_splitters, bool p_allow_empty) const {
	Vector<int> ret;
	for_each_piece_mk(*this, p_splitters, p_allow_empty, [&](int p_from, int p_to) {
		ret.push_back(substr(p_from, p_to - p_from).to_int());
	});
	return ret;
}

/* Validation of special forms */

bool String::is_numeric() const {
	const int len = length();
	if (len == 0) {
		return false;
	}
	int s = operator[](0) == '-' ? 1 : 0;
	bool dot = false;
	bool digits = false;
	for (int i = s; i < len; i++) {
		const CharType c = operator[](i);
		if (c == '.') {
			if (dot) {
				return false;
			}
			dot = true;
		} else if (is_digit(c)) {
			digits = true;
		} else {
			return false;
		}
	}
	return digits;
}

// The '#' is optional. The lengths are one or two hexadecimal digits per channel, for three or
// four channels.
bool String::is_valid_html_color() const {
	String color = begins_with("#") ? substr(1, length() - 1) : *this;
	const int len = color.length();
	if (len != 3 && len != 4 && len != 6 && len != 8) {
		return false;
	}
	for (int i = 0; i < len; i++) {
		if (!is_hex_digit(color[i])) {
			return false;
		}
	}
	return true;
}

// Comparing with the stripped text refuses names that start or end with whitespace; the empty name
// is refused too.
bool String::is_valid_filename() const {
	const String stripped = strip_edges();
	if (*this != stripped || stripped.empty()) {
		return false;
	}
	static const char forbidden[] = ":/\\?*\"|%<>";
	for (const char *f = forbidden; *f; f++) {
		if (find_char((CharType)*f) != -1) {
			return false;
		}
	}
	return true;
}

static bool is_valid_ipv4(const String &p_str) {
	const Vector<String> parts = p_str.split(".");
	if (parts.size() != 4) {
		return false;
	}
	for (int i = 0; i < 4; i++) {
		const String &n = parts[i];
		// The limit of three digits keeps to_int below at 999 or less, so it cannot overflow
		// before the comparison with 255.
		if (n.empty() || n.length() > 3) {
			return false;
		}
		for (int k = 0; k < n.length(); k++) {
			if (!is_digit(n[k])) {
				return false;
			}
		}
		if (n.to_int() > 255) {
			return false;
		}
	}
	return true;
}

// Groups of 1 to 4 hexadecimal digits separated by ':', the last part possibly a
// dotted quad (two groups). Adds the group count to r_groups.
static bool count_ipv6_groups(const String &p_part, bool p_last, int &r_groups) {
	// An empty part adds no groups. It occurs on either side of "::", as in "::1", whose head is
	// empty.
	if (p_part.empty()) {
		return true;
	}
	const Vector<String> groups = p_part.split(":");
	for (int i = 0; i < groups.size(); i++) {
		const String &n = groups[i];
		// A dotted quad counts as two groups and is accepted only at the very end of the address,
		// which is why the head of a "::" address is checked with p_last false.
		if (p_last && i == groups.size() - 1 && n.find_char('.') != -1) {
			if (!is_valid_ipv4(n)) {
				return false;
			}
			r_groups += 2;
			continue;
		}
		if (n.empty() || n.length() > 4) {
			return false;
		}
		for (int k = 0; k < n.length(); k++) {
			if (!is_hex_digit(n[k])) {
				return false;
			}
		}
		r_groups++;
	}
	return true;
}

static bool is_valid_ipv6(const String &p_str) {
	const int compress = p_str.find("::");
	int groups = 0;
	if (compress == -1) {
		return count_ipv6_groups(p_str, true, groups) && groups == 8;
	}
	// "::" stands for one run of zero groups, so it appears once and hides at least one.
	if (p_str.find("::", compress + 1) != -1) {
		return false;
	}
	const String head = p_str.substr(0, compress);
	const String tail = p_str.substr(compress + 2, p_str.length());
	if (!count_ipv6_groups(head, false, groups) || !count_ipv6_groups(tail, true, groups)) {
		return false;
	}
	return groups < 8;
}

// A ':' cannot occur in a dotted quad, so its presence decides which form is checked.
bool String::is_valid_ip_address() const {
	if (find_char(':') >= 0) {
		return is_valid_ipv6(*this);
	}
	return is_valid_ipv4(*this);
}
