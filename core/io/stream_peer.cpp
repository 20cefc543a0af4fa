/*
 * Turns numbers, strings and Variants into bytes and back on top of raw transfer calls such as
 * put_data() and get_data(), which StreamPeerBuffer implements here over memory. Multi-byte
 * numbers and length prefixes follow the shared big_endian setting, so writer and reader must
 * agree on it. Numbers carry no type tag, so they must be read in the order and width they were
 * written. Strings and Variants are framed by a 32-bit length, which is checked against a
 * configurable maximum on reading. The underscored methods adapt the raw calls to script arrays.
 */
#include "core/io/stream_peer.h"

#include "core/class_db.h"
#include "core/io/marshalls.h"
#include "core/project_settings.h"

#include <cstring>

namespace {

// Writes the bytes by shifting rather than copying memory, so the result doesn't depend on the
// host's byte order. For the uint32_t 0x01020304 in big endian, i = 0 shifts by 3 bytes and stores
// 01 first; in little endian it stores 04 first.
template <class T>
void store_ordered(uint8_t *r_buf, T p_val, bool p_big_endian) {
	for (size_t i = 0; i < sizeof(T); i++) {
		const size_t shift = p_big_endian ? (sizeof(T) - 1 - i) : i;
		r_buf[i] = uint8_t((uint64_t(p_val) >> (shift * 8)) & 0xff);
	}
}

// Inverse of store_ordered. Bytes are widened to 64 bits before the shift, because a shift by up
// to 56 bits would not fit in an int.
template <class T>
T load_ordered(const uint8_t *p_buf, bool p_big_endian) {
	uint64_t v = 0;
	for (size_t i = 0; i < sizeof(T); i++) {
		const size_t shift = p_big_endian ? (sizeof(T) - 1 - i) : i;
		v |= uint64_t(p_buf[i]) << (shift * 8);
	}
	return T(v);
}

} // namespace

int StreamPeer::get_max_frame_size() {
	int po2 = 16;
	ProjectSettings *ps = ProjectSettings::get_singleton();
	if (ps && ps->has_setting("network/limits/packet_peer_stream/max_buffer_po2")) {
		po2 = int(ps->get("network/limits/packet_peer_stream/max_buffer_po2"));
	}
	// Keeps the shift below within a positive int. The default of 16 gives 65536 - 4 = 65532
	// bytes; the limits 4 and 30 give 12 and 1073741820. The 4 bytes taken off equal the size of
	// the length prefix.
	po2 = CLAMP(po2, 4, 30);
	return (1 << po2) - 4;
}

Error StreamPeer::_put_data(const PoolVector<uint8_t> &p_data) {
	int len = p_data.size();
	// An empty array has no element 0 to take the address of below, so it succeeds without
	// reaching put_data().
	if (len == 0) {
		return OK;
	}
	PoolVector<uint8_t>::Read r = p_data.read();
	return put_data(&r[0], len);
}

// Returns [error, bytes sent] to the script, since a script can't receive the count through a
// reference parameter.
Array StreamPeer::_put_partial_data(const PoolVector<uint8_t> &p_data) {
	Array ret;
	int len = p_data.size();
	if (len == 0) {
		ret.push_back(OK);
		ret.push_back(0);
		return ret;
	}
	PoolVector<uint8_t>::Read r = p_data.read();
	int sent = 0;
	Error err = put_partial_data(&r[0], len, sent);
	// An implementation may set the count before it fails, as StreamPeerBuffer does, so a failed
	// call is reported as 0 bytes sent.
	if (err != OK) {
		sent = 0;
	}
	ret.push_back(err);
	ret.push_back(sent);
	return ret;
}

// [error, bytes]; the partial form trims the bytes to what arrived.
Array StreamPeer::_read_for_script(int p_bytes, bool p_partial) {
	Array ret;
	PoolVector<uint8_t> data;
	// A negative count and a failed allocation give the same error, paired with an empty array.
	if (p_bytes < 0 || data.resize(p_bytes) != OK) {
		ret.push_back(ERR_OUT_OF_MEMORY);
		ret.push_back(PoolVector<uint8_t>());
		return ret;
	}
	// Starts at the requested size so that a request for 0 bytes, which skips the read, also skips
	// the trimming.
	int received = p_bytes;
	Error err = OK;
	if (p_bytes > 0) {
		// The write access ends with this block, before the array is resized below.
		PoolVector<uint8_t>::Write w = data.write();
		err = p_partial ? get_partial_data(&w[0], p_bytes, received) : get_data(&w[0], p_bytes);
	}
	// A failed partial read returns no bytes. The full form keeps the array at the requested size
	// whatever the error is, so its caller must check the error first.
	if (p_partial && err != OK) {
		data.resize(0);
	} else if (p_partial && received != data.size()) {
		data.resize(received);
	}
	ret.push_back(err);
	ret.push_back(data);
	return ret;
}

