#pragma once

// Renders a token stream as one line of text, so a table row can state the whole
// expected stream: identifiers as id:NAME, constants as TYPE:VALUE, built-in types
// as type:N, functions as func:NAME, newlines as nl:INDENT, errors as err:MESSAGE,
// other tokens by their display name. With lines, each token gets @LINE.

#include "modules/ovscript/ovscript_tokenizer.h"

#include <string>

inline std::string ovscript_token_text(const OVScriptTokenizer &p_tk, int p_offset = 0) {
	const OVScriptTokenizer::Token t = p_tk.get_token(p_offset);
	switch (t) {
		case OVScriptTokenizer::TK_IDENTIFIER:
			return "id:" + std::string(String(p_tk.get_token_identifier(p_offset)).utf8().get_data());
		case OVScriptTokenizer::TK_CONSTANT: {
			const Variant &v = p_tk.get_token_constant(p_offset);
			return std::string(Variant::get_type_name(v.get_type()).utf8().get_data()) + ":" + std::string(String(v).utf8().get_data());
		}
		case OVScriptTokenizer::TK_BUILT_IN_TYPE:
			return "type:" + std::to_string(int(p_tk.get_token_type(p_offset)));
		case OVScriptTokenizer::TK_BUILT_IN_FUNC:
			return std::string("func:") + OVScriptFunctions::get_func_name(p_tk.get_token_built_in_func(p_offset));
		case OVScriptTokenizer::TK_NEWLINE:
			return "nl:" + std::to_string(p_tk.get_token_line_indent(p_offset));
		case OVScriptTokenizer::TK_ERROR:
			return "err:" + std::string(p_tk.get_token_error(p_offset).utf8().get_data());
		default:
			return OVScriptTokenizer::get_token_name(t);
	}
}

// The whole stream up to EOF or the first error (at most p_max tokens).
inline std::string ovscript_dump_tokens(OVScriptTokenizer &p_tk, bool p_lines = false, int p_max = 100000) {
	std::string out;
	for (int i = 0; i < p_max; i++) {
		if (!out.empty()) {
			out += " ";
		}
		out += ovscript_token_text(p_tk);
		if (p_lines) {
			out += "@" + std::to_string(p_tk.get_token_line());
		}
		const OVScriptTokenizer::Token t = p_tk.get_token();
		if (t == OVScriptTokenizer::TK_EOF || t == OVScriptTokenizer::TK_ERROR) {
			break;
		}
		p_tk.advance();
	}
	return out;
}
