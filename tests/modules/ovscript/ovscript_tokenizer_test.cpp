/*
 * Checks the text tokenizer and the compiled-buffer tokenizer by comparing the token streams they
 * give with expected ones. Source text goes through set_code() and is rendered as one line; the
 * round trip sends the same source through parse_code_string() and set_code_buffer() and expects
 * an equal line. The rejection tests edit or assemble buffer bytes and check the returned error
 * together with the reports collected by CapturedErrors. Tests outside that fixture that provoke
 * errors switch off the global _print_error_enabled and have to switch it on again before they
 * end.
 */
#include "modules/ovscript/ovscript_tokenizer.h"

#include "tests/modules/ovscript/ovscript_token_dump.h"

#include "core/io/marshalls.h"
#include "tests/core/captured_errors.h"

#include <gtest/gtest.h>

namespace {

// Holds pointers to string literals, which live for the whole process, so the copies GoogleTest
// keeps as parameters stay valid.
struct TokenCase {
	const char *source;
	const char *tokens;
};

// Uses a fresh tokenizer per call, so indentation style or an error from one source cannot affect
// the next.
std::string text_tokens(const String &p_source, bool p_lines = false) {
	OVScriptTokenizerText tk;
	tk.set_code(p_source);
	return ovscript_dump_tokens(tk, p_lines);
}

// The dump stops at the first error, so err closes its row while earlier tokens remain. The number
// after nl is the indent of the line that follows, counted in characters: one tab gives nl:1, two
// spaces give nl:2. Blank lines count too, so "a\n\n  \nb" gives nl:0, nl:2 and nl:0. A decimal
// integer beyond the signed 64-bit range is expected to come out as the maximum,
// 9223372036854775807.
const TokenCase TOKEN_CASES[] = {
	{ "", "EOF" },
	{ "a = 1  # note\n\tb", "id:a '=' int:1 nl:1 id:b EOF" },
	{ "0xb 0xB 0b101 1_000 .5 1e3 1e+3", "int:11 int:11 int:5 int:1000 float:0.5 float:1000 float:1000 EOF" },
	{ "0b2", "int:0 EOF" },
	// Plain decimal integers end at the first character that cannot continue a number.
	{ "007 12ab 42) 5E3", "int:7 int:12 id:ab int:42 ')' int:5 id:E3 EOF" },
	{ "99999999999999999999", "int:9223372036854775807 EOF" },
	{ "1e3-2", "float:1000 '-' int:2 EOF" },
	{ "0x7FFFFFFFFFFFFFFF", "int:9223372036854775807 EOF" },
	{ "1e+-3", "err:Invalid numeric constant at '-'" },
	{ "1.", "err:Invalid numeric constant: 1." },
	{ "1.5.2", "err:Invalid numeric constant at '.'" },
	{ "0x1.5", "err:Invalid hexadecimal constant at '.'" },
	{ "0b1.5", "err:Invalid binary constant at '.'" },
	{ "10x", "err:Invalid numeric constant at 'x'" },
	{ "10b", "err:Invalid numeric constant at 'b'" },
	{ "1e5e", "err:Invalid numeric constant at 'e'" },
	{ "0x", "err:Invalid numeric constant: 0x" },
	{ "\"\"\"a\"b\"\"\"", "String:a\"b EOF" },
	{ "\"\" x", "String: id:x EOF" },
	{ "\"ab\\tc\" 'x\"y'", "String:ab\tc String:x\"y EOF" },
	{ "'it\\'s' \"\\u0041\\t\"", "String:it's String:A\t EOF" },
	{ "\"a\nb\"", "err:Unexpected EOL at String." },
	{ "\"abc", "err:Unterminated String" },
	{ "\"abc\\", "err:Unterminated String" },
	{ "\"\\u00", "err:Unterminated String" },
	{ "\"\\u00G0\"", "err:Malformed hex constant in string" },
	{ "\"\\q\"", "err:Invalid escape sequence" },
	{ "@\"A/B\" @'C'", "NodePath:A/B NodePath:C EOF" },
	{ "@x", "err:Unexpected '@'" },
	{ "&& and || or ! not", "'and' 'and' 'or' 'or' 'not' 'not' EOF" },
	{ "print float _ _x", "func:print type:3 _ id:_x EOF" },
	{ "null true false self", "Nil:Null bool:True bool:False Self EOF" },
	{ "PI TAU INF NAN", "PI TAU INF NAN EOF" },
	{ "remote sync master slave puppet remotesync mastersync puppetsync", "rpc sync master slave puppet remotesync mastersync puppetsync EOF" },
	{ "<<= >>= << >> <= >= < > == != = -> -= += *= /= %= &= |= ^=", "'<<=' '>>=' '<<' '>>' '<=' '>=' '<' '>' '==' '!=' '=' '->' '-=' '+=' '*=' '/=' '%=' '&=' '|=' '^=' EOF" },
	{ "( ) [ ] { } , ; . : ? $ ~ & | ^ + - * / %", "'(' ')' '[' ']' '{' '}' ',' ';' '.' ':' '?' '$' '~' '&' '|' '^' '+' '-' '*' '/' '%' EOF" },
	{ "a \\\n  b", "id:a id:b EOF" },
	{ "a \\\r\n  b", "id:a id:b EOF" },
	{ "a \\ b", "id:a err:Expected newline after '\\'." },
	{ "a `", "id:a err:Unknown character" },
	{ "if x:\n  a\n\tb", "if id:x ':' nl:2 id:a err:Tabs used for indentation in space-indented file!" },
	{ "if x:\n\ta\n  b", "if id:x ':' nl:1 id:a err:Spaces used for indentation in tab-indented file!" },
	{ "# only a comment", "EOF" },
	{ "a\n\n  \nb", "id:a nl:0 nl:2 nl:0 id:b EOF" },
};

class TokenizerTextTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizerTextTest, GivesTheStream) {
	// Many rows provoke errors on purpose. The check is an EXPECT, which carries on after a
	// mismatch, so the flag is restored even when a row fails; an ASSERT would return first.
	_print_error_enabled = false;
	EXPECT_EQ(text_tokens(String::utf8(GetParam().source)), GetParam().tokens) << GetParam().source;
	_print_error_enabled = true;
}

