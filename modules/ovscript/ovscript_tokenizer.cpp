/*
 * Splits OVScript source text into tokens, and packs those tokens into a byte stream that can be
 * read back without the source. The text side scans a few tokens ahead into a ring, telling names
 * from reserved words with one shared hash table. parse_code_string drives that scanner up to EOF
 * and writes names, constants, line starts and token words; set_code_buffer checks and unpacks the
 * same layout, so the two must change together. Loading new input resets the position and all
 * tables. An error met in the text is sticky and repeats until new code is set.
 */
#include "modules/ovscript/ovscript_tokenizer.h"

#include "core/hash_map.h"
#include "core/io/marshalls.h"
#include "core/node_path.h"

#include <cmath>
#include <cstring>

// Expanded from the same list as TOKEN_WORDS, so both arrays share one order and can be indexed by
// a Token as long as that order is the order of the enum.
static const char *const TOKEN_NAMES[OVScriptTokenizer::TK_MAX] = {
#define OVSCRIPT_TOKEN_NAME(m_enum, m_name, m_word) m_name,
	OVSCRIPT_TOKEN_LIST(OVSCRIPT_TOKEN_NAME)
#undef OVSCRIPT_TOKEN_NAME
};

// The keyword of each token (nullptr for tokens that are not words).
static const char *const TOKEN_WORDS[OVScriptTokenizer::TK_MAX] = {
#define OVSCRIPT_TOKEN_WORD(m_enum, m_name, m_word) m_word,
	OVSCRIPT_TOKEN_LIST(OVSCRIPT_TOKEN_WORD)
#undef OVSCRIPT_TOKEN_WORD
};

