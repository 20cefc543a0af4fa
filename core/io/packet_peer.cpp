/*
 * Turns raw packets into byte arrays and Variants, and carries packets over a byte stream.
 * PacketPeer builds its helpers on the virtual get_packet and put_packet; PacketPeerStream
 * supplies both by putting a 4-byte length before each payload. Incoming bytes pass from the
 * stream through input_buffer into ring_buffer, and a complete packet is then moved to temp_buffer
 * for the caller. Outgoing packets are put together in output_buffer. A stream peer must be set
 * before packets can flow, and a length too large for the ring ends the stream.
 */
#include "core/io/packet_peer.h"

#include "core/class_db.h"
#include "core/io/marshalls.h"
#include "core/io/stream_peer_tcp.h"
#include "core/project_settings.h"

#include <cstring>

void PacketPeer::set_allow_object_decoding(bool p_enable) {
	allow_object_decoding = p_enable;
}

bool PacketPeer::is_object_decoding_allowed() const {
	return allow_object_decoding;
}

// Copies the packet into an array of the caller's own. On an error r_buffer is left as it was; an
// empty packet gives an empty array and skips the copy.
Error PacketPeer::get_packet_buffer(PoolVector<uint8_t> &r_buffer) {
	const uint8_t *buffer;
	int buffer_size;
	Error err = get_packet(&buffer, buffer_size);
	if (err) {
		return err;
	}
	r_buffer.resize(buffer_size);
	if (buffer_size == 0) {
		return OK;
	}
	PoolVector<uint8_t>::Write w = r_buffer.write();
	memcpy(w.ptr(), buffer, buffer_size);
	return OK;
}

// An empty array counts as success, but put_packet is not called and nothing is sent.
Error PacketPeer::put_packet_buffer(const PoolVector<uint8_t> &p_buffer) {
	int len = p_buffer.size();
	if (len == 0) {
		return OK;
	}
	PoolVector<uint8_t>::Read r = p_buffer.read();
	return put_packet(r.ptr(), len);
}

// Either flag is enough to allow objects: passing false does not override a peer whose
// allow_object_decoding is on.
Error PacketPeer::get_var(Variant &r_variant, bool p_allow_objects) {
	const uint8_t *buffer;
	int buffer_size;
	Error err = get_packet(&buffer, buffer_size);
	if (err) {
		return err;
	}
	return decode_variant(r_variant, buffer, buffer_size, nullptr, p_allow_objects || allow_object_decoding);
}

Error PacketPeer::put_var(const Variant &p_packet, bool p_full_objects) {
	int len = 0;
	// Both encoding passes must use the same flag, or the size measured by the first would not fit
	// what the second writes.
	const bool full = p_full_objects || allow_object_decoding;
	Error err = encode_variant(p_packet, nullptr, len, full); // Compute the size first.
	if (err) {
		return err;
	}
	if (len == 0) {
		return OK;
	}
	Vector<uint8_t> buf;
	ERR_FAIL_COND_V(buf.resize(len) != OK, ERR_OUT_OF_MEMORY);
	err = encode_variant(p_packet, buf.ptrw(), len, full);
	ERR_FAIL_COND_V_MSG(err, err, "Error when trying to encode Variant.");
	return put_packet(buf.ptr(), len);
}

// Scripts get a nil Variant on failure, which looks the same as a received nil. The error is
// printed but not stored in last_get_error.
Variant PacketPeer::_bnd_get_var(bool p_allow_objects) {
	Variant var;
	Error err = get_var(var, p_allow_objects);
	ERR_FAIL_COND_V(err != OK, Variant());
	return var;
}

Error PacketPeer::_put_packet(const PoolVector<uint8_t> &p_buffer) {
	return put_packet_buffer(p_buffer);
}

// A script gets only the array back, so the result code is kept for get_packet_error; an empty
// array alone does not tell an empty packet from a failure.
PoolVector<uint8_t> PacketPeer::_get_packet() {
	PoolVector<uint8_t> raw;
	last_get_error = get_packet_buffer(raw);
	return raw;
}

Error PacketPeer::_get_packet_error() const {
	return last_get_error;
}

void PacketPeer::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_var", "allow_objects"), &PacketPeer::_bnd_get_var, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("put_var", "var", "full_objects"), &PacketPeer::put_var, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_packet"), &PacketPeer::_get_packet);
	ClassDB::bind_method(D_METHOD("put_packet", "buffer"), &PacketPeer::_put_packet);
	ClassDB::bind_method(D_METHOD("get_packet_error"), &PacketPeer::_get_packet_error);
	ClassDB::bind_method(D_METHOD("get_available_packet_count"), &PacketPeer::get_available_packet_count);

	ClassDB::bind_method(D_METHOD("set_allow_object_decoding", "enable"), &PacketPeer::set_allow_object_decoding);
	ClassDB::bind_method(D_METHOD("is_object_decoding_allowed"), &PacketPeer::is_object_decoding_allowed);

	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "allow_object_decoding"), "set_allow_object_decoding", "is_object_decoding_allowed");
}