INSTANTIATE_TEST_SUITE_P(Table, TokenizerTextTest, ::testing::ValuesIn(TOKEN_CASES));

TEST(TokenizerText, LinesAndColumns) {
	OVScriptTokenizerText tk;
	tk.set_code("func f():\n\treturn  \"x\" + 1\n");
	struct Expect {
		OVScriptTokenizer::Token token;
		int line, column;
	};
	const Expect expect[] = {
		{ OVScriptTokenizer::TK_FUNC, 1, 1 },
		{ OVScriptTokenizer::TK_IDENTIFIER, 1, 6 },
		{ OVScriptTokenizer::TK_PARENTHESIS_OPEN, 1, 7 },
		{ OVScriptTokenizer::TK_PARENTHESIS_CLOSE, 1, 8 },
		{ OVScriptTokenizer::TK_COLON, 1, 9 },
		{ OVScriptTokenizer::TK_NEWLINE, 2, 1 },
		{ OVScriptTokenizer::TK_RETURN, 2, 2 },
		{ OVScriptTokenizer::TK_CONSTANT, 2, 10 },
		{ OVScriptTokenizer::TK_OP_ADD, 2, 14 },
		{ OVScriptTokenizer::TK_CONSTANT, 2, 16 },
		{ OVScriptTokenizer::TK_NEWLINE, 3, 1 },
		{ OVScriptTokenizer::TK_EOF, 3, 1 },
	};
	for (const Expect &e : expect) {
		EXPECT_EQ(tk.get_token(), e.token);
		EXPECT_EQ(tk.get_token_line(), e.line) << OVScriptTokenizer::get_token_name(e.token);
		EXPECT_EQ(tk.get_token_column(), e.column) << OVScriptTokenizer::get_token_name(e.token);
		// Stepping stops at EOF, the last row; every other row consumes exactly one token, so the
		// table has to list the complete stream.
		if (e.token != OVScriptTokenizer::TK_EOF) {
			tk.advance();
		}
	}
}