Array StreamPeer::_get_data(int p_bytes) {
	return _read_for_script(p_bytes, false);
}

Array StreamPeer::_get_partial_data(int p_bytes) {
	return _read_for_script(p_bytes, true);
}

void StreamPeer::set_big_endian(bool p_enable) {
	big_endian = p_enable;
}

bool StreamPeer::is_big_endian_enabled() const {
	return big_endian;
}

// The value goes through the unsigned type of the same width, which keeps its bit pattern:
// put_16(-2) stores 0xFFFE, sent as FF FE in big endian and FE FF in little endian. The result of
// put_data() isn't passed on, as the typed writers return void.
#define OV_STREAM_PUT(m_type, m_val)                       \
	uint8_t buf[sizeof(m_type)];                           \
	store_ordered<m_type>(buf, (m_type)m_val, big_endian); \
	put_data(buf, int(sizeof(m_type)));

void StreamPeer::put_u8(uint8_t p_val) {
	put_data(&p_val, 1);
}
void StreamPeer::put_8(int8_t p_val) {
	put_data((const uint8_t *)&p_val, 1);
}
void StreamPeer::put_u16(uint16_t p_val) {
	OV_STREAM_PUT(uint16_t, p_val);
}
void StreamPeer::put_16(int16_t p_val) {
	OV_STREAM_PUT(uint16_t, p_val);
}
void StreamPeer::put_u32(uint32_t p_val) {
	OV_STREAM_PUT(uint32_t, p_val);
}
void StreamPeer::put_32(int32_t p_val) {
	OV_STREAM_PUT(uint32_t, p_val);
}
void StreamPeer::put_u64(uint64_t p_val) {
	OV_STREAM_PUT(uint64_t, p_val);
}
void StreamPeer::put_64(int64_t p_val) {
	OV_STREAM_PUT(uint64_t, p_val);
}
void StreamPeer::put_float(float p_val) {
	uint32_t bits;
	// Copies the bit pattern instead of converting the value, so 1.0f travels as 0x3F800000 and
	// obeys big_endian like any other 32-bit number.
	memcpy(&bits, &p_val, 4);
	put_u32(bits);
}
void StreamPeer::put_double(double p_val) {
	uint64_t bits;
	memcpy(&bits, &p_val, 8);
	put_u64(bits);
}

// Sends a 32-bit length and then the characters, without a terminator. get_string() with a
// negative count reads this form back.
void StreamPeer::put_string(const String &p_string) {
	CharString cs = p_string.ascii();
	put_u32(uint32_t(cs.length()));
	put_data((const uint8_t *)cs.get_data(), cs.length());
}

void StreamPeer::put_utf8_string(const String &p_string) {
	// The prefix counts encoded bytes, not characters: "é" is one character but is sent with
	// length 2.
	CharString cs = p_string.utf8();
	put_u32(uint32_t(cs.length()));
	put_data((const uint8_t *)cs.get_data(), cs.length());
}

void StreamPeer::put_var(const Variant &p_variant, bool p_full_objects) {
	int len = 0;
	Vector<uint8_t> buf;
	// The first pass has no buffer and only measures the length; the second fills a buffer of
	// exactly that size. An encoding error is caught before anything is sent, so no stray prefix
	// reaches the stream.
	Error err = encode_variant(p_variant, nullptr, len, p_full_objects);
	ERR_FAIL_COND_MSG(err != OK, "Failed to encode variant.");
	buf.resize(len);
	encode_variant(p_variant, buf.ptrw(), len, p_full_objects);
	put_u32(uint32_t(len));
	put_data(buf.ptr(), buf.size());
}

// The buffer starts zeroed because the error from get_data() isn't passed on: bytes that it
// doesn't fill count as 0 instead of being indeterminate.
#define OV_STREAM_GET(m_type)           \
	uint8_t buf[sizeof(m_type)] = {};   \
	get_data(buf, int(sizeof(m_type))); \
	return (decltype(m_type()))load_ordered<m_type>(buf, big_endian);

