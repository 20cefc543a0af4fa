// JSON text from files and peers: JSON::parse on arbitrary units must never read
// outside the text, crash or exhaust the stack, and whatever it accepts prints to
// text that reads back to the same value.

#include "core/array.h"
#include "core/dictionary.h"
#include "core/error_macros.h"
#include "core/io/json.h"
#include "core/string_name.h"
#include "core/ustring.h"
#include "core/variant.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Only an infinity (read from a number too large for a double) has no JSON
// spelling: the printer writes it as the word inf, which does not read back.
static bool has_infinity(const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::REAL:
			return std::isinf(double(p_value));
		case Variant::ARRAY: {
			const Array a = p_value;
			for (int i = 0; i < a.size(); i++) {
				if (has_infinity(a[i])) {
					return true;
				}
			}
			return false;
		}
		case Variant::DICTIONARY: {
			const Dictionary d = p_value;
			for (const Variant *k = d.next(); k; k = d.next(k)) {
				if (has_infinity(d[*k])) {
					return true;
				}
			}
			return false;
		}
		default:
			return false;
	}
}

static void check_round_trip(const Variant &p_value, const String &p_indent, bool p_sort_keys) {
	const String printed = JSON::print(p_value, p_indent, p_sort_keys);
	if (has_infinity(p_value)) {
		return;
	}
	Variant again;
	String err;
	int line = 0;
	if (JSON::parse(printed, again, err, line) != OK) {
		fprintf(stderr, "printed text does not read back: %s\n", err.utf8().get_data());
		abort();
	}
	if (JSON::print(again, p_indent, p_sort_keys) != printed) {
		fprintf(stderr, "round trip changed the text:\n%s\n", printed.utf8().get_data());
		abort();
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	static bool initialized = [] {
		StringName::setup();
		_print_line_enabled = false;
		_print_error_enabled = false;
		return true;
	}();
	(void)initialized;
	if (p_size == 0) {
		return 0;
	}

	// The first byte chooses how the rest becomes units: decoded as UTF-8 (what a
	// file gives), or one unit per byte so that every code below 256, the terminator
	// included, reaches the reader as it is.
	String text;
	if (p_data[0] & 1) {
		text.parse_utf8((const char *)p_data + 1, (int)p_size - 1);
	} else {
		text.resize((int)p_size);
		CharType *w = text.ptrw();
		for (size_t i = 1; i < p_size; i++) {
			w[i - 1] = CharType(p_data[i]);
		}
		w[p_size - 1] = 0;
	}

	Variant value;
	String err;
	int line = 0;
	if (JSON::parse(text, value, err, line) == OK) {
		check_round_trip(value, "", false);
		check_round_trip(value, "\t", true);
	}
	return 0;
}