// Framed packets over a stream.

void PacketPeerStream::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_stream_peer", "peer"), &PacketPeerStream::set_stream_peer);
	ClassDB::bind_method(D_METHOD("get_stream_peer"), &PacketPeerStream::get_stream_peer);
	ClassDB::bind_method(D_METHOD("set_input_buffer_max_size", "max_size_bytes"), &PacketPeerStream::set_input_buffer_max_size);
	ClassDB::bind_method(D_METHOD("set_output_buffer_max_size", "max_size_bytes"), &PacketPeerStream::set_output_buffer_max_size);
	ClassDB::bind_method(D_METHOD("get_input_buffer_max_size"), &PacketPeerStream::get_input_buffer_max_size);
	ClassDB::bind_method(D_METHOD("get_output_buffer_max_size"), &PacketPeerStream::get_output_buffer_max_size);

	ADD_PROPERTY(PropertyInfo(Variant::INT, "input_buffer_max_size"), "set_input_buffer_max_size", "get_input_buffer_max_size");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "output_buffer_max_size"), "set_output_buffer_max_size", "get_output_buffer_max_size");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "stream_peer", PROPERTY_HINT_RESOURCE_TYPE, "StreamPeer", 0), "set_stream_peer", "get_stream_peer");
}

// Gives up on the stream after an impossible length, since the next packet boundary can no longer
// be found. The limit leaves out the ring's one spare slot and the 4 length bytes: a ring of 65536
// holds a payload of at most 65531. Once peer is released, later reads and writes return
// ERR_UNCONFIGURED until a new stream is set.
void PacketPeerStream::_fail_stream(uint32_t p_len) const {
	ERR_PRINT("Stream packet length " + itos(p_len) + " exceeds the maximum of " + itos(ring_buffer.size() - 1 - 4) + " bytes; closing the stream.");
	// The cast gives null for a stream that is not TCP; such a stream is only released, not
	// disconnected.
	Ref<StreamPeerTCP> tcp = peer;
	if (tcp.is_valid()) {
		tcp->disconnect_from_host();
	}
	peer.unref();
	ring_buffer.clear();
}

// Moves whatever the stream has ready into the ring without waiting for a whole packet. Asking for
// no more than space_left() means the ring cannot overflow.
Error PacketPeerStream::_poll_buffer() const {
	ERR_FAIL_COND_V(peer.is_null(), ERR_UNCONFIGURED);

	int read = 0;
	// input_buffer is the landing area for the read below, so it must be at least as large as the
	// request.
	ERR_FAIL_COND_V(input_buffer.size() < ring_buffer.space_left(), ERR_UNAVAILABLE);
	Error err = peer->get_partial_data(input_buffer.ptrw(), ring_buffer.space_left(), read);
	if (err) {
		return err;
	}
	if (read == 0) {
		return OK;
	}

	int w = ring_buffer.write(input_buffer.ptr(), read);
	ERR_FAIL_COND_V(w != read, ERR_BUG);

	return OK;
}

// Counts complete packets by walking the length prefixes with copy(), which consumes nothing. With
// 21 bytes buffered, made of a length of 10 and its payload, then a length of 20 and 3 bytes of
// payload, the first packet is counted, the second breaks the loop and the result is 1.
int PacketPeerStream::get_available_packet_count() const {
	_poll_buffer();

	uint32_t remaining = ring_buffer.data_left();
	int ofs = 0;
	int count = 0;
	while (remaining >= 4) {
		uint8_t lbuf[4];
		ring_buffer.copy(lbuf, ofs, 4);
		uint32_t len = decode_uint32(lbuf);
		remaining -= 4;
		ofs += 4;
		// Both sides are unsigned, so a huge length ends the walk instead of passing as a negative
		// number.
		if (len > remaining) {
			break;
		}
		remaining -= len;
		ofs += len;
		count++;
	}
	return count;
}

