#pragma once

// Source text to tokens. Two implementations share one interface so the parser
// reads a script the same way from text and from a compiled token file:
//
// - OVScriptTokenizerText scans on the fly into a ring that holds 9 tokens (4 behind
//   the current one for the parser's short look-back, the current one, 4 ahead),
//   never the whole token list. The ring has 16 slots so that a slot is found by
//   masking; only those 9 are ever in use.
// - OVScriptTokenizerBuffer replays a compiled token stream (".ovc"). It also writes
//   that stream from source (parse_code_string). The file's identifier, constant and
//   line tables are validated once when loading; every token word is then checked
//   against those tables, so a forged file cannot make a getter read out of range.
//
// Token values are stored in compiled files: the list below only ever grows at the
// end (before TK_MAX), and its order is the numbering.

#include "core/error_macros.h"
#include "core/string_name.h"
#include "core/ustring.h"
#include "core/variant.h"
#include "core/vector.h"
#include "modules/ovscript/ovscript_functions.h"

#include <vector>

// The compiled token format version written; readers refuse newer ones. A macro
// so that the reader's check reports the number itself.
#define OVSCRIPT_BYTECODE_VERSION 13

// X(enumerator, display name used in parser messages, keyword or nullptr).
// Operator words ("and", "or", "not", "in") are keywords too; their symbol forms
// are scanned separately.
#define OVSCRIPT_TOKEN_LIST(X)                    \
	X(TK_EMPTY, "Empty", nullptr)                 \
	X(TK_IDENTIFIER, "Identifier", nullptr)       \
	X(TK_CONSTANT, "Constant", nullptr)           \
	X(TK_SELF, "Self", "self")                    \
	X(TK_BUILT_IN_TYPE, "Built-In Type", nullptr) \
	X(TK_BUILT_IN_FUNC, "Built-In Func", nullptr) \
	X(TK_OP_IN, "In", "in")                       \
	X(TK_OP_EQUAL, "'=='", nullptr)               \
	X(TK_OP_NOT_EQUAL, "'!='", nullptr)           \
	X(TK_OP_LESS, "'<'", nullptr)                 \
	X(TK_OP_LESS_EQUAL, "'<='", nullptr)          \
	X(TK_OP_GREATER, "'>'", nullptr)              \
	X(TK_OP_GREATER_EQUAL, "'>='", nullptr)       \
	X(TK_OP_AND, "'and'", "and")                  \
	X(TK_OP_OR, "'or'", "or")                     \
	X(TK_OP_NOT, "'not'", "not")                  \
	X(TK_OP_ADD, "'+'", nullptr)                  \
	X(TK_OP_SUB, "'-'", nullptr)                  \
	X(TK_OP_MUL, "'*'", nullptr)                  \
	X(TK_OP_DIV, "'/'", nullptr)                  \
	X(TK_OP_MOD, "'%'", nullptr)                  \
	X(TK_OP_SHIFT_LEFT, "'<<'", nullptr)          \
	X(TK_OP_SHIFT_RIGHT, "'>>'", nullptr)         \
	X(TK_OP_ASSIGN, "'='", nullptr)               \
	X(TK_OP_ASSIGN_ADD, "'+='", nullptr)          \
	X(TK_OP_ASSIGN_SUB, "'-='", nullptr)          \
	X(TK_OP_ASSIGN_MUL, "'*='", nullptr)          \
	X(TK_OP_ASSIGN_DIV, "'/='", nullptr)          \
	X(TK_OP_ASSIGN_MOD, "'%='", nullptr)          \
	X(TK_OP_ASSIGN_SHIFT_LEFT, "'<<='", nullptr)  \
	X(TK_OP_ASSIGN_SHIFT_RIGHT, "'>>='", nullptr) \
	X(TK_OP_ASSIGN_BIT_AND, "'&='", nullptr)      \
	X(TK_OP_ASSIGN_BIT_OR, "'|='", nullptr)       \
	X(TK_OP_ASSIGN_BIT_XOR, "'^='", nullptr)      \
	X(TK_OP_BIT_AND, "'&'", nullptr)              \
	X(TK_OP_BIT_OR, "'|'", nullptr)               \
	X(TK_OP_BIT_XOR, "'^'", nullptr)              \
	X(TK_OP_BIT_INVERT, "'~'", nullptr)           \
	X(TK_IF, "if", "if")                          \
	X(TK_ELIF, "elif", "elif")                    \
	X(TK_ELSE, "else", "else")                    \
	X(TK_FOR, "for", "for")                       \
	X(TK_WHILE, "while", "while")                 \
	X(TK_BREAK, "break", "break")                 \
	X(TK_CONTINUE, "continue", "continue")        \
	X(TK_PASS, "pass", "pass")                    \
	X(TK_RETURN, "return", "return")              \
	X(TK_MATCH, "match", "match")                 \
	X(TK_FUNC, "func", "func")                    \
	X(TK_CLASS, "class", "class")                 \
	X(TK_CLASS_NAME, "class_name", "class_name")  \
	X(TK_EXTENDS, "extends", "extends")           \
	X(TK_IS, "is", "is")                          \
	X(TK_ONREADY, "onready", "onready")           \
	X(TK_TOOL, "tool", "tool")                    \
	X(TK_STATIC, "static", "static")              \
	X(TK_EXPORT, "export", "export")              \
	X(TK_SETGET, "setget", "setget")              \
	X(TK_CONST, "const", "const")                 \
	X(TK_VAR, "var", "var")                       \
	X(TK_AS, "as", "as")                          \
	X(TK_VOID, "void", "void")                    \
	X(TK_ENUM, "enum", "enum")                    \
	X(TK_PRELOAD, "preload", "preload")           \
	X(TK_ASSERT, "assert", "assert")              \
	X(TK_YIELD, "yield", "yield")                 \
	X(TK_SIGNAL, "signal", "signal")              \
	X(TK_BREAKPOINT, "breakpoint", "breakpoint")  \
	X(TK_REMOTE, "rpc", "remote")                 \
	X(TK_SYNC, "sync", "sync")                    \
	X(TK_MASTER, "master", "master")              \
	X(TK_SLAVE, "slave", "slave")                 \
	X(TK_PUPPET, "puppet", "puppet")              \
	X(TK_REMOTESYNC, "remotesync", "remotesync")  \
	X(TK_MASTERSYNC, "mastersync", "mastersync")  \
	X(TK_PUPPETSYNC, "puppetsync", "puppetsync")  \
	X(TK_BRACKET_OPEN, "'['", nullptr)            \
	X(TK_BRACKET_CLOSE, "']'", nullptr)           \
	X(TK_CURLY_BRACKET_OPEN, "'{'", nullptr)      \
	X(TK_CURLY_BRACKET_CLOSE, "'}'", nullptr)     \
	X(TK_PARENTHESIS_OPEN, "'('", nullptr)        \
	X(TK_PARENTHESIS_CLOSE, "')'", nullptr)       \
	X(TK_COMMA, "','", nullptr)                   \
	X(TK_SEMICOLON, "';'", nullptr)               \
	X(TK_PERIOD, "'.'", nullptr)                  \
	X(TK_QUESTION_MARK, "'?'", nullptr)           \
	X(TK_COLON, "':'", nullptr)                   \
	X(TK_DOLLAR, "'$'", nullptr)                  \
	X(TK_FORWARD_ARROW, "'->'", nullptr)          \
	X(TK_NEWLINE, "'\\n'", nullptr)               \
	X(TK_CONST_PI, "PI", "PI")                    \
	X(TK_CONST_TAU, "TAU", "TAU")                 \
	X(TK_WILDCARD, "_", "_")                      \
	X(TK_CONST_INF, "INF", "INF")                 \
	X(TK_CONST_NAN, "NAN", "NAN")                 \
	X(TK_ERROR, "Error", nullptr)                 \
	X(TK_EOF, "EOF", nullptr)                     \
	X(TK_CURSOR, "Cursor", nullptr)

