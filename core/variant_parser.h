#pragma once

// The text syntax shared by every text file of the engine: values (numbers,
// strings, constructors such as Vector2( 1, 2 ), arrays, dictionaries, object and
// resource references), tags ("[section]" or "[name key=value ...]") and
// assignments ("key = value"). Configuration files, project settings and text
// resources all read through VariantParser and write through VariantWriter.
//
// Parsing never trusts its input: every error returns ERR_PARSE_ERROR (or
// ERR_FILE_CORRUPT at an unexpected end) with a message and the line it happened
// on, and nesting is bounded so that hostile text cannot exhaust the stack.

#include "core/error_list.h"
#include "core/map.h"
#include "core/ustring.h"
#include "core/variant.h"

class FileAccess;
class Object;

class VariantParser {
public:
	struct Stream {
	private:
		enum { READAHEAD_SIZE = 2048 };
		CharType readahead_buffer[READAHEAD_SIZE];
		uint32_t readahead_pointer = 0;
		uint32_t readahead_filled = 0;
		bool eof = false;

	protected:
		bool readahead_enabled = true;
		virtual uint32_t _read_buffer(CharType *p_buffer, uint32_t p_num_chars) = 0;
		virtual bool _is_eof() const = 0;

	public:
		CharType saved = 0;

		CharType get_char();
		virtual bool is_utf8() const = 0;
		bool is_eof() const;

		Stream() {}
		virtual ~Stream() {}
	};

	// Bytes of an open file, one per character; text is decoded as UTF-8 where
	// the syntax collects it (strings, keys).
	struct StreamFile : public Stream {
	protected:
		uint32_t _read_buffer(CharType *p_buffer, uint32_t p_num_chars) override;
		bool _is_eof() const override;

	public:
		FileAccess *f = nullptr;

		bool is_utf8() const override { return true; }
		StreamFile(bool p_readahead_enabled = true) { readahead_enabled = p_readahead_enabled; }
	};

	// The code units of a String from a position.
	struct StreamString : public Stream {
	private:
		int pos = 0;

	protected:
		uint32_t _read_buffer(CharType *p_buffer, uint32_t p_num_chars) override;
		bool _is_eof() const override;

	public:
		String s;

		bool is_utf8() const override { return false; }
		StreamString() {}
	};

	typedef Error (*ParseResourceFunc)(void *p_self, Stream *p_stream, Variant &r_res, int &line, String &r_err_str);

	struct ResourceParser {
		void *userdata = nullptr;
		ParseResourceFunc func = nullptr;
		ParseResourceFunc ext_func = nullptr;
		ParseResourceFunc sub_func = nullptr;
	};

	enum TokenType {
		TK_CURLY_BRACKET_OPEN,
		TK_CURLY_BRACKET_CLOSE,
		TK_BRACKET_OPEN,
		TK_BRACKET_CLOSE,
		TK_PARENTHESIS_OPEN,
		TK_PARENTHESIS_CLOSE,
		TK_IDENTIFIER,
		TK_STRING,
		TK_NUMBER,
		TK_COLOR,
		TK_COLON,
		TK_COMMA,
		TK_PERIOD,
		TK_EQUAL,
		TK_EOF,
		TK_ERROR,
		TK_MAX
	};

	enum Expecting {
		EXPECT_OBJECT,
		EXPECT_OBJECT_KEY,
		EXPECT_COLON,
		EXPECT_OBJECT_VALUE,
	};

	struct Token {
		TokenType type = TK_EOF;
		Variant value;
	};

	struct Tag {
		String name;
		Map<String, Variant> fields;
	};

	// Loads a "Resource( path )" reference when no resource parser handles it.
	// Installed by the resource loader; without one such references fail to parse.
	typedef Error (*LoadResourceFunc)(const String &p_path, Variant &r_res);
	static void set_load_resource_func(LoadResourceFunc p_func) { load_resource_func = p_func; }

	// Deepest nesting of arrays, dictionaries and objects accepted.
	static const int MAX_DEPTH = 512;

private:
	static const char *tk_name[TK_MAX];
	static LoadResourceFunc load_resource_func;

	template <class T>
	static Error _parse_construct(Stream *p_stream, Vector<T> &r_construct, int &line, String &r_err_str);
	static Error _parse_enginecfg(Stream *p_stream, Vector<String> &strings, int &line, String &r_err_str);
	static Error _parse_dictionary(Dictionary &object, Stream *p_stream, int &line, String &r_err_str, ResourceParser *p_res_parser, int p_depth);
	static Error _parse_array(Array &array, Stream *p_stream, int &line, String &r_err_str, ResourceParser *p_res_parser, int p_depth);
	static Error _parse_tag(Token &token, Stream *p_stream, int &line, String &r_err_str, Tag &r_tag, ResourceParser *p_res_parser = nullptr, bool p_simple_tag = false);
	static Error _parse_value(Token &token, Variant &value, Stream *p_stream, int &line, String &r_err_str, ResourceParser *p_res_parser, int p_depth);
	static Error _parse_object(Variant &value, Stream *p_stream, int &line, String &r_err_str, ResourceParser *p_res_parser, int p_depth);
	static Error _parse_input_event(Variant &value, Stream *p_stream, int &line, String &r_err_str);

public:
	static Error parse_tag(Stream *p_stream, int &line, String &r_err_str, Tag &r_tag, ResourceParser *p_res_parser = nullptr, bool p_simple_tag = false);
	static Error parse_tag_assign_eof(Stream *p_stream, int &line, String &r_err_str, Tag &r_tag, String &r_assign, Variant &r_value, ResourceParser *p_res_parser = nullptr, bool p_simple_tag = false);

	static Error parse_value(Token &token, Variant &value, Stream *p_stream, int &line, String &r_err_str, ResourceParser *p_res_parser = nullptr);
	static Error get_token(Stream *p_stream, Token &r_token, int &line, String &r_err_str);
	static Error parse(Stream *p_stream, Variant &r_ret, String &r_err_str, int &r_err_line, ResourceParser *p_res_parser = nullptr);

	static const char *get_token_name(TokenType p_type);
};

class VariantWriter {
public:
	typedef Error (*StoreStringFunc)(void *ud, const String &p_string);
	typedef String (*EncodeResourceFunc)(void *ud, const Variant &p_resource);

	static Error write(const Variant &p_variant, StoreStringFunc p_store_string_func, void *p_store_string_ud, EncodeResourceFunc p_encode_res_func, void *p_encode_res_ud);
	static Error write_to_string(const Variant &p_variant, String &r_string, EncodeResourceFunc p_encode_res_func = nullptr, void *p_encode_res_ud = nullptr);

	// The text of one REAL: "%lg" when that reads back to the same double, else the
	// shortest text that does; ".0" is added to integral values so they stay REAL.
	static String real_to_text(double p_real);
	// The text of one 32-bit component, by the same rule for floats.
	static String float_to_text(float p_float);
};