uint8_t StreamPeer::get_u8() {
	uint8_t buf[1] = {};
	get_data(buf, 1);
	return buf[0];
}
// The signed getters read the unsigned form and convert it at the same width, so the byte 0xFE is
// read as 254 and returned as -2.
int8_t StreamPeer::get_8() {
	return int8_t(get_u8());
}
uint16_t StreamPeer::get_u16() {
	OV_STREAM_GET(uint16_t);
}
int16_t StreamPeer::get_16() {
	return int16_t(get_u16());
}
uint32_t StreamPeer::get_u32() {
	OV_STREAM_GET(uint32_t);
}
int32_t StreamPeer::get_32() {
	return int32_t(get_u32());
}
uint64_t StreamPeer::get_u64() {
	OV_STREAM_GET(uint64_t);
}
int64_t StreamPeer::get_64() {
	return int64_t(get_u64());
}
float StreamPeer::get_float() {
	uint32_t bits = get_u32();
	float f;
	// Restores the exact bits written by put_float(); a numeric cast would turn 0x3F800000 into
	// 1065353216.0.
	memcpy(&f, &bits, 4);
	return f;
}
double StreamPeer::get_double() {
	uint64_t bits = get_u64();
	double d;
	memcpy(&d, &bits, 8);
	return d;
}

// Reads the length prefix for get_string(), get_utf8_string() and get_var(). It returns -1 when
// the read fails or the length is over the limit, and the callers take any negative value as
// failure.
int StreamPeer::_get_frame_length() {
	uint8_t buf[4] = {};
	Error err = get_data(buf, 4);
	ERR_FAIL_COND_V(err != OK, -1);
	// Unsigned: a prefix of 2^31 or more must not turn into a negative length
	// that slips past the checks below.
	const uint32_t len = load_ordered<uint32_t>(buf, big_endian);
	// Checked before the callers allocate, so a prefix can't demand a buffer above the limit. As
	// the limit is below 2^30, the conversion to int and the extra terminator byte in get_string()
	// can't overflow.
	ERR_FAIL_COND_V_MSG(len > uint32_t(get_max_frame_size()), -1, "Stream frame length " + itos(len) + " exceeds the maximum of " + itos(get_max_frame_size()) + " bytes.");
	return int(len);
}

String StreamPeer::get_string(int p_bytes) {
	// A negative count means that the length comes from the stream. With a count of 0 or more no
	// prefix is read, and exactly that many bytes are taken.
	if (p_bytes < 0) {
		p_bytes = _get_frame_length();
	}
	ERR_FAIL_COND_V(p_bytes < 0, String());

	Vector<char> buf;
	// One byte more than is read, for the terminator that the String constructor needs. The text
	// therefore ends at the first zero byte, even if more bytes were read.
	Error err = buf.resize(p_bytes + 1);
	ERR_FAIL_COND_V(err != OK, String());
	err = get_data((uint8_t *)&buf.write[0], p_bytes);
	ERR_FAIL_COND_V(err != OK, String());
	buf.write[p_bytes] = 0;
	return String(buf.ptr());
}

String StreamPeer::get_utf8_string(int p_bytes) {
	if (p_bytes < 0) {
		p_bytes = _get_frame_length();
	}
	ERR_FAIL_COND_V(p_bytes < 0, String());

	Vector<uint8_t> buf;
	Error err = buf.resize(p_bytes);
	ERR_FAIL_COND_V(err != OK, String());
	err = get_data(buf.ptrw(), p_bytes);
	ERR_FAIL_COND_V(err != OK, String());

	String ret;
	// The size is passed explicitly, so this buffer needs no terminator, unlike the one in
	// get_string().
	ret.parse_utf8((const char *)buf.ptr(), buf.size());
	return ret;
}

// Reads a whole frame before decoding, so the stream already stands after the frame when decoding
// fails. A null Variant is returned on failure, which looks the same as a null that was sent.
Variant StreamPeer::get_var(bool p_allow_objects) {
	int len = _get_frame_length();
	ERR_FAIL_COND_V(len < 0, Variant());
	Vector<uint8_t> var;
	Error err = var.resize(len);
	ERR_FAIL_COND_V(err != OK, Variant());
	err = get_data(var.ptrw(), len);
	ERR_FAIL_COND_V(err != OK, Variant());

	Variant ret;
	err = decode_variant(ret, var.ptr(), len, nullptr, p_allow_objects);
	ERR_FAIL_COND_V_MSG(err != OK, Variant(), "Error when trying to decode Variant.");
	return ret;
}