class OVScriptTokenizer {
public:
	enum Token {
#define OVSCRIPT_TOKEN_ENUM(m_enum, m_name, m_word) m_enum,
		OVSCRIPT_TOKEN_LIST(OVSCRIPT_TOKEN_ENUM)
#undef OVSCRIPT_TOKEN_ENUM
			TK_MAX
	};

	// The display name of a token, as parser messages show it.
	static const char *get_token_name(Token p_token);

	// Offsets are relative to the current token (0), negative behind, positive ahead.
	virtual const Variant &get_token_constant(int p_offset = 0) const = 0;
	virtual Token get_token(int p_offset = 0) const = 0;
	virtual StringName get_token_identifier(int p_offset = 0) const = 0;
	virtual OVScriptFunctions::Function get_token_built_in_func(int p_offset = 0) const = 0;
	virtual Variant::Type get_token_type(int p_offset = 0) const = 0;
	virtual int get_token_line(int p_offset = 0) const = 0;
	virtual int get_token_column(int p_offset = 0) const = 0;
	virtual int get_token_line_indent(int p_offset = 0) const = 0;
	virtual String get_token_error(int p_offset = 0) const = 0;
	virtual void advance(int p_amount = 1) = 0;
	virtual ~OVScriptTokenizer() {}

	// Whether the token may stand as a plain name (keywords such as "tool" or
	// "signal" can name things); p_variable asks whether it may name a variable.
	bool is_token_literal(int p_offset = 0, bool p_variable = false) const;
	// The source word of such a token.
	StringName get_token_literal(int p_offset = 0) const;
};

