/*
 * Reads and writes Variant values as text. On the way in, a Stream hands out characters through
 * get_char, get_token groups them into tokens, and _parse_value turns tokens into values,
 * recursing into arrays, dictionaries and objects; the tag and assignment functions build the
 * section and key=value layers on top. Reading functions share the stream's one-character pushback
 * (saved), a line counter passed by reference and an error string. On the way out, _write_value
 * walks a Variant and passes text pieces to a store callback, in forms that _parse_value mostly
 * accepts back. Both directions limit nesting by the same MAX_DEPTH.
 */
#include "core/variant_parser.h"

#include "core/array.h"
#include "core/class_db.h"
#include "core/dictionary.h"
#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/color.h"
#include "core/math/plane.h"
#include "core/math/quat.h"
#include "core/math/rect2.h"
#include "core/math/transform.h"
#include "core/math/transform_2d.h"
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/node_path.h"
#include "core/object.h"
#include "core/os/file_access.h"
#include "core/pool_vector.h"
#include "core/reference.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Process-wide hook that _parse_value uses to load a resource named by a quoted path. While it is
// null, such a path is reported as a load error.
VariantParser::LoadResourceFunc VariantParser::load_resource_func = nullptr;

// Streams.

CharType VariantParser::Stream::get_char() {
	// Without readahead, one character is requested per call, so the underlying source is not
	// consumed beyond what the parser has taken.
	if (!readahead_enabled) {
		CharType c;
		if (_read_buffer(&c, 1) != 1) {
			eof = true;
			return 0;
		}
		return c;
	}
	// The buffer is used up, so refill it. Once eof is set the source is not asked again and 0 is
	// returned each time.
	if (readahead_pointer == readahead_filled) {
		if (eof) {
			return 0;
		}
		// A partly filled buffer is normal near the end of the input. The end is declared when a
		// read delivers nothing at all.
		readahead_filled = _read_buffer(readahead_buffer, READAHEAD_SIZE);
		readahead_pointer = 0;
		if (readahead_filled == 0) {
			eof = true;
			return 0;
		}
	}
	return readahead_buffer[readahead_pointer++];
}

// True once a read found nothing more; the last character itself is not the end.
bool VariantParser::Stream::is_eof() const {
	return eof;
}

// Delivers raw bytes, one per CharType, not decoded characters. A missing file counts as an empty
// one, since a return of 0 is what get_char takes as the end.
uint32_t VariantParser::StreamFile::_read_buffer(CharType *p_buffer, uint32_t p_num_chars) {
	if (!f || f->eof_reached()) {
		return 0;
	}
	// Bytes are widened in place from the back so no second buffer is needed.
	uint8_t *temp = (uint8_t *)p_buffer;
	// The byte count equals the character count requested, so the bytes take up just the front
	// part of the buffer before they are spread out.
	int num_read = f->get_buffer(temp, (int)p_num_chars);
	if (num_read <= 0) {
		return 0;
	}
	// Going forward would destroy input: with a 4-byte CharType, writing element 0 covers bytes 0
	// to 3 before bytes 1 to 3 have been read. From the back, each write lands on bytes already
	// consumed. The unsigned source type keeps bytes of 0x80 and above positive.
	for (int i = num_read - 1; i >= 0; i--) {
		p_buffer[i] = temp[i];
	}
	return (uint32_t)num_read;
}

bool VariantParser::StreamFile::_is_eof() const {
	return !f || f->eof_reached();
}

// Copies the next run of characters from the string and advances pos, which is the read position
// across calls.
uint32_t VariantParser::StreamString::_read_buffer(CharType *p_buffer, uint32_t p_num_chars) {
	// Clamped at 0 because the value is cast to unsigned below, where a negative count would turn
	// into a huge one.
	int available = MAX(s.length() - pos, 0);
	uint32_t to_read = MIN((uint32_t)available, p_num_chars);
	if (to_read > 0) {
		memcpy(p_buffer, s.ptr() + pos, to_read * sizeof(CharType));
	}
	pos += (int)to_read;
	return to_read;
}

bool VariantParser::StreamString::_is_eof() const {
	return pos >= s.length();
}

// Tokens.

const char *VariantParser::tk_name[TK_MAX] = {
	"'{'",
	"'}'",
	"'['",
	"']'",
	"'('",
	"')'",
	"identifier",
	"string",
	"number",
	"color",
	"':'",
	"','",
	"'.'",
	"'='",
	"EOF",
	"ERROR"
};

// Indexes tk_name by the enum value, so the order of that table has to follow TokenType exactly.
// An out-of-range type gives an empty string.
const char *VariantParser::get_token_name(TokenType p_type) {
	ERR_FAIL_INDEX_V(p_type, TK_MAX, "");
	return tk_name[p_type];
}

