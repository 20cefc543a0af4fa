// Bytes as network peers send them to the binary value decoder (multiplayer packets,
// packet and stream peers). Nothing may read outside the input, allocate beyond what
// the input justifies, overflow the stack or crash. Whatever decodes must encode
// again, and that encoding must be a fixed point: decoding and encoding it once more
// gives the same bytes (except for objects sent as ids, which come back as new local
// placeholders with ids of their own, so only the length is compared then).

#include "core/array.h"
#include "core/dictionary.h"
#include "core/io/marshalls.h"
#include "core/print_string.h"
#include "core/register_core_types.h"
#include "core/ustring.h"
#include "core/variant.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

static std::vector<uint8_t> encode_or_trap(const Variant &p_value) {
	int len = 0;
	if (encode_variant(p_value, nullptr, len) != OK) {
		__builtin_trap();
	}
	std::vector<uint8_t> out(len);
	int written = 0;
	if (encode_variant(p_value, out.data(), written) != OK || written != len || len % 4) {
		__builtin_trap();
	}
	return out;
}

// Decoded values are trees (no sharing, bounded depth), so this walk ends.
static bool contains_object(const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::OBJECT:
			return p_value.get_object() != nullptr;
		case Variant::ARRAY: {
			const Array a = p_value;
			for (int i = 0; i < a.size(); i++) {
				if (contains_object(a[i])) {
					return true;
				}
			}
			return false;
		}
		case Variant::DICTIONARY: {
			const Dictionary d = p_value;
			return contains_object(d.keys()) || contains_object(d.values());
		}
		default:
			return false;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	static bool initialized = [] {
		register_core_types();
		_print_line_enabled = false;
		_print_error_enabled = false;
		return true;
	}();
	(void)initialized;

	// An exact-size copy: any read past the end is caught.
	std::vector<uint8_t> bytes(p_data, p_data + p_size);
	Variant value;
	int used = -1;
	if (decode_variant(value, bytes.data(), int(bytes.size()), &used) != OK) {
		return 0;
	}
	if (used < 4 || used > int(p_size)) {
		__builtin_trap();
	}

	const std::vector<uint8_t> first = encode_or_trap(value);
	Variant again;
	int used_again = -1;
	if (decode_variant(again, first.data(), int(first.size()), &used_again) != OK || used_again != int(first.size())) {
		__builtin_trap();
	}
	const std::vector<uint8_t> second = encode_or_trap(again);
	if (again.get_type() != value.get_type() || second.size() != first.size()) {
		__builtin_trap();
	}
	if (second != first && !contains_object(value)) {
		__builtin_trap();
	}
	// The other walks over decoded values must end as well.
	(void)value.hash();
	(void)value.stringify();
	(void)(value == again);
	return 0;
}
