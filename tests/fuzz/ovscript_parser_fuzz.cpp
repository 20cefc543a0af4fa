// Scripts from projects and mods: the parser on arbitrary UTF-8 text must end with
// a tree or an error, never a crash, a hang or an exhausted stack; whatever scans
// also round-trips through the compiled token stream and parses the same way.

#include "core/error_macros.h"
#include "core/register_core_types.h"
#include "core/string_name.h"
#include "core/ustring.h"
#include "modules/ovscript/ovscript_parser.h"
#include "modules/ovscript/ovscript_tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	static bool initialized = (StringName::setup(), register_core_types(), _print_error_enabled = false, true);
	(void)initialized;
	String code;
	code.parse_utf8(reinterpret_cast<const char *>(p_data), int(p_size));

	OVScriptParser text_parser;
	const Error text_error = text_parser.parse(code, "res://", true, "res://fuzz.ov");

	const Vector<uint8_t> compiled = OVScriptTokenizerBuffer::parse_code_string(code);
	if (!compiled.empty()) {
		OVScriptParser buffer_parser;
		const Error buffer_error = buffer_parser.parse_bytecode(compiled, "res://", "res://fuzz.ov");
		// Columns differ between the two forms; the outcome and message may not.
		if (buffer_error != text_error || buffer_parser.get_error() != text_parser.get_error()) {
			abort();
		}
	}
	return 0;
}