static bool _is_hex_digit(CharType c) {
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The argument must already have passed _is_hex_digit: anything outside 0-9 and a-f falls through
// to the upper-case formula. For example 'f' gives 102 - 97 + 10 = 15.
static int _hex_value(CharType c) {
	if (c >= '0' && c <= '9') {
		return c - '0';
	} else if (c >= 'a' && c <= 'f') {
		return c - 'a' + 10;
	}
	return c - 'A' + 10;
}

// Text of one token, collected on the stack and moved to the heap only when long,
// so the common short token costs no allocation.
template <class T>
class TokenText {
	// Number of elements kept in place. The element after that moves the text to the heap.
	static const int LOCAL = 256;
	T local[LOCAL];
	Vector<T> heap;
	int len = 0;

public:
	void push(T p_c) {
		// The 256th element still goes into local and leaves len at 256, which is why data() tests
		// with <= rather than <.
		if (len < LOCAL) {
			local[len++] = p_c;
			return;
		}
		// Runs once, on the 257th push: the 256 local elements are copied over first so that heap
		// holds the complete text from then on.
		if (heap.empty()) {
			heap.resize(LOCAL);
			memcpy(heap.ptrw(), local, sizeof(local));
		}
		heap.push_back(p_c);
		len++;
	}
	// The text has no terminator, so it must be used together with size(). The pointer is valid
	// until the next push or the end of the object.
	const T *data() const { return len <= LOCAL ? local : heap.ptr(); }
	int size() const { return len; }
};

static void _append_utf8(TokenText<char> &r_bytes, CharType p_code) {
	// Escaped code units inside a UTF-8 stream join the raw bytes encoded, so the
	// final decode sees one consistent byte sequence.
	if (p_code < 0x80) {
		// The branches pick the length of the sequence from the size of the code. For example 0xE9
		// takes the two-byte form: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
		r_bytes.push((char)p_code);
	} else if (p_code < 0x800) {
		r_bytes.push((char)(0xC0 | (p_code >> 6)));
		r_bytes.push((char)(0x80 | (p_code & 0x3F)));
	} else if (p_code < 0x10000) {
		// Three-byte form, for example 0x20AC becomes 0xE2 0x82 0xAC: the top 4 bits, the middle 6
		// and the low 6.
		r_bytes.push((char)(0xE0 | (p_code >> 12)));
		r_bytes.push((char)(0x80 | ((p_code >> 6) & 0x3F)));
		r_bytes.push((char)(0x80 | (p_code & 0x3F)));
	} else {
		r_bytes.push((char)(0xF0 | (p_code >> 18)));
		r_bytes.push((char)(0x80 | ((p_code >> 12) & 0x3F)));
		r_bytes.push((char)(0x80 | ((p_code >> 6) & 0x3F)));
		r_bytes.push((char)(0x80 | (p_code & 0x3F)));
	}
}

// Integers are 64-bit: INT values are 64-bit, and a saved value must read back as
// itself. Text beyond the 64-bit range is clamped with a report.
static int64_t _parse_int64(const char *p_text, int p_len) {
	// Expects an optional '-' followed by digits and nothing else; get_token guarantees this by
	// collecting only those characters for an integer.
	int i = 0;
	bool negative = false;
	if (p_len > 0 && p_text[0] == '-') {
		negative = true;
		i = 1;
	}
	// The negative range reaches one further than the positive one, so the magnitude limit depends
	// on the sign.
	uint64_t limit = negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
	uint64_t value = 0;
	for (; i < p_len; i++) {
		uint64_t digit = p_text[i] - '0';
		// Tests before multiplying, so value itself cannot wrap. At the positive limit
		// 9223372036854775807, with value 922337203685477580, a next digit 7 gives (limit - 7) /
		// 10 = 922337203685477580 and passes, while 8 gives 922337203685477579 and clamps.
		if (value > (limit - digit) / 10) {
			ERR_PRINT("Integer '" + String::utf8(p_text, p_len) + "' is out of the 64-bit range and was clamped.");
			return negative ? INT64_MIN : INT64_MAX;
		}
		value = value * 10 + digit;
	}
	if (negative) {
		// The magnitude 2^63 does not fit in int64_t, so the minimum is returned directly instead
		// of by negation.
		return value == (uint64_t)INT64_MAX + 1 ? INT64_MIN : -(int64_t)value;
	}
	return (int64_t)value;
}

// Skips whitespace and ';' comments, then reads one token. Only strings, numbers, colors and
// identifiers set r_token.value; for other types it keeps whatever an earlier call left there. The
// end of input is reported as TK_EOF with OK, and lexical errors set TK_ERROR as well as returning
// an error, so callers can rely on the type alone. line is incremented for each newline consumed.
Error VariantParser::get_token(Stream *p_stream, Token &r_token, int &line, String &r_err_str) {
	while (true) {
		CharType cchar;
		// A character that ended the previous token is waiting here and must be handled first. 0
		// means that nothing is waiting.
		if (p_stream->saved) {
			cchar = p_stream->saved;
			p_stream->saved = 0;
		} else {
			cchar = p_stream->get_char();
			// The end is recognised by the flag after the read, not by the returned 0.
			if (p_stream->is_eof()) {
				r_token.type = TK_EOF;
				return OK;
			}
		}

		switch (cchar) {
			case '\n': {
				line++;
				break;
			}
			// A zero character inside the input also ends tokenizing, although is_eof() may still
			// be false.
			case 0: {
				r_token.type = TK_EOF;
				return OK;
			}
			case '{': {
				r_token.type = TK_CURLY_BRACKET_OPEN;
				return OK;
			}
			case '}': {
				r_token.type = TK_CURLY_BRACKET_CLOSE;
				return OK;
			}
			case '[': {
				r_token.type = TK_BRACKET_OPEN;
				return OK;
			}
			case ']': {
				r_token.type = TK_BRACKET_CLOSE;
				return OK;
			}
			case '(': {
				r_token.type = TK_PARENTHESIS_OPEN;
				return OK;
			}
			case ')': {
				r_token.type = TK_PARENTHESIS_CLOSE;
				return OK;
			}
			case ':': {
				r_token.type = TK_COLON;
				return OK;
			}
			// A comment runs to the end of its line. The newline is consumed here, so it has to be
			// counted here too.
			case ';': {
				while (true) {
					CharType ch = p_stream->get_char();
					if (p_stream->is_eof()) {
						r_token.type = TK_EOF;
						return OK;
					}
					if (ch == '\n') {
						line++;
						break;
					}
				}
				break;
			}
			case ',': {
				r_token.type = TK_COMMA;
				return OK;
			}
			case '.': {
				r_token.type = TK_PERIOD;
				return OK;
			}
			case '=': {
				r_token.type = TK_EQUAL;
				return OK;
			}
			case '#': {
				// Takes as many hex digits as follow the '#'. The first other character is pushed
				// back, since it belongs to the next token: in "#ff0000," the comma is read again
				// by the next call.
				String color_str = "#";
				while (true) {
					CharType ch = p_stream->get_char();
					if (p_stream->is_eof()) {
						break;
					} else if (_is_hex_digit(ch)) {
						color_str += ch;
					} else {
						p_stream->saved = ch;
						break;
					}
				}
				r_token.value = Color::html(color_str);
				r_token.type = TK_COLOR;
				return OK;
			}
			case '"': {
				// Just one of the two buffers below is filled. In a UTF-8 stream one character may
				// span several elements, so bytes are gathered and decoded together at the closing
				// quote; other streams already deliver characters.
				const bool utf8 = p_stream->is_utf8();
				TokenText<char> bytes;
				TokenText<CharType> str;
				while (true) {
					CharType ch = p_stream->get_char();

					// get_char gives 0 at the end of the input, so a missing closing quote ends
					// here instead of looping.
					if (ch == 0) {
						r_err_str = "Unterminated String";
						r_token.type = TK_ERROR;
						return ERR_PARSE_ERROR;
					} else if (ch == '"') {
						break;
					} else if (ch == '\\') {
						// Escaped characters.
						CharType next = p_stream->get_char();
						if (next == 0) {
							r_err_str = "Unterminated String";
							r_token.type = TK_ERROR;
							return ERR_PARSE_ERROR;
						}
						CharType res = 0;

						switch (next) {
							case 'b':
								res = 8;
								break;
							case 't':
								res = 9;
								break;
							case 'n':
								res = 10;
								break;
							case 'f':
								res = 12;
								break;
							case 'r':
								res = 13;
								break;
							case 'u': {
								// Exactly four hex digits: one code unit.
								for (int j = 0; j < 4; j++) {
									CharType c = p_stream->get_char();
									if (c == 0) {
										r_err_str = "Unterminated String";
										r_token.type = TK_ERROR;
										return ERR_PARSE_ERROR;
									}
									if (!_is_hex_digit(c)) {
										r_err_str = "Malformed hex constant in string";
										r_token.type = TK_ERROR;
										return ERR_PARSE_ERROR;
									}
									// Each digit shifts the earlier ones up by 4 bits: "0041" goes
									// 0, 0, 4, 0x41, which is 'A'.
									res <<= 4;
									res |= _hex_value(c);
								}
							} break;
							// A character without a special meaning stands for itself, which is
							// how an escaped quote or backslash gets into the text.
							default: {
								res = next;
							} break;
						}

						if (utf8) {
							_append_utf8(bytes, res);
						} else {
							str.push(res);
						}
					} else {
						// A raw newline is allowed inside quotes and stays part of the text, but
						// it still has to be counted for error lines.
						if (ch == '\n') {
							line++;
						}
						if (utf8) {
							bytes.push((char)ch);
						} else {
							str.push(ch);
						}
					}
				}

				String text;
				if (utf8) {
					text.parse_utf8(bytes.data(), bytes.size());
				} else {
					text = String(str.data(), str.size());
				}
				r_token.type = TK_STRING;
				r_token.value = text;
				return OK;
			}
			default: {
				// Spaces, tabs and other control characters are skipped; the break leaves the
				// switch and the outer loop fetches the next character. Newlines have their own
				// case above because they are counted.
				if (cchar <= 32) {
					break;
				}

				if (cchar == '-' || (cchar >= '0' && cchar <= '9')) {
					// A number: an optional '-', digits, an optional fraction and an
					// optional exponent.
					// ASCII by construction.
					TokenText<char> num;
					bool is_float = false;

					// The sign is stored at once, so the state machine below starts at the first
					// character after it and needs no sign handling outside the exponent.
					if (cchar == '-') {
						num.push('-');
						cchar = p_stream->get_char();
					}

					CharType c = cchar;
					// These two flags allow a single sign directly after the 'e': once a sign or a
					// digit has been seen, another sign ends the number.
					bool exp_sign = false;
					bool exp_beg = false;
					enum { READING_INT,
						READING_DEC,
						READING_EXP,
						READING_DONE } reading = READING_INT;

					// Example with "-12.5e-3,": '1' and '2' are read as INT, '.' switches to DEC,
					// 'e' to EXP, '-' is taken as the exponent sign, and ',' switches to DONE. The
					// text is then "-12.5e-3", giving -0.0125, and the comma is pushed back.
					while (true) {
						switch (reading) {
							case READING_INT: {
								if (c >= '0' && c <= '9') {
									// Pass.
								} else if (c == '.') {
									reading = READING_DEC;
									is_float = true;
								} else if (c == 'e') {
									reading = READING_EXP;
									is_float = true;
								} else {
									reading = READING_DONE;
								}
							} break;
							case READING_DEC: {
								if (c >= '0' && c <= '9') {
									// Pass.
								} else if (c == 'e') {
									reading = READING_EXP;
								} else {
									reading = READING_DONE;
								}
							} break;
							case READING_EXP: {
								if (c >= '0' && c <= '9') {
									exp_beg = true;
								} else if ((c == '-' || c == '+') && !exp_sign && !exp_beg) {
									exp_sign = true;
								} else {
									reading = READING_DONE;
								}
							} break;
							case READING_DONE:
								break;
						}

						// The breaks inside the switch leave only the switch, so the loop needs
						// this separate exit. It comes before the push so that the ending
						// character is not added to the number.
						if (reading == READING_DONE) {
							break;
						}
						num.push((char)c);
						c = p_stream->get_char();
					}

					// The character that ended the number starts the next token, for example the
					// ')' in "3)". At the end of input c is 0, which leaves nothing saved.
					p_stream->saved = c;

					r_token.type = TK_NUMBER;
					if (is_float) {
						double d = 0;
						// from_chars takes an explicit end pointer, which is needed because the
						// collected text has no terminator, and it does not depend on the locale's
						// decimal separator.
						std::from_chars_result fr = std::from_chars(num.data(), num.data() + num.size(), d);
						if (fr.ec == std::errc::result_out_of_range) {
							// Out of range text keeps strtod's answer: infinity or zero.
							String text = String::utf8(num.data(), num.size());
							d = strtod(text.utf8().get_data(), nullptr);
						}
						r_token.value = d;
					} else if (num.size() == 0 || (num.size() == 1 && num.data()[0] == '-')) {
						r_err_str = "Unexpected character.";
						r_token.type = TK_ERROR;
						return ERR_PARSE_ERROR;
					} else {
						// Without '.' or 'e' the value is stored as an integer, so "2" and "2.0"
						// yield different Variant types.
						r_token.value = _parse_int64(num.data(), num.size());
					}
					return OK;

				} else if ((cchar >= 'A' && cchar <= 'Z') || (cchar >= 'a' && cchar <= 'z') || cchar == '_') {
					TokenText<CharType> id;
					bool first = true;

					// Digits are accepted after the first character. The keywords true, false and
					// null also come out as plain identifiers; _parse_value gives them their
					// meaning.
					while ((cchar >= 'A' && cchar <= 'Z') || (cchar >= 'a' && cchar <= 'z') || cchar == '_' || (!first && cchar >= '0' && cchar <= '9')) {
						id.push(cchar);
						cchar = p_stream->get_char();
						first = false;
					}

					// Pushed back for the same reason as after a number: in "Vector2(" the '(' is
					// the next token.
					p_stream->saved = cchar;

					r_token.type = TK_IDENTIFIER;
					r_token.value = String(id.data(), id.size());
					return OK;
				} else {
					r_err_str = "Unexpected character.";
					r_token.type = TK_ERROR;
					return ERR_PARSE_ERROR;
				}
			}
		}
	}
}

// Values.

template <class T>
Error VariantParser::_parse_construct(Stream *p_stream, Vector<T> &r_construct, int &line, String &r_err_str) {
	Token token;
	// The return code can be ignored here and in similar calls below: on a lexical error the type
	// is TK_ERROR, which fails the type check that follows.
	get_token(p_stream, token, line, r_err_str);
	if (token.type != TK_PARENTHESIS_OPEN) {
		r_err_str = "Expected '(' in constructor";
		return ERR_PARSE_ERROR;
	}

	bool first = true;
	while (true) {
		// From the second round on, a ',' or ')' must come before the next value. For "(1, 2)" the
		// rounds read 1, then ',' and 2, then ')'.
		if (!first) {
			get_token(p_stream, token, line, r_err_str);
			if (token.type == TK_COMMA) {
				// Another value follows.
			} else if (token.type == TK_PARENTHESIS_CLOSE) {
				break;
			} else {
				r_err_str = "Expected ',' or ')' in constructor";
				return ERR_PARSE_ERROR;
			}
		}
		get_token(p_stream, token, line, r_err_str);

		// An empty "()" is accepted, but a ')' right after a comma is not: first is false by then,
		// so it fails as a non-number.
		if (first && token.type == TK_PARENTHESIS_CLOSE) {
			break;
		} else if (token.type != TK_NUMBER) {
			r_err_str = "Expected float in constructor";
			return ERR_PARSE_ERROR;
		}

		// Integer element types are converted through int64_t and then narrowed to T; other types
		// go through double.
		if constexpr (std::is_integral_v<T>) {
			r_construct.push_back((T)(int64_t)token.value);
		} else {
			r_construct.push_back((T)(double)token.value);
		}
		first = false;
	}
	return OK;
}

// Reads the number list of a constructor and checks its length.
template <class T>
static Error _construct_args(Error (*p_parse)(VariantParser::Stream *, Vector<T> &, int &, String &), VariantParser::Stream *p_stream, Vector<T> &r_args, int p_count, int &line, String &r_err_str) {
	Error err = p_parse(p_stream, r_args, line, r_err_str);
	if (err) {
		return err;
	}
	// Constructors with fixed arguments index r_args without further tests, so the exact count has
	// to be settled here. An empty "()" also fails at this point.
	if (r_args.size() != p_count) {
		r_err_str = "Expected " + itos(p_count) + " arguments for constructor";
		return ERR_PARSE_ERROR;
	}
	return OK;
}

// Entry point for a value whose first token has already been read. Nesting is counted from 0 for
// each call, so every field of a tag gets the full depth.
Error VariantParser::parse_value(Token &token, Variant &value, Stream *p_stream, int &line, String &r_err_str, ResourceParser *p_res_parser) {
	return _parse_value(token, value, p_stream, line, r_err_str, p_res_parser, 0);
}

// Turns the given token, plus as many more as the value needs, into a Variant. token is reused for
// reading ahead, so its content after the call is not the one passed in. value should be used only
// when OK is returned, since some branches assign it before the closing ')' has been checked.
Error VariantParser::_parse_value(Token &token, Variant &value, Stream *p_stream, int &line, String &r_err_str, ResourceParser *p_res_parser, int p_depth) {
	// Keeps deeply nested input from exhausting the call stack. In "[[1]]" the outer array is
	// checked at depth 0, the inner one at 1 and the number at 2.
	if (p_depth > MAX_DEPTH) {
		r_err_str = "Too many nested values (more than " + itos(MAX_DEPTH) + ")";
		return ERR_PARSE_ERROR;
	}

	if (token.type == TK_CURLY_BRACKET_OPEN) {
		Dictionary d;
		// The container's content is parsed one level deeper; the helper passes this depth on
		// unchanged to its elements.
		Error err = _parse_dictionary(d, p_stream, line, r_err_str, p_res_parser, p_depth + 1);
		if (err) {
			return err;
		}
		value = d;
		return OK;
	} else if (token.type == TK_BRACKET_OPEN) {
		Array a;
		Error err = _parse_array(a, p_stream, line, r_err_str, p_res_parser, p_depth + 1);
		if (err) {
			return err;
		}
		value = a;
		return OK;
	} else if (token.type == TK_IDENTIFIER) {
		// Copied out because the branches below overwrite token while reading the arguments.
		// Several types are accepted under two names, for example Transform2D and Matrix32;
		// VariantWriter produces the first one.
		String id = token.value;
		if (id == "true") {
			value = true;
		} else if (id == "false") {
			value = false;
		} else if (id == "null" || id == "nil") {
			value = Variant();
		} else if (id == "Vector2") {
			Vector<float> args;
			Error err = _construct_args<float>(_parse_construct<float>, p_stream, args, 2, line, r_err_str);
			if (err) {
				return err;
			}
			value = Vector2(args[0], args[1]);
		} else if (id == "Rect2") {
			Vector<float> args;
			Error err = _construct_args<float>(_parse_construct<float>, p_stream, args, 4, line, r_err_str);
			if (err) {
				return err;
			}
			value = Rect2(args[0], args[1], args[2], args[3]);
		} else if (id == "Vector3") {
			Vector<float> args;
			Error err = _construct_args<float>(_parse_construct<float>, p_stream, args, 3, line, r_err_str);
			if (err) {
				return err;
			}
			value = Vector3(args[0], args[1], args[2]);
		} else if (id == "Transform2D" || id == "Matrix32") {
			Vector<float> args;
			Error err = _construct_args<float>(_parse_construct<float>, p_stream, args, 6, line, r_err_str);
			if (err) {
				return err;
			}
			Transform2D m;
			// The six numbers are three pairs, in the same order in which _write_value emits the
			// elements.
			m[0] = Vector2(args[0], args[1]);
			m[1] = Vector2(args[2], args[3]);
			m[2] = Vector2(args[4], args[5]);
			value = m;
		} else if (id == "Plane") {
			Vector<float> args;
			Error err = _construct_args<float>(_parse_construct<float>, p_stream, args, 4, line, r_err_str);
			if (err) {
				return err;
			}
			value = Plane(args[0], args[1], args[2], args[3]);
		} else if (id == "Quat") {
			Vector<float> args;
			Error err = _construct_args<float>(_parse_construct<float>, p_stream, args, 4, line, r_err_str);
			if (err) {
				return err;
			}
			value = Quat(args[0], args[1], args[2], args[3]);
		} else if (id == "AABB" || id == "Rect3") {
			Vector<float> args;
			Error err = _construct_args<float>(_parse_construct<float>, p_stream, args, 6, line, r_err_str);
			if (err) {
				return err;
			}
			value = ::AABB(Vector3(args[0], args[1], args[2]), Vector3(args[3], args[4], args[5]));
		} else if (id == "Basis" || id == "Matrix3") {
			Vector<float> args;
			Error err = _construct_args<float>(_parse_construct<float>, p_stream, args, 9, line, r_err_str);
			if (err) {
				return err;
			}
			value = Basis(args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8]);
		} else if (id == "Transform") {
			Vector<float> args;
			Error err = _construct_args<float>(_parse_construct<float>, p_stream, args, 12, line, r_err_str);
			if (err) {
				return err;
			}
			// Numbers 0 to 8 form the basis and 9 to 11 the origin, matching the order used when
			// writing.
			value = Transform(Basis(args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8]), Vector3(args[9], args[10], args[11]));
		} else if (id == "Color") {
			Vector<float> args;
			Error err = _construct_args<float>(_parse_construct<float>, p_stream, args, 4, line, r_err_str);
			if (err) {
				return err;
			}
			value = Color(args[0], args[1], args[2], args[3]);
		} else if (id == "NodePath") {
			get_token(p_stream, token, line, r_err_str);
			if (token.type != TK_PARENTHESIS_OPEN) {
				r_err_str = "Expected '('";
				return ERR_PARSE_ERROR;
			}
			get_token(p_stream, token, line, r_err_str);
			if (token.type != TK_STRING) {
				r_err_str = "Expected string as argument for NodePath()";
				return ERR_PARSE_ERROR;
			}
			value = NodePath(String(token.value));
			get_token(p_stream, token, line, r_err_str);
			if (token.type != TK_PARENTHESIS_CLOSE) {
				r_err_str = "Expected ')'";
				return ERR_PARSE_ERROR;
			}
		} else if (id == "RID") {
			get_token(p_stream, token, line, r_err_str);
			if (token.type != TK_PARENTHESIS_OPEN) {
				r_err_str = "Expected '('";
				return ERR_PARSE_ERROR;
			}
			get_token(p_stream, token, line, r_err_str);
			if (token.type != TK_NUMBER) {
				r_err_str = "Expected number as argument";
				return ERR_PARSE_ERROR;
			}
			// RIDs name server objects of one run; the number is all that is kept.
			value = token.value;
			get_token(p_stream, token, line, r_err_str);
			if (token.type != TK_PARENTHESIS_CLOSE) {
				r_err_str = "Expected ')'";
				return ERR_PARSE_ERROR;
			}
		} else if (id == "Object") {
			return _parse_object(value, p_stream, line, r_err_str, p_res_parser, p_depth + 1);
		} else if (id == "Resource" || id == "SubResource" || id == "ExtResource") {
			get_token(p_stream, token, line, r_err_str);
			if (token.type != TK_PARENTHESIS_OPEN) {
				r_err_str = "Expected '('";
				return ERR_PARSE_ERROR;
			}

			// A callback takes over directly after the '(' and must itself consume everything up
			// to and including the ')', because nothing further is read here once it succeeds.
			if (p_res_parser && id == "Resource" && p_res_parser->func) {
				Variant res;
				Error err = p_res_parser->func(p_res_parser->userdata, p_stream, res, line, r_err_str);
				if (err) {
					return err;
				}
				value = res;
			} else if (p_res_parser && id == "ExtResource" && p_res_parser->ext_func) {
				Variant res;
				Error err = p_res_parser->ext_func(p_res_parser->userdata, p_stream, res, line, r_err_str);
				if (err) {
					return err;
				}
				value = res;
			} else if (p_res_parser && id == "SubResource" && p_res_parser->sub_func) {
				Variant res;
				Error err = p_res_parser->sub_func(p_res_parser->userdata, p_stream, res, line, r_err_str);
				if (err) {
					return err;
				}
				value = res;
			} else {
				// Without a matching callback, each of the three names is treated alike: the
				// argument must be a quoted path for load_resource_func.
				get_token(p_stream, token, line, r_err_str);
				if (token.type == TK_STRING) {
					String path = token.value;
					Variant res;
					// A loader that reports OK but leaves a null result is treated as a failure
					// too, so a bad path does not silently become null.
					if (!load_resource_func || load_resource_func(path, res) != OK || res.get_type() == Variant::NIL) {
						r_err_str = "Can't load resource at path: '" + path + "'.";
						return ERR_PARSE_ERROR;
					}

					get_token(p_stream, token, line, r_err_str);
					if (token.type != TK_PARENTHESIS_CLOSE) {
						r_err_str = "Expected ')'";
						return ERR_PARSE_ERROR;
					}
					value = res;
				} else {
					r_err_str = "Expected string as argument for Resource().";
					return ERR_PARSE_ERROR;
				}
			}
			return OK;
		} else if (id == "InputEvent") {
			return _parse_input_event(value, p_stream, line, r_err_str);
		} else if (id == "PoolByteArray" || id == "ByteArray") {
			Vector<uint8_t> args;
			Error err = _parse_construct<uint8_t>(p_stream, args, line, r_err_str);
			if (err) {
				return err;
			}
			PoolVector<uint8_t> arr;
			int len = args.size();
			arr.resize(len);
			{
				// The inner scope ends the write access before the array is assigned to value. The
				// other pool array branches follow the same pattern.
				PoolVector<uint8_t>::Write w = arr.write();
				for (int i = 0; i < len; i++) {
					w[i] = args[i];
				}
			}
			value = arr;
		} else if (id == "PoolIntArray" || id == "IntArray") {
			Vector<int> args;
			Error err = _parse_construct<int>(p_stream, args, line, r_err_str);
			if (err) {
				return err;
			}
			PoolVector<int> arr;
			int len = args.size();
			arr.resize(len);
			{
				PoolVector<int>::Write w = arr.write();
				for (int i = 0; i < len; i++) {
					w[i] = args[i];
				}
			}
			value = arr;
		} else if (id == "PoolRealArray" || id == "FloatArray") {
			Vector<float> args;
			Error err = _parse_construct<float>(p_stream, args, line, r_err_str);
			if (err) {
				return err;
			}
			PoolVector<float> arr;
			int len = args.size();
			arr.resize(len);
			{
				PoolVector<float>::Write w = arr.write();
				for (int i = 0; i < len; i++) {
					w[i] = args[i];
				}
			}
			value = arr;
		} else if (id == "PoolStringArray" || id == "StringArray") {
			get_token(p_stream, token, line, r_err_str);
			if (token.type != TK_PARENTHESIS_OPEN) {
				r_err_str = "Expected '('";
				return ERR_PARSE_ERROR;
			}

			Vector<String> cs;
			bool first = true;
			while (true) {
				// Same separator scheme as in _parse_construct, written out here because that
				// function accepts numbers only.
				if (!first) {
					get_token(p_stream, token, line, r_err_str);
					if (token.type == TK_COMMA) {
						// Another string follows.
					} else if (token.type == TK_PARENTHESIS_CLOSE) {
						break;
					} else {
						r_err_str = "Expected ',' or ')'";
						return ERR_PARSE_ERROR;
					}
				}
				get_token(p_stream, token, line, r_err_str);

				// Tested in each round, not just the first, so a trailing comma is accepted here:
				// ("a", ) gives one string. The number lists reject that.
				if (token.type == TK_PARENTHESIS_CLOSE) {
					break;
				} else if (token.type != TK_STRING) {
					r_err_str = "Expected string";
					return ERR_PARSE_ERROR;
				}

				first = false;
				cs.push_back(token.value);
			}

			PoolVector<String> arr;
			int len = cs.size();
			arr.resize(len);
			{
				PoolVector<String>::Write w = arr.write();
				for (int i = 0; i < len; i++) {
					w[i] = cs[i];
				}
			}
			value = arr;
		} else if (id == "PoolVector2Array" || id == "Vector2Array") {
			Vector<float> args;
			Error err = _parse_construct<float>(p_stream, args, line, r_err_str);
			if (err) {
				return err;
			}
			PoolVector<Vector2> arr;
			// The flat number list is grouped in pairs, so "(1, 2, 3, 4)" gives two vectors, (1,
			// 2) and (3, 4). Integer division keeps the index i * 2 + 1 inside args.
			int len = args.size() / 2;
			arr.resize(len);
			{
				PoolVector<Vector2>::Write w = arr.write();
				for (int i = 0; i < len; i++) {
					w[i] = Vector2(args[i * 2 + 0], args[i * 2 + 1]);
				}
			}
			value = arr;
		} else if (id == "PoolVector3Array" || id == "Vector3Array") {
			Vector<float> args;
			Error err = _parse_construct<float>(p_stream, args, line, r_err_str);
			if (err) {
				return err;
			}
			PoolVector<Vector3> arr;
			// Three numbers per vector; len counts complete groups, so i * 3 + 2 stays within
			// args.
			int len = args.size() / 3;
			arr.resize(len);
			{
				PoolVector<Vector3>::Write w = arr.write();
				for (int i = 0; i < len; i++) {
					w[i] = Vector3(args[i * 3 + 0], args[i * 3 + 1], args[i * 3 + 2]);
				}
			}
			value = arr;
		} else if (id == "PoolColorArray" || id == "ColorArray") {
			Vector<float> args;
			Error err = _parse_construct<float>(p_stream, args, line, r_err_str);
			if (err) {
				return err;
			}
			PoolVector<Color> arr;
			// Four numbers per color, in the order r, g, b, a that the writer uses.
			int len = args.size() / 4;
			arr.resize(len);
			{
				PoolVector<Color>::Write w = arr.write();
				for (int i = 0; i < len; i++) {
					w[i] = Color(args[i * 4 + 0], args[i * 4 + 1], args[i * 4 + 2], args[i * 4 + 3]);
				}
			}
			value = arr;
		} else {
			r_err_str = "Unexpected identifier: '" + id + "'.";
			return ERR_PARSE_ERROR;
		}

		return OK;

	} else if (token.type == TK_NUMBER) {
		// The token already carries an integer or a floating-point value, so the distinction made
		// in get_token survives.
		value = token.value;
		return OK;
	} else if (token.type == TK_STRING) {
		value = token.value;
		return OK;
	} else if (token.type == TK_COLOR) {
		value = token.value;
		return OK;
	} else {
		// Closing brackets, separators and TK_EOF end up here. TK_ERROR does too when the caller
		// ignored the return code of get_token, and this message then replaces the one from the
		// tokenizer.
		r_err_str = "Expected value, got " + String(tk_name[token.type]) + ".";
		return ERR_PARSE_ERROR;
	}
}

