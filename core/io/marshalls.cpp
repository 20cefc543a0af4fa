/*
 * Converts Variant values to a binary form and back. A value is a 4-byte header, holding the type
 * and flag bits, followed by its payload, and takes a multiple of 4 bytes. Encoding goes through
 * encode_value, which writes the header and hands the payload to a leaf, container or object
 * worker; the same pass measures when there is no buffer and writes when there is one. Decoding
 * mirrors this with a cursor that shrinks as it reads. Containers and objects recurse on both
 * sides under one depth limit.
 */
#include "core/io/marshalls.h"

#include "core/array.h"
#include "core/class_db.h"
#include "core/dictionary.h"
#include "core/io/encoded_object_as_id.h"
#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/color.h"
#include "core/math/plane.h"
#include "core/math/quat.h"
#include "core/math/rect2.h"
#include "core/math/transform.h"
#include "core/math/transform_2d.h"
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/node_path.h"
#include "core/object.h"
#include "core/pool_vector.h"
#include "core/rid.h"
#include "core/variant.h"
#include "core/variant_internal.h"

#include <cfloat>
#include <climits>
#include <cmath>

// Overflow guards of the counts read from the data. Their texts are part of the
// reports peers and tests see, so they are spelled out rather than built from
// INT32_MAX (which would expand differently).
#define ERR_FAIL_ADD_OF(m_a, m_b, m_err) ERR_FAIL_COND_V(((int32_t)m_b) < 0 || ((int32_t)m_a) < 0 || ((int32_t)m_a) > 0x7fffffff - ((int32_t)m_b), m_err)
// Dividing tests the product without computing it. With a factor of 12 the largest count let
// through is 178956970, the rounded-down quotient of 0x7fffffff and 12. A negative count or a
// factor of zero or less fails as well.
#define ERR_FAIL_MUL_OF(m_a, m_b, m_err) ERR_FAIL_COND_V(((int32_t)m_a) < 0 || ((int32_t)m_b) <= 0 || ((int32_t)m_a) > 0x7fffffff / ((int32_t)m_b), m_err)

// Evaluates the expression once and passes a failure up unchanged. The do-while wrapper makes the
// macro a single statement, so it also works after an if without braces.
#define RETURN_IF_FAILED(m_expr)     \
	do {                             \
		const Error _err = (m_expr); \
		if (_err != OK) {            \
			return _err;             \
		}                            \
	} while (0)

namespace {

/* Encoding */

// Where the encoder writes: a buffer, or nothing when only the length is wanted.
// The length is kept in 64 bits so that a huge value is refused instead of wrapping.
struct EncodeOut {
	// Null selects measuring. The capacity is not known here, so a writing pass relies on the
	// caller having supplied at least the measured number of bytes.
	uint8_t *buf;
	int64_t len = 0;