namespace {

// One row of a table read in both directions: ReservedWords goes from the word to the type, and
// get_token_literal goes from the type back to the word.
struct TypeName {
	const char *name;
	Variant::Type type;
};

// The built-in type names scripts may use; "float" is the real type.
const TypeName TYPE_NAMES[] = {
	{ "bool", Variant::BOOL },
	{ "int", Variant::INT },
	{ "float", Variant::REAL },
	{ "String", Variant::STRING },
	{ "Vector2", Variant::VECTOR2 },
	{ "Rect2", Variant::RECT2 },
	{ "Transform2D", Variant::TRANSFORM2D },
	{ "Vector3", Variant::VECTOR3 },
	{ "AABB", Variant::AABB },
	{ "Plane", Variant::PLANE },
	{ "Quat", Variant::QUAT },
	{ "Basis", Variant::BASIS },
	{ "Transform", Variant::TRANSFORM },
	{ "Color", Variant::COLOR },
	{ "RID", Variant::_RID },
	{ "Object", Variant::OBJECT },
	{ "NodePath", Variant::NODE_PATH },
	{ "Dictionary", Variant::DICTIONARY },
	{ "Array", Variant::ARRAY },
	{ "PoolByteArray", Variant::POOL_BYTE_ARRAY },
	{ "PoolIntArray", Variant::POOL_INT_ARRAY },
	{ "PoolRealArray", Variant::POOL_REAL_ARRAY },
	{ "PoolStringArray", Variant::POOL_STRING_ARRAY },
	{ "PoolVector2Array", Variant::POOL_VECTOR2_ARRAY },
	{ "PoolVector3Array", Variant::POOL_VECTOR3_ARRAY },
	{ "PoolColorArray", Variant::POOL_COLOR_ARRAY },
};

inline bool is_digit(CharType c) {
	return c >= '0' && c <= '9';
}

inline bool is_hex_digit(CharType c) {
	return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline bool is_word_start(CharType c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

inline bool is_word_char(CharType c) {
	return is_word_start(c) || is_digit(c);
}

// Whether the word at p_src of p_len units spells exactly p_word.
inline bool word_equals(const CharType *p_src, int p_len, const char *p_word) {
	int i = 0;
	for (; i < p_len; i++) {
		// The end of p_word is tested first, so a source word longer than p_word stops there
		// instead of reading past its terminator. The cast through uint8_t keeps a char above 127
		// from being sign-extended before the comparison.
		if (p_word[i] == 0 || CharType(uint8_t(p_word[i])) != p_src[i]) {
			return false;
		}
	}
	// Rejects a source word that is only a prefix: "in" matches the first two letters of "int",
	// but p_word[2] is 't' and not the terminator.
	return p_word[i] == 0;
}

// Every reserved word of the language (the three constants, the type names, the
// built-in functions and the keywords) in one open-addressed table, so that telling an
// identifier from a reserved word costs one hash and a probe or two instead of a scan
// over every list: words are the most frequent token. Where lists share a word, the
// first list above wins, as the scan in that order did.
class ReservedWords {
public:
	// KIND_NONE marks an unused entry, and _scan_word also uses it for a word that is not in the
	// table.
	enum Kind : uint8_t {
		KIND_NONE,
		KIND_NULL,
		KIND_TRUE,
		KIND_FALSE,
		KIND_TYPE,
		KIND_BUILT_IN,
		KIND_TOKEN,
	};
	// The meaning of value depends on kind: a Variant::Type for KIND_TYPE, a function index for
	// KIND_BUILT_IN, a Token for KIND_TOKEN, and unused for the three constants. A null word marks
	// a free slot, which is what ends a probe.
	struct Entry {
		const char *word = nullptr;
		int len = 0;
		Kind kind = KIND_NONE;
		int value = 0;
	};

	// The table is built on the first call and is never written afterwards, so later calls only
	// read it.
	static const ReservedWords &get() {
		static const ReservedWords words;
		return words;
	}

	// The hash of the word as _hash makes it: the scanner computes it while it
	// reads the word, and uses it again for the identifier table.
	const Entry *find(const CharType *p_src, int p_len, uint32_t p_hash) const {
		if (p_len <= 0 || p_len > MAX_WORD) {
			return nullptr;
		}
		// Linear probing from the home slot, wrapping at the end of the table. The loop has no
		// counter: it ends because the table keeps free slots, and a free slot proves the word is
		// absent, since _add would have used it.
		for (uint32_t slot = p_hash & (SLOTS - 1);; slot = (slot + 1) & (SLOTS - 1)) {
			const Entry &e = entries[slot];
			if (!e.word) {
				return nullptr;
			}
			if (e.len == p_len && word_equals(p_src, p_len, e.word)) {
				return &e;
			}
		}
	}

	// FNV-1a over the characters (the bytes, for the ASCII words of the table).
	static constexpr uint32_t HASH_START = 2166136261u;
	// The multiplication wraps modulo 2^32 on purpose. The step is separate from _hash so that
	// _scan_word can feed it one character at a time and still reach the same value.
	static uint32_t hash_step(uint32_t p_hash, uint32_t p_char) { return (p_hash ^ p_char) * 16777619u; }

private:
	enum {
		SLOTS = 1024, // a power of two well above the number of words
		// Longer source words are turned away by find before any probing, which is correct only
		// because _add refuses to store a word above this length.
		MAX_WORD = 64,
	};
	Entry entries[SLOTS];

	template <class C>
	static uint32_t _hash(const C *p_word, int p_len) {
		uint32_t h = HASH_START;
		for (int i = 0; i < p_len; i++) {
			h = hash_step(h, uint32_t(p_word[i]));
		}
		return h;
	}

	void _add(const char *p_word, Kind p_kind, int p_value) {
		const int len = int(strlen(p_word));
		ERR_FAIL_COND(len > MAX_WORD);
		// The word is hashed as unsigned bytes, so each character widens to the same number that
		// the scanner feeds to hash_step. With a signed char, a byte above 127 would hash
		// differently and the entry would never be found.
		for (uint32_t slot = _hash(reinterpret_cast<const uint8_t *>(p_word), len) & (SLOTS - 1);; slot = (slot + 1) & (SLOTS - 1)) {
			Entry &e = entries[slot];
			if (!e.word) {
				e.word = p_word;
				e.len = len;
				e.kind = p_kind;
				e.value = p_value;
				return;
			}
			if (e.len == len && strcmp(e.word, p_word) == 0) {
				return; // an earlier list has the word
			}
		}
	}

	// The order of these calls decides ties, because _add ignores a word that is already stored:
	// constants come before types, types before built-in functions, and functions before keywords.
	ReservedWords() {
		_add("null", KIND_NULL, 0);
		_add("true", KIND_TRUE, 0);
		_add("false", KIND_FALSE, 0);
		for (const TypeName &t : TYPE_NAMES) {
			_add(t.name, KIND_TYPE, int(t.type));
		}
		for (int f = 0; f < OVScriptFunctions::FUNC_MAX; f++) {
			_add(OVScriptFunctions::get_func_name(OVScriptFunctions::Function(f)), KIND_BUILT_IN, f);
		}
		for (int t = 0; t < OVScriptTokenizer::TK_MAX; t++) {
			// Operators and other tokens without a word hold nullptr here, which _add would pass
			// to strlen.
			if (TOKEN_WORDS[t]) {
				_add(TOKEN_WORDS[t], KIND_TOKEN, t);
			}
		}
	}
};

} // namespace

const char *OVScriptTokenizer::get_token_name(Token p_token) {
	ERR_FAIL_INDEX_V(p_token, TK_MAX, "<error>");
	return TOKEN_NAMES[p_token];
}

// Tells whether the token is spelled as a word. With p_variable set, the words in the second
// group, such as "if" or "func", are refused, while identifiers and the first group pass in both
// modes.
bool OVScriptTokenizer::is_token_literal(int p_offset, bool p_variable) const {
	switch (get_token(p_offset)) {
		case TK_IDENTIFIER:
		case TK_ONREADY:
		case TK_TOOL:
		case TK_STATIC:
		case TK_EXPORT:
		case TK_SETGET:
		case TK_SIGNAL:
		case TK_REMOTE:
		case TK_SYNC:
		case TK_MASTER:
		case TK_PUPPET:
		case TK_REMOTESYNC:
		case TK_MASTERSYNC:
		case TK_PUPPETSYNC:
			return true;
		case TK_CONSTANT: {
			// null, true and false reach this point as constants, so the type of the value
			// separates them from numbers and strings, which are not words.
			const Variant::Type t = get_token_constant(p_offset).get_type();
			return t == Variant::NIL || t == Variant::BOOL;
		}
		case TK_SELF:
		case TK_BUILT_IN_TYPE:
		case TK_BUILT_IN_FUNC:
		case TK_OP_IN:
		case TK_IF:
		case TK_ELIF:
		case TK_ELSE:
		case TK_FOR:
		case TK_WHILE:
		case TK_BREAK:
		case TK_CONTINUE:
		case TK_PASS:
		case TK_RETURN:
		case TK_MATCH:
		case TK_FUNC:
		case TK_CLASS:
		case TK_EXTENDS:
		case TK_CONST:
		case TK_VAR:
		case TK_ENUM:
		case TK_PRELOAD:
		case TK_ASSERT:
		case TK_YIELD:
		case TK_CONST_PI:
		case TK_CONST_TAU:
		case TK_WILDCARD:
		case TK_CONST_INF:
		case TK_CONST_NAN:
		case TK_ERROR:
			return !p_variable;
		default:
			return false;
	}
}

// Gives back the word a token was scanned from, for tokens that have one. Types, constants and
// built-in functions need their payload to find it, while keywords are read straight from
// TOKEN_WORDS. A number, a string or an operator ends in the error at the bottom.
StringName OVScriptTokenizer::get_token_literal(int p_offset) const {
	const Token token = get_token(p_offset);
	switch (token) {
		case TK_IDENTIFIER:
			return get_token_identifier(p_offset);
		case TK_BUILT_IN_TYPE: {
			const Variant::Type type = get_token_type(p_offset);
			// The type is searched by value, and one that has no row in the table, such as NIL,
			// drops out of the switch into the error return.
			for (const TypeName &t : TYPE_NAMES) {
				if (t.type == type) {
					return t.name;
				}
			}
		} break;
		case TK_CONSTANT: {
			const Variant &value = get_token_constant(p_offset);
			if (value.get_type() == Variant::NIL) {
				return "null";
			}
			if (value.get_type() == Variant::BOOL) {
				return bool(value) ? "true" : "false";
			}
		} break;
		case TK_BUILT_IN_FUNC:
			return OVScriptFunctions::get_func_name(get_token_built_in_func(p_offset));
		default:
			if (token >= 0 && token < TK_MAX && TOKEN_WORDS[token]) {
				return TOKEN_WORDS[token];
			}
			break;
	}
	ERR_FAIL_V("");
}

// ---------------------------------------------------------------------------
// Text tokenizer

void OVScriptTokenizerText::_make_token(Token p_type) {
	TokenData &tk = tk_rb[tk_rb_pos];
	tk.type = p_type;
	tk.line = line;
	tk.col = column;
	tk_rb_pos = (tk_rb_pos + 1) & (TK_RB_SIZE - 1);
}

// Like the other makers below, this fills the payload before _make_token, because that call moves
// tk_rb_pos to the next slot. Slots are reused without being cleared, so a payload means something
// only for the token type it belongs to.
void OVScriptTokenizerText::_make_newline(int p_indentation) {
	TokenData &tk = tk_rb[tk_rb_pos];
	tk.constant = p_indentation;
	_make_token(TK_NEWLINE);
}

void OVScriptTokenizerText::_make_identifier(const StringName &p_identifier) {
	tk_rb[tk_rb_pos].identifier = p_identifier;
	_make_token(TK_IDENTIFIER);
}

void OVScriptTokenizerText::_make_built_in_func(OVScriptFunctions::Function p_func) {
	tk_rb[tk_rb_pos].constant = int(p_func);
	_make_token(TK_BUILT_IN_FUNC);
}

void OVScriptTokenizerText::_make_constant(const Variant &p_constant) {
	tk_rb[tk_rb_pos].constant = p_constant;
	_make_token(TK_CONSTANT);
}

void OVScriptTokenizerText::_make_type(Variant::Type p_type) {
	tk_rb[tk_rb_pos].constant = int(p_type);
	_make_token(TK_BUILT_IN_TYPE);
}

// Sets error_flag, after which _advance produces nothing but this error again. Callers can return
// at once without moving code_pos.
void OVScriptTokenizerText::_make_error(const String &p_error) {
	error_flag = true;
	last_error = p_error;
	tk_rb[tk_rb_pos].identifier = p_error;
	_make_token(TK_ERROR);
}

// Counts the blanks at the start of a line, one for each space or tab, without moving code_pos.
// The first indented line fixes the style for the whole source. On a mismatch the error token has
// already been made, so the caller must not add a newline token as well.
bool OVScriptTokenizerText::_count_indentation(int &r_count) {
	int i = code_pos;
	while (i < len && (src[i] == ' ' || src[i] == '\t')) {
		const IndentStyle style = src[i] == ' ' ? INDENT_SPACES : INDENT_TABS;
		if (indent_style == INDENT_UNSET) {
			indent_style = style;
		} else if (style != indent_style) {
			_make_error(style == INDENT_SPACES ? "Spaces used for indentation in tab-indented file!" : "Tabs used for indentation in space-indented file!");
			return false;
		}
		i++;
	}
	r_count = i - code_pos;
	return true;
}

// Reads a string or node path up to its closing quote and makes one constant from it. p_quote_len
// is 1 or 3, and only the long form may span lines. The caller has moved code_pos past the opening
// characters but not column, so the start is worked out again here.
void OVScriptTokenizerText::_scan_string(int p_quote_len, CharType p_quote, bool p_node_path) {
	// code_pos is at the first character after the opening quote(s).
	const int start = code_pos - p_quote_len - (p_node_path ? 1 : 0);
	// The run of plain characters before the first quote, escape, line break or
	// end is taken in one piece (most strings are nothing else); the loop below
	// goes on from there character by character.
	int i = code_pos;
	while (i < len) {
		const CharType c = src[i];
		if (c == p_quote || c == '\\' || c == '\n' || c == 0 || c == 0xFFFF) {
			break;
		}
		i++;
	}
	String str = i > code_pos ? String(src + code_pos, i - code_pos) : String();
	int lines = 0;
	int last_line_start = -1;
	while (true) {
		if (i >= len || src[i] == 0) {
			_make_error("Unterminated String");
			return;
		}
		const CharType c = src[i];
		if (c == 0xFFFF) {
			// code_pos is left on the cursor character, so the next _advance turns it into
			// TK_CURSOR.
			break; // the completion cursor ends a string where it stands
		}
		if (p_quote_len == 3) {
			// A lone quote inside a long string is plain text. In """a"b""" the quote after a is
			// not followed by two more, so it is added to the string and the scan goes on.
			if (c == '"' && i + 2 < len && src[i + 1] == '"' && src[i + 2] == '"') {
				i += 3;
				break;
			}
		} else if (c == p_quote) {
			i++;
			break;
		}
		if (c == '\n') {
			if (p_quote_len != 3) {
				_make_error("Unexpected EOL at String.");
				return;
			}
			// The line breaks are only counted for now. line is raised after the constant is made,
			// so the token and any error report the line of the opening quotes.
			lines++;
			last_line_start = i + 1;
			str += c;
			i++;
			continue;
		}
		if (c != '\\') {
			str += c;
			i++;
			continue;
		}
		i++;
		if (i >= len || src[i] == 0) {
			_make_error("Unterminated String");
			return;
		}
		CharType res = 0;
		switch (src[i]) {
			case 'a':
				res = 7;
				break;
			case 'b':
				res = 8;
				break;
			case 't':
				res = 9;
				break;
			case 'n':
				res = 10;
				break;
			case 'v':
				res = 11;
				break;
			case 'f':
				res = 12;
				break;
			case 'r':
				res = 13;
				break;
			case '\'':
			case '"':
			case '\\':
			case '/':
				res = src[i];
				break;
			case 'u': {
				for (int j = 0; j < 4; j++) {
					i++;
					if (i >= len || src[i] == 0) {
						_make_error("Unterminated String");
						return;
					}
					const CharType h = src[i];
					if (!is_hex_digit(h)) {
						_make_error("Malformed hex constant in string");
						return;
					}
					const int v = h <= '9' ? h - '0' : (h >= 'a' ? h - 'a' + 10 : h - 'A' + 10);
					res = (res << 4) | CharType(v);
				}
			} break;
			default:
				_make_error("Invalid escape sequence");
				return;
		}
		str += res;
		i++;
	}
	if (p_node_path) {
		_make_constant(NodePath(str));
	} else {
		_make_constant(str);
	}
	// After a line break the column is counted from the last line start: with cd""" on the last
	// line, i stands 5 past last_line_start and column becomes 6. Otherwise the whole width is
	// added, opening quotes and '@' included, so "abc" adds 5.
	if (lines) {
		line += lines;
		column = i - last_line_start + 1;
	} else {
		column += i - start;
	}
	code_pos = i;
}

// Reads one numeric literal at code_pos, which may also be a period with a digit after it. Errors
// return before column and code_pos move, so the error token points at the start of the literal.
void OVScriptTokenizerText::_scan_number() {
	// A plain decimal integer (most literals) is read in place; anything else goes
	// through the general scan below.
	int end = code_pos;
	while (end < len && is_digit(src[end])) {
		end++;
	}
	// Fails for a literal such as .5, which begins with the period and so always takes the general
	// scan.
	if (end > code_pos) {
		const CharType after = end < len ? src[end] : 0;
		if (after != '.' && after != 'x' && after != 'b' && after != 'e' && after != '_') {
			_make_constant(String::to_int(src + code_pos, end - code_pos));
			column += end - code_pos;
			code_pos = end;
			return;
		}
	}
	bool period_found = false;
	bool exponent_found = false;
	bool sign_found = false;
	bool hex = false;
	bool bin = false;
	// The literal's characters without separators; numbers longer than a line of
	// digits are still collected whole so the error can quote them.
	String text;
	CharType last = 0;
	int i = code_pos;
	for (; i < len; i++) {
		const CharType c = src[i];
		if (c == '.') {
			if (period_found || exponent_found) {
				_make_error("Invalid numeric constant at '.'");
				return;
			} else if (bin) {
				_make_error("Invalid binary constant at '.'");
				return;
			} else if (hex) {
				_make_error("Invalid hexadecimal constant at '.'");
				return;
			}
			period_found = true;
		} else if (c == 'x') {
			// The prefix is valid only straight after a single 0, so text must be exactly "0" at
			// this point. The same test guards 'b', which inside a hexadecimal literal is an
			// ordinary digit instead.
			if (hex || bin || text != "0") {
				_make_error("Invalid numeric constant at 'x'");
				return;
			}
			hex = true;
		} else if (c == 'b' && !hex) {
			if (bin || text != "0") {
				_make_error("Invalid numeric constant at 'b'");
				return;
			}
			bin = true;
		} else if (hex && is_hex_digit(c)) {
			// collected below
		} else if (!hex && c == 'e') {
			if (bin || exponent_found) {
				_make_error("Invalid numeric constant at 'e'");
				return;
			}
			exponent_found = true;
		} else if (is_digit(c)) {
			// collected below
		} else if ((c == '-' || c == '+') && exponent_found && (last == 'e' || last == '-' || last == '+')) {
			// A sign belongs to the exponent only right after its marker; "1e3-2"
			// is a subtraction.
			if (sign_found) {
				_make_error("Invalid numeric constant at '-'");
				return;
			}
			sign_found = true;
		} else if (c == '_') {
			// Separators reach neither text nor last: 1_000 is collected as 1000, and the checks
			// on the previous character look through them.
			continue;
		} else {
			break;
		}
		text += c;
		last = c;
	}
	// The literal must end in a digit of its base, which rejects unfinished forms such as "1.",
	// "1e" and "0x".
	if (!(hex ? is_hex_digit(last) : is_digit(last))) {
		_make_error("Invalid numeric constant: " + text);
		return;
	}
	Variant value;
	if (hex || bin) {
		const int base = hex ? 16 : 2;
		uint64_t v = 0;
		bool overflow = false;
		// Starts at 2 to skip the prefix. For 0x1F v goes from 0 to 1 and then to 1 * 16 + 15 =
		// 31.
		for (int j = 2; j < text.length(); j++) {
			const CharType c = text[j];
			int d;
			if (is_digit(c)) {
				d = c - '0';
			} else if (c >= 'a' && c <= 'f') {
				d = c - 'a' + 10;
			} else {
				d = c - 'A' + 10;
			}
			if (d >= base) {
				v = 0; // a binary literal with a digit other than 0 or 1
				break;
			}
			// Tested before multiplying, so v * base + d can neither pass INT64_MAX nor wrap.
			// 0x7FFFFFFFFFFFFFFF still fits, and one more digit sets overflow.
			if (v > (uint64_t(INT64_MAX) - uint64_t(d)) / uint64_t(base)) {
				overflow = true;
				break;
			}
			v = v * base + d;
		}
		if (overflow) {
			ERR_PRINT(String(hex ? "Cannot represent " : "Cannot represent ") + text + " as a 64-bit signed integer, since the value is too large.");
			// An oversized literal is clamped and reported, but it makes no error token, so
			// scanning continues behind it.
			v = uint64_t(INT64_MAX);
		}
		value = int64_t(v);
	} else if (period_found || exponent_found) {
		value = String::to_double(text.ptr());
	} else {
		value = String::to_int(text.ptr(), text.length());
	}
	_make_constant(value);
	column += i - code_pos;
	code_pos = i;
}

// Hashes the word while finding its end, then uses that hash for the reserved words and, if they
// do not match, for the identifier table. code_pos and column move only at the end, since the
// identifier lookup and the token position both need the start.
void OVScriptTokenizerText::_scan_word() {
	int i = code_pos;
	uint32_t hash = ReservedWords::HASH_START;
	while (i < len && is_word_char(src[i])) {
		hash = ReservedWords::hash_step(hash, uint32_t(src[i]));
		i++;
	}
	const CharType *w = src + code_pos;
	const int wl = i - code_pos;
	const ReservedWords::Entry *reserved = ReservedWords::get().find(w, wl, hash);
	switch (reserved ? reserved->kind : ReservedWords::KIND_NONE) {
		case ReservedWords::KIND_NULL:
			_make_constant(Variant());
			break;
		case ReservedWords::KIND_TRUE:
			_make_constant(true);
			break;
		case ReservedWords::KIND_FALSE:
			_make_constant(false);
			break;
		case ReservedWords::KIND_TYPE:
			_make_type(Variant::Type(reserved->value));
			break;
		case ReservedWords::KIND_BUILT_IN:
			_make_built_in_func(OVScriptFunctions::Function(reserved->value));
			break;
		case ReservedWords::KIND_TOKEN:
			_make_token(Token(reserved->value));
			break;
		case ReservedWords::KIND_NONE:
			_make_identifier(_identifier_name(code_pos, wl, hash));
			break;
	}
	column += wl;
	code_pos = i;
}

// Returns the StringName for a piece of the source, building it only the first time the word is
// seen. Entries store an offset and a length into src instead of the text, and a length of 0 marks
// a free slot, so p_length must be above 0. The returned reference lasts until a later call grows
// the table.
const StringName &OVScriptTokenizerText::_identifier_name(int p_offset, int p_length, uint32_t p_hash) {
	const CharType *w = src + p_offset;
	const uint32_t hash = p_hash;
	// Growth comes before the search, because resizing would make a found slot meaningless. The
	// table starts at 256 and doubles when 128 names are stored; sizes stay powers of two, as the
	// masks require.
	if (size_t(identifier_count) * 2 >= identifier_cache.size()) {
		// Grow to keep at most half the slots used, so probes stay short.
		std::vector<IdentifierEntry> old;
		old.swap(identifier_cache);
		identifier_cache.resize(old.empty() ? 256 : old.size() * 2);
		const size_t mask = identifier_cache.size() - 1;
		for (IdentifierEntry &e : old) {
			if (e.length) {
				size_t slot = e.hash & mask;
				// Stored names are all different, so moving them needs only a free slot and no
				// comparison, and the saved hash avoids reading the source again.
				while (identifier_cache[slot].length) {
					slot = (slot + 1) & mask;
				}
				identifier_cache[slot] = static_cast<IdentifierEntry &&>(e);
			}
		}
	}
	const size_t mask = identifier_cache.size() - 1;
	size_t slot = hash & mask;
	while (true) {
		IdentifierEntry &e = identifier_cache[slot];
		if (!e.length) {
			break;
		}
		// Hash and length are compared first, so the characters are read only for a likely match.
		if (e.hash == hash && e.length == p_length && memcmp(src + e.offset, w, sizeof(CharType) * size_t(p_length)) == 0) {
			return e.name;
		}
		slot = (slot + 1) & mask;
	}
	IdentifierEntry &e = identifier_cache[slot];
	e.hash = hash;
	e.offset = p_offset;
	e.length = p_length;
	e.name = StringName(String(w, p_length));
	identifier_count++;
	return e.name;
}

// Adds exactly one token to the ring on each call. Blanks and line continuations only go round the
// loop, while each other case makes a token and returns.
void OVScriptTokenizerText::_advance() {
	if (error_flag) {
		// Repeating the error keeps the ring filled, so a reader that looks ahead or advances past
		// the fault meets TK_ERROR and not a stale slot.
		_make_error(last_error);
		return;
	}
	while (true) {
		if (code_pos >= len) {
			// code_pos stays where it is, so further calls give EOF again. Filling the ring for a
			// short source depends on that.
			_make_token(TK_EOF);
			return;
		}
		const CharType c = src[code_pos];
		// Blanks, words and numbers first: most characters, and none of them needs
		// the look-ahead below.
		if (c == ' ' || c == '\t' || c == '\r') {
			code_pos++;
			column++;
			continue;
		}
		if (is_word_start(c)) {
			_scan_word();
			return;
		}
		if (is_digit(c)) {
			_scan_number();
			return;
		}
		const CharType next = code_pos + 1 < len ? src[code_pos + 1] : 0;
		const CharType next2 = code_pos + 2 < len ? src[code_pos + 2] : 0;
		// Operators of one to three characters: the token, then its length.
		Token op = TK_EMPTY;
		int op_len = 1;
		switch (c) {
			case 0:
				_make_token(TK_EOF);
				return;
			case '#':
				// A comment leaves no token of its own. It stops at the line break and falls into
				// the newline case, so the break behind it still counts, along with the
				// indentation of the next line.
				while (code_pos < len && src[code_pos] != '\n') {
					code_pos++;
				}
				if (code_pos >= len) {
					_make_token(TK_EOF);
					return;
				}
				[[fallthrough]];
			case '\n': {
				// The position moves to the new line before the token is made, so a newline token
				// carries the number of the line it leads into. The counted blanks are not
				// consumed here: after a break and two tabs the token holds 2, and the blank
				// branch then brings column to 3.
				line++;
				column = 1;
				code_pos++;
				int indent = 0;
				if (_count_indentation(indent)) {
					_make_newline(indent);
				}
				return;
			}
			// Joins two lines: no newline token is made, so the blanks that follow are skipped
			// without counting as indentation or affecting indent_style.
			case '\\': {
				int p = code_pos + 1;
				if (p < len && src[p] == '\r') {
					p++;
				}
				if (p >= len || src[p] != '\n') {
					_make_error("Expected newline after '\\'.");
					return;
				}
				p++;
				line++;
				column = 1;
				while (p < len && (src[p] == ' ' || src[p] == '\t')) {
					p++;
					column++;
				}
				code_pos = p;
				continue;
			}
			case '!':
				// The comma expression sets op_len while choosing the token. The operators below
				// follow the same pattern, and a single character keeps the default length of 1.
				op = next == '=' ? (op_len = 2, TK_OP_NOT_EQUAL) : TK_OP_NOT;
				break;
			case '%':
				op = next == '=' ? (op_len = 2, TK_OP_ASSIGN_MOD) : TK_OP_MOD;
				break;
			case '&':
				op = next == '&' ? (op_len = 2, TK_OP_AND) : (next == '=' ? (op_len = 2, TK_OP_ASSIGN_BIT_AND) : TK_OP_BIT_AND);
				break;
			case '(':
				op = TK_PARENTHESIS_OPEN;
				break;
			case ')':
				op = TK_PARENTHESIS_CLOSE;
				break;
			case '*':
				op = next == '=' ? (op_len = 2, TK_OP_ASSIGN_MUL) : TK_OP_MUL;
				break;
			case '+':
				op = next == '=' ? (op_len = 2, TK_OP_ASSIGN_ADD) : TK_OP_ADD;
				break;
			case ',':
				op = TK_COMMA;
				break;
			case '-':
				op = next == '=' ? (op_len = 2, TK_OP_ASSIGN_SUB) : (next == '>' ? (op_len = 2, TK_FORWARD_ARROW) : TK_OP_SUB);
				break;
			case '.':
				// A period before a digit starts a number such as .5, so this has to be decided
				// before the token becomes TK_PERIOD.
				if (is_digit(next)) {
					_scan_number();
					return;
				}
				op = TK_PERIOD;
				break;
			case '/':
				op = next == '=' ? (op_len = 2, TK_OP_ASSIGN_DIV) : TK_OP_DIV;
				break;
			case ':':
				op = TK_COLON;
				break;
			case ';':
				op = TK_SEMICOLON;
				break;
			case '<':
				if (next == '=') {
					op = TK_OP_LESS_EQUAL, op_len = 2;
				} else if (next == '<') {
					op = next2 == '=' ? (op_len = 3, TK_OP_ASSIGN_SHIFT_LEFT) : (op_len = 2, TK_OP_SHIFT_LEFT);
				} else {
					op = TK_OP_LESS;
				}
				break;
			case '=':
				op = next == '=' ? (op_len = 2, TK_OP_EQUAL) : TK_OP_ASSIGN;
				break;
			case '>':
				if (next == '=') {
					op = TK_OP_GREATER_EQUAL, op_len = 2;
				} else if (next == '>') {
					op = next2 == '=' ? (op_len = 3, TK_OP_ASSIGN_SHIFT_RIGHT) : (op_len = 2, TK_OP_SHIFT_RIGHT);
				} else {
					op = TK_OP_GREATER;
				}
				break;
			case '?':
				op = TK_QUESTION_MARK;
				break;
			case '[':
				op = TK_BRACKET_OPEN;
				break;
			case ']':
				op = TK_BRACKET_CLOSE;
				break;
			case '^':
				op = next == '=' ? (op_len = 2, TK_OP_ASSIGN_BIT_XOR) : TK_OP_BIT_XOR;
				break;
			case '{':
				op = TK_CURLY_BRACKET_OPEN;
				break;
			case '|':
				op = next == '|' ? (op_len = 2, TK_OP_OR) : (next == '=' ? (op_len = 2, TK_OP_ASSIGN_BIT_OR) : TK_OP_BIT_OR);
				break;
			case '}':
				op = TK_CURLY_BRACKET_CLOSE;
				break;
			case '~':
				op = TK_OP_BIT_INVERT;
				break;
			case '$':
				op = TK_DOLLAR;
				break;
			case '\'':
				code_pos++;
				_scan_string(1, '\'', false);
				return;
			case '"':
				// Three quotes are looked for first. An empty string "" with something else behind
				// it fails on next2 and is read as a normal string whose closing quote comes at
				// once.
				if (next == '"' && next2 == '"') {
					code_pos += 3;
					_scan_string(3, '"', false);
				} else {
					code_pos++;
					_scan_string(1, '"', false);
				}
				return;
			case '@':
				if (next == '"' || next == '\'') {
					code_pos += 2;
					_scan_string(1, next, true);
					return;
				}
				_make_error("Unexpected '@'");
				return;
			case 0xFFFF:
				_make_token(TK_CURSOR);
				code_pos++;
				column++;
				return;
			default:
				_make_error("Unknown character");
				return;
		}
		_make_token(op);
		code_pos += op_len;
		column += op_len;
		return;
	}
}

// Restarts the scanner on new source. code keeps the text alive for src, which is a plain pointer
// into it.
void OVScriptTokenizerText::set_code(const String &p_code) {
	code = p_code;
	len = p_code.length();
	src = len ? code.ptr() : nullptr;
	code_pos = 0;
	line = 1;
	column = 1;
	tk_rb_pos = 0;
	error_flag = false;
	last_error = "";
	indent_style = INDENT_UNSET;
	identifier_cache.clear(); // its entries point into the previous source
	identifier_count = 0;
	// Makes the current token and the full look-ahead in advance. This must come last, since
	// _advance uses all the state reset above.
	for (int i = 0; i < MAX_LOOKAHEAD + 1; i++) {
		_advance();
	}
}

// ---------------------------------------------------------------------------
// Buffer tokenizer

Error OVScriptTokenizerBuffer::set_code_buffer(const Vector<uint8_t> &p_buffer) {
	identifiers.clear();
	constants.clear();
	lines.clear();
	tokens.clear();
	token = 0;

	const uint8_t *buf = p_buffer.ptr();
	// The size test comes first in the condition, so the magic bytes and the fixed 24-byte header
	// are read only when they exist.
	ERR_FAIL_COND_V(p_buffer.size() < 24 || p_buffer[0] != 'O' || p_buffer[1] != 'V' || p_buffer[2] != 'S' || p_buffer[3] != 'C', ERR_INVALID_DATA);

	const uint32_t version = decode_uint32(&buf[4]);
	// Streams of an older version are accepted, and only a newer one is refused.
	ERR_FAIL_COND_V(version > OVSCRIPT_BYTECODE_VERSION, ERR_INVALID_DATA);
	const uint32_t identifier_count = decode_uint32(&buf[8]);
	const uint32_t constant_count = decode_uint32(&buf[12]);
	const uint64_t line_count = decode_uint32(&buf[16]);
	const uint32_t token_count = decode_uint32(&buf[20]);

	const uint8_t *b = &buf[24];
	// Everything below is 64-bit, so no count in the header can wrap a size.
	uint64_t total_len = uint64_t(p_buffer.size()) - 24;

	// A false count cannot keep this loop going, since each name takes at least its 4 length bytes
	// and the check fails when they run out.
	for (uint32_t i = 0; i < identifier_count; i++) {
		uint64_t len = 4;
		ERR_FAIL_COND_V(len > total_len, ERR_INVALID_DATA);
		len = decode_uint32(b);
		b += 4;
		total_len -= 4;
		ERR_FAIL_COND_V(len > total_len, ERR_INVALID_DATA);
		String name;
		if (len > 0) {
			Vector<char> cs;
			cs.resize(int(len));
			char *w = cs.ptrw();
			for (uint64_t j = 0; j < len; j++) {
				w[j] = char(b[j] ^ IDENTIFIER_SCRAMBLE);
			}
			// The stored length includes the terminator and padding, so the last byte is never
			// text. Forcing it to zero keeps parse_utf8 inside the buffer whatever the data holds.
			w[len - 1] = 0;
			name.parse_utf8(w);
		}
		identifiers.push_back(name);
		b += len;
		total_len -= len;
	}

	for (uint32_t i = 0; i < constant_count; i++) {
		Variant v;
		int len = 0;
		const int avail = total_len > uint64_t(INT32_MAX) ? INT32_MAX : int(total_len);
		// The final false turns off the decoding of whole objects. len receives the number of
		// bytes used, which is how the start of the next constant is found.
		const Error err = decode_variant(v, b, avail, &len, false);
		if (err) {
			return err;
		}
		b += len;
		total_len -= uint64_t(len);
		constants.push_back(v);
	}

	ERR_FAIL_COND_V(line_count * 8 > total_len, ERR_INVALID_DATA);
	lines.resize(int(line_count));
	for (uint64_t i = 0; i < line_count; i++) {
		LineEntry &e = lines.write[int(i)];
		e.token = decode_uint32(b);
		e.line_column = decode_uint32(b + 4);
		b += 8;
	}
	total_len -= line_count * 8;

	for (uint32_t i = 0; i < token_count; i++) {
		ERR_FAIL_COND_V(total_len < 1, ERR_INVALID_DATA);
		uint32_t word;
		// The flag bit in the first byte tells a four-byte word from a single byte. This works
		// because words are stored low byte first, and the flag is removed before the word is
		// split into type and payload.
		if (*b & TOKEN_BYTE_MASK) {
			ERR_FAIL_COND_V(total_len < 4, ERR_INVALID_DATA);
			word = decode_uint32(b) & ~uint32_t(TOKEN_BYTE_MASK);
			b += 4;
			total_len -= 4;
		} else {
			word = *b;
			b += 1;
			total_len -= 1;
		}
		// Every payload must name an entry of its table.
		const uint32_t type = word & TOKEN_MASK;
		const uint32_t payload = word >> TOKEN_BITS;
		// TK_ERROR is refused along with unknown types, because parse_code_string never stores one
		// and this reader has no error text to give for it.
		ERR_FAIL_COND_V_MSG(type >= TK_MAX || type == TK_ERROR, ERR_INVALID_DATA, "Invalid token in compiled script.");
		ERR_FAIL_COND_V_MSG(type == TK_IDENTIFIER && payload >= uint32_t(identifiers.size()), ERR_INVALID_DATA, "Identifier index out of range in compiled script.");
		ERR_FAIL_COND_V_MSG(type == TK_CONSTANT && payload >= uint32_t(constants.size()), ERR_INVALID_DATA, "Constant index out of range in compiled script.");
		// The readers for types and built-in functions cast the payload without checking it again,
		// so the ranges have to be enforced here. The indentation of a newline is a plain count
		// and needs no table.
		ERR_FAIL_COND_V_MSG(type == TK_BUILT_IN_TYPE && payload >= Variant::VARIANT_MAX, ERR_INVALID_DATA, "Invalid built-in type in compiled script.");
		ERR_FAIL_COND_V_MSG(type == TK_BUILT_IN_FUNC && payload >= OVScriptFunctions::FUNC_MAX, ERR_INVALID_DATA, "Invalid built-in function in compiled script.");
		tokens.push_back(word);
	}
	// The writer always ends with EOF. A stream that does not would leave readers
	// unable to advance off its last token, so EOF is supplied.
	if (tokens.empty() || (tokens[tokens.size() - 1] & TOKEN_MASK) != TK_EOF) {
		tokens.push_back(TK_EOF);
	}
	token = 0;
	return OK;
}

namespace {

// The write pointer is taken after the resize, which may have moved the storage.
void append_uint32(Vector<uint8_t> &r_buf, uint32_t p_value) {
	const int at = r_buf.size();
	r_buf.resize(at + 4);
	encode_uint32(p_value, r_buf.ptrw() + at);
}

} // namespace

// Runs the text tokenizer over the whole source and stores what it yields. Names and constants are
// kept once each and tokens refer to them by index. An error token, a payload that is too large or
// a constant that cannot be encoded gives an empty result.
Vector<uint8_t> OVScriptTokenizerBuffer::parse_code_string(const String &p_code) {
	HashMap<StringName, int> identifier_map;
	Vector<StringName> identifier_list;
	// The comparator takes the type into account, so 1 and 1.0 get separate entries and come back
	// with their own types.
	HashMap<Variant, int, VariantHasher, VariantComparator> constant_map;
	Vector<Variant> constant_list;
	Vector<LineEntry> line_list;
	Vector<uint32_t> token_list;

	OVScriptTokenizerText tt;
	tt.set_code(p_code);
	int last_line = -1;
	while (true) {
		const Token t = tt.get_token();
		const int line = tt.get_token_line();
		if (line != last_line) {
			last_line = line;
			line_list.push_back({ uint32_t(token_list.size()), uint32_t(line) & TOKEN_LINE_MASK });
		}
		uint32_t payload = 0;
		switch (t) {
			case TK_IDENTIFIER: {
				const StringName id = tt.get_token_identifier();
				const int *idx = identifier_map.getptr(id);
				if (idx) {
					payload = uint32_t(*idx);
				} else {
					payload = uint32_t(identifier_list.size());
					identifier_map[id] = int(payload);
					identifier_list.push_back(id);
				}
			} break;
			case TK_CONSTANT: {
				const Variant &c = tt.get_token_constant();
				const int *idx = constant_map.getptr(c);
				if (idx) {
					payload = uint32_t(*idx);
				} else {
					payload = uint32_t(constant_list.size());
					constant_map[c] = int(payload);
					constant_list.push_back(c);
				}
			} break;
			case TK_BUILT_IN_TYPE:
				payload = uint32_t(tt.get_token_type());
				break;
			case TK_BUILT_IN_FUNC:
				payload = uint32_t(tt.get_token_built_in_func());
				break;
			case TK_NEWLINE:
				payload = uint32_t(tt.get_token_line_indent());
				break;
			case TK_ERROR:
				ERR_FAIL_V(Vector<uint8_t>());
			default:
				break;
		}
		// Payloads have 24 bits; a script with more distinct names than that cannot
		// be stored.
		ERR_FAIL_COND_V(payload > uint32_t(TOKEN_LINE_MASK), Vector<uint8_t>());
		// EOF is stored before the loop ends, so the stream closes with the token its reader looks
		// for.
		token_list.push_back(uint32_t(t) | (payload << TOKEN_BITS));
		if (t == TK_EOF) {
			break;
		}
		tt.advance();
	}

	Vector<uint8_t> buf;
	buf.resize(24);
	// h is valid only until buf grows, so the header is completed before the first append. All
	// four counts are already final here.
	uint8_t *h = buf.ptrw();
	h[0] = 'O';
	h[1] = 'V';
	h[2] = 'S';
	h[3] = 'C';
	encode_uint32(BYTECODE_VERSION, &h[4]);
	encode_uint32(uint32_t(identifier_list.size()), &h[8]);
	encode_uint32(uint32_t(constant_list.size()), &h[12]);
	encode_uint32(uint32_t(line_list.size()), &h[16]);
	encode_uint32(uint32_t(token_list.size()), &h[20]);

	for (int i = 0; i < identifier_list.size(); i++) {
		const CharString cs = String(identifier_list[i]).utf8();
		// Room for the text and at least one zero byte, rounded up to a multiple of 4: a length of
		// 3 gives 4, and a length of 4 gives 8. The padding is scrambled like the text, so the
		// reader can treat every byte alike.
		const int n = (cs.length() + 1 + 3) & ~3;
		append_uint32(buf, uint32_t(n));
		const int at = buf.size();
		buf.resize(at + n);
		uint8_t *w = buf.ptrw() + at;
		const char *s = cs.get_data();
		for (int j = 0; j < n; j++) {
			w[j] = uint8_t((j < cs.length() ? uint8_t(s[j]) : 0) ^ IDENTIFIER_SCRAMBLE);
		}
	}

	for (int i = 0; i < constant_list.size(); i++) {
		int len = 0;
		// Called twice: with no buffer it only reports the size, and the second call writes into
		// the space made for it.
		Error err = encode_variant(constant_list[i], nullptr, len);
		ERR_FAIL_COND_V(err != OK, Vector<uint8_t>());
		const int at = buf.size();
		buf.resize(at + len);
		err = encode_variant(constant_list[i], buf.ptrw() + at, len);
		ERR_FAIL_COND_V(err != OK, Vector<uint8_t>());
	}

	for (int i = 0; i < line_list.size(); i++) {
		append_uint32(buf, line_list[i].token);
		append_uint32(buf, line_list[i].line_column);
	}

	for (int i = 0; i < token_list.size(); i++) {
		const uint32_t word = token_list[i];
		// Small words, such as a token type with payload 0, take a single byte. Larger ones take
		// four bytes with the flag set, which the reader tests first.
		if (word <= 0x7F) {
			buf.push_back(uint8_t(word));
		} else {
			append_uint32(buf, word | TOKEN_BYTE_MASK);
		}
	}
	return buf;
}

// Binary search over the line entries, which must be in rising token order, as parse_code_string
// writes them. A token before the first entry gets the first entry, and null means that there are
// none.
const OVScriptTokenizerBuffer::LineEntry *OVScriptTokenizerBuffer::_line_entry(int p_token) const {
	if (lines.empty()) {
		return nullptr;
	}
	// The last entry whose first token is not after p_token.
	int lo = 0;
	int hi = lines.size() - 1;
	if (int64_t(lines[0].token) > p_token) {
		return &lines[0];
	}
	while (lo < hi) {
		// Rounding up is needed because lo can be set to mid: with lo 0 and hi 1, rounding down
		// would give 0 again and never end. For starts 0, 4, 9 and token 6, mid 1 sets lo to 1,
		// then mid 2 sets hi to 1, and entry 1 is returned.
		const int mid = (lo + hi + 1) / 2;
		if (int64_t(lines[mid].token) <= p_token) {
			lo = mid;
		} else {
			hi = mid - 1;
		}
	}
	return &lines[lo];
}

// Declares offset in the calling method and leaves it with m_retval if that position is outside
// the stream. p_offset may be negative as long as the sum stays in range.
#define BUFFER_OFFSET_CHECK(m_retval)    \
	const int offset = token + p_offset; \
	ERR_FAIL_INDEX_V(offset, tokens.size(), m_retval)

const Variant &OVScriptTokenizerBuffer::get_token_constant(int p_offset) const {
	BUFFER_OFFSET_CHECK(nil);
	const int64_t constant = tokens[offset] >> TOKEN_BITS;
	// The payload is checked again because the token type is not: asking for the constant of a
	// newline would otherwise use its indentation as an index.
	ERR_FAIL_INDEX_V(constant, (uint32_t)constants.size(), nil);
	return constants[int(constant)];
}

// Unlike the other readers, this one reports no error outside the stream and answers EOF, so
// looking ahead near the end is allowed.
OVScriptTokenizer::Token OVScriptTokenizerBuffer::get_token(int p_offset) const {
	const int offset = token + p_offset;
	if (offset < 0 || offset >= tokens.size()) {
		return TK_EOF;
	}
	return Token(tokens[offset] & TOKEN_MASK);
}

StringName OVScriptTokenizerBuffer::get_token_identifier(int p_offset) const {
	BUFFER_OFFSET_CHECK(StringName());
	const int64_t identifier = tokens[offset] >> TOKEN_BITS;
	ERR_FAIL_INDEX_V(identifier, (uint32_t)identifiers.size(), StringName());
	return identifiers[int(identifier)];
}

OVScriptFunctions::Function OVScriptTokenizerBuffer::get_token_built_in_func(int p_offset) const {
	BUFFER_OFFSET_CHECK(OVScriptFunctions::FUNC_MAX);
	return OVScriptFunctions::Function(tokens[offset] >> TOKEN_BITS);
}

Variant::Type OVScriptTokenizerBuffer::get_token_type(int p_offset) const {
	BUFFER_OFFSET_CHECK(Variant::NIL);
	return Variant::Type(tokens[offset] >> TOKEN_BITS);
}

int OVScriptTokenizerBuffer::get_token_line(int p_offset) const {
	BUFFER_OFFSET_CHECK(0);
	const LineEntry *e = _line_entry(offset);
	return e ? int(e->line_column & TOKEN_LINE_MASK) : 0;
}

int OVScriptTokenizerBuffer::get_token_column(int p_offset) const {
	BUFFER_OFFSET_CHECK(0);
	const LineEntry *e = _line_entry(offset);
	return e ? int(e->line_column >> TOKEN_LINE_BITS) : 0;
}

int OVScriptTokenizerBuffer::get_token_line_indent(int p_offset) const {
	BUFFER_OFFSET_CHECK(0);
	return int(tokens[offset] >> TOKEN_BITS);
}

// Always fails, since set_code_buffer lets no error token into the stream.
String OVScriptTokenizerBuffer::get_token_error(int p_offset) const {
	ERR_FAIL_V(String());
}

void OVScriptTokenizerBuffer::advance(int p_amount) {
	// The new position must be an existing token, so a step past the final EOF is refused and
	// token stays where it was. A negative amount moves back, down to the first token.
	ERR_FAIL_INDEX(p_amount + token, tokens.size());
	token += p_amount;
}