// Reads the rest of Object(Type,"name":value,...), creating the object first and setting each
// property as soon as its value is parsed. On any error the half-filled object is released. On
// success value receives it; an object that is not a Reference is then a plain pointer that the
// receiver has to free.
Error VariantParser::_parse_object(Variant &value, Stream *p_stream, int &line, String &r_err_str, ResourceParser *p_res_parser, int p_depth) {
	Token token;
	get_token(p_stream, token, line, r_err_str);
	if (token.type != TK_PARENTHESIS_OPEN) {
		r_err_str = "Expected '('";
		return ERR_PARSE_ERROR;
	}

	get_token(p_stream, token, line, r_err_str);
	if (token.type != TK_IDENTIFIER) {
		r_err_str = "Expected identifier with type of object";
		return ERR_PARSE_ERROR;
	}

	String type = token.value;
	Object *obj = ClassDB::instance(type);
	if (!obj) {
		r_err_str = "Can't instance Object() of type: " + type;
		return ERR_PARSE_ERROR;
	}

	// References are held from the start so an error below frees the object.
	Reference *reference = Object::cast_to<Reference>(obj);
	Ref<Reference> held;
	if (reference) {
		held = Ref<Reference>(reference);
	}
	// Covers objects that are not reference counted: unless owned is cleared, leaving the function
	// by any return deletes them. For a Reference owned starts as false, because held does that
	// work and a second delete would be an error.
	struct Guard {
		Object *obj;
		bool owned;
		~Guard() {
			if (owned && obj) {
				memdelete(obj);
			}
		}
	} guard{ obj, reference == nullptr };

	get_token(p_stream, token, line, r_err_str);
	if (token.type != TK_COMMA) {
		r_err_str = "Expected ',' after object type";
		return ERR_PARSE_ERROR;
	}

	bool at_key = true;
	String key;
	bool need_comma = false;

	while (true) {
		// If reading a value ran into the end of the input, no ')' can follow, so stop with a
		// clear message.
		if (p_stream->is_eof()) {
			r_err_str = "Unexpected End of File while parsing Object()";
			return ERR_FILE_CORRUPT;
		}

		if (at_key) {
			Error err = get_token(p_stream, token, line, r_err_str);
			if (err != OK) {
				return err;
			}

			// Checked before the comma rule, so both an object without properties and a trailing
			// comma are accepted.
			if (token.type == TK_PARENTHESIS_CLOSE) {
				// From here on value is responsible for the object, so the guard must not delete
				// it on return.
				guard.owned = false;
				if (reference) {
					value = held;
				} else {
					value = obj;
				}
				return OK;
			}

			// After a property, the first round consumes the comma and clears the flag, and the
			// next round reads the name.
			if (need_comma) {
				if (token.type != TK_COMMA) {
					r_err_str = "Expected '}' or ','";
					return ERR_PARSE_ERROR;
				} else {
					need_comma = false;
					continue;
				}
			}

			if (token.type != TK_STRING) {
				r_err_str = "Expected property name as string";
				return ERR_PARSE_ERROR;
			}

			// Kept in a variable that outlives this round, since the value is read in the next
			// one.
			key = token.value;

			err = get_token(p_stream, token, line, r_err_str);
			if (err != OK) {
				return err;
			}
			if (token.type != TK_COLON) {
				r_err_str = "Expected ':'";
				return ERR_PARSE_ERROR;
			}
			at_key = false;
		} else {
			Error err = get_token(p_stream, token, line, r_err_str);
			if (err != OK) {
				return err;
			}

			Variant v;
			// p_depth was already raised by the caller, so it is passed on as it is.
			err = _parse_value(token, v, p_stream, line, r_err_str, p_res_parser, p_depth);
			if (err) {
				return err;
			}
			obj->set(key, v);
			need_comma = true;
			at_key = true;
		}
	}
}

