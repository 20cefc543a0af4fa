// Compiled token files (".ovc") come with projects: loading arbitrary bytes must be
// refused or accepted without reading outside them, and every getter of an accepted
// stream stays inside its tables, at any offset.

#include "core/error_macros.h"
#include "core/string_name.h"
#include "modules/ovscript/ovscript_parser.h"
#include "modules/ovscript/ovscript_tokenizer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	static bool initialized = (StringName::setup(), _print_error_enabled = false, true);
	(void)initialized;
	Vector<uint8_t> buf;
	buf.resize(int(p_size));
	for (size_t i = 0; i < p_size; i++) {
		buf.write[int(i)] = p_data[i];
	}
	OVScriptTokenizerBuffer tb;
	if (tb.set_code_buffer(buf) != OK) {
		return 0;
	}
	for (int i = 0; i < 64 && tb.get_token() != OVScriptTokenizer::TK_EOF; i++) {
		for (int o = -2; o <= 2; o++) {
			tb.get_token(o);
			tb.get_token_line(o);
			tb.get_token_column(o);
			tb.get_token_line_indent(o);
			if (tb.get_token(o) == OVScriptTokenizer::TK_IDENTIFIER) {
				tb.get_token_identifier(o);
			} else if (tb.get_token(o) == OVScriptTokenizer::TK_CONSTANT) {
				tb.get_token_constant(o);
			}
		}
		tb.advance();
	}
	OVScriptParser parser;
	parser.parse_bytecode(buf, "res://", "res://fuzz.ovc");
	return 0;
}
