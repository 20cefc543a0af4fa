#pragma once

// Whole-message transports. PacketPeer adds encoded values on top of packets;
// PacketPeerStream frames packets over any stream peer as a 4-byte little-endian
// length and the bytes.

#include "core/io/stream_peer.h"
#include "core/ring_buffer.h"

class PacketPeer : public Reference {
	OVCLASS(PacketPeer, Reference);

	Variant _bnd_get_var(bool p_allow_objects = false);

	static void _bind_methods();

	Error _put_packet(const PoolVector<uint8_t> &p_buffer);
	PoolVector<uint8_t> _get_packet();
	Error _get_packet_error() const;

	mutable Error last_get_error = OK;

	bool allow_object_decoding = false;

public:
	virtual int get_available_packet_count() const = 0;
	// The buffer stays valid until the next call on this peer.
	virtual Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) = 0;
	virtual Error put_packet(const uint8_t *p_buffer, int p_buffer_size) = 0;

	virtual int get_max_packet_size() const = 0;

	void set_allow_object_decoding(bool p_enable);
	bool is_object_decoding_allowed() const;

	virtual Error get_packet_buffer(PoolVector<uint8_t> &r_buffer);
	virtual Error put_packet_buffer(const PoolVector<uint8_t> &p_buffer);

	virtual Error get_var(Variant &r_variant, bool p_allow_objects = false);
	virtual Error put_var(const Variant &p_packet, bool p_full_objects = false);
};

class PacketPeerStream : public PacketPeer {
	OVCLASS(PacketPeerStream, PacketPeer);

	// The ring buffer is filled by reading from the stream peer.
	mutable Ref<StreamPeer> peer;
	mutable RingBuffer<uint8_t> ring_buffer;
	mutable Vector<uint8_t> input_buffer;
	Vector<uint8_t> output_buffer;
	Vector<uint8_t> temp_buffer;

	Error _poll_buffer() const;
	// A frame longer than the buffer can ever hold would stall the stream for
	// good: the stream is dropped (a TCP peer is disconnected) with a report.
	void _fail_stream(uint32_t p_len) const;

protected:
	static void _bind_methods();

public:
	int get_available_packet_count() const override;
	Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) override;
	Error put_packet(const uint8_t *p_buffer, int p_buffer_size) override;

	int get_max_packet_size() const override;

	void set_stream_peer(const Ref<StreamPeer> &p_peer);
	Ref<StreamPeer> get_stream_peer() const;
	void set_input_buffer_max_size(int p_max_size);
	int get_input_buffer_max_size() const;
	void set_output_buffer_max_size(int p_max_size);
	int get_output_buffer_max_size() const;
	PacketPeerStream();
};