// The legacy input-event form. Key names known here are the printable characters
// and the special keys the default input actions use.
static int64_t _legacy_keycode(const String &p_name) {
	static const struct {
		const char *name;
		int64_t code;
	} special[] = {
		{ "Escape", 16777217 },
		{ "Tab", 16777218 },
		{ "Enter", 16777221 },
		{ "Return", 16777221 },
		{ "Kp Enter", 16777222 },
		{ "Home", 16777229 },
		{ "End", 16777230 },
		{ "Left", 16777231 },
		{ "Up", 16777232 },
		{ "Right", 16777233 },
		{ "Down", 16777234 },
		{ "PageUp", 16777235 },
		{ "PageDown", 16777236 },
		{ "Space", 32 },
	};
	// Named keys are compared without regard to case, and several names may share one code, as
	// Enter and Return do.
	for (const auto &k : special) {
		if (p_name.nocasecmp_to(k.name) == 0) {
			return k.code;
		}
	}
	// A single character maps to the code of its upper-case form, so "a" and "A" both give 65.
	if (p_name.length() == 1) {
		return String::char_uppercase(p_name[0]);
	}
	// Real codes are not negative, so -1 can mean "unknown name"; the caller tests for less than
	// 0.
	return -1;
}

// Reads the rest of forms such as InputEvent(NONE), InputEvent(KEY,a,CS), InputEvent(MBUTTON,1)
// and InputEvent(JAXIS,0,-1). The event is built in result and copied to value only at the end, so
// value stays untouched on an error.
Error VariantParser::_parse_input_event(Variant &value, Stream *p_stream, int &line, String &r_err_str) {
	Token token;
	get_token(p_stream, token, line, r_err_str);
	if (token.type != TK_PARENTHESIS_OPEN) {
		r_err_str = "Expected '('";
		return ERR_PARSE_ERROR;
	}

	get_token(p_stream, token, line, r_err_str);
	if (token.type != TK_IDENTIFIER) {
		r_err_str = "Expected identifier";
		return ERR_PARSE_ERROR;
	}

	String id = token.value;
	Variant result;

	// Creates the event object and stores it in result before returning the raw pointer. For a
	// Reference this is what keeps it alive while the caller sets properties. On failure it fills
	// in the error text and returns null.
	auto make = [&](const char *p_class) -> Object * {
		Object *o = ClassDB::instance(p_class);
		if (!o) {
			r_err_str = String("Can't instance Object() of type: ") + p_class;
			return nullptr;
		}
		if (Reference *r = Object::cast_to<Reference>(o)) {
			result = Ref<Reference>(r);
		} else {
			result = o;
		}
		return o;
	};

	// No object is made for this form, so result stays null and the value read is null.
	if (id == "NONE") {
		get_token(p_stream, token, line, r_err_str);
		if (token.type != TK_PARENTHESIS_CLOSE) {
			r_err_str = "Expected ')'";
			return ERR_PARSE_ERROR;
		}
	} else if (id == "KEY") {
		get_token(p_stream, token, line, r_err_str);
		if (token.type != TK_COMMA) {
			r_err_str = "Expected ','";
			return ERR_PARSE_ERROR;
		}

		get_token(p_stream, token, line, r_err_str);
		int64_t code = -1;
		if (token.type == TK_IDENTIFIER) {
			String name = token.value;
			code = _legacy_keycode(name);
			if (code < 0) {
				r_err_str = "Invalid key name: " + name;
				return ERR_PARSE_ERROR;
			}
		} else if (token.type == TK_NUMBER) {
			code = token.value;
		} else {
			r_err_str = "Expected string or integer for keycode";
			return ERR_PARSE_ERROR;
		}

		bool control = false, alt = false, shift = false, meta = false;
		// The modifiers are optional: a ')' here ends the event with the four flags off, a ','
		// announces the letters.
		get_token(p_stream, token, line, r_err_str);
		if (token.type == TK_COMMA) {
			get_token(p_stream, token, line, r_err_str);
			if (token.type != TK_IDENTIFIER) {
				r_err_str = "Expected identifier with modifier flas";
				return ERR_PARSE_ERROR;
			}
			String mods = token.value;
			// Each flag is on if its letter occurs anywhere in the word, in either case, so "CS"
			// and "sc" both mean control and shift.
			control = mods.findn("C") != -1;
			alt = mods.findn("A") != -1;
			shift = mods.findn("S") != -1;
			meta = mods.findn("M") != -1;

			get_token(p_stream, token, line, r_err_str);
			if (token.type != TK_PARENTHESIS_CLOSE) {
				r_err_str = "Expected ')'";
				return ERR_PARSE_ERROR;
			}
		} else if (token.type != TK_PARENTHESIS_CLOSE) {
			r_err_str = "Expected ')' or modifier flags.";
			return ERR_PARSE_ERROR;
		}

		// The object is created after the whole form has been checked, so a syntax error leaves
		// nothing to clean up.
		Object *o = make("InputEventKey");
		if (!o) {
			return ERR_PARSE_ERROR;
		}
		o->set("scancode", code);
		o->set("control", control);
		o->set("alt", alt);
		o->set("shift", shift);
		o->set("meta", meta);
	} else if (id == "MBUTTON" || id == "JBUTTON") {
		get_token(p_stream, token, line, r_err_str);
		if (token.type != TK_COMMA) {
			r_err_str = "Expected ','";
			return ERR_PARSE_ERROR;
		}
		get_token(p_stream, token, line, r_err_str);
		if (token.type != TK_NUMBER) {
			r_err_str = "Expected button index";
			return ERR_PARSE_ERROR;
		}
		// Copied now because reading the ')' reuses token.
		Variant index = token.value;
		get_token(p_stream, token, line, r_err_str);
		if (token.type != TK_PARENTHESIS_CLOSE) {
			r_err_str = "Expected ')'";
			return ERR_PARSE_ERROR;
		}
		Object *o = make(id == "MBUTTON" ? "InputEventMouseButton" : "InputEventJoypadButton");
		if (!o) {
			return ERR_PARSE_ERROR;
		}
		o->set("button_index", index);
	} else if (id == "JAXIS") {
		get_token(p_stream, token, line, r_err_str);
		if (token.type != TK_COMMA) {
			r_err_str = "Expected ','";
			return ERR_PARSE_ERROR;
		}
		get_token(p_stream, token, line, r_err_str);
		if (token.type != TK_NUMBER) {
			r_err_str = "Expected axis index";
			return ERR_PARSE_ERROR;
		}
		Variant axis = token.value;
		get_token(p_stream, token, line, r_err_str);
		if (token.type != TK_COMMA) {
			r_err_str = "Expected ',' after axis index";
			return ERR_PARSE_ERROR;
		}
		get_token(p_stream, token, line, r_err_str);
		if (token.type != TK_NUMBER) {
			r_err_str = "Expected axis sign";
			return ERR_PARSE_ERROR;
		}
		Variant sign = token.value;
		get_token(p_stream, token, line, r_err_str);
		if (token.type != TK_PARENTHESIS_CLOSE) {
			r_err_str = "Expected ')' for jaxis";
			return ERR_PARSE_ERROR;
		}
		Object *o = make("InputEventJoypadMotion");
		if (!o) {
			return ERR_PARSE_ERROR;
		}
		o->set("axis", axis);
		// An axis sign written as "1" arrives as an integer, so it is converted to a
		// floating-point value for axis_value.
		o->set("axis_value", (double)sign);
	} else {
		r_err_str = "Invalid input event type.";
		return ERR_PARSE_ERROR;
	}

	value = result;
	return OK;
}

