// Built-in methods of String, NodePath and RID.

#include "core/variant_call_internal.h"

// Fills the built-in method table for String, NodePath and RID. Each bind call gives the registry
// a type, a method name, a callable that takes the receiver first, and, where there are arguments,
// their names and trailing defaults. Index-based getters check the range before they touch the
// value, and conversions to bytes go through one helper that copies a character buffer into a pool
// array. That helper returns an empty array for zero length or a failed resize, and its write
// access ends before the array is returned.
static PoolVector<uint8_t> bytes_of(const char *p_data, int p_len) {
	PoolVector<uint8_t> out;
	if (p_len > 0 && out.resize(p_len) == OK) {
		PoolVector<uint8_t>::Write w = out.write();
		memcpy(w.ptr(), p_data, size_t(p_len));
	}
	return out;
}

// The unary plus turns each captureless lambda into a plain function pointer, so a lambda added
// here can't capture anything. The name list must follow the order of the lambda's parameters
// after the receiver. A default list shorter than the name list belongs to the last arguments:
// find has the names what and from with the single default 0, so only from may be left out.
void register_variant_string_methods() {
	using VCR = VariantCallRegistry;
	constexpr Variant::Type S = Variant::STRING;

	VCR::bind(S, "casecmp_to", +[](const String &s, const String &to) -> int64_t { return s.casecmp_to(to); }, { "to" });
	// The n in nocasecmp_to, findn, countn, rfindn, matchn and replacen marks the variant that
	// ignores case.
	VCR::bind(S, "nocasecmp_to", +[](const String &s, const String &to) -> int64_t { return s.nocasecmp_to(to); }, { "to" });
	VCR::bind(
		S, "length", +[](const String &s) -> int64_t { return s.length(); });
	// A len of -1 means up to the end: "hello" with from 1 gives "ello".
	VCR::bind(S, "substr", +[](const String &s, int from, int len) { return s.substr(from, len); }, { "from", "len" }, { -1 });
	VCR::bind(S, "find", +[](const String &s, const String &what, int from) -> int64_t { return s.find(what, from); }, { "what", "from" }, { 0 });
	// A to of 0 stands for the end of the string, so the two zero defaults search all of it.
	VCR::bind(S, "count", +[](const String &s, const String &what, int from, int to) -> int64_t { return s.count(what, from, to); }, { "what", "from", "to" }, { 0, 0 });
	VCR::bind(S, "countn", +[](const String &s, const String &what, int from, int to) -> int64_t { return s.countn(what, from, to); }, { "what", "from", "to" }, { 0, 0 });
	VCR::bind(S, "find_last", +[](const String &s, const String &what) -> int64_t { return s.find_last(what); }, { "what" });
	VCR::bind(S, "findn", +[](const String &s, const String &what, int from) -> int64_t { return s.findn(what, from); }, { "what", "from" }, { 0 });
	// A from of -1 starts the backward search at the end of the string.
	VCR::bind(S, "rfind", +[](const String &s, const String &what, int from) -> int64_t { return s.rfind(what, from); }, { "what", "from" }, { -1 });
	VCR::bind(S, "rfindn", +[](const String &s, const String &what, int from) -> int64_t { return s.rfindn(what, from); }, { "what", "from" }, { -1 });
	VCR::bind(S, "match", +[](const String &s, const String &expr) { return s.match(expr); }, { "expr" });
	VCR::bind(S, "matchn", +[](const String &s, const String &expr) { return s.matchn(expr); }, { "expr" });
	VCR::bind(S, "begins_with", +[](const String &s, const String &text) { return s.begins_with(text); }, { "text" });
	VCR::bind(S, "ends_with", +[](const String &s, const String &text) { return s.ends_with(text); }, { "text" });
	// The receiver is the shorter side: "ace" is a subsequence of "abcde", not the other way
	// round.
	VCR::bind(S, "is_subsequence_of", +[](const String &s, const String &text) { return s.is_subsequence_of(text); }, { "text" });
	VCR::bind(S, "is_subsequence_ofi", +[](const String &s, const String &text) { return s.is_subsequence_ofi(text); }, { "text" });
	// Pairs of neighbouring characters: "abc" gives "ab" and "bc", and a single character gives
	// none.
	VCR::bind(
		S, "bigrams", +[](const String &s) { return s.bigrams(); });
	VCR::bind(S, "similarity", +[](const String &s, const String &text) { return s.similarity(text); }, { "text" });
	// The underscore in the placeholder is where each key goes, so with the default "{_}" the text
	// "n={x}" and the values {"x": 5} give "n=5".
	VCR::bind(S, "format", +[](const String &s, const Variant &values, const String &placeholder) { return s.format(values, placeholder); }, { "values", "placeholder" }, { "{_}" });
	VCR::bind(S, "replace", +[](const String &s, const String &what, const String &forwhat) { return s.replace(what, forwhat); }, { "what", "forwhat" });
	VCR::bind(S, "replacen", +[](const String &s, const String &what, const String &forwhat) { return s.replacen(what, forwhat); }, { "what", "forwhat" });
	VCR::bind(S, "insert", +[](const String &s, int position, const String &what) { return s.insert(position, what); }, { "position", "what" });
	VCR::bind(S, "capitalize", VC_M(String, capitalize));
	// With allow_empty, "a,,b" gives three parts, and without it two. A maxsplit of 0 sets no
	// limit.
	VCR::bind(S, "split", +[](const String &s, const String &delimiter, bool allow_empty, int maxsplit) { return s.split(delimiter, allow_empty, maxsplit); }, { "delimiter", "allow_empty", "maxsplit" }, { true, 0 });
	// Differs from split only once maxsplit cuts the work short: with 1, "a,b,c" becomes "a,b" and
	// "c" here, but "a" and "b,c" in split.
	VCR::bind(S, "rsplit", +[](const String &s, const String &delimiter, bool allow_empty, int maxsplit) { return s.rsplit(delimiter, allow_empty, maxsplit); }, { "delimiter", "allow_empty", "maxsplit" }, { true, 0 });
	VCR::bind(S, "split_floats", +[](const String &s, const String &delimiter, bool allow_empty) { return s.split_floats(delimiter, allow_empty); }, { "delimiter", "allow_empty" }, { true });
	VCR::bind(S, "to_upper", VC_M(String, to_upper));
	VCR::bind(S, "to_lower", VC_M(String, to_lower));
	VCR::bind(S, "left", +[](const String &s, int position) { return s.left(position); }, { "position" });
	// Takes the text from position to the end, not the last position characters: "hello" with 2
	// gives "llo".
	VCR::bind(S, "right", +[](const String &s, int position) { return s.right(position); }, { "position" });
	VCR::bind(S, "strip_edges", +[](const String &s, bool left, bool right) { return s.strip_edges(left, right); }, { "left", "right" }, { true, true });
	VCR::bind(S, "strip_escapes", VC_M(String, strip_escapes));
	// The argument is a set of characters, each removed as often as it occurs at that edge.
	// trim_prefix removes one whole prefix at most once: for "aab" and "a", lstrip gives "b" and
	// trim_prefix gives "ab".
	VCR::bind(S, "lstrip", +[](const String &s, const String &chars) { return s.lstrip(chars); }, { "chars" });
	VCR::bind(S, "rstrip", +[](const String &s, const String &chars) { return s.rstrip(chars); }, { "chars" });
	VCR::bind(S, "get_extension", VC_M(String, get_extension));
	VCR::bind(S, "get_basename", VC_M(String, get_basename));
	VCR::bind(S, "plus_file", +[](const String &s, const String &file) { return s.plus_file(file); }, { "file" });
	VCR::bind(S, "ord_at", +[](const String &s, int at) -> int64_t {
		// Valid positions run from 0 to length - 1. Anything else, such as 3 in "abc" or a
		// negative number, reports an error and returns 0.
		ERR_FAIL_INDEX_V(at, s.length(), 0);
		return int64_t(s.ord_at(at));
	},
		{ "at" });
	VCR::bind(S, "dedent", VC_M(String, dedent));
	// Changes the String in place.
	VCR::bind(S, "erase", +[](String &s, int position, int chars) { s.erase(position, chars); }, { "position", "chars" });
	// The same number that Variant::hash() gives for a String, widened to 64 bits.
	VCR::bind(
		S, "hash", +[](const String &s) -> int64_t { return s.hash(); });
	// The text forms return hexadecimal digits (32, 40 and 64 characters), and the buffer forms
	// below return the raw digest (16, 20 and 32 bytes).
	VCR::bind(S, "md5_text", VC_M(String, md5_text));
	VCR::bind(S, "sha1_text", VC_M(String, sha1_text));
	VCR::bind(S, "sha256_text", VC_M(String, sha256_text));
	VCR::bind(S, "md5_buffer", VC_M(String, md5_buffer));
	VCR::bind(S, "sha1_buffer", VC_M(String, sha1_buffer));
	VCR::bind(S, "sha256_buffer", VC_M(String, sha256_buffer));
	VCR::bind(
		S, "empty", +[](const String &s) { return s.empty(); });
	VCR::bind(S, "is_abs_path", VC_M(String, is_abs_path));
	VCR::bind(S, "is_rel_path", VC_M(String, is_rel_path));
	VCR::bind(S, "get_base_dir", VC_M(String, get_base_dir));
	VCR::bind(S, "get_file", VC_M(String, get_file));
	VCR::bind(
		S, "xml_escape", +[](const String &s) { return s.xml_escape(); });
	VCR::bind(S, "xml_unescape", VC_M(String, xml_unescape));
	VCR::bind(S, "http_escape", VC_M(String, http_escape));
	VCR::bind(S, "http_unescape", VC_M(String, http_unescape));
	VCR::bind(S, "c_escape", VC_M(String, c_escape));
	VCR::bind(S, "c_unescape", VC_M(String, c_unescape));
	VCR::bind(S, "json_escape", VC_M(String, json_escape));
	VCR::bind(S, "percent_encode", VC_M(String, percent_encode));
	VCR::bind(S, "percent_decode", VC_M(String, percent_decode));
	VCR::bind(S, "is_valid_identifier", VC_M(String, is_valid_identifier));
	VCR::bind(S, "is_valid_integer", VC_M(String, is_valid_integer));
	VCR::bind(S, "is_valid_float", VC_M(String, is_valid_float));
	VCR::bind(S, "is_valid_hex_number", +[](const String &s, bool with_prefix) { return s.is_valid_hex_number(with_prefix); }, { "with_prefix" }, { false });
	VCR::bind(S, "is_valid_html_color", VC_M(String, is_valid_html_color));
	VCR::bind(S, "is_valid_ip_address", VC_M(String, is_valid_ip_address));
	VCR::bind(S, "is_valid_filename", VC_M(String, is_valid_filename));
	VCR::bind(
		S, "to_int", +[](const String &s) -> int64_t { return s.to_int(); });
	// Goes through to_double, so the result keeps double precision in spite of the bound name.
	VCR::bind(
		S, "to_float", +[](const String &s) { return s.to_double(); });
	// The prefix flag is fixed to true and not offered as an argument, while is_valid_hex_number
	// exposes it and defaults it to false.
	VCR::bind(
		S, "hex_to_int", +[](const String &s) -> int64_t { return s.hex_to_int(true); });
	VCR::bind(S, "pad_decimals", +[](const String &s, int digits) { return s.pad_decimals(digits); }, { "digits" });
	VCR::bind(S, "pad_zeros", +[](const String &s, int digits) { return s.pad_zeros(digits); }, { "digits" });
	VCR::bind(S, "trim_prefix", +[](const String &s, const String &prefix) { return s.trim_prefix(prefix); }, { "prefix" });
	VCR::bind(S, "trim_suffix", +[](const String &s, const String &suffix) { return s.trim_suffix(suffix); }, { "suffix" });
	VCR::bind(
		S, "to_ascii", +[](const String &s) {
			// The data pointer belongs to cs, so cs has to stay alive until bytes_of has copied
			// it.
			CharString cs = s.ascii();
			return bytes_of(cs.get_data(), cs.length());
		});
	VCR::bind(
		S, "to_utf8", +[](const String &s) {
			CharString cs = s.utf8();
			// The length counts encoded bytes, not characters: a single "é" becomes two bytes.
			return bytes_of(cs.get_data(), cs.length());
		});

	constexpr Variant::Type NP = Variant::NODE_PATH;
	VCR::bind(NP, "is_absolute", VC_M(NodePath, is_absolute));
	VCR::bind(
		NP, "get_name_count", +[](const NodePath &p) -> int64_t { return p.get_name_count(); });
	// The explicit String return type converts the stored name and makes both return paths agree.
	// For "a/b:c" the valid indexes are 0 and 1; index 2 reports an error and gives an empty
	// String.
	VCR::bind(NP, "get_name", +[](const NodePath &p, int idx) -> String {
		ERR_FAIL_INDEX_V(idx, p.get_name_count(), String());
		return p.get_name(idx);
	},
		{ "idx" });
	VCR::bind(
		NP, "get_subname_count", +[](const NodePath &p) -> int64_t { return p.get_subname_count(); });
	VCR::bind(NP, "get_subname", +[](const NodePath &p, int idx) -> String {
		// Checked against the subname count, which is separate from the name count: "a/b:c" has
		// one subname, at index 0.
		ERR_FAIL_INDEX_V(idx, p.get_subname_count(), String());
		return p.get_subname(idx);
	},
		{ "idx" });
	VCR::bind(
		NP, "get_concatenated_subnames", +[](const NodePath &p) -> String { return p.get_concatenated_subnames(); });
	VCR::bind(NP, "get_as_property_path", VC_M(NodePath, get_as_property_path));
	VCR::bind(NP, "is_empty", VC_M(NodePath, is_empty));

	// Hashing a RID uses this same id.
	VCR::bind(
		Variant::_RID, "get_id", +[](const RID &r) -> int64_t { return r.get_id(); });
}
