// Text that arrives from files and peers: UTF-8 decoding (with and without an
// explicit length), the number parsers, path and node path parsing, and the
// escaping round trips. Nothing may read outside the input or crash.

#include "core/node_path.h"
#include "core/string_name.h"
#include "core/ustring.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	static bool initialized = [] {
		StringName::setup();
		_print_line_enabled = false;
		_print_error_enabled = false;
		return true;
	}();
	(void)initialized;

	// An exact-size copy: any read past the end is caught.
	std::vector<char> bytes(p_data, p_data + p_size);
	String s;
	const bool failed = s.parse_utf8(bytes.data(), (int)bytes.size());
	if (!failed) {
		// Whatever decodes encodes back to text that decodes to the same units.
		const CharString again = s.utf8();
		String round;
		if (round.parse_utf8(again.get_data(), again.length()) || round != s) {
			__builtin_trap();
		}
	}

	// The same bytes taken one unit per byte reach every parser.
	bytes.push_back(0);
	const String raw = String(bytes.data());
	(void)raw.to_int();
	(void)raw.to_int64();
	(void)raw.to_double();
	(void)raw.hex_to_int();
	(void)raw.is_valid_ip_address();
	(void)raw.is_valid_float();
	(void)raw.simplify_path();
	(void)raw.get_base_dir();
	(void)raw.c_unescape();
	(void)raw.xml_unescape();
	(void)raw.percent_decode();
	(void)raw.match("*a?b*");
	if (raw.c_escape().c_unescape() != raw) {
		__builtin_trap();
	}
	const NodePath np = raw;
	(void)np.simplified();
	(void)String(np.get_as_property_path());
	return 0;
}