// Reads elements up to and including the ']', the '[' having been consumed by the caller. Elements
// read before an error remain in array, but _parse_value then discards it.
Error VariantParser::_parse_array(Array &array, Stream *p_stream, int &line, String &r_err_str, ResourceParser *p_res_parser, int p_depth) {
	Token token;
	bool need_comma = false;

	while (true) {
		// An element such as a number may have run into the end of the input while looking for its
		// last digit; no ']' can follow then.
		if (p_stream->is_eof()) {
			r_err_str = "Unexpected End of File while parsing array";
			return ERR_FILE_CORRUPT;
		}

		Error err = get_token(p_stream, token, line, r_err_str);
		if (err != OK) {
			return err;
		}

		// Tested before the comma rule, which makes "[]" and a trailing comma as in "[1, ]" valid.
		if (token.type == TK_BRACKET_CLOSE) {
			return OK;
		}

		// Commas take a round of their own: for "[1, 2]" the rounds see 1, ',', 2 and ']'. Two
		// commas in a row fail, since the second is handed to _parse_value as a value.
		if (need_comma) {
			if (token.type != TK_COMMA) {
				r_err_str = "Expected ','";
				return ERR_PARSE_ERROR;
			} else {
				need_comma = false;
				continue;
			}
		}

		if (token.type == TK_EOF) {
			r_err_str = "Unexpected End of File while parsing array";
			return ERR_FILE_CORRUPT;
		}

		Variant v;
		err = _parse_value(token, v, p_stream, line, r_err_str, p_res_parser, p_depth);
		if (err) {
			return err;
		}

		array.push_back(v);
		need_comma = true;
	}
}