TEST(TokenizerText, LookAheadAndBehindWithinTheRing) {
	OVScriptTokenizerText tk;
	tk.set_code("a b c d e f g h");
	// The current token is now d, so offsets -3 and 3 reach a and g, the furthest the tokenizer
	// lets a caller look. One step more in either direction is an error.
	tk.advance(3);
	EXPECT_EQ(String(tk.get_token_identifier(-3)), "a");
	EXPECT_EQ(String(tk.get_token_identifier(3)), "g");
	_print_error_enabled = false;
	// Out-of-range getters answer with a marker value instead of reading the ring: TK_ERROR for
	// the token, -1 for the line and an empty name for the identifier.
	EXPECT_EQ(tk.get_token(4), OVScriptTokenizer::TK_ERROR);
	EXPECT_EQ(tk.get_token_line(-4), -1);
	EXPECT_EQ(String(tk.get_token_identifier(100)), "");
	EXPECT_EQ(tk.get_token_built_in_func(), OVScriptFunctions::FUNC_MAX); // an identifier, not a function
	_print_error_enabled = true;
}

TEST(TokenizerText, ErrorRepeatsForever) {
	OVScriptTokenizerText tk;
	tk.set_code("a ` b c d e f");
	tk.advance();
	// Twelve rounds go well past the five identifiers after the backtick, so the test would notice
	// if scanning resumed and one of them surfaced.
	for (int i = 0; i < 12; i++) {
		EXPECT_EQ(tk.get_token(), OVScriptTokenizer::TK_ERROR);
		EXPECT_EQ(tk.get_token_error(), "Unknown character");
		tk.advance();
	}
}

TEST(TokenizerText, TokenNamesAndLiterals) {
	EXPECT_STREQ(OVScriptTokenizer::get_token_name(OVScriptTokenizer::TK_NEWLINE), "'\\n'");
	EXPECT_STREQ(OVScriptTokenizer::get_token_name(OVScriptTokenizer::TK_REMOTE), "rpc");
	EXPECT_STREQ(OVScriptTokenizer::get_token_name(OVScriptTokenizer::TK_CURSOR), "Cursor");
	// Compiled buffers store tokens and built-in functions by number. Inserting an enum entry
	// changes what existing buffers mean, and these counts make such a change show up here.
	EXPECT_EQ(int(OVScriptTokenizer::TK_MAX), 98);
	EXPECT_EQ(int(OVScriptFunctions::FUNC_MAX), 90);
	EXPECT_STREQ(OVScriptFunctions::get_func_name(OVScriptFunctions::IS_INSTANCE_VALID), "is_instance_valid");
	_print_error_enabled = false;
	// 98 equals TK_MAX, the first value past the last real token.
	EXPECT_STREQ(OVScriptTokenizer::get_token_name(OVScriptTokenizer::Token(98)), "<error>");
	_print_error_enabled = true;

	OVScriptTokenizerText tk;
	tk.set_code("tool slave true 5 in Vector2 sin _");
	// The first flag is the expected answer when any word is acceptable, the second when the word
	// has to serve as a variable name. The keyword in, for example, passes the first and fails the
	// second.
	struct Lit {
		bool any, variable;
		const char *word;
	};
	const Lit lits[] = {
		{ true, true, "tool" },
		{ false, false, "slave" },
		{ true, true, "true" },
		{ false, false, "" },
		{ true, false, "in" },
		{ true, false, "Vector2" },
		{ true, false, "sin" },
		{ true, false, "_" },
	};
	_print_error_enabled = false;
	// Rows follow the words of the source one to one, because each pass advances by a single
	// token. The word slave is refused as a literal yet still has its text, while 5 has none and
	// gives an empty string.
	for (const Lit &l : lits) {
		EXPECT_EQ(tk.is_token_literal(0, false), l.any) << l.word;
		EXPECT_EQ(tk.is_token_literal(0, true), l.variable) << l.word;
		EXPECT_EQ(String(tk.get_token_literal()), l.word);
		tk.advance();
	}
	_print_error_enabled = true;
}

