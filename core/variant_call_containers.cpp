// Built-in methods of Dictionary, Array and the pool arrays. Most change the
// container in place: Array and Dictionary through their shared record, the pool
// arrays through the handle held in the Variant.

#include "core/variant_call_internal.h"

// Fills the type tables for the containers by binding script-visible names to small functions,
// which Variant::call later finds and runs. A bind call names the method, its function and, where
// needed, the parameters and the defaults of the last ones. Lambdas carry a leading + because that
// turns them into plain function pointers, the form the method records store.
// register_variant_container_methods runs the groups; the pool arrays share one template, to which
// bytes and strings add methods of their own.
static void register_dictionary() {
	using VCR = VariantCallRegistry;
	constexpr Variant::Type D = Variant::DICTIONARY;
	VCR::bind(
		D, "size", +[](const Dictionary &d) -> int64_t { return d.size(); });
	VCR::bind(D, "empty", VC_M(Dictionary, empty));
	VCR::bind(
		D, "clear", +[](Dictionary &d) { d.clear(); });
	VCR::bind(D, "has", VC_M(Dictionary, has), { "key" });
	VCR::bind(D, "has_all", VC_M(Dictionary, has_all), { "keys" });
	VCR::bind(D, "erase", +[](Dictionary &d, const Variant &key) { return d.erase(key); }, { "key" });
	VCR::bind(
		D, "hash", +[](const Dictionary &d) -> int64_t { return d.hash(); });
	VCR::bind(D, "keys", VC_M(Dictionary, keys));
	VCR::bind(D, "values", VC_M(Dictionary, values));
	VCR::bind(D, "duplicate", VC_M(Dictionary, duplicate), { "deep" }, { false });
	VCR::bind(D, "get", +[](const Dictionary &d, const Variant &key, const Variant &def) { return d.get(key, def); }, { "key", "default" }, { Variant() });
}

static void register_array() {
	using VCR = VariantCallRegistry;
	constexpr Variant::Type AR = Variant::ARRAY;
	VCR::bind(
		AR, "size", +[](const Array &a) -> int64_t { return a.size(); });
	VCR::bind(AR, "empty", VC_M(Array, empty));
	VCR::bind(
		AR, "clear", +[](Array &a) { a.clear(); });
	VCR::bind(
		AR, "hash", +[](const Array &a) -> int64_t { return a.hash(); });
	VCR::bind(AR, "push_back", +[](Array &a, const Variant &value) { a.push_back(value); }, { "value" });
	VCR::bind(AR, "push_front", +[](Array &a, const Variant &value) { a.push_front(value); }, { "value" });
	VCR::bind(AR, "append", +[](Array &a, const Variant &value) { a.push_back(value); }, { "value" });
	VCR::bind(AR, "resize", +[](Array &a, int size) {
		ERR_FAIL_COND(size < 0);
		a.resize(size);
	},
		{ "size" });
	// Out-of-range positions are reported and change nothing.
	VCR::bind(AR, "insert", +[](Array &a, int position, const Variant &value) {
		// One past the last element is a valid position, since inserting there appends: with three
		// elements 0 to 3 are accepted, while remove below takes 0 to 2.
		ERR_FAIL_INDEX(position, a.size() + 1);
		a.insert(position, value);
	},
		{ "position", "value" });
	VCR::bind(AR, "remove", +[](Array &a, int position) {
		ERR_FAIL_INDEX(position, a.size());
		a.remove(position);
	},
		{ "position" });
	VCR::bind(AR, "erase", +[](Array &a, const Variant &value) { a.erase(value); }, { "value" });
	VCR::bind(AR, "front", VC_M(Array, front));
	VCR::bind(AR, "back", VC_M(Array, back));
	VCR::bind(AR, "find", +[](const Array &a, const Variant &what, int from) -> int64_t { return a.find(what, from); }, { "what", "from" }, { 0 });
	VCR::bind(AR, "rfind", +[](const Array &a, const Variant &what, int from) -> int64_t { return a.rfind(what, from); }, { "what", "from" }, { -1 });
	VCR::bind(AR, "find_last", +[](const Array &a, const Variant &value) -> int64_t { return a.find_last(value); }, { "value" });
	VCR::bind(AR, "count", +[](const Array &a, const Variant &value) -> int64_t { return a.count(value); }, { "value" });
	VCR::bind(AR, "has", VC_M(Array, has), { "value" });
	VCR::bind(
		AR, "pop_back", +[](Array &a) { return a.pop_back(); });
	VCR::bind(
		AR, "pop_front", +[](Array &a) { return a.pop_front(); });
	VCR::bind(
		AR, "sort", +[](Array &a) { a.sort(); });
	// The callbacks may reassign the very Variant being sorted: work through a handle
	// of our own so that the shared record outlives them.
	VCR::bind(AR, "sort_custom", +[](Array &a, Object *obj, const StringName &func) {
		Array held = a;
		// held and a share one record, so sorting through held is seen in a.
		held.sort_custom(obj, func);
	},
		{ "obj", "func" });
	VCR::bind(
		AR, "shuffle", +[](Array &a) { a.shuffle(); });
	VCR::bind(AR, "bsearch", +[](Array &a, const Variant &value, bool before) -> int64_t { return a.bsearch(value, before); }, { "value", "before" }, { true });
	VCR::bind(AR, "bsearch_custom", +[](Array &a, const Variant &value, Object *obj, const StringName &func, bool before) -> int64_t {
		// As in sort_custom, a callback may replace the Variant behind a, and held keeps the
		// record alive until the search returns.
		Array held = a;
		return held.bsearch_custom(value, obj, func, before);
	},
		{ "value", "obj", "func", "before" }, { true });
	VCR::bind(
		AR, "invert", +[](Array &a) { a.invert(); });
	VCR::bind(AR, "duplicate", VC_M(Array, duplicate), { "deep" }, { false });
	VCR::bind(AR, "max", VC_M(Array, max));
	VCR::bind(AR, "min", VC_M(Array, min));
}