// Alternates between two states: at_key reads a key and its ':', the other state reads the value
// and stores the pair. The '{' has been consumed by the caller, and the '}' is consumed here.
Error VariantParser::_parse_dictionary(Dictionary &object, Stream *p_stream, int &line, String &r_err_str, ResourceParser *p_res_parser, int p_depth) {
	bool at_key = true;
	Variant key;
	Token token;
	bool need_comma = false;

	while (true) {
		if (p_stream->is_eof()) {
			r_err_str = "Unexpected End of File while parsing dictionary";
			return ERR_FILE_CORRUPT;
		}

		if (at_key) {
			Error err = get_token(p_stream, token, line, r_err_str);
			if (err != OK) {
				return err;
			}

			// Only looked for where a key could start, so "{}" and a trailing comma are fine,
			// while a '}' directly after a ':' is an error.
			if (token.type == TK_CURLY_BRACKET_CLOSE) {
				return OK;
			}

			if (need_comma) {
				if (token.type != TK_COMMA) {
					r_err_str = "Expected '}' or ','";
					return ERR_PARSE_ERROR;
				} else {
					need_comma = false;
					continue;
				}
			}

			if (token.type == TK_EOF) {
				r_err_str = "Unexpected End of File while parsing dictionary";
				return ERR_FILE_CORRUPT;
			}

			// A key can be any value the parser knows, not just a string, and is parsed at the
			// same depth as the values.
			err = _parse_value(token, key, p_stream, line, r_err_str, p_res_parser, p_depth);
			if (err) {
				return err;
			}

			err = get_token(p_stream, token, line, r_err_str);
			if (err != OK) {
				return err;
			}
			if (token.type != TK_COLON) {
				r_err_str = "Expected ':'";
				return ERR_PARSE_ERROR;
			}
			at_key = false;
		} else {
			Error err = get_token(p_stream, token, line, r_err_str);
			if (err != OK) {
				return err;
			}
			if (token.type == TK_EOF) {
				r_err_str = "Unexpected End of File while parsing dictionary";
				return ERR_FILE_CORRUPT;
			}

			Variant v;
			err = _parse_value(token, v, p_stream, line, r_err_str, p_res_parser, p_depth);
			if (err) {
				return err;
			}
			// If a key occurs twice, the later value replaces the earlier one.
			object[key] = v;
			need_comma = true;
			at_key = true;
		}
	}
}

// Tags and assignments.

Error VariantParser::_parse_tag(Token &token, Stream *p_stream, int &line, String &r_err_str, Tag &r_tag, ResourceParser *p_res_parser, bool p_simple_tag) {
	r_tag.fields.clear();

	if (token.type != TK_BRACKET_OPEN) {
		r_err_str = "Expected '['";
		return ERR_PARSE_ERROR;
	}

	// In a simple tag, everything up to the first ']' is the name, taken literally, with no tokens
	// or fields. This allows names that are not identifiers, such as "a/b c".
	if (p_simple_tag) {
		r_tag.name = "";
		r_tag.fields.clear();
		CharString bytes;
		String text;
		bool utf8 = p_stream->is_utf8();

		while (true) {
			// Reads the stream directly. That works because the '[' token before it leaves nothing
			// in saved.
			CharType c = p_stream->get_char();
			if (p_stream->is_eof()) {
				r_err_str = "Unexpected EOF while parsing simple tag";
				return ERR_PARSE_ERROR;
			}
			if (c == ']') {
				break;
			}
			if (c == '\n') {
				line++;
			}
			// Bytes of a UTF-8 stream are gathered and decoded in one go after the loop, so
			// characters of several bytes are not split.
			if (utf8) {
				bytes += (char)c;
			} else {
				text += c;
			}
		}
		if (utf8) {
			text.parse_utf8(bytes.get_data(), bytes.length());
		}
		r_tag.name = text.strip_edges();
		return OK;
	}

	get_token(p_stream, token, line, r_err_str);

	if (token.type != TK_IDENTIFIER) {
		r_err_str = "Expected identifier (tag name)";
		return ERR_PARSE_ERROR;
	}

	r_tag.name = token.value;
	// True while the name may still be extended. For "[a.b:c d=1]" the name grows to "a", "a.b"
	// and "a.b:c"; then d, which has no '.' or ':' before it, switches to reading fields for the
	// rest of the tag.
	bool parsing_tag = true;

	while (true) {
		if (p_stream->is_eof()) {
			r_err_str = "Unexpected End of File while parsing tag: " + r_tag.name;
			return ERR_FILE_CORRUPT;
		}

		get_token(p_stream, token, line, r_err_str);
		if (token.type == TK_BRACKET_CLOSE) {
			break;
		}

		// The separator is added to the name and token moves on to the part after it, which must
		// be an identifier.
		if (parsing_tag && token.type == TK_PERIOD) {
			r_tag.name += ".";
			get_token(p_stream, token, line, r_err_str);
		} else if (parsing_tag && token.type == TK_COLON) {
			r_tag.name += ":";
			get_token(p_stream, token, line, r_err_str);
		} else {
			parsing_tag = false;
		}

		if (token.type != TK_IDENTIFIER) {
			r_err_str = "Expected Identifier";
			return ERR_PARSE_ERROR;
		}

		// Kept because the tokens for '=' and the value overwrite token.
		String id = token.value;

		if (parsing_tag) {
			r_tag.name += id;
			continue;
		}

		get_token(p_stream, token, line, r_err_str);
		if (token.type != TK_EQUAL) {
			return ERR_PARSE_ERROR;
		}

		get_token(p_stream, token, line, r_err_str);
		Variant value;
		Error err = parse_value(token, value, p_stream, line, r_err_str, p_res_parser);
		if (err) {
			return err;
		}

		r_tag.fields[id] = value;
	}

	return OK;
}

// Reads one complete tag. ERR_FILE_EOF means the input ended before a tag began, which lets a
// caller looping over tags tell a regular end from a syntax error.
Error VariantParser::parse_tag(Stream *p_stream, int &line, String &r_err_str, Tag &r_tag, ResourceParser *p_res_parser, bool p_simple_tag) {
	Token token;
	get_token(p_stream, token, line, r_err_str);

	if (token.type == TK_EOF) {
		return ERR_FILE_EOF;
	}

	if (token.type != TK_BRACKET_OPEN) {
		r_err_str = "Expected '['";
		return ERR_PARSE_ERROR;
	}

	return _parse_tag(token, p_stream, line, r_err_str, r_tag, p_res_parser, p_simple_tag);
}

// Reads the next item, either a tag or a key=value pair. After OK, a non-empty r_assign means that
// r_value was read; otherwise r_tag holds a tag. ERR_FILE_EOF signals the end of the input, so
// callers repeat the call until they get it.
Error VariantParser::parse_tag_assign_eof(Stream *p_stream, int &line, String &r_err_str, Tag &r_tag, String &r_assign, Variant &r_value, ResourceParser *p_res_parser, bool p_simple_tag) {
	// Assign.
	r_assign = "";
	r_tag.name = "";
	r_tag.fields.clear();

	CharString what_bytes;
	String what;

	while (true) {
		CharType c;
		// Characters are taken one by one here instead of through get_token, because a key may
		// contain characters that are not valid tokens, such as '/'. The pushback therefore has to
		// be honoured by hand, or the character after the previous value would be lost.
		if (p_stream->saved) {
			c = p_stream->saved;
			p_stream->saved = 0;
		} else {
			c = p_stream->get_char();
		}

		if (p_stream->is_eof()) {
			return ERR_FILE_EOF;
		}

		// Comments have to be skipped here as well, since get_token is not involved while a key is
		// being collected.
		if (c == ';') { // Comment.
			while (true) {
				CharType ch = p_stream->get_char();
				if (p_stream->is_eof()) {
					return ERR_FILE_EOF;
				}
				if (ch == '\n') {
					line++;
					break;
				}
			}
			continue;
		}

		// A '[' opens a tag only when no key text has been collected; later in a key it is an
		// ordinary character. It is pushed back because parse_tag expects to read it itself.
		if (c == '[' && what_bytes.length() == 0 && what.length() == 0) {
			// It's a tag.
			p_stream->saved = '[';
			return parse_tag(p_stream, line, r_err_str, r_tag, p_res_parser, p_simple_tag);
		}

		// Spaces and control characters are dropped, so "a = 1" gives the key "a".
		if (c > 32) {
			if (c == '"') { // A quoted key.
				// Pushing the quote back lets get_token read the whole string, including escapes
				// and any '=' or ';' inside it.
				p_stream->saved = '"';
				Token tk;
				Error err = get_token(p_stream, tk, line, r_err_str);
				if (err) {
					return err;
				}
				if (tk.type != TK_STRING) {
					r_err_str = "Error reading quoted string";
					return ERR_INVALID_DATA;
				}
				// The quoted text replaces what was collected before it. It is already decoded, so
				// the raw bytes are cleared to keep them from being added again.
				what = tk.value;
				what_bytes = CharString();
			} else if (c != '=') {
				if (p_stream->is_utf8()) {
					what_bytes += (char)c;
				} else {
					what += c;
				}
			} else {
				// Bytes collected from a UTF-8 stream are decoded at the '=', when the key is
				// complete.
				if (p_stream->is_utf8() && what_bytes.length()) {
					String decoded;
					decoded.parse_utf8(what_bytes.get_data(), what_bytes.length());
					what += decoded;
				}
				r_assign = what;
				Token token;
				get_token(p_stream, token, line, r_err_str);
				Error err = parse_value(token, r_value, p_stream, line, r_err_str, p_res_parser);
				return err;
			}
		} else if (c == '\n') {
			line++;
		}
	}
}

