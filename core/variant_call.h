#pragma once

// Reflection of the built-in methods and constructors of the value types, for code
// that describes them (script completion, the script compiler's type checks, the
// reflected method lists). Calling goes through Variant::call and Variant::construct.

#include "core/string_name.h"
#include "core/variant.h"
#include "core/vector.h"

struct VariantMethodSignature {
	StringName name;
	// NIL with has_return set means "any value".
	Variant::Type return_type = Variant::NIL;
	bool has_return = false;
	// Const methods leave the value unchanged.
	bool is_const = false;
	Vector<Variant::Type> argument_types;
	Vector<StringName> argument_names;
	// Defaults of the last default_arguments.size() parameters, in parameter order.
	Vector<Variant> default_arguments;
};

struct VariantBuiltInMethod {
	static constexpr int MAX_ARGS = 5;
	typedef void (*Fn)();
	// The plain function (type-erased) and the adapter that knows its real type.
	Fn fn = nullptr;
	Variant (*invoke)(Fn p_fn, Variant &p_self, const Variant **p_args) = nullptr;
	VariantMethodSignature signature;
};

struct VariantBuiltInConstructor {
	// Arguments have been checked against argument_types; the function converts them.
	Variant (*construct)(const Variant **p_args) = nullptr;
	Vector<Variant::Type> argument_types;
	Vector<StringName> argument_names;
};

class VariantCall {
public:
	// The record of a type's method, or null.
	static const VariantBuiltInMethod *get_method(Variant::Type p_type, const StringName &p_method);
	// Every method of the type, in registration order.
	static const Vector<const VariantBuiltInMethod *> &get_methods(Variant::Type p_type);
	// The registered constructors with arguments, in the order construct tries them.
	static const Vector<VariantBuiltInConstructor> &get_constructors(Variant::Type p_type);
	// Whether Variant::_register_variant_methods has built the tables.
	static bool is_registered();

	// Compression of PoolByteArray.compress/decompress. The compressors live with the
	// file layer, which installs them; until then both give empty results.
	struct ByteCompression {
		int (*get_max_compressed_buffer_size)(int p_src_size, int p_mode) = nullptr;
		// Both return the output length, or a negative number on failure.
		int (*compress)(uint8_t *p_dst, const uint8_t *p_src, int p_src_size, int p_mode) = nullptr;
		int (*decompress)(uint8_t *p_dst, int p_dst_max_size, const uint8_t *p_src, int p_src_size, int p_mode) = nullptr;
	};
	static void set_byte_compression(const ByteCompression &p_compression);
	static const ByteCompression &get_byte_compression();
};