	_FORCE_INLINE_ uint8_t *at() const { return buf ? buf + len : nullptr; }
	// As in the other writers below, len advances whether or not bytes are stored. That is what
	// makes a measuring pass and a writing pass over the same value agree on the length.
	_FORCE_INLINE_ void u32(uint32_t p_value) {
		if (buf) {
			encode_uint32(p_value, buf + len);
		}
		len += 4;
	}
	_FORCE_INLINE_ void u64(uint64_t p_value) {
		if (buf) {
			encode_uint64(p_value, buf + len);
		}
		len += 8;
	}
	_FORCE_INLINE_ void f32(float p_value) {
		if (buf) {
			encode_float(p_value, buf + len);
		}
		len += 4;
	}
	_FORCE_INLINE_ void f64(double p_value) {
		if (buf) {
			encode_double(p_value, buf + len);
		}
		len += 8;
	}
	// The size test avoids calling memcpy with a pointer that may be null when there is no data.
	// Nothing is padded here, so callers follow up with pad4.
	void bytes(const void *p_data, int p_size) {
		if (buf && p_size) {
			memcpy(buf + len, p_data, p_size);
		}
		len += p_size;
	}
	// Fills with zeros up to the next multiple of 4 of the whole output: at len 9 it adds three
	// bytes, at len 12 none. Since values start on such a multiple, this aligns each value
	// relative to its own start too.
	void pad4() {
		while (len % 4) {
			if (buf) {
				buf[len] = 0;
			}
			len++;
		}
	}
	void v2(const Vector2 &p_v) {
		f32(p_v.x);
		f32(p_v.y);
	}
	void v3(const Vector3 &p_v) {
		f32(p_v.x);
		f32(p_v.y);
		f32(p_v.z);
	}
	void color(const Color &p_c) {
		f32(p_c.r);
		f32(p_c.g);
		f32(p_c.b);
		f32(p_c.a);
	}
	// Nine floats, 36 bytes, in the order of elements; DecodeIn::basis has to read them in the
	// same order.
	void basis(const Basis &p_b) {
		for (int i = 0; i < 3; i++) {
			v3(p_b.elements[i]);
		}
	}
};

// Writes the byte length, the UTF-8 bytes without a terminator, then zero padding. The stored
// length excludes the padding: five ASCII letters give a length of 5 and take 4 + 5 + 3 = 12
// bytes.
void encode_string(EncodeOut &out, const String &p_string) {
	if (!out.buf) {
		// Measuring: the length without building the text.
		out.len += 4 + p_string.utf8_byte_length();
		out.pad4();
		return;
	}
	// The byte count here must equal what utf8_byte_length gave in the measuring pass, or the text
	// would not fit a buffer sized by that pass.
	const CharString utf8 = p_string.utf8();
	out.u32(uint32_t(utf8.length()));
	out.bytes(utf8.get_data(), utf8.length());
	out.pad4();
}

// A REAL goes as float64 only when narrowing it to float32 would change it. The
// range is checked first: narrowing a double beyond the float range is undefined.
bool real_needs_64bit(double p_value) {
	// Infinity converts to float and back unchanged, so the short form is enough. It has to be
	// handled before the range test, which would otherwise send it as 64 bits.
	if (std::isinf(p_value)) {
		return false;
	}
	// The comparison is negated on purpose: NaN compares false with everything, so it enters this
	// branch, which a plain greater-than test would miss.
	if (!(std::fabs(p_value) <= FLT_MAX)) {
		return true; // NaN, or too large for a float
	}
	// 0.5 survives the round trip and goes as 4 bytes; 0.1 comes back as a slightly different
	// double and therefore needs 8.
	return double(float(p_value)) != p_value;
}

// One Array or Dictionary being encoded, with the ones it is inside: meeting a
// container already on the chain is a cycle.
struct EncodeVisit {
	// An identity used for comparison and never dereferenced through the chain: the id of an Array
	// or Dictionary, or the address of an Object.
	const void *container;
	// Links point into the stack frames of the enclosing encode calls. They need no freeing, but
	// must not outlive those calls.
	const EncodeVisit *parent;
	int depth;
};

// Looks at the enclosing containers alone, not at everything written so far. An Array stored twice
// side by side is therefore no cycle and is simply encoded twice; decoding then yields two
// separate Arrays.
Error enter_container(const void *p_container, const EncodeVisit *p_chain) {
	for (const EncodeVisit *v = p_chain; v; v = v->parent) {
		ERR_FAIL_COND_V_MSG(v->container == p_container, ERR_CYCLIC_LINK, "An Array, Dictionary or object that contains itself cannot be encoded.");
	}
	// The outermost container has depth 1 and a null chain. A further one is refused once its
	// parent has reached ENCODE_MAX_DEPTH, which permits as many container levels as the decoder,
	// where counting starts at 0 and the test is made on the container itself.
	ERR_FAIL_COND_V_MSG(p_chain && p_chain->depth >= ENCODE_MAX_DEPTH, ERR_INVALID_DATA, "Arrays, Dictionaries and objects nested too deep to encode.");
	return OK;
}

Error encode_value(const Variant &p_variant, EncodeOut &out, bool p_full_objects, const EncodeVisit *p_chain);
Error encode_object(const Variant &p_variant, EncodeOut &out, const EncodeVisit *p_chain);
Error encode_dictionary(const Dictionary &d, EncodeOut &out, bool p_full_objects, const EncodeVisit *p_chain);
Error encode_array(const Array &a, EncodeOut &out, bool p_full_objects, const EncodeVisit *p_chain);

// Encodes a nested value and checks that it kept the 4-byte alignment every value
// must have.
Error encode_nested(const Variant &p_variant, EncodeOut &out, bool p_full_objects, const EncodeVisit *p_chain) {
	const int64_t start = out.len;
	Error err = encode_value(p_variant, out, p_full_objects, p_chain);
	if (err != OK) {
		return err;
	}
	// The length is taken from this value's own start. A remainder would shift each header that
	// follows, so it is reported as a bug in the writers and not as bad input.
	const int64_t len = out.len - start;
	ERR_FAIL_COND_V(len % 4, ERR_BUG);
	return OK;
}

// Writes the count, then the elements through p_write. Elements have no headers because the
// array's type already fixes their form. No padding follows, so p_write must emit a multiple of 4
// bytes per element.
template <class T, class F>
void encode_pool(EncodeOut &out, const Variant &p_variant, F p_write) {
	const PoolVector<T> &pool = VariantInternal::pool<T>(p_variant);
	const int count = pool.size();
	out.u32(uint32_t(count));
	if (count == 0) {
		return;
	}
	typename PoolVector<T>::Read r = pool.read();
	for (int i = 0; i < count; i++) {
		p_write(out, r[i]);
	}
}

// Every type without nested values; p_flags are those of the header written.
_NO_INLINE_ Error encode_leaf(const Variant &p_variant, Variant::Type type, uint32_t flags, EncodeOut &out) {
	// The header is already in the output, so each case adds the payload alone. The flags must be
	// the ones in that header, because the decoder picks the width of INT and REAL from them.
	switch (type) {
		case Variant::NIL:
		case Variant::_RID: {
			// RIDs name server-side objects of this process; nothing of them travels.
		} break;
		case Variant::BOOL: {
			// A bool fills a whole 4-byte word to keep the next value aligned.
			out.u32(p_variant._get_bool() ? 1 : 0);
		} break;
		case Variant::INT: {
			if (flags & HEADER_FLAG_64BIT) {
				out.u64(uint64_t(p_variant._get_int()));
			} else {
				// Without the flag the number is known to lie in the int32 range, so narrowing
				// loses nothing.
				out.u32(uint32_t(int32_t(p_variant._get_int())));
			}
		} break;
		case Variant::REAL: {
			if (flags & HEADER_FLAG_64BIT) {
				out.f64(p_variant._get_real());
			} else {
				out.f32(float(p_variant._get_real()));
			}
		} break;
		case Variant::STRING: {
			encode_string(out, VariantInternal::string(p_variant));
		} break;
		case Variant::VECTOR2: {
			out.v2(VariantInternal::vector2(p_variant));
		} break;
		case Variant::RECT2: {
			const Rect2 &r = VariantInternal::rect2(p_variant);
			out.v2(r.position);
			out.v2(r.size);
		} break;
		case Variant::VECTOR3: {
			out.v3(VariantInternal::vector3(p_variant));
		} break;
		case Variant::TRANSFORM2D: {
			const Transform2D &t = VariantInternal::transform2d(p_variant);
			for (int i = 0; i < 3; i++) {
				out.v2(t.elements[i]);
			}
		} break;
		case Variant::PLANE: {
			const Plane &p = VariantInternal::plane(p_variant);
			out.v3(p.normal);
			out.f32(p.d);
		} break;
		case Variant::QUAT: {
			const Quat &q = VariantInternal::quat(p_variant);
			out.f32(q.x);
			out.f32(q.y);
			out.f32(q.z);
			out.f32(q.w);
		} break;
		case Variant::AABB: {
			const ::AABB &aabb = VariantInternal::aabb(p_variant);
			out.v3(aabb.position);
			out.v3(aabb.size);
		} break;
		case Variant::BASIS: {
			out.basis(VariantInternal::basis(p_variant));
		} break;
		case Variant::TRANSFORM: {
			const Transform &t = VariantInternal::transform(p_variant);
			out.basis(t.basis);
			out.v3(t.origin);
		} break;
		case Variant::COLOR: {
			out.color(VariantInternal::color(p_variant));
		} break;
		case Variant::NODE_PATH: {
			const NodePath &np = VariantInternal::node_path(p_variant);
			// Three words come first, then the strings. An absolute path with names root and A and
			// subname pos is written as 0x80000002, 1, 1, followed by root, A and pos.
			const int names = np.get_name_count();
			const int subnames = np.get_subname_count();
			// Bit 31 marks this layout; the older one, without it, is not read.
			out.u32(uint32_t(names) | 0x80000000u);
			out.u32(uint32_t(subnames));
			out.u32(np.is_absolute() ? 1 : 0);
			for (int i = 0; i < names; i++) {
				encode_string(out, np.get_name(i));
			}
			for (int i = 0; i < subnames; i++) {
				encode_string(out, np.get_subname(i));
			}
		} break;
		case Variant::POOL_BYTE_ARRAY: {
			// Bytes are packed one after another instead of going through encode_pool, so this
			// array has to be padded at the end. The count stays the real one: five bytes are
			// stored as a count of 5 and 8 bytes of data.
			const PoolVector<uint8_t> &pool = VariantInternal::pool<uint8_t>(p_variant);
			const int count = pool.size();
			out.u32(uint32_t(count));
			if (count) {
				PoolVector<uint8_t>::Read r = pool.read();
				out.bytes(r.ptr(), count);
			}
			out.pad4();
		} break;
		case Variant::POOL_INT_ARRAY: {
			encode_pool<int>(out, p_variant, [](EncodeOut &o, int v) { o.u32(uint32_t(v)); });
		} break;
		case Variant::POOL_REAL_ARRAY: {
			encode_pool<real_t>(out, p_variant, [](EncodeOut &o, real_t v) { o.f32(v); });
		} break;
		case Variant::POOL_STRING_ARRAY: {
			encode_pool<String>(out, p_variant, [](EncodeOut &o, const String &v) { encode_string(o, v); });
		} break;
		case Variant::POOL_VECTOR2_ARRAY: {
			encode_pool<Vector2>(out, p_variant, [](EncodeOut &o, const Vector2 &v) { o.v2(v); });
		} break;
		case Variant::POOL_VECTOR3_ARRAY: {
			encode_pool<Vector3>(out, p_variant, [](EncodeOut &o, const Vector3 &v) { o.v3(v); });
		} break;
		case Variant::POOL_COLOR_ARRAY: {
			encode_pool<Color>(out, p_variant, [](EncodeOut &o, const Color &v) { o.color(v); });
		} break;
		// encode_value sends the first three to their own workers before it would call this
		// function, and VARIANT_MAX is a bound and not a value's type, so arriving here is a
		// programming error.
		case Variant::OBJECT:
		case Variant::DICTIONARY:
		case Variant::ARRAY:
		case Variant::VARIANT_MAX: {
			ERR_FAIL_V(ERR_BUG);
		}
	}
	return OK;
}

// Arrays and Dictionaries recurse through encode_value; these frames stay small
// (see encode_leaf) so that the depth bound keeps well inside the C stack.
_NO_INLINE_ Error encode_dictionary(const Dictionary &d, EncodeOut &out, bool p_full_objects, const EncodeVisit *p_chain) {
	Error err = enter_container(d.id(), p_chain);
	if (err != OK) {
		return err;
	}
	// Built after the check so the container is not compared with itself. The children receive its
	// address and see this container as their nearest ancestor.
	const EncodeVisit visit = { d.id(), p_chain, p_chain ? p_chain->depth + 1 : 1 };
	// Counts entries, not values: a Dictionary with 2 entries writes 2 and then four values, each
	// key directly before its value.
	out.u32(uint32_t(d.size()));
	if (d.empty()) {
		return OK;
	}
	// Both lists come in the Dictionary's own order, so equal indices belong together and the
	// insertion order survives the trip.
	const Array keys = d.keys();
	const Array values = d.values();
	for (int i = 0; i < keys.size(); i++) {
		err = encode_nested(keys[i], out, p_full_objects, &visit);
		if (err != OK) {
			return err;
		}
		err = encode_nested(values[i], out, p_full_objects, &visit);
		if (err != OK) {
			return err;
		}
	}
	return OK;
}

_NO_INLINE_ Error encode_array(const Array &a, EncodeOut &out, bool p_full_objects, const EncodeVisit *p_chain) {
	Error err = enter_container(a.id(), p_chain);
	if (err != OK) {
		return err;
	}
	const EncodeVisit visit = { a.id(), p_chain, p_chain ? p_chain->depth + 1 : 1 };
	const int count = a.size();
	// Each element brings its own header, so the payload is at least 4 + 4 times count bytes. The
	// decoder relies on this minimum to reject impossible counts.
	out.u32(uint32_t(count));
	for (int i = 0; i < count; i++) {
		err = encode_nested(a[i], out, p_full_objects, &visit);
		if (err != OK) {
			return err;
		}
	}
	return OK;
}

Error encode_value(const Variant &p_variant, EncodeOut &out, bool p_full_objects, const EncodeVisit *p_chain) {
	// The flags are settled before any output because the header precedes the payload. The int
	// 2147483647 fits the short form and takes 4 + 4 bytes; 2147483648 gets the 64-bit flag and
	// takes 4 + 8.
	uint32_t flags = 0;
	const Variant::Type type = p_variant.get_type();
	switch (type) {
		case Variant::INT: {
			const int64_t v = p_variant._get_int();
			if (v < INT32_MIN || v > INT32_MAX) {
				flags |= HEADER_FLAG_64BIT;
			}
		} break;
		case Variant::REAL: {
			if (real_needs_64bit(p_variant._get_real())) {
				flags |= HEADER_FLAG_64BIT;
			}
		} break;
		case Variant::OBJECT: {
			// This flag tells the decoder that an 8-byte instance id follows instead of a class
			// name and properties.
			if (!p_full_objects) {
				flags |= HEADER_FLAG_OBJECT_ID;
			}
		} break;
		default: {
		}
	}
	out.u32(uint32_t(type) | flags);
	switch (type) {
		case Variant::OBJECT: {
			if (!p_full_objects) {
				// The id is that of a live object only; a freed one goes as none.
				out.u64(p_variant.is_object_alive() ? p_variant.get_object_instance_id() : 0);
				return OK;
			}
			return encode_object(p_variant, out, p_chain);
		}
		case Variant::DICTIONARY:
			return encode_dictionary(VariantInternal::dictionary(p_variant), out, p_full_objects, p_chain);
		case Variant::ARRAY:
			return encode_array(VariantInternal::array(p_variant), out, p_full_objects, p_chain);
		default:
			return encode_leaf(p_variant, type, flags, out);
	}
}

/* Decoding */

struct DecodeIn;
// The recursive worker behind decode_variant; p_depth counts the Arrays,
// Dictionaries and objects being decoded around this value.
Error decode_value(Variant &r_variant, const uint8_t *p_buffer, int p_len, int *r_len, bool p_allow_objects, int p_depth);
Error decode_object(Variant &r_variant, uint32_t p_header, DecodeIn &in, bool p_allow_objects, int p_depth);

// The unread part of the input. Every read is preceded by a check of len.
struct DecodeIn {
	// Both fields move together through skip, so buf + len stays the end of the input.
	const uint8_t *buf;
	int len;