// The container operations every pool array has. The element is passed as the
// element type (an integer for bytes, a float for reals ...).
template <class T>
static void register_pool(Variant::Type p_type) {
	using VCR = VariantCallRegistry;
	using P = PoolVector<T>;
	VCR::bind(
		p_type, "size", +[](const P &p) -> int64_t { return p.size(); });
	VCR::bind(p_type, "set", +[](P &p, int idx, const T &value) { p.set(idx, value); }, { "idx", "value" });
	VCR::bind(p_type, "push_back", +[](P &p, const T &value) { p.push_back(value); }, { "value" });
	VCR::bind(p_type, "append", +[](P &p, const T &value) { p.push_back(value); }, { "value" });
	VCR::bind(p_type, "append_array", +[](P &p, const P &array) { p.append_array(array); }, { "array" });
	VCR::bind(p_type, "remove", +[](P &p, int idx) { p.remove(idx); }, { "idx" });
	VCR::bind(p_type, "insert", +[](P &p, int idx, const T &value) -> int64_t { return p.insert(idx, value); }, { "idx", "value" });
	VCR::bind(p_type, "resize", +[](P &p, int size) {
		ERR_FAIL_COND(size < 0);
		p.resize(size);
	},
		{ "idx" });
	VCR::bind(
		p_type, "invert", +[](P &p) { p.invert(); });
}

// Both ends are included and negative ones count from the end. For five bytes, from 1 and to -1
// becomes 1 to 4 and copies four bytes.
static PoolVector<uint8_t> byte_subarray(const PoolVector<uint8_t> &p, int from, int to) {
	int size = p.size();
	if (from < 0) {
		from += size;
	}
	if (to < 0) {
		to += size;
	}
	// Checked after the shift, so -6 on five bytes becomes -1 and is refused. On an empty array
	// every position fails.
	ERR_FAIL_INDEX_V(from, size, PoolVector<uint8_t>());
	ERR_FAIL_INDEX_V(to, size, PoolVector<uint8_t>());
	PoolVector<uint8_t> out;
	if (to < from) {
		return out;
	}
	out.resize(to - from + 1);
	PoolVector<uint8_t>::Write w = out.write();
	PoolVector<uint8_t>::Read r = p.read();
	memcpy(w.ptr(), r.ptr() + from, size_t(to - from + 1));
	return out;
}

// Copies bytes one by one as characters and stops at the first zero byte, so 72, 105, 0, 33 gives
// "Hi". Bytes above 127 become the character of the same number.
static String byte_string_from_ascii(const PoolVector<uint8_t> &p) {
	int size = p.size();
	if (size == 0) {
		return String();
	}
	PoolVector<uint8_t>::Read r = p.read();
	String s;
	for (int i = 0; i < size && r[i]; i++) {
		s += CharType(r[i]);
	}
	return s;
}

static String byte_string_from_utf8(const PoolVector<uint8_t> &p) {
	int size = p.size();
	if (size == 0) {
		return String();
	}
	PoolVector<uint8_t>::Read r = p.read();
	String s;
	// The length is passed along because the pool's bytes need not end in a zero.
	s.parse_utf8(reinterpret_cast<const char *>(r.ptr()), size);
	return s;
}

