#pragma once

// Ordered byte streams with typed reads and writes. Multi-byte values are
// little-endian unless the stream is switched to big-endian. StreamPeerBuffer is
// the in-memory stream.

#include "core/array.h"
#include "core/pool_vector.h"
#include "core/reference.h"

class StreamPeer : public Reference {
	OVCLASS(StreamPeer, Reference);

protected:
	static void _bind_methods();

	// Script forms: [error, bytes] and [error, bytes sent].
	Array _read_for_script(int p_bytes, bool p_partial);
	Array _get_data(int p_bytes);
	Array _get_partial_data(int p_bytes);
	Error _put_data(const PoolVector<uint8_t> &p_data);
	Array _put_partial_data(const PoolVector<uint8_t> &p_data);

	bool big_endian = false;

	// Reads a length prefix and checks it against the largest frame a stream may
	// announce; -1 (with a report) when the prefix cannot be read or is too large.
	int _get_frame_length();

public:
	virtual Error put_data(const uint8_t *p_data, int p_bytes) = 0;
	virtual Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) = 0;

	virtual Error get_data(uint8_t *p_buffer, int p_bytes) = 0;
	virtual Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) = 0;

	virtual int get_available_bytes() const = 0;

	// The largest length prefix get_string, get_utf8_string and get_var accept:
	// the packet size limit of the stream packet peer. A length from the other
	// end is never allocated unchecked.
	static int get_max_frame_size();

	void set_big_endian(bool p_enable);
	bool is_big_endian_enabled() const;

	void put_8(int8_t p_val);
	void put_u8(uint8_t p_val);
	void put_16(int16_t p_val);
	void put_u16(uint16_t p_val);
	void put_32(int32_t p_val);
	void put_u32(uint32_t p_val);
	void put_64(int64_t p_val);
	void put_u64(uint64_t p_val);
	void put_float(float p_val);
	void put_double(double p_val);
	void put_string(const String &p_string);
	void put_utf8_string(const String &p_string);
	void put_var(const Variant &p_variant, bool p_full_objects = false);

	uint8_t get_u8();
	int8_t get_8();
	uint16_t get_u16();
	int16_t get_16();
	uint32_t get_u32();
	int32_t get_32();
	uint64_t get_u64();
	int64_t get_64();
	float get_float();
	double get_double();
	String get_string(int p_bytes = -1);
	String get_utf8_string(int p_bytes = -1);
	Variant get_var(bool p_allow_objects = false);
};

class StreamPeerBuffer : public StreamPeer {
	OVCLASS(StreamPeerBuffer, StreamPeer);

	PoolVector<uint8_t> data;
	int pointer = 0;

protected:
	static void _bind_methods();

public:
	Error put_data(const uint8_t *p_data, int p_bytes) override;
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override;

	Error get_data(uint8_t *p_buffer, int p_bytes) override;
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override;

	int get_available_bytes() const override;

	void seek(int p_pos);
	int get_size() const;
	int get_position() const;
	void resize(int p_size);

	void set_data_array(const PoolVector<uint8_t> &p_data);
	PoolVector<uint8_t> get_data_array() const;

	void clear();

	Ref<StreamPeerBuffer> duplicate() const;
};