// Reads a single value and stops after it; text that follows is not looked at. r_err_line is only
// ever incremented, so the caller has to set it to the starting line.
Error VariantParser::parse(Stream *p_stream, Variant &r_ret, String &r_err_str, int &r_err_line, ResourceParser *p_res_parser) {
	Token token;
	Error err = get_token(p_stream, token, r_err_line, r_err_str);
	if (err) {
		return err;
	}

	if (token.type == TK_EOF) {
		return ERR_FILE_EOF;
	}

	return parse_value(token, r_ret, p_stream, r_err_line, r_err_str, p_res_parser);
}

// Writing.

// "%lg" is std::to_chars in general format with six digits; from_chars reads it
// back the way strtod would, without the locale.
template <class T>
static int _number_text(T p_value, char *r_buf, int p_size) {
	// One byte of the buffer is held back for the terminator written at the end, because to_chars
	// does not add one.
	std::to_chars_result r = std::to_chars(r_buf, r_buf + p_size - 1, p_value, std::chars_format::general, 6);
	// Six digits are kept if they read back as the same value, otherwise the shortest exact form
	// is used. 0.1 stays "0.1", but 1234567 would become "1.23457e+06", which reads as 1234570, so
	// it is written as "1234567". Infinity and NaN skip the test.
	if (std::isfinite(p_value)) {
		T back = 0;
		std::from_chars_result fr = std::from_chars(r_buf, r.ptr, back);
		if (fr.ec != std::errc() || back != p_value) {
			r = std::to_chars(r_buf, r_buf + p_size - 1, p_value);
		}
	}
	*r.ptr = 0;
	return int(r.ptr - r_buf);
}

// Text for a standalone REAL value, which must not look like an integer: 2 becomes "2.0", while
// 0.5 and "1e+06" already carry a mark that get_token recognises as floating point.
String VariantWriter::real_to_text(double p_real) {
	char buf[64];
	// Two bytes are held back so that ".0" can still be appended together with the terminator.
	int len = _number_text(p_real, buf, sizeof(buf) - 2);
	// Integral values get ".0" so that they read back as REAL.
	bool has_mark = false;
	for (int i = 0; i < len; i++) {
		has_mark = has_mark || buf[i] == '.' || buf[i] == 'e';
	}
	if (!has_mark && std::isfinite(p_real)) {
		buf[len++] = '.';
		buf[len++] = '0';
		buf[len] = 0;
	}
	return String(buf);
}

// Text for components inside constructors and pool arrays. No ".0" is added, since
// _parse_construct converts each number to the element type anyway.
String VariantWriter::float_to_text(float p_float) {
	char buf[64];
	_number_text(p_float, buf, sizeof(buf));
	return String(buf);
}

// Reduces the value to float before formatting, so a component is written with the digits a float
// needs and not with the longer tail of its double form.
static String rtos_fix(double p_value) {
	return VariantWriter::float_to_text((float)p_value);
}

// Orders by type first and compares values only within one type, which gives dictionaries with
// mixed keys a usable order. Returns -1, 0 or 1.
static int _variant_type_order(const Variant &p_a, const Variant &p_b) {
	if (p_a.get_type() != p_b.get_type()) {
		return p_a.get_type() < p_b.get_type() ? -1 : 1;
	}
	if (p_a < p_b) {
		return -1;
	}
	if (p_b < p_a) {
		return 1;
	}
	return 0;
}

// Adapter that gives List::sort_custom the "less than" test it needs.
struct _VariantWriterKeyOrder {
	bool operator()(const Variant &p_a, const Variant &p_b) const {
		return _variant_type_order(p_a, p_b) < 0;
	}
};

// Declared ahead because _object_inline and _write_value call each other.
static Error _write_value(const Variant &p_variant, VariantWriter::StoreStringFunc p_store_string_func, void *p_store_string_ud, VariantWriter::EncodeResourceFunc p_encode_res_func, void *p_encode_res_ud, int p_depth);

// Writes an object with its properties in the form that _parse_object reads:
// Object(Type,"name":value,...). Used for objects that cannot be expressed as a reference to a
// resource.
static String _object_inline(Object *obj, VariantWriter::StoreStringFunc p_store_string_func, void *p_store_string_ud, VariantWriter::EncodeResourceFunc p_encode_res_func, void *p_encode_res_ud, int p_depth) {
	p_store_string_func(p_store_string_ud, "Object(" + obj->get_class() + ",");

	List<PropertyInfo> props;
	obj->get_property_list(&props);
	bool first = true;
	for (List<PropertyInfo>::Element *E = props.front(); E; E = E->next()) {
		// Properties marked for storage or belonging to a script are written; others are left out.
		// The comma is placed before each entry except the first, because it is not known in
		// advance whether another one will qualify.
		if (E->get().usage & PROPERTY_USAGE_STORAGE || E->get().usage & PROPERTY_USAGE_SCRIPT_VARIABLE) {
			if (first) {
				first = false;
			} else {
				p_store_string_func(p_store_string_ud, ",");
			}
			p_store_string_func(p_store_string_ud, "\"" + E->get().name + "\":");
			_write_value(obj->get(E->get().name), p_store_string_func, p_store_string_ud, p_encode_res_func, p_encode_res_ud, p_depth + 1);
		}
	}
	// The newline after the ')' is harmless when read back, as the tokenizer skips it.
	p_store_string_func(p_store_string_ud, ")\n");
	return String();
}