// Final, with its getters inline: the parser reads every token of a source through
// them, and calls them by their qualified names to skip the virtual dispatch.
class OVScriptTokenizerText final : public OVScriptTokenizer {
public:
	enum {
		MAX_LOOKAHEAD = 4,
		// At least MAX_LOOKAHEAD * 2 + 1 slots; a power of two so a slot is found by
		// masking.
		TK_RB_SIZE = 16
	};
	static_assert((TK_RB_SIZE & (TK_RB_SIZE - 1)) == 0 && TK_RB_SIZE >= MAX_LOOKAHEAD * 2 + 1);

private:
	struct TokenData {
		Token type = TK_EMPTY;
		StringName identifier; // also the error message of a TK_ERROR
		Variant constant;	   // literal, or the type number, function index, indentation
		int line = 0;
		int col = 0;
	};

	enum IndentStyle {
		INDENT_UNSET,
		INDENT_SPACES,
		INDENT_TABS
	};

	String code;
	const CharType *src = nullptr;
	int len = 0;
	int code_pos = 0;
	int line = 1;
	int column = 1;
	TokenData tk_rb[TK_RB_SIZE];
	int tk_rb_pos = 0;
	String last_error;
	bool error_flag = false;
	IndentStyle indent_style = INDENT_UNSET;

	// The names of this source's identifiers, found by their text in the source: a
	// script repeats a few hundred names many thousand times, and interning each
	// occurrence anew means a String and a lookup in the global name table under
	// its lock. Entries point at the first occurrence (offset and length in src).
	struct IdentifierEntry {
		uint32_t hash = 0;
		int offset = 0;
		int length = 0; // 0: empty slot
		StringName name;
	};
	std::vector<IdentifierEntry> identifier_cache; // power-of-two size, or empty
	int identifier_count = 0;
	// p_hash is the word's hash as the reserved-word table makes it. The reference
	// stays valid until the next call.
	const StringName &_identifier_name(int p_offset, int p_length, uint32_t p_hash);

	void _make_token(Token p_type);
	void _make_newline(int p_indentation);
	void _make_identifier(const StringName &p_identifier);
	void _make_built_in_func(OVScriptFunctions::Function p_func);
	void _make_constant(const Variant &p_constant);
	void _make_type(Variant::Type p_type);
	void _make_error(const String &p_error);

	// Counts the indentation of the line starting at code_pos; false after an error.
	bool _count_indentation(int &r_count);
	void _scan_string(int p_quote_len, CharType p_quote, bool p_node_path);
	void _scan_number();
	void _scan_word();
	void _advance();

	// tk_rb_pos is the next slot to scan into, MAX_LOOKAHEAD + 1 slots past the
	// current token.
	const TokenData &_slot(int p_offset) const { return tk_rb[(p_offset + tk_rb_pos + TK_RB_SIZE - MAX_LOOKAHEAD - 1) & (TK_RB_SIZE - 1)]; }

public:
	void set_code(const String &p_code);

#define OVSCRIPT_TEXT_OFFSET_CHECK(m_retval)               \
	ERR_FAIL_COND_V(p_offset <= -MAX_LOOKAHEAD, m_retval); \
	ERR_FAIL_COND_V(p_offset >= MAX_LOOKAHEAD, m_retval);  \
	const TokenData &tk = _slot(p_offset)