// Sizes the output for the worst case, compresses into it and then cuts it to the length reported.
// An empty input, missing hooks, a refused allocation or a failed compression all give an empty
// array. With a bound of 120 and a returned length of 40, 40 bytes remain.
static PoolVector<uint8_t> byte_compress(const PoolVector<uint8_t> &p, int mode) {
	const VariantCall::ByteCompression &c = VariantCall::get_byte_compression();
	PoolVector<uint8_t> out;
	int size = p.size();
	if (size == 0 || !c.compress || !c.get_max_compressed_buffer_size) {
		return out;
	}
	int max = c.get_max_compressed_buffer_size(size, mode);
	if (max <= 0 || out.resize(max) != OK) {
		return PoolVector<uint8_t>();
	}
	int len;
	{
		// The block ends both accessors before out is resized below; a PoolVector can't change
		// size while an accessor holds it.
		PoolVector<uint8_t>::Write w = out.write();
		PoolVector<uint8_t>::Read r = p.read();
		len = c.compress(w.ptr(), r.ptr(), size, mode);
	}
	out.resize(len > 0 ? len : 0);
	return out;
}

// buffer_size is the most the caller is willing to receive, not the exact length: with 1000 given
// and 300 bytes produced, the result has 300.
static PoolVector<uint8_t> byte_decompress(const PoolVector<uint8_t> &p, int buffer_size, int mode) {
	const VariantCall::ByteCompression &c = VariantCall::get_byte_compression();
	PoolVector<uint8_t> out;
	// A negative limit is a caller's mistake and is reported; a limit of zero just gives an empty
	// array.
	if (buffer_size < 0) {
		ERR_PRINT("Method/Function Failed.");
		return out;
	}
	int size = p.size();
	// resize stands last in the condition so that out is still empty when one of the earlier tests
	// ends the function.
	if (buffer_size == 0 || size == 0 || !c.decompress || out.resize(buffer_size) != OK) {
		return out;
	}
	int len;
	{
		PoolVector<uint8_t>::Write w = out.write();
		PoolVector<uint8_t>::Read r = p.read();
		len = c.decompress(w.ptr(), buffer_size, r.ptr(), size, mode);
	}
	out.resize(len > 0 ? len : 0);
	return out;
}

void register_variant_container_methods() {
	register_dictionary();
	register_array();

	using VCR = VariantCallRegistry;
	constexpr Variant::Type PB = Variant::POOL_BYTE_ARRAY;
	// The element type given here must be the one the Variant holds for that array type, because
	// the bound functions work directly on the stored handle.
	register_pool<uint8_t>(PB);
	VCR::bind(PB, "subarray", &byte_subarray, { "from", "to" });
	VCR::bind(PB, "get_string_from_ascii", &byte_string_from_ascii);
	VCR::bind(PB, "get_string_from_utf8", &byte_string_from_utf8);
	VCR::bind(
		PB, "hex_encode", +[](const PoolVector<uint8_t> &p) {
			int size = p.size();
			if (size == 0) {
				return String();
			}
			PoolVector<uint8_t>::Read r = p.read();
			return String::hex_encode_buffer(r.ptr(), size);
		});
	VCR::bind(PB, "compress", &byte_compress, { "compression_mode" }, { 0 });
	// Defaults belong to the last parameters, so decompress(size) runs with mode 0, and a call
	// without a size fails with too few arguments.
	VCR::bind(PB, "decompress", &byte_decompress, { "buffer_size", "compression_mode" }, { 0 });

	register_pool<int>(Variant::POOL_INT_ARRAY);
	register_pool<real_t>(Variant::POOL_REAL_ARRAY);
	register_pool<String>(Variant::POOL_STRING_ARRAY);
	VCR::bind(Variant::POOL_STRING_ARRAY, "join", +[](const PoolVector<String> &p, const String &delimiter) {
		String out;
		int size = p.size();
		if (size == 0) {
			return out;
		}
		PoolVector<String>::Read r = p.read();
		for (int i = 0; i < size; i++) {
			// The delimiter goes before each element but the first, so "a", "b", "c" joined with
			// "-" gives "a-b-c" and a single element comes back unchanged.
			if (i > 0) {
				out += delimiter;
			}
			out += r[i];
		}
		return out;
	},
		{ "delimiter" });
	register_pool<Vector2>(Variant::POOL_VECTOR2_ARRAY);
	register_pool<Vector3>(Variant::POOL_VECTOR3_ARRAY);
	register_pool<Color>(Variant::POOL_COLOR_ARRAY);
}