void StreamPeer::_bind_methods() {
	// The raw transfer calls are bound through their array adapters under the plain names, because
	// scripts can't pass pointers.
	ClassDB::bind_method(D_METHOD("put_data", "data"), &StreamPeer::_put_data);
	ClassDB::bind_method(D_METHOD("put_partial_data", "data"), &StreamPeer::_put_partial_data);

	ClassDB::bind_method(D_METHOD("get_data", "bytes"), &StreamPeer::_get_data);
	ClassDB::bind_method(D_METHOD("get_partial_data", "bytes"), &StreamPeer::_get_partial_data);

	ClassDB::bind_method(D_METHOD("get_available_bytes"), &StreamPeer::get_available_bytes);

	ClassDB::bind_method(D_METHOD("set_big_endian", "enable"), &StreamPeer::set_big_endian);
	ClassDB::bind_method(D_METHOD("is_big_endian_enabled"), &StreamPeer::is_big_endian_enabled);

	ClassDB::bind_method(D_METHOD("put_8", "value"), &StreamPeer::put_8);
	ClassDB::bind_method(D_METHOD("put_u8", "value"), &StreamPeer::put_u8);
	ClassDB::bind_method(D_METHOD("put_16", "value"), &StreamPeer::put_16);
	ClassDB::bind_method(D_METHOD("put_u16", "value"), &StreamPeer::put_u16);
	ClassDB::bind_method(D_METHOD("put_32", "value"), &StreamPeer::put_32);
	ClassDB::bind_method(D_METHOD("put_u32", "value"), &StreamPeer::put_u32);
	ClassDB::bind_method(D_METHOD("put_64", "value"), &StreamPeer::put_64);
	ClassDB::bind_method(D_METHOD("put_u64", "value"), &StreamPeer::put_u64);
	ClassDB::bind_method(D_METHOD("put_float", "value"), &StreamPeer::put_float);
	ClassDB::bind_method(D_METHOD("put_double", "value"), &StreamPeer::put_double);
	ClassDB::bind_method(D_METHOD("put_string", "value"), &StreamPeer::put_string);
	ClassDB::bind_method(D_METHOD("put_utf8_string", "value"), &StreamPeer::put_utf8_string);
	ClassDB::bind_method(D_METHOD("put_var", "value", "full_objects"), &StreamPeer::put_var, DEFVAL(false));

	ClassDB::bind_method(D_METHOD("get_8"), &StreamPeer::get_8);
	ClassDB::bind_method(D_METHOD("get_u8"), &StreamPeer::get_u8);
	ClassDB::bind_method(D_METHOD("get_16"), &StreamPeer::get_16);
	ClassDB::bind_method(D_METHOD("get_u16"), &StreamPeer::get_u16);
	ClassDB::bind_method(D_METHOD("get_32"), &StreamPeer::get_32);
	ClassDB::bind_method(D_METHOD("get_u32"), &StreamPeer::get_u32);
	ClassDB::bind_method(D_METHOD("get_64"), &StreamPeer::get_64);
	ClassDB::bind_method(D_METHOD("get_u64"), &StreamPeer::get_u64);
	ClassDB::bind_method(D_METHOD("get_float"), &StreamPeer::get_float);
	ClassDB::bind_method(D_METHOD("get_double"), &StreamPeer::get_double);
	// The default of -1 selects the length-prefixed form, matching put_string() and
	// put_utf8_string().
	ClassDB::bind_method(D_METHOD("get_string", "bytes"), &StreamPeer::get_string, DEFVAL(-1));
	ClassDB::bind_method(D_METHOD("get_utf8_string", "bytes"), &StreamPeer::get_utf8_string, DEFVAL(-1));
	ClassDB::bind_method(D_METHOD("get_var", "allow_objects"), &StreamPeer::get_var, DEFVAL(false));

	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "big_endian"), "set_big_endian", "is_big_endian_enabled");
}

// In-memory stream.

void StreamPeerBuffer::_bind_methods() {
	ClassDB::bind_method(D_METHOD("seek", "position"), &StreamPeerBuffer::seek);
	ClassDB::bind_method(D_METHOD("get_size"), &StreamPeerBuffer::get_size);
	ClassDB::bind_method(D_METHOD("get_position"), &StreamPeerBuffer::get_position);
	ClassDB::bind_method(D_METHOD("resize", "size"), &StreamPeerBuffer::resize);
	ClassDB::bind_method(D_METHOD("set_data_array", "data"), &StreamPeerBuffer::set_data_array);
	ClassDB::bind_method(D_METHOD("get_data_array"), &StreamPeerBuffer::get_data_array);
	ClassDB::bind_method(D_METHOD("clear"), &StreamPeerBuffer::clear);
	ClassDB::bind_method(D_METHOD("duplicate"), &StreamPeerBuffer::duplicate);

	// Assigning this property goes through set_data_array(), so it also moves the position back to
	// 0.
	ADD_PROPERTY(PropertyInfo(Variant::POOL_BYTE_ARRAY, "data_array"), "set_data_array", "get_data_array");
}

