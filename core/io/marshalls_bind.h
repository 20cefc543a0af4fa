#pragma once

// The binary value encoding as scripts see it: the engine singleton "Marshalls"
// (class _Marshalls), which wraps encoded values, raw bytes and UTF-8 text in Base64
// (the RFC 4648 alphabet, with padding) so that they travel as text.

#include "core/object.h"
#include "core/pool_vector.h"

class _Marshalls : public Object {
	OVCLASS(_Marshalls, Object);

	static _Marshalls *singleton;

protected:
	static void _bind_methods();

public:
	static _Marshalls *get_singleton() { return singleton; }

	// The empty String when the value cannot be encoded.
	String variant_to_base64(const Variant &p_var, bool p_full_objects = false);
	// NIL for text that is not Base64 or bytes that do not decode. Full objects are
	// refused unless p_allow_objects is given.
	Variant base64_to_variant(const String &p_str, bool p_allow_objects = false);

	String raw_to_base64(const PoolVector<uint8_t> &p_arr);
	PoolVector<uint8_t> base64_to_raw(const String &p_str);

	String utf8_to_base64(const String &p_str);
	String base64_to_utf8(const String &p_str);

	_Marshalls();
	~_Marshalls();
};
