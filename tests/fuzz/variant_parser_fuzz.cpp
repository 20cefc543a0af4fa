// Arbitrary text through the value parser, the tag and assignment reader (as
// configuration and settings files use it), and back out through the writer.
// Seeds: tests/fuzz/corpus/variant_text (one file per type's text form).

#include "core/error_macros.h"
#include "core/string_name.h"
#include "core/variant_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	static bool initialized = [] {
		_print_error_enabled = false;
		if (!StringName::is_configured()) {
			StringName::setup();
		}
		return true;
	}();
	(void)initialized;

	String text;
	text.parse_utf8((const char *)p_data, (int)p_size);

	{
		VariantParser::StreamString ss;
		ss.s = text;
		Variant value;
		String err;
		int line = 1;
		if (VariantParser::parse(&ss, value, err, line) == OK) {
			String written;
			VariantWriter::write_to_string(value, written);
		}
	}
	{
		VariantParser::StreamString ss;
		ss.s = text;
		int line = 1;
		for (int i = 0; i < 1000; i++) {
			VariantParser::Tag tag;
			String assign;
			Variant value;
			String err;
			if (VariantParser::parse_tag_assign_eof(&ss, line, err, tag, assign, value, nullptr, (i & 1) == 0) != OK) {
				break;
			}
		}
	}
	return 0;
}