// Every fixture round-trips through the compiled form with the same tokens,
// payloads and lines.
const char *const ROUND_TRIP_SOURCES[] = {
	"extends Node\n\nconst A = 5\nvar b := \"text\"\nvar c = @\"x/y\"\n\nfunc f(a, b = 2.5):\n\tif a and not b:\n\t\treturn [1, 2, {\"k\": null}]\n\treturn $Path/To\n",
	"a = 1\nb = a + a + a\nc = \"\"\"multi\nline\"\"\"\nd = 0x7FFFFFFF\n",
	"",
	"func g():\n    yield(get_tree(), \"idle_frame\")\n    assert(true)\n    match x:\n        [1, ..]:\n            pass\n",
};

TEST(TokenizerBuffer, RoundTripsEveryFixture) {
	for (const char *src : ROUND_TRIP_SOURCES) {
		const String code = String::utf8(src);
		const Vector<uint8_t> buf = OVScriptTokenizerBuffer::parse_code_string(code);
		// 24 bytes is the fixed header. Even the empty source has to exceed it, because its EOF
		// token is stored as well.
		ASSERT_GT(buf.size(), 24);
		OVScriptTokenizerBuffer tb;
		ASSERT_EQ(tb.set_code_buffer(buf), OK);
		// Line numbers are part of the comparison, so the line table of the compiled form is
		// tested along with tokens and payloads.
		EXPECT_EQ(ovscript_dump_tokens(tb, true), text_tokens(code, true)) << src;
	}
}

TEST(TokenizerBuffer, Format) {
	const Vector<uint8_t> buf = OVScriptTokenizerBuffer::parse_code_string("a a");
	ASSERT_GE(buf.size(), 24);
	EXPECT_EQ(buf[0], 'O');
	EXPECT_EQ(buf[3], 'C');
	// The header is four signature bytes followed by five 32-bit words: version at 4, identifier
	// count at 8, constant count at 12, line entry count at 16 and token count at 20. The tables
	// start at 24.
	EXPECT_EQ(decode_uint32(&buf[4]), 13u);
	EXPECT_EQ(decode_uint32(&buf[8]), 1u);	// one identifier, stored once
	EXPECT_EQ(decode_uint32(&buf[20]), 3u); // a, a, EOF
	// Identifier 0 is the single byte 1; EOF is its own single byte.
	EXPECT_EQ(buf[buf.size() - 3], 1);
	EXPECT_EQ(buf[buf.size() - 2], 1);
	EXPECT_EQ(buf[buf.size() - 1], OVScriptTokenizer::TK_EOF);
	// The identifier record: length 4 (a, NUL, padding), scrambled.
	EXPECT_EQ(decode_uint32(&buf[24]), 4u);
	// Identifier bytes are stored XORed with a constant, so applying the same XOR again restores
	// the letter. The text starts at 28, right after the length word at 24.
	EXPECT_EQ(uint8_t(buf[28] ^ OVScriptTokenizerBuffer::IDENTIFIER_SCRAMBLE), 'a');
	_print_error_enabled = false;
	// A source with a token error compiles to an empty buffer, so callers can detect failure by
	// its size.
	EXPECT_TRUE(OVScriptTokenizerBuffer::parse_code_string("a `").empty());
	_print_error_enabled = true;
}

class TokenizerBufferRejects : public CapturedErrors {};

// A compiled stream edited by p_edit, then loaded: the first error report.
std::string load_edited(void (*p_edit)(Vector<uint8_t> &), Error *r_err = nullptr) {
	// This source fills every table, with identifiers, a constant and several lines. The stream is
	// valid until p_edit runs, so a rejection comes from the edit alone.
	Vector<uint8_t> buf = OVScriptTokenizerBuffer::parse_code_string("var a = \"s\"\nfunc f():\n\tpass\n");
	p_edit(buf);
	OVScriptTokenizerBuffer tb;
	const Error err = tb.set_code_buffer(buf);
	if (r_err) {
		*r_err = err;
	}
	return "";
}