Error PacketPeerStream::get_packet(const uint8_t **r_buffer, int &r_buffer_size) {
	ERR_FAIL_COND_V(peer.is_null(), ERR_UNCONFIGURED);
	// The result is ignored on purpose of the flow below: packets already in the ring can still be
	// read after the stream reports an error.
	_poll_buffer();

	int remaining = ring_buffer.data_left();
	ERR_FAIL_COND_V(remaining < 4, ERR_UNAVAILABLE);
	uint8_t lbuf[4];
	// Only peeks at the length. If the payload is still incomplete, the ring stays untouched and a
	// later call starts again from the same prefix.
	ring_buffer.copy(lbuf, 0, 4);
	remaining -= 4;
	const uint32_t len = decode_uint32(lbuf);
	// Compared unsigned: a length of 2^31 or more must not read as negative. A
	// length the ring can never hold would wait for ever.
	if (len > uint32_t(ring_buffer.size() - 1 - 4)) {
		_fail_stream(len);
		return ERR_INVALID_DATA;
	}
	// The cast cannot go negative here, because the check above has bounded len by the ring size.
	ERR_FAIL_COND_V(remaining < (int)len, ERR_UNAVAILABLE);

	ERR_FAIL_COND_V(input_buffer.size() < (int)len, ERR_UNAVAILABLE);
	ring_buffer.read(lbuf, 4); // Skip the length.
	// The caller receives a pointer into temp_buffer, so the data must be used or copied before
	// the next get_packet overwrites it.
	temp_buffer.resize(int(len));
	if (len) {
		ring_buffer.read(temp_buffer.ptrw(), int(len));
	}
	*r_buffer = temp_buffer.ptr();
	r_buffer_size = int(len);
	return OK;
}

// Sends one packet as length plus payload. The poll comes first, so a stream error is returned
// before anything is written. A size of zero returns OK without sending.
Error PacketPeerStream::put_packet(const uint8_t *p_buffer, int p_buffer_size) {
	ERR_FAIL_COND_V(peer.is_null(), ERR_UNCONFIGURED);
	Error err = _poll_buffer(); // Won't hurt to poll here too.
	if (err) {
		return err;
	}
	if (p_buffer_size == 0) {
		return OK;
	}
	ERR_FAIL_COND_V(p_buffer_size < 0, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_buffer_size + 4 > output_buffer.size(), ERR_INVALID_PARAMETER);

	// Length and payload are joined in one buffer so that they go out in a single put_data call.
	encode_uint32(uint32_t(p_buffer_size), output_buffer.ptrw());
	uint8_t *dst = &output_buffer.write[4];
	memcpy(dst, p_buffer, p_buffer_size);

	return peer->put_data(output_buffer.ptr(), p_buffer_size + 4);
}

int PacketPeerStream::get_max_packet_size() const {
	return output_buffer.size();
}

void PacketPeerStream::set_stream_peer(const Ref<StreamPeer> &p_peer) {
	// Leftover bytes belong to the old stream, and its partial packet would spoil the framing of
	// the new one. Setting the same peer again keeps them.
	if (p_peer.ptr() != peer.ptr()) {
		ring_buffer.advance_read(ring_buffer.data_left()); // Reset the ring buffer.
	}
	peer = p_peer;
}

Ref<StreamPeer> PacketPeerStream::get_stream_peer() const {
	return peer;
}

void PacketPeerStream::set_input_buffer_max_size(int p_max_size) {
	ERR_FAIL_COND_MSG(p_max_size < 0, "Max size of input buffer size cannot be smaller than 0.");
	// Warning: if the input buffer is resized while data remains, the data may be lost.
	ERR_FAIL_COND_MSG(ring_buffer.data_left(), "Buffer in use, resizing would cause loss of data.");
	// The ring takes a power-of-two exponent, while input_buffer takes a byte count. The added 4
	// makes room for the length prefix.
	ring_buffer.resize(int(nearest_shift(uint32_t(p_max_size + 4))));
	input_buffer.resize(int(next_power_of_2(uint32_t(p_max_size + 4))));
}

// Reports the rounded capacity, not the value that was set: a maximum of 1000 needs 1004 bytes, is
// rounded up to 1024 and reads back as 1020.
int PacketPeerStream::get_input_buffer_max_size() const {
	return input_buffer.size() - 4;
}

void PacketPeerStream::set_output_buffer_max_size(int p_max_size) {
	output_buffer.resize(int(next_power_of_2(uint32_t(p_max_size + 4))));
}

int PacketPeerStream::get_output_buffer_max_size() const {
	return output_buffer.size() - 4;
}

// Gives the three buffers one common size, which also satisfies the size check in _poll_buffer.
// Without ProjectSettings the exponent stays at 16, or 65536 bytes.
PacketPeerStream::PacketPeerStream() {
	int rbsize = 16;
	ProjectSettings *ps = ProjectSettings::get_singleton();
	if (ps) {
		rbsize = int(GLOBAL_DEF("network/limits/packet_peer_stream/max_buffer_po2", 16));
	}
	// The setting is an exponent, so it is bounded before shifting: 30 is the largest that keeps 1
	// << rbsize a positive int, and 4 gives 16 bytes, enough for a payload of 11.
	rbsize = CLAMP(rbsize, 4, 30);

	ring_buffer.resize(rbsize);
	input_buffer.resize(1 << rbsize);
	output_buffer.resize(1 << rbsize);
}