	_FORCE_INLINE_ const Variant &get_token_constant(int p_offset = 0) const override {
		OVSCRIPT_TEXT_OFFSET_CHECK(tk_rb[0].constant);
		ERR_FAIL_COND_V(tk.type != TK_CONSTANT, tk_rb[0].constant);
		return tk.constant;
	}
	_FORCE_INLINE_ Token get_token(int p_offset = 0) const override {
		OVSCRIPT_TEXT_OFFSET_CHECK(TK_ERROR);
		return tk.type;
	}
	_FORCE_INLINE_ StringName get_token_identifier(int p_offset = 0) const override {
		OVSCRIPT_TEXT_OFFSET_CHECK(StringName());
		ERR_FAIL_COND_V(tk.type != TK_IDENTIFIER, StringName());
		return tk.identifier;
	}
	_FORCE_INLINE_ OVScriptFunctions::Function get_token_built_in_func(int p_offset = 0) const override {
		OVSCRIPT_TEXT_OFFSET_CHECK(OVScriptFunctions::FUNC_MAX);
		ERR_FAIL_COND_V(tk.type != TK_BUILT_IN_FUNC, OVScriptFunctions::FUNC_MAX);
		return OVScriptFunctions::Function(int(tk.constant));
	}
	_FORCE_INLINE_ Variant::Type get_token_type(int p_offset = 0) const override {
		OVSCRIPT_TEXT_OFFSET_CHECK(Variant::NIL);
		ERR_FAIL_COND_V(tk.type != TK_BUILT_IN_TYPE, Variant::NIL);
		return Variant::Type(int(tk.constant));
	}
	_FORCE_INLINE_ int get_token_line(int p_offset = 0) const override {
		OVSCRIPT_TEXT_OFFSET_CHECK(-1);
		return tk.line;
	}
	_FORCE_INLINE_ int get_token_column(int p_offset = 0) const override {
		OVSCRIPT_TEXT_OFFSET_CHECK(-1);
		return tk.col;
	}
	_FORCE_INLINE_ int get_token_line_indent(int p_offset = 0) const override {
		OVSCRIPT_TEXT_OFFSET_CHECK(0);
		ERR_FAIL_COND_V(tk.type != TK_NEWLINE, 0);
		return tk.constant;
	}
	String get_token_error(int p_offset = 0) const override {
		OVSCRIPT_TEXT_OFFSET_CHECK(String());
		ERR_FAIL_COND_V(tk.type != TK_ERROR, String());
		return tk.identifier;
	}
#undef OVSCRIPT_TEXT_OFFSET_CHECK
	void advance(int p_amount = 1) override {
		ERR_FAIL_COND(p_amount <= 0);
		for (int i = 0; i < p_amount; i++) {
			_advance();
		}
	}
};

class OVScriptTokenizerBuffer : public OVScriptTokenizer {
	enum {
		TOKEN_BYTE_MASK = 0x80,
		TOKEN_BITS = 8,
		TOKEN_MASK = (1 << TOKEN_BITS) - 1,
		TOKEN_LINE_BITS = 24,
		TOKEN_LINE_MASK = (1 << TOKEN_LINE_BITS) - 1,
	};

	Vector<StringName> identifiers;
	Vector<Variant> constants;
	// Token index of the first token of a line, with the packed line and column.
	struct LineEntry {
		uint32_t token;
		uint32_t line_column;
	};
	Vector<LineEntry> lines;
	Vector<uint32_t> tokens;
	Variant nil;
	int token = 0;

	const LineEntry *_line_entry(int p_token) const;

public:
	static constexpr uint32_t BYTECODE_VERSION = OVSCRIPT_BYTECODE_VERSION;
	// The byte every identifier byte is combined with by exclusive-or in the file.
	static constexpr uint8_t IDENTIFIER_SCRAMBLE = 0xB6;

	// Loads a compiled stream; ERR_INVALID_DATA for anything malformed.
	Error set_code_buffer(const Vector<uint8_t> &p_buffer);
	// Tokenizes source and encodes it; empty on a scanning error.
	static Vector<uint8_t> parse_code_string(const String &p_code);

	const Variant &get_token_constant(int p_offset = 0) const override;
	Token get_token(int p_offset = 0) const override;
	StringName get_token_identifier(int p_offset = 0) const override;
	OVScriptFunctions::Function get_token_built_in_func(int p_offset = 0) const override;
	Variant::Type get_token_type(int p_offset = 0) const override;
	int get_token_line(int p_offset = 0) const override;
	int get_token_column(int p_offset = 0) const override;
	int get_token_line_indent(int p_offset = 0) const override;
	String get_token_error(int p_offset = 0) const override;
	void advance(int p_amount = 1) override;
};