	_FORCE_INLINE_ void skip(int p_bytes) {
		buf += p_bytes;
		len -= p_bytes;
	}
	// The readers do not test len themselves. A caller first compares it with the full size it is
	// about to read, such as 24 bytes for the six floats of an AABB.
	_FORCE_INLINE_ uint32_t u32() {
		const uint32_t v = decode_uint32(buf);
		skip(4);
		return v;
	}
	_FORCE_INLINE_ float f32() {
		const float v = decode_float(buf);
		skip(4);
		return v;
	}
	Vector2 v2() {
		// The first component is read in a statement of its own because C++ does not fix the order
		// in which arguments are evaluated; two reads in one argument list could swap x and y. The
		// readers below and the two-part types in decode_leaf follow the same pattern.
		const float x = f32();
		return Vector2(x, f32());
	}
	Vector3 v3() {
		const float x = f32();
		const float y = f32();
		return Vector3(x, y, f32());
	}
	Color color() {
		const float r = f32();
		const float g = f32();
		const float b = f32();
		return Color(r, g, b, f32());
	}
	Basis basis() {
		Basis b;
		for (int i = 0; i < 3; i++) {
			b.elements[i] = v3();
		}
		return b;
	}
};

Error decode_string(DecodeIn &in, String &r_string) {
	// Works on copies of the cursor and moves the real one at the very end, so a failure leaves
	// both in and r_string as they were.
	int len = in.len;
	const uint8_t *buf = in.buf;
	ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
	int32_t strlen = int32_t(decode_uint32(buf));
	int32_t pad = 0;
	// Strings are padded to 4 bytes.
	if (strlen % 4) {
		// A length of 5 gives 3. For a negative length the remainder is zero or negative and the
		// pad meaningless, but the next check rejects such a length before it is used.
		pad = 4 - strlen % 4;
	}
	buf += 4;
	len -= 4;

	// Has to come before the sum is formed: a length of 0x7fffffff has a pad of 1, and adding them
	// would overflow a signed int.
	ERR_FAIL_ADD_OF(strlen, pad, ERR_FILE_EOF);
	ERR_FAIL_COND_V(strlen < 0 || strlen + pad > len, ERR_FILE_EOF);

	String str;
	ERR_FAIL_COND_V(str.parse_utf8((const char *)buf, strlen), ERR_INVALID_DATA);
	r_string = str;
	in.skip(4 + strlen + pad);
	return OK;
}

// A count read from the data, as a signed number the checks below compare.
_FORCE_INLINE_ int32_t decode_count(DecodeIn &in) {
	return int32_t(in.u32());
}

// The caller must already have shown that p_count is not negative and that that many elements fit
// in the input, because neither the allocation nor the reads are checked against it here.
template <class T, class F>
Error decode_pool(DecodeIn &in, int32_t p_count, Variant &r_variant, F p_read) {
	PoolVector<T> pool;
	if (p_count) {
		ERR_FAIL_COND_V(pool.resize(p_count) != OK, ERR_OUT_OF_MEMORY);
		// The write access ends with this block, before the pool is stored in the result.
		typename PoolVector<T>::Write w = pool.write();
		for (int32_t i = 0; i < p_count; i++) {
			p_read(in, w[i]);
		}
	}
	r_variant = pool;
	return OK;
}

// Full objects: the class name, then the stored properties with their current
// values (objects among them in full as well). An object met again inside its own
// properties is a cycle, refused like a container that contains itself.
_NO_INLINE_ Error encode_object(const Variant &p_variant, EncodeOut &out, const EncodeVisit *p_chain) {
	Object *obj = p_variant.get_object();
	if (!obj) {
		// An empty class name stands for no object; decode_object turns it back into a null
		// object.
		encode_string(out, String());
		return OK;
	}
	RETURN_IF_FAILED(enter_container(obj, p_chain));
	const EncodeVisit visit = { obj, p_chain, p_chain ? p_chain->depth + 1 : 1 };

	encode_string(out, obj->get_class());
	List<PropertyInfo> props;
	obj->get_property_list(&props);
	// The count precedes the properties, so the list is walked twice. Both loops must apply the
	// same storage test, or the decoder would expect a different number of properties than were
	// written.
	uint32_t count = 0;
	for (const PropertyInfo &pi : props) {
		if (pi.usage & PROPERTY_USAGE_STORAGE) {
			count++;
		}
	}
	out.u32(count);
	for (const PropertyInfo &pi : props) {
		if (!(pi.usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		encode_string(out, pi.name);
		// Passing true is right because encode_value comes here with full objects alone. The visit
		// entry makes a property that leads back to this object a cycle error.
		RETURN_IF_FAILED(encode_nested(obj->get(pi.name), out, true, &visit));
	}
	return OK;
}

_NO_INLINE_ Error decode_object(Variant &r_variant, uint32_t p_header, DecodeIn &in, bool p_allow_objects, int p_depth) {
	int len = in.len;
	// The id form is accepted whatever p_allow_objects says: it creates no object of the sender's
	// class, just an EncodedObjectAsID holding the number.
	if (p_header & HEADER_FLAG_OBJECT_ID) {
		ERR_FAIL_COND_V(len < 8, ERR_INVALID_DATA);
		const ObjectID id = decode_uint64(in.buf);
		in.skip(8);
		if (id == 0) {
			r_variant = (Object *)nullptr;
			return OK;
		}
		EncodedObjectAsID *as_id = memnew(EncodedObjectAsID);
		as_id->set_object_id(id);
		r_variant = as_id; // counted: the value owns it
		return OK;
	}

	// The full form names a class to instantiate and properties to set, so without permission it
	// is refused before even the name is read.
	ERR_FAIL_COND_V(!p_allow_objects, ERR_UNAUTHORIZED);
	ERR_FAIL_COND_V_MSG(p_depth >= ENCODE_MAX_DEPTH, ERR_INVALID_DATA, "Arrays and Dictionaries nested too deep.");
	String str;
	RETURN_IF_FAILED(decode_string(in, str));
	if (str.empty()) {
		r_variant = (Object *)nullptr;
		return OK;
	}

	Object *obj = ClassDB::instance(str);
	ERR_FAIL_COND_V(!obj, ERR_UNAVAILABLE);
	// From here a failure must not leave the new object behind: a Reference dies with
	// this value, any other object is deleted explicitly.
	Variant holder = obj;
	// The destructor runs on each return below, including those hidden inside the macros. Because
	// discard is declared after holder it is destroyed first, while holder still keeps a Reference
	// alive, so asking is_reference is valid.
	struct Discard {
		Object *obj;
		~Discard() {
			if (obj && !obj->is_reference()) {
				memdelete(obj);
			}
		}
	} discard = { obj };

	len = in.len;
	ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
	const int32_t count = int32_t(in.u32());
	// Each property is at least a name length and a value header.
	ERR_FAIL_COND_V_MSG(count < 0 || count > in.len / 8, ERR_INVALID_DATA, "Object has more properties than the data can hold.");
	for (int32_t i = 0; i < count; i++) {
		String name;
		RETURN_IF_FAILED(decode_string(in, name));
		Variant value;
		int used = 0;
		// The nested call works on its own cursor; in stays in place until used says how far to
		// move. Objects are passed as allowed because that was established above.
		Error err = decode_value(value, in.buf, in.len, &used, true, p_depth + 1);
		ERR_FAIL_COND_V(err, err);
		in.skip(used);
		obj->set(name, value);
	}
	// Disarms the destructor. From here the object belongs to the result.
	discard.obj = nullptr;
	r_variant = holder;
	return OK;
}

// Arrays and Dictionaries recurse through decode_value; these frames and
// decode_value's stay small (the leaf types decode in their own function), so the
// depth bound keeps well inside the C stack even in unoptimised sanitizer builds.
_NO_INLINE_ Error decode_dictionary(Variant &r_variant, DecodeIn &in, bool p_allow_objects, int p_depth) {
	const int len = in.len;
	ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
	ERR_FAIL_COND_V_MSG(p_depth >= ENCODE_MAX_DEPTH, ERR_INVALID_DATA, "Arrays and Dictionaries nested too deep.");
	// Bit 31 was once a sharing flag; it is ignored.
	const int32_t count = int32_t(in.u32() & 0x7FFFFFFF);
	// Each entry is at least two 4-byte headers.
	ERR_FAIL_COND_V_MSG(count > in.len / 8, ERR_INVALID_DATA, "Dictionary has more entries than the data can hold.");

	Dictionary d;
	for (int32_t i = 0; i < count; i++) {
		Variant key;
		int used = 0;
		Error err = decode_value(key, in.buf, in.len, &used, p_allow_objects, p_depth + 1);
		ERR_FAIL_COND_V(err, err);
		in.skip(used);
		Variant value;
		err = decode_value(value, in.buf, in.len, &used, p_allow_objects, p_depth + 1);
		ERR_FAIL_COND_V(err, err);
		in.skip(used);
		// A key that occurs twice keeps its last value, so the Dictionary may end up with fewer
		// entries than count.
		d[key] = value;
	}
	r_variant = d;
	return OK;
}

_NO_INLINE_ Error decode_array(Variant &r_variant, DecodeIn &in, bool p_allow_objects, int p_depth) {
	const int len = in.len;
	ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
	ERR_FAIL_COND_V_MSG(p_depth >= ENCODE_MAX_DEPTH, ERR_INVALID_DATA, "Arrays and Dictionaries nested too deep.");
	// Bit 31 is dropped as for Dictionaries. With 40 bytes left after the count, at most 10
	// elements are accepted; this is settled before the resize, so a short input cannot demand a
	// huge allocation.
	const int32_t count = int32_t(in.u32() & 0x7FFFFFFF);
	// Each element is at least its 4-byte header.
	ERR_FAIL_COND_V_MSG(count > in.len / 4, ERR_INVALID_DATA, "Array has more elements than the data can hold.");

	Array varr;
	ERR_FAIL_COND_V(varr.resize(count) != OK, ERR_OUT_OF_MEMORY);
	for (int32_t i = 0; i < count; i++) {
		int used = 0;
		// Decodes straight into the slot that the resize created, which is why the Array is sized
		// before the loop.
		Error err = decode_value(varr[i], in.buf, in.len, &used, p_allow_objects, p_depth + 1);
		ERR_FAIL_COND_V(err, err);
		in.skip(used);
	}
	r_variant = varr;
	return OK;
}

// Every type without nested values.
_NO_INLINE_ Error decode_leaf(Variant &r_variant, uint32_t type, DecodeIn &in) {
	// The bytes left after the header. Cases that read a count first and then compare len with the
	// data size refresh it in between, since reading the count has used 4 bytes.
	int len = in.len;

	switch (Variant::Type(type & ENCODE_HEADER_TYPE_MASK)) {
		case Variant::NIL: {
			r_variant = Variant();
		} break;
		case Variant::BOOL: {
			ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
			// Any nonzero word counts as true, not just the 1 the encoder writes.
			r_variant = in.u32() != 0;
		} break;
		case Variant::INT: {
			if (type & HEADER_FLAG_64BIT) {
				ERR_FAIL_COND_V(len < 8, ERR_INVALID_DATA);
				r_variant = int64_t(decode_uint64(in.buf));
				in.skip(8);
			} else {
				ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
				// The signed cast must happen before the value is widened: 0xFFFFFFFF then becomes
				// -1 instead of 4294967295.
				r_variant = int32_t(in.u32());
			}
		} break;
		case Variant::REAL: {
			if (type & HEADER_FLAG_64BIT) {
				ERR_FAIL_COND_V(len < 8, ERR_INVALID_DATA);
				r_variant = decode_double(in.buf);
				in.skip(8);
			} else {
				ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
				r_variant = in.f32();
			}
		} break;
		case Variant::STRING: {
			String str;
			Error err = decode_string(in, str);
			if (err) {
				return err;
			}
			r_variant = str;
		} break;
		case Variant::VECTOR2: {
			ERR_FAIL_COND_V(len < 4 * 2, ERR_INVALID_DATA);
			r_variant = in.v2();
		} break;
		case Variant::RECT2: {
			ERR_FAIL_COND_V(len < 4 * 4, ERR_INVALID_DATA);
			const Vector2 pos = in.v2();
			r_variant = Rect2(pos, in.v2());
		} break;
		case Variant::VECTOR3: {
			ERR_FAIL_COND_V(len < 4 * 3, ERR_INVALID_DATA);
			r_variant = in.v3();
		} break;
		case Variant::TRANSFORM2D: {
			ERR_FAIL_COND_V(len < 4 * 6, ERR_INVALID_DATA);
			Transform2D t;
			for (int i = 0; i < 3; i++) {
				t.elements[i] = in.v2();
			}
			r_variant = t;
		} break;
		case Variant::PLANE: {
			ERR_FAIL_COND_V(len < 4 * 4, ERR_INVALID_DATA);
			const Vector3 normal = in.v3();
			r_variant = Plane(normal, in.f32());
		} break;
		case Variant::QUAT: {
			ERR_FAIL_COND_V(len < 4 * 4, ERR_INVALID_DATA);
			Quat q;
			q.x = in.f32();
			q.y = in.f32();
			q.z = in.f32();
			q.w = in.f32();
			r_variant = q;
		} break;
		case Variant::AABB: {
			ERR_FAIL_COND_V(len < 4 * 6, ERR_INVALID_DATA);
			const Vector3 pos = in.v3();
			r_variant = ::AABB(pos, in.v3());
		} break;
		case Variant::BASIS: {
			ERR_FAIL_COND_V(len < 4 * 9, ERR_INVALID_DATA);
			r_variant = in.basis();
		} break;
		case Variant::TRANSFORM: {
			ERR_FAIL_COND_V(len < 4 * 12, ERR_INVALID_DATA);
			const Basis b = in.basis();
			r_variant = Transform(b, in.v3());
		} break;
		case Variant::COLOR: {
			ERR_FAIL_COND_V(len < 4 * 4, ERR_INVALID_DATA);
			r_variant = in.color();
		} break;
		case Variant::NODE_PATH: {
			ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
			const uint32_t strlen = decode_uint32(in.buf);
			if (!(strlen & 0x80000000)) {
				// The older layout (a plain string) is not read.
				ERR_FAIL_V(ERR_INVALID_DATA);
			}
			// The cursor has not moved yet, so 12 covers the word just looked at plus the subname
			// count and the flags.
			ERR_FAIL_COND_V(len < 12, ERR_INVALID_DATA);
			const uint32_t namecount = strlen & 0x7FFFFFFF;
			in.skip(4);
			const uint32_t subnamecount = in.u32();
			const uint32_t flags = in.u32();
			// Summed in 64 bits because two 32-bit counts could wrap. Bit 1 of the flags announces
			// one more string, which lands among the subnames as its index is past namecount. With
			// 2 names, 1 subname and flags 3 the total is 4: strings 0 and 1 are names, 2 and 3
			// subnames.
			const uint64_t total = uint64_t(namecount) + subnamecount + ((flags & 2) ? 1 : 0);
			// Every string takes at least its 4-byte length.
			ERR_FAIL_COND_V_MSG(total > uint64_t(in.len / 4), ERR_INVALID_DATA, "Node path has more names than the data can hold.");

			Vector<StringName> names;
			Vector<StringName> subnames;
			for (uint32_t i = 0; i < total; i++) {
				String str;
				Error err = decode_string(in, str);
				if (err) {
					return err;
				}
				if (i < namecount) {
					names.push_back(str);
				} else {
					subnames.push_back(str);
				}
			}
			r_variant = NodePath(names, subnames, flags & 1);
		} break;
		case Variant::_RID: {
			// The header is all there is for this type, so the result is an empty RID and the
			// cursor stays put.
			r_variant = RID();
		} break;
		case Variant::POOL_BYTE_ARRAY: {
			ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
			const int32_t count = decode_count(in);
			len = in.len;
			// Compares the unpadded count, so that data whose last padding is absent still passes;
			// the skip below allows for that.
			ERR_FAIL_COND_V(count < 0 || count > len, ERR_INVALID_DATA);
			PoolVector<uint8_t> data;
			if (count) {
				ERR_FAIL_COND_V(data.resize(count) != OK, ERR_OUT_OF_MEMORY);
				PoolVector<uint8_t>::Write w = data.write();
				memcpy(w.ptr(), in.buf, count);
			}
			r_variant = data;
			// The padding after the bytes; a peer that left it out at the very end of
			// its data is read up to the end, never past it.
			const int padded = (count + 3) & ~3;
			// For a count of 5 padded is 8. With 8 or more bytes left the cursor moves by 8, with
			// 6 left it moves to the end.
			in.skip(padded <= in.len ? padded : in.len);
		} break;
		case Variant::POOL_INT_ARRAY: {
			ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
			const int32_t count = decode_count(in);
			len = in.len;
			// Must precede the multiplication in the next check: a count of 0x40000000 times 4
			// would overflow a signed int.
			ERR_FAIL_MUL_OF(count, 4, ERR_INVALID_DATA);
			ERR_FAIL_COND_V(count < 0 || count * 4 > len, ERR_INVALID_DATA);
			RETURN_IF_FAILED(decode_pool<int>(in, count, r_variant, [](DecodeIn &i, int &v) { v = int32_t(i.u32()); }));
		} break;
		case Variant::POOL_REAL_ARRAY: {
			ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
			const int32_t count = decode_count(in);
			len = in.len;
			ERR_FAIL_MUL_OF(count, 4, ERR_INVALID_DATA);
			ERR_FAIL_COND_V(count < 0 || count * 4 > len, ERR_INVALID_DATA);
			RETURN_IF_FAILED(decode_pool<real_t>(in, count, r_variant, [](DecodeIn &i, real_t &v) { v = i.f32(); }));
		} break;
		case Variant::POOL_STRING_ARRAY: {
			ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
			const int32_t count = decode_count(in);
			// Each string is at least its 4-byte length.
			ERR_FAIL_COND_V_MSG(count < 0 || count > in.len / 4, ERR_INVALID_DATA, "String array has more elements than the data can hold.");
			// Filled by a loop of its own because the reader passed to decode_pool cannot report
			// an error, while a string may fail on its length or its UTF-8.
			PoolVector<String> strings;
			if (count) {
				ERR_FAIL_COND_V(strings.resize(count) != OK, ERR_OUT_OF_MEMORY);
				PoolVector<String>::Write w = strings.write();
				for (int32_t i = 0; i < count; i++) {
					Error err = decode_string(in, w[i]);
					if (err) {
						return err;
					}
				}
			}
			r_variant = strings;
		} break;
		case Variant::POOL_VECTOR2_ARRAY: {
			ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
			const int32_t count = decode_count(in);
			len = in.len;
			// The checks run in the same order as for ints, with the element size as the factor: 8
			// here, 12 for Vector3 and 16 for Color. Three Vector2 need 24 bytes after the count.
			ERR_FAIL_MUL_OF(count, 4 * 2, ERR_INVALID_DATA);
			ERR_FAIL_COND_V(count < 0 || count * 4 * 2 > len, ERR_INVALID_DATA);
			RETURN_IF_FAILED(decode_pool<Vector2>(in, count, r_variant, [](DecodeIn &i, Vector2 &v) { v = i.v2(); }));
		} break;
		case Variant::POOL_VECTOR3_ARRAY: {
			ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
			const int32_t count = decode_count(in);
			len = in.len;
			ERR_FAIL_MUL_OF(count, 4 * 3, ERR_INVALID_DATA);
			ERR_FAIL_COND_V(count < 0 || count * 4 * 3 > len, ERR_INVALID_DATA);
			RETURN_IF_FAILED(decode_pool<Vector3>(in, count, r_variant, [](DecodeIn &i, Vector3 &v) { v = i.v3(); }));
		} break;
		case Variant::POOL_COLOR_ARRAY: {
			ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
			const int32_t count = decode_count(in);
			len = in.len;
			ERR_FAIL_MUL_OF(count, 4 * 4, ERR_INVALID_DATA);
			ERR_FAIL_COND_V(count < 0 || count * 4 * 4 > len, ERR_INVALID_DATA);
			RETURN_IF_FAILED(decode_pool<Color>(in, count, r_variant, [](DecodeIn &i, Color &v) { v = i.color(); }));
		} break;
		// decode_value hands the first three to their own functions, so this case signals a
		// dispatch error and not bad data.
		case Variant::OBJECT:
		case Variant::DICTIONARY:
		case Variant::ARRAY:
		case Variant::VARIANT_MAX: {
			ERR_FAIL_V(ERR_BUG);
		}
	}

	return OK;
}

Error decode_value(Variant &r_variant, const uint8_t *p_buffer, int p_len, int *r_len, bool p_allow_objects, int p_depth) {
	const int len = p_len;
	const uint8_t *buf = p_buffer;
	// Even a value without payload has a header. An empty input or a negative length also ends
	// here.
	ERR_FAIL_COND_V(len < 4, ERR_INVALID_DATA);
	const uint32_t type = decode_uint32(buf);
	ERR_FAIL_COND_V((type & 0xFF) >= Variant::VARIANT_MAX, ERR_INVALID_DATA);

	// The cursor starts behind the header, so the workers see the payload and whatever follows it;
	// none of them requires the input to end with the value.
	DecodeIn in = { buf + 4, len - 4 };
	switch (Variant::Type(type & ENCODE_HEADER_TYPE_MASK)) {
		case Variant::OBJECT: {
			RETURN_IF_FAILED(decode_object(r_variant, type, in, p_allow_objects, p_depth));
		} break;
		case Variant::DICTIONARY: {
			RETURN_IF_FAILED(decode_dictionary(r_variant, in, p_allow_objects, p_depth));
		} break;
		case Variant::ARRAY: {
			RETURN_IF_FAILED(decode_array(r_variant, in, p_allow_objects, p_depth));
		} break;
		default: {
			RETURN_IF_FAILED(decode_leaf(r_variant, type, in));
		}
	}
	// The distance travelled from p_buffer includes the header, so a BOOL reports 4 + 4 = 8. An
	// enclosing container uses this number to find its next value.
	if (r_len) {
		*r_len = int(in.buf - p_buffer);
	}
	return OK;
}

} // namespace

Error encode_variant(const Variant &p_variant, uint8_t *r_buffer, int &r_len, bool p_full_objects) {
	// Cleared first so that a failure reports a length of 0, even though part of the value may
	// already be in the buffer.
	r_len = 0;
	// A null r_buffer makes this a measuring call. A caller can measure, allocate r_len bytes and
	// call again with the same p_full_objects; the value must not change in between.
	EncodeOut out = { r_buffer };
	Error err = encode_value(p_variant, out, p_full_objects, nullptr);
	if (err != OK) {
		return err;
	}
	ERR_FAIL_COND_V_MSG(out.len > INT_MAX, ERR_OUT_OF_MEMORY, "Value too large to encode.");
	r_len = int(out.len);
	return OK;
}

Error decode_variant(Variant &r_variant, const uint8_t *p_buffer, int p_len, int *r_len, bool p_allow_objects) {
	// A null buffer with a length of zero passes this test and then fails in decode_value with
	// ERR_INVALID_DATA for want of a header.
	ERR_FAIL_COND_V(!p_buffer && p_len > 0, ERR_INVALID_PARAMETER);
	// Decoding goes into a local, so r_variant and r_len keep their old contents when an error is
	// returned.
	Variant value;
	int used = 0;
	Error err = decode_value(value, p_buffer, p_len, &used, p_allow_objects, 0);
	if (err != OK) {
		return err;
	}
	r_variant = value;
	if (r_len) {
		*r_len = used;
	}
	return OK;
}