TEST_F(TokenizerBufferRejects, DamagedStreams) {
	struct Case {
		void (*edit)(Vector<uint8_t> &);
		const char *message;
	};
	// Each edit breaks one rule of the format. The line count 0x20000001 is chosen because times 8
	// it is 0x100000008, which wraps to 8 in 32 bits; the size check has to hold without that
	// wrap. Raising the token count by one makes the loader run out of bytes. A last byte of 0x85
	// has the high bit set, announcing a four-byte token where one byte is left, while 120 and
	// 0x7F are single-byte tokens at or above TK_MAX.
	const Case cases[] = {
		{ [](Vector<uint8_t> &b) { b.resize(20); }, "Condition ' p_buffer.size() < 24 || p_buffer[0] != 'O' || p_buffer[1] != 'V' || p_buffer[2] != 'S' || p_buffer[3] != 'C' ' is true. returned: ERR_INVALID_DATA" },
		{ [](Vector<uint8_t> &b) { b.write[1] = 'X'; }, "Condition ' p_buffer.size() < 24 || p_buffer[0] != 'O' || p_buffer[1] != 'V' || p_buffer[2] != 'S' || p_buffer[3] != 'C' ' is true. returned: ERR_INVALID_DATA" },
		{ [](Vector<uint8_t> &b) { b.write[4] = 14; }, "Condition ' version > 13 ' is true. returned: ERR_INVALID_DATA" },
		{ [](Vector<uint8_t> &b) { encode_uint32(0x7FFFFFFF, b.ptrw() + 8); }, "Condition ' len > total_len ' is true. returned: ERR_INVALID_DATA" },
		{ [](Vector<uint8_t> &b) { encode_uint32(0xFFFFFFF0, b.ptrw() + 24); }, "Condition ' len > total_len ' is true. returned: ERR_INVALID_DATA" },
		{ [](Vector<uint8_t> &b) { encode_uint32(0x20000001, b.ptrw() + 16); }, "Condition ' line_count * 8 > total_len ' is true. returned: ERR_INVALID_DATA" },
		{ [](Vector<uint8_t> &b) { encode_uint32(decode_uint32(b.ptr() + 20) + 1, b.ptrw() + 20); }, "Condition ' total_len < 1 ' is true. returned: ERR_INVALID_DATA" },
		{ [](Vector<uint8_t> &b) { b.write[b.size() - 1] = 0x85; }, "Condition ' total_len < 4 ' is true. returned: ERR_INVALID_DATA" },
		{ [](Vector<uint8_t> &b) { b.write[b.size() - 1] = 120; }, "Condition ' type >= TK_MAX || type == TK_ERROR ' is true. returned: ERR_INVALID_DATA | Invalid token in compiled script." },
		{ [](Vector<uint8_t> &b) { b.write[b.size() - 1] = 0x7F; }, "Condition ' type >= TK_MAX || type == TK_ERROR ' is true. returned: ERR_INVALID_DATA | Invalid token in compiled script." },
	};
	for (const Case &c : cases) {
		Error err = OK;
		load_edited(c.edit, &err);
		EXPECT_EQ(err, ERR_INVALID_DATA) << c.message;
		const std::vector<std::string> e = take_errors();
		// Has to be fatal, since the next check indexes the first report.
		ASSERT_FALSE(e.empty()) << c.message;
		// Compares the full report, which quotes the source of the failed condition. Rewording a
		// condition in the loader therefore means updating the table above.
		EXPECT_EQ(e[0], c.message);
	}
}