static Error _write_value(const Variant &p_variant, VariantWriter::StoreStringFunc p_store_string_func, void *p_store_string_ud, VariantWriter::EncodeResourceFunc p_encode_res_func, void *p_encode_res_ud, int p_depth) {
	// Shared arrays and dictionaries can contain themselves; writing stops at a
	// depth no file needs instead of recursing forever.
	ERR_FAIL_COND_V_MSG(p_depth > VariantParser::MAX_DEPTH, ERR_OUT_OF_MEMORY, "Value is nested too deeply (or contains itself) to be written as text.");

	switch (p_variant.get_type()) {
		case Variant::NIL: {
			p_store_string_func(p_store_string_ud, "null");
		} break;
		case Variant::BOOL: {
			p_store_string_func(p_store_string_ud, p_variant.operator bool() ? "true" : "false");
		} break;
		case Variant::INT: {
			p_store_string_func(p_store_string_ud, itos(p_variant.operator int64_t()));
		} break;
		case Variant::REAL: {
			p_store_string_func(p_store_string_ud, VariantWriter::real_to_text(p_variant.operator double()));
		} break;
		case Variant::STRING: {
			String str = p_variant;
			// Strings use the multiline escape and node paths the plain one; the tokenizer accepts
			// raw newlines between quotes.
			str = "\"" + str.c_escape_multiline() + "\"";
			p_store_string_func(p_store_string_ud, str);
		} break;
		case Variant::VECTOR2: {
			Vector2 v = p_variant;
			p_store_string_func(p_store_string_ud, "Vector2( " + rtos_fix(v.x) + ", " + rtos_fix(v.y) + " )");
		} break;
		case Variant::RECT2: {
			Rect2 aabb = p_variant;
			p_store_string_func(p_store_string_ud, "Rect2( " + rtos_fix(aabb.position.x) + ", " + rtos_fix(aabb.position.y) + ", " + rtos_fix(aabb.size.x) + ", " + rtos_fix(aabb.size.y) + " )");
		} break;
		case Variant::VECTOR3: {
			Vector3 v = p_variant;
			p_store_string_func(p_store_string_ud, "Vector3( " + rtos_fix(v.x) + ", " + rtos_fix(v.y) + ", " + rtos_fix(v.z) + " )");
		} break;
		case Variant::PLANE: {
			Plane p = p_variant;
			p_store_string_func(p_store_string_ud, "Plane( " + rtos_fix(p.normal.x) + ", " + rtos_fix(p.normal.y) + ", " + rtos_fix(p.normal.z) + ", " + rtos_fix(p.d) + " )");
		} break;
		case Variant::AABB: {
			::AABB aabb = p_variant;
			p_store_string_func(p_store_string_ud, "AABB( " + rtos_fix(aabb.position.x) + ", " + rtos_fix(aabb.position.y) + ", " + rtos_fix(aabb.position.z) + ", " + rtos_fix(aabb.size.x) + ", " + rtos_fix(aabb.size.y) + ", " + rtos_fix(aabb.size.z) + " )");
		} break;
		case Variant::QUAT: {
			Quat quat = p_variant;
			p_store_string_func(p_store_string_ud, "Quat( " + rtos_fix(quat.x) + ", " + rtos_fix(quat.y) + ", " + rtos_fix(quat.z) + ", " + rtos_fix(quat.w) + " )");
		} break;
		case Variant::TRANSFORM2D: {
			String s = "Transform2D( ";
			Transform2D m3 = p_variant;
			// Pairs go out in the order in which the reader assigns them to m[0], m[1] and m[2].
			for (int i = 0; i < 3; i++) {
				for (int j = 0; j < 2; j++) {
					if (i != 0 || j != 0) {
						s += ", ";
					}
					s += rtos_fix(m3.elements[i][j]);
				}
			}
			p_store_string_func(p_store_string_ud, s + " )");
		} break;
		case Variant::BASIS: {
			String s = "Basis( ";
			Basis m3 = p_variant;
			// Row by row, giving the nine numbers that the reader hands to the Basis constructor.
			for (int i = 0; i < 3; i++) {
				for (int j = 0; j < 3; j++) {
					if (i != 0 || j != 0) {
						s += ", ";
					}
					s += rtos_fix(m3.elements[i][j]);
				}
			}
			p_store_string_func(p_store_string_ud, s + " )");
		} break;
		case Variant::TRANSFORM: {
			String s = "Transform( ";
			Transform t = p_variant;
			Basis &m3 = t.basis;
			for (int i = 0; i < 3; i++) {
				for (int j = 0; j < 3; j++) {
					if (i != 0 || j != 0) {
						s += ", ";
					}
					s += rtos_fix(m3.elements[i][j]);
				}
			}
			s = s + ", " + rtos_fix(t.origin.x) + ", " + rtos_fix(t.origin.y) + ", " + rtos_fix(t.origin.z);
			p_store_string_func(p_store_string_ud, s + " )");
		} break;
		case Variant::COLOR: {
			Color c = p_variant;
			p_store_string_func(p_store_string_ud, "Color( " + rtos_fix(c.r) + ", " + rtos_fix(c.g) + ", " + rtos_fix(c.b) + ", " + rtos_fix(c.a) + " )");
		} break;
		case Variant::NODE_PATH: {
			String str = p_variant;
			str = "NodePath(\"" + str.c_escape() + "\")";
			p_store_string_func(p_store_string_ud, str);
		} break;
		case Variant::_RID: {
			// RIDs are not meaningful outside the run that made them.
		} break;
		case Variant::OBJECT: {
			Object *obj = p_variant;
			// An object Variant may hold no object; it is then written like an empty value.
			if (!obj) {
				p_store_string_func(p_store_string_ud, "null");
				break;
			}

			// Resources are tried as a reference first: the callback's text if it returns any,
			// then the resource's own path. If neither applies, the code falls through to writing
			// the object inline.
			if (obj->is_class("Resource")) {
				if (p_encode_res_func) {
					String res_text = p_encode_res_func(p_encode_res_ud, p_variant);
					// An empty result from the callback means that it declines, not that nothing
					// should be written.
					if (res_text != String()) {
						p_store_string_func(p_store_string_ud, res_text);
						break;
					}
				}
				String path = obj->get("resource_path");
				if (path.is_resource_file()) {
					p_store_string_func(p_store_string_ud, "Resource( \"" + path + "\")");
					break;
				}
			}

			_object_inline(obj, p_store_string_func, p_store_string_ud, p_encode_res_func, p_encode_res_ud, p_depth);
		} break;
		case Variant::DICTIONARY: {
			Dictionary dict = p_variant;

			List<Variant> keys;
			dict.get_key_list(&keys);
			// Sorted so that equal dictionaries give the same text whatever the insertion order.
			keys.sort_custom<_VariantWriterKeyOrder>();

			p_store_string_func(p_store_string_ud, "{\n");
			for (List<Variant>::Element *E = keys.front(); E; E = E->next()) {
				// Keys are written by the same function as values, so any type is possible, and
				// both count as one level deeper. On an error the pieces already stored are not
				// taken back.
				Error err = _write_value(E->get(), p_store_string_func, p_store_string_ud, p_encode_res_func, p_encode_res_ud, p_depth + 1);
				if (err) {
					return err;
				}
				p_store_string_func(p_store_string_ud, ": ");
				err = _write_value(dict[E->get()], p_store_string_func, p_store_string_ud, p_encode_res_func, p_encode_res_ud, p_depth + 1);
				if (err) {
					return err;
				}
				// No comma follows the last pair.
				if (E->next()) {
					p_store_string_func(p_store_string_ud, ",\n");
				}
			}
			p_store_string_func(p_store_string_ud, "\n}");
		} break;
		case Variant::ARRAY: {
			p_store_string_func(p_store_string_ud, "[ ");
			Array array = p_variant;
			int len = array.size();
			for (int i = 0; i < len; i++) {
				if (i > 0) {
					p_store_string_func(p_store_string_ud, ", ");
				}
				// The raised depth is what finally stops an array that contains itself, through
				// the check at the top.
				Error err = _write_value(array[i], p_store_string_func, p_store_string_ud, p_encode_res_func, p_encode_res_ud, p_depth + 1);
				if (err) {
					return err;
				}
			}
			p_store_string_func(p_store_string_ud, " ]");
		} break;
		case Variant::POOL_BYTE_ARRAY: {
			p_store_string_func(p_store_string_ud, "PoolByteArray( ");
			// The numbers are collected in one string and stored with a single call, rather than
			// calling the callback for each element. The other pool arrays do the same.
			String s;
			PoolVector<uint8_t> data = p_variant;
			int len = data.size();
			PoolVector<uint8_t>::Read r = data.read();
			const uint8_t *ptr = r.ptr();
			for (int i = 0; i < len; i++) {
				if (i > 0) {
					s += ", ";
				}
				s += itos(ptr[i]);
			}
			p_store_string_func(p_store_string_ud, s + " )");
		} break;
		case Variant::POOL_INT_ARRAY: {
			p_store_string_func(p_store_string_ud, "PoolIntArray( ");
			PoolVector<int> data = p_variant;
			int len = data.size();
			PoolVector<int>::Read r = data.read();
			const int *ptr = r.ptr();
			String s;
			for (int i = 0; i < len; i++) {
				if (i > 0) {
					s += ", ";
				}
				s += itos(ptr[i]);
			}
			p_store_string_func(p_store_string_ud, s + " )");
		} break;
		case Variant::POOL_REAL_ARRAY: {
			p_store_string_func(p_store_string_ud, "PoolRealArray( ");
			PoolVector<real_t> data = p_variant;
			int len = data.size();
			PoolVector<real_t>::Read r = data.read();
			const real_t *ptr = r.ptr();
			String s;
			for (int i = 0; i < len; i++) {
				if (i > 0) {
					s += ", ";
				}
				s += rtos_fix(ptr[i]);
			}
			p_store_string_func(p_store_string_ud, s + " )");
		} break;
		case Variant::POOL_STRING_ARRAY: {
			p_store_string_func(p_store_string_ud, "PoolStringArray( ");
			PoolVector<String> data = p_variant;
			int len = data.size();
			PoolVector<String>::Read r = data.read();
			const String *ptr = r.ptr();
			String s;
			for (int i = 0; i < len; i++) {
				if (i > 0) {
					s += ", ";
				}
				// Elements are quoted and escaped one by one, so commas and quotes inside a string
				// do not disturb the list.
				s += "\"" + ptr[i].c_escape() + "\"";
			}
			p_store_string_func(p_store_string_ud, s + " )");
		} break;
		case Variant::POOL_VECTOR2_ARRAY: {
			p_store_string_func(p_store_string_ud, "PoolVector2Array( ");
			PoolVector<Vector2> data = p_variant;
			int len = data.size();
			PoolVector<Vector2>::Read r = data.read();
			const Vector2 *ptr = r.ptr();
			String s;
			for (int i = 0; i < len; i++) {
				if (i > 0) {
					s += ", ";
				}
				// Vectors are flattened: (1, 2) and (3, 4) are written as "1, 2, 3, 4", and the
				// reader groups them again in pairs.
				s += rtos_fix(ptr[i].x) + ", " + rtos_fix(ptr[i].y);
			}
			p_store_string_func(p_store_string_ud, s + " )");
		} break;
		case Variant::POOL_VECTOR3_ARRAY: {
			p_store_string_func(p_store_string_ud, "PoolVector3Array( ");
			PoolVector<Vector3> data = p_variant;
			int len = data.size();
			PoolVector<Vector3>::Read r = data.read();
			const Vector3 *ptr = r.ptr();
			String s;
			for (int i = 0; i < len; i++) {
				if (i > 0) {
					s += ", ";
				}
				s += rtos_fix(ptr[i].x) + ", " + rtos_fix(ptr[i].y) + ", " + rtos_fix(ptr[i].z);
			}
			p_store_string_func(p_store_string_ud, s + " )");
		} break;
		case Variant::POOL_COLOR_ARRAY: {
			p_store_string_func(p_store_string_ud, "PoolColorArray( ");
			PoolVector<Color> data = p_variant;
			int len = data.size();
			PoolVector<Color>::Read r = data.read();
			const Color *ptr = r.ptr();
			String s;
			for (int i = 0; i < len; i++) {
				if (i > 0) {
					s += ", ";
				}
				s += rtos_fix(ptr[i].r) + ", " + rtos_fix(ptr[i].g) + ", " + rtos_fix(ptr[i].b) + ", " + rtos_fix(ptr[i].a);
			}
			p_store_string_func(p_store_string_ud, s + " )");
		} break;
		default: {
		}
	}

	return OK;
}

// Writes a value piece by piece through the store callback, starting at depth 0. The callback may
// be called many times for one value and must append. p_encode_res_func may be null, in which case
// resources go by path or inline.
Error VariantWriter::write(const Variant &p_variant, StoreStringFunc p_store_string_func, void *p_store_string_ud, EncodeResourceFunc p_encode_res_func, void *p_encode_res_ud) {
	return _write_value(p_variant, p_store_string_func, p_store_string_ud, p_encode_res_func, p_encode_res_ud, 0);
}

// Store callback for write_to_string; ud is the target String.
static Error _write_to_str(void *ud, const String &p_string) {
	String *str = (String *)ud;
	(*str) += p_string;
	return OK;
}

// Collects the whole text in r_string, which is cleared first. After an error it holds the part
// written up to that point.
Error VariantWriter::write_to_string(const Variant &p_variant, String &r_string, EncodeResourceFunc p_encode_res_func, void *p_encode_res_ud) {
	r_string = String();
	return write(p_variant, _write_to_str, &r_string, p_encode_res_func, p_encode_res_ud);
}