// Writes at the current position, over existing bytes, and grows the array only for what passes
// the end. With 4 bytes stored and the position at 3, writing 3 bytes replaces one, grows the
// array to 6 and leaves the position at 6.
Error StreamPeerBuffer::put_data(const uint8_t *p_data, int p_bytes) {
	if (p_bytes <= 0) {
		return OK;
	}
	if (pointer + p_bytes > data.size()) {
		ERR_FAIL_COND_V(data.resize(pointer + p_bytes) != OK, ERR_OUT_OF_MEMORY);
	}
	PoolVector<uint8_t>::Write w = data.write();
	memcpy(&w[pointer], p_data, p_bytes);
	pointer += p_bytes;
	return OK;
}

// Memory never accepts just part of the data, so the full count is reported and the work is left
// to put_data().
Error StreamPeerBuffer::put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) {
	r_sent = p_bytes;
	return put_data(p_data, p_bytes);
}

Error StreamPeerBuffer::get_data(uint8_t *p_buffer, int p_bytes) {
	int recv = 0;
	get_partial_data(p_buffer, p_bytes, recv);
	// The full form accepts only an exact count. Too few bytes are an error here, while
	// get_partial_data() reports them as success with a smaller count.
	if (recv != p_bytes) {
		return ERR_INVALID_PARAMETER;
	}
	return OK;
}

Error StreamPeerBuffer::get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) {
	if (pointer + p_bytes > data.size()) {
		// Limits the read to what is left: with 10 bytes stored and the position at 8, a request
		// for 4 receives 2.
		r_received = data.size() - pointer;
		if (r_received <= 0) {
			r_received = 0;
			return OK; // Nothing left, not an error.
		}
	} else {
		r_received = p_bytes;
	}
	// Covers a request for zero or a negative number of bytes, which must not reach memcpy as a
	// size.
	if (r_received <= 0) {
		r_received = 0;
		return OK;
	}
	PoolVector<uint8_t>::Read r = data.read();
	memcpy(p_buffer, r.ptr() + pointer, r_received);
	pointer += r_received;
	return OK;
}

int StreamPeerBuffer::get_available_bytes() const {
	return data.size() - pointer;
}

void StreamPeerBuffer::seek(int p_pos) {
	ERR_FAIL_COND(p_pos < 0);
	// A position equal to the size is allowed. Reads there find nothing and writes append.
	ERR_FAIL_COND(p_pos > data.size());
	pointer = p_pos;
}

int StreamPeerBuffer::get_size() const {
	return data.size();
}

int StreamPeerBuffer::get_position() const {
	return pointer;
}

void StreamPeerBuffer::resize(int p_size) {
	ERR_FAIL_COND(p_size < 0);
	data.resize(p_size);
	// Shrinking pulls the position back to the new end, so get_available_bytes() can't turn
	// negative. Growing leaves it where it is.
	if (pointer > p_size) {
		pointer = p_size;
	}
}

void StreamPeerBuffer::set_data_array(const PoolVector<uint8_t> &p_data) {
	data = p_data;
	// The old position could lie past the end of the new data.
	pointer = 0;
}

PoolVector<uint8_t> StreamPeerBuffer::get_data_array() const {
	return data;
}

void StreamPeerBuffer::clear() {
	data.resize(0);
	pointer = 0;
}

// Copies the bytes into separate storage, so later writes to either buffer don't affect the other.
// Neither the position nor the big_endian setting is carried over.
Ref<StreamPeerBuffer> StreamPeerBuffer::duplicate() const {
	Ref<StreamPeerBuffer> spb;
	spb.instance();
	PoolVector<uint8_t> copy;
	copy.resize(data.size());
	if (data.size()) {
		PoolVector<uint8_t>::Read r = data.read();
		PoolVector<uint8_t>::Write w = copy.write();
		memcpy(w.ptr(), r.ptr(), data.size());
	}
	spb->data = copy;
	return spb;
}