TEST_F(TokenizerBufferRejects, PayloadsOutOfTheirTables) {
	// A hand-made stream: no identifiers or constants, one line entry, then the
	// token under test and EOF.
	const uint32_t words[] = {
		OVScriptTokenizer::TK_IDENTIFIER,
		OVScriptTokenizer::TK_CONSTANT | (3u << 8),
		OVScriptTokenizer::TK_BUILT_IN_TYPE | (27u << 8),
		OVScriptTokenizer::TK_BUILT_IN_FUNC | (90u << 8),
	};
	// The payload sits above the low 8 bits. Index 0 already fails for the identifier because that
	// table is empty, as does index 3 for the constant, and function 90 equals FUNC_MAX, one past
	// the last function.
	for (uint32_t w : words) {
		Vector<uint8_t> b;
		// Header, one line entry of two words, one four-byte token and one single-byte token: 37
		// bytes, so EOF lands at index 36.
		b.resize(24 + 8 + 4 + 1);
		uint8_t *p = b.ptrw();
		p[0] = 'O', p[1] = 'V', p[2] = 'S', p[3] = 'C';
		encode_uint32(13, p + 4);
		encode_uint32(0, p + 8);
		encode_uint32(0, p + 12);
		encode_uint32(1, p + 16);
		encode_uint32(2, p + 20);
		encode_uint32(0, p + 24);
		encode_uint32(1, p + 28);
		// Bit 7 selects the four-byte form; without it the loader would take a single byte as the
		// token and not read the payload. Token numbers stay below 98, so the bit is free.
		encode_uint32(w | 0x80, p + 32);
		p[36] = OVScriptTokenizer::TK_EOF;
		OVScriptTokenizerBuffer tb;
		EXPECT_EQ(tb.set_code_buffer(b), ERR_INVALID_DATA) << w;
		EXPECT_FALSE(take_errors().empty());
	}
}

TEST_F(TokenizerBufferRejects, GettersOutOfRange) {
	OVScriptTokenizerBuffer tb;
	ASSERT_EQ(tb.set_code_buffer(OVScriptTokenizerBuffer::parse_code_string("a")), OK);
	// The stream is a and EOF, so valid indices are 0 and 1. Asking for a token outside them gives
	// EOF silently, whereas the line getter returns 0 and reports.
	EXPECT_EQ(tb.get_token(5), OVScriptTokenizer::TK_EOF);
	EXPECT_EQ(tb.get_token(-1), OVScriptTokenizer::TK_EOF);
	EXPECT_EQ(tb.get_token_line(5), 0);
	EXPECT_EQ(tb.get_token_error(), String());
	// A move past the end is refused and the position stays at 0, which is why the identifier read
	// next is still a.
	tb.advance(7);
	EXPECT_EQ(String(tb.get_token_identifier()), "a");
	const std::vector<std::string> e = take_errors();
	// Three reports come from the line getter, the error getter and the refused advance, in call
	// order. The two get_token() calls add none.
	ASSERT_EQ(e.size(), 3u);
	EXPECT_EQ(e[0], "Index offset=5 out of size (tokens.size()=2)");
	EXPECT_EQ(e[1], "Method/Function Failed, returning: String()");
	EXPECT_EQ(e[2], "Index p_amount + token=7 out of size (tokens.size()=2)");
}

} // namespace

namespace {

// A forged stream that stops on a newline (no EOF) must still let the parser finish.
TEST(TokenizerBuffer, StreamWithoutEndParses) {
	Vector<uint8_t> b;
	// Both tokens lack the high bit and take one byte each, giving 34 bytes in all.
	b.resize(24 + 8 + 2);
	uint8_t *p = b.ptrw();
	p[0] = 'O', p[1] = 'V', p[2] = 'S', p[3] = 'C';
	encode_uint32(13, p + 4);
	encode_uint32(0, p + 8);
	encode_uint32(0, p + 12);
	encode_uint32(1, p + 16);
	encode_uint32(2, p + 20);
	encode_uint32(0, p + 24);
	encode_uint32(1, p + 28);
	p[32] = OVScriptTokenizer::TK_NEWLINE;
	p[33] = OVScriptTokenizer::TK_NEWLINE;
	OVScriptTokenizerBuffer tb;
	ASSERT_EQ(tb.set_code_buffer(b), OK);
	// Moving to index 2, just past the last token, is accepted. Reading there gives EOF, so a
	// parser that loops until EOF comes to a stop.
	tb.advance(2);
	EXPECT_EQ(tb.get_token(), OVScriptTokenizer::TK_EOF);
}

} // namespace
