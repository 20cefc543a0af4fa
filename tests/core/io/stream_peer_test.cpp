/*
 * Typed values, strings, variants and framed packets are written into an in-memory
 * StreamPeerBuffer and then read back or compared byte by byte. The buffer has one cursor for both
 * reading and writing, so most tests seek back to the start between the two halves.
 * PacketPeerStream sits on top of such a buffer and adds a length in front of each payload.
 * Failures are checked by return value and by the error texts the fixture captures; take_errors()
 * empties that list, so each check sees just the errors raised since the last call.
 */
#include "core/io/packet_peer.h"
#include "core/io/stream_peer.h"

#include "core/io/marshalls.h"
#include "tests/core/captured_errors.h"

namespace {

using StreamPeerTest = CapturedErrors;

// Returns the whole content whatever the cursor position is, and leaves the cursor where it was,
// so it can be used in the middle of a test.
std::vector<uint8_t> bytes_of(const Ref<StreamPeerBuffer> &p_buf) {
	PoolVector<uint8_t> data = p_buf->get_data_array();
	std::vector<uint8_t> out;
	PoolVector<uint8_t>::Read r = data.read();
	for (int i = 0; i < data.size(); i++) {
		out.push_back(r[i]);
	}
	return out;
}

TEST_F(StreamPeerTest, ByteOrderOfTypedValues) {
	Ref<StreamPeerBuffer> buf;
	buf.instance();
	buf->put_32(1);
	EXPECT_EQ((std::vector<uint8_t>{ 1, 0, 0, 0 }), bytes_of(buf));
	// Drops the four little-endian bytes and the cursor, so that the next comparison starts from
	// an empty buffer.
	buf->clear();
	buf->set_big_endian(true);
	buf->put_32(1);
	buf->put_u16(0x0203);
	EXPECT_EQ((std::vector<uint8_t>{ 0, 0, 0, 1, 2, 3 }), bytes_of(buf));

	// Every width round-trips in both orders.
	for (bool big : { false, true }) {
		buf->clear();
		buf->set_big_endian(big);
		// The negative numbers and the patterns with the top bit set would expose a wrong sign
		// extension or a swapped byte. Both floating-point values are exact in binary, so they can
		// be compared with plain equality.
		buf->put_8(-5);
		buf->put_u16(0xbeef);
		buf->put_16(-2);
		buf->put_u32(0xdeadbeef);
		buf->put_64(-1234567890123LL);
		buf->put_u64(0xfedcba9876543210ULL);
		buf->put_float(1.5f);
		buf->put_double(-2.25);
		buf->seek(0);
		EXPECT_EQ(-5, buf->get_8());
		EXPECT_EQ(0xbeef, buf->get_u16());
		EXPECT_EQ(-2, buf->get_16());
		EXPECT_EQ(0xdeadbeefu, buf->get_u32());
		EXPECT_EQ(-1234567890123LL, buf->get_64());
		EXPECT_EQ(0xfedcba9876543210ULL, buf->get_u64());
		EXPECT_EQ(1.5f, buf->get_float());
		EXPECT_EQ(-2.25, buf->get_double());
		// The values take 1+2+2+4+8+8+4+8 = 37 bytes. Nothing left over means that every getter
		// consumed the width its putter wrote.
		EXPECT_EQ(0, buf->get_available_bytes());
	}
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(StreamPeerTest, StringsAndValuesWithLengthPrefix) {
	Ref<StreamPeerBuffer> buf;
	buf.instance();
	// Writes by hand the form that get_string() reads: a 32-bit byte count and then the bytes.
	buf->put_u32(3);
	buf->put_data((const uint8_t *)"abc", 3);
	// The é takes two bytes, so the text has 5 characters but 6 bytes. The prefix must count
	// bytes, or the variant after it would be read from the wrong place.
	buf->put_utf8_string(String::utf8("h\xc3\xa9llo"));
	Dictionary d;
	d["k"] = 42;
	buf->put_var(d);
	buf->seek(0);
	EXPECT_EQ(String("abc"), buf->get_string());
	EXPECT_EQ(String::utf8("h\xc3\xa9llo"), buf->get_utf8_string());
	Variant back = buf->get_var();
	ASSERT_EQ(Variant::DICTIONARY, back.get_type());
	EXPECT_EQ(42, int(Dictionary(back)["k"]));
	EXPECT_TRUE(take_errors().empty());
}

TEST_F(StreamPeerTest, HostileLengthPrefixesAreRefusedBeforeAllocating) {
	// 2^31 and more would turn negative as a signed length; near 2^32 would ask
	// for gigabytes. Both are refused without touching the rest of the stream.
	for (uint32_t len : { 0x80000000u, 0xffffffffu, uint32_t(StreamPeer::get_max_frame_size() + 1) }) {
		Ref<StreamPeerBuffer> buf;
		buf.instance();
		buf->put_u32(len);
		buf->put_data((const uint8_t *)"xyz", 3);
		buf->seek(0);
		EXPECT_EQ(String(), buf->get_string());
		// Each getter has consumed the prefix, so the cursor goes back for the next one to meet
		// the same length.
		buf->seek(0);
		EXPECT_EQ(String(), buf->get_utf8_string());
		buf->seek(0);
		EXPECT_EQ(Variant::NIL, buf->get_var().get_type());
		std::vector<std::string> errs = take_errors();
		// Three getters with two errors each: the limit check reports first, then the getter
		// reports the failed read. For get_string() that second report is a negative byte count.
		ASSERT_EQ(6u, errs.size());
		EXPECT_NE(std::string::npos, errs[0].find("exceeds the maximum")) << errs[0];
		EXPECT_EQ("Condition ' p_bytes < 0 ' is true. returned: String()", errs[1]);
	}
	// A length within the limit but past the data: a read failure, not a crash.
	Ref<StreamPeerBuffer> buf;
	buf.instance();
	// Promises 100 bytes with none behind it. The limit check passes, so the single error comes
	// from the read.
	buf->put_u32(100);
	buf->seek(0);
	EXPECT_EQ(Variant::NIL, buf->get_var().get_type());
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(1u, errs.size());
	EXPECT_EQ("Condition ' err != OK ' is true. returned: Variant()", errs[0]);
}

TEST_F(StreamPeerTest, ObjectsInValuesAreRefusedUnlessAllowed) {
	// A full encoded object (type 17 without the as-id flag): a class name and no properties.
	uint8_t enc[64];
	int len = 0;
	encode_uint32(17, enc);
	encode_uint32(6, enc + 4);
	memcpy(enc + 8, "Object\0\0", 8);
	encode_uint32(0, enc + 16);
	// Four bytes of type, four of name length, eight for the six letters of "Object" padded to a
	// multiple of four, and four for the property count.
	len = 20;
	Ref<StreamPeerBuffer> buf;
	buf.instance();
	buf->put_u32(uint32_t(len));
	buf->put_data(enc, len);
	buf->seek(0);
	EXPECT_EQ(Variant::NIL, buf->get_var().get_type());
	EXPECT_FALSE(take_errors().empty());
}

TEST_F(StreamPeerTest, BufferPositionsAndPartialReads) {
	Ref<StreamPeerBuffer> buf;
	buf.instance();
	buf->put_data((const uint8_t *)"hello", 5);
	EXPECT_EQ(5, buf->get_position());
	buf->seek(3);
	uint8_t out[8] = {};
	int got = -1;
	// Two of the five bytes remain after position 3, so a request for 8 returns 2 and then 0, both
	// with OK. get_data() below needs the full count and fails when 3 are asked for.
	EXPECT_EQ(OK, buf->get_partial_data(out, 8, got));
	EXPECT_EQ(2, got);
	EXPECT_EQ(OK, buf->get_partial_data(out, 8, got));
	EXPECT_EQ(0, got);
	buf->seek(3);
	EXPECT_EQ(ERR_INVALID_PARAMETER, buf->get_data(out, 3));

	buf->seek(-1);
	// The size is 5, and seeking to 5 would be accepted as the end of the data; 6 is the first
	// position refused.
	buf->seek(6);
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(2u, errs.size());
	EXPECT_EQ("Condition ' p_pos < 0 ' is true.", errs[0]);
	EXPECT_EQ("Condition ' p_pos > data.size() ' is true.", errs[1]);

	Ref<StreamPeerBuffer> dup = buf->duplicate();
	buf->seek(0);
	// Overwrites the first byte in the original alone. The duplicate still starts with 'h', so it
	// does not share later writes, and its cursor starts at 0.
	buf->put_u8('J');
	EXPECT_EQ('h', dup->get_data_array().read()[0]);
	EXPECT_EQ(0, dup->get_position());
}

// Framed packets over an in-memory stream: the sender and the receiver share the
// bytes through the buffer.
TEST_F(StreamPeerTest, PacketStreamFramingAndCounting) {
	Ref<StreamPeerBuffer> wire;
	wire.instance();
	Ref<PacketPeerStream> sender;
	sender.instance();
	sender->set_stream_peer(wire);
	const uint8_t payload[10] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
	ASSERT_EQ(OK, sender->put_packet(payload, 10));
	std::vector<uint8_t> written = bytes_of(wire);
	// A 4-byte little-endian length and the 10 payload bytes.
	ASSERT_EQ(14u, written.size());
	EXPECT_EQ((std::vector<uint8_t>{ 10, 0, 0, 0, 1 }), std::vector<uint8_t>(written.begin(), written.begin() + 5));

	// The receiver sees the bytes one at a time: no packet until the 14th.
	Ref<StreamPeerBuffer> partial;
	partial.instance();
	Ref<PacketPeerStream> receiver;
	receiver.instance();
	receiver->set_stream_peer(partial);
	for (int i = 0; i < 14; i++) {
		EXPECT_EQ(0, receiver->get_available_packet_count()) << i;
		// Reader and writer share the cursor. It is moved to the end to append one byte and then
		// put back, otherwise the receiver would continue after the new byte and miss it.
		int pos = partial->get_position();
		partial->seek(partial->get_size());
		partial->put_u8(written[i]);
		partial->seek(pos);
	}
	EXPECT_EQ(1, receiver->get_available_packet_count());
	const uint8_t *got = nullptr;
	int size = 0;
	ASSERT_EQ(OK, receiver->get_packet(&got, size));
	ASSERT_EQ(10, size);
	EXPECT_EQ(0, memcmp(got, payload, 10));
	// The first get_packet() took the packet out, so nothing is left to return.
	EXPECT_EQ(ERR_UNAVAILABLE, receiver->get_packet(&got, size));
	take_errors();

	// Values through packets.
	wire->clear();
	Array a;
	a.push_back(7);
	a.push_back("x");
	ASSERT_EQ(OK, sender->put_var(a));
	wire->seek(0);
	receiver->set_stream_peer(wire);
	Variant v;
	ASSERT_EQ(OK, receiver->get_var(v));
	EXPECT_EQ(Variant(a), v);
}

TEST_F(StreamPeerTest, PacketStreamSizeLimits) {
	Ref<StreamPeerBuffer> wire;
	wire.instance();
	Ref<PacketPeerStream> pps;
	pps.instance();
	pps->set_stream_peer(wire);
	// The 4-byte header counts too: 60 + 4 fits the 64-byte buffer exactly, while 61 + 4 = 65 does
	// not.
	pps->set_output_buffer_max_size(60); // next power of two of 64 is 64
	EXPECT_EQ(60, pps->get_output_buffer_max_size());
	std::vector<uint8_t> big(61, 7);
	EXPECT_EQ(OK, pps->put_packet(big.data(), 60));
	EXPECT_EQ(ERR_INVALID_PARAMETER, pps->put_packet(big.data(), 61));
	// A negative size needs its own check, since -1 + 4 = 3 would pass the comparison with the
	// buffer size.
	EXPECT_EQ(ERR_INVALID_PARAMETER, pps->put_packet(big.data(), -1));
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(2u, errs.size());
	EXPECT_EQ("Condition ' p_buffer_size + 4 > output_buffer.size() ' is true. returned: ERR_INVALID_PARAMETER", errs[0]);
	EXPECT_EQ("Condition ' p_buffer_size < 0 ' is true. returned: ERR_INVALID_PARAMETER", errs[1]);

	Ref<PacketPeerStream> none;
	none.instance();
	const uint8_t *got = nullptr;
	int size = 0;
	EXPECT_EQ(ERR_UNCONFIGURED, none->get_packet(&got, size));
	take_errors();
}

TEST_F(StreamPeerTest, PacketStreamLengthBeyondTheBufferClosesTheStream) {
	// 2^31 would read as negative if compared signed; 2^20 can never fit the
	// 2^16 ring and would stall the stream for ever.
	for (uint32_t len : { 0x80000000u, 0xfffffff0u, 1u << 20 }) {
		Ref<StreamPeerBuffer> wire;
		wire.instance();
		wire->put_u32(len);
		wire->put_data((const uint8_t *)"abcdef", 6);
		wire->seek(0);
		Ref<PacketPeerStream> pps;
		pps.instance();
		pps->set_stream_peer(wire);
		const uint8_t *got = nullptr;
		int size = 0;
		EXPECT_EQ(0, pps->get_available_packet_count());
		// The first get_packet() reports the bad length and drops the stream, so the same call
		// then gives ERR_UNCONFIGURED. The count before it is 0, so a caller that only polls sees
		// no packet.
		EXPECT_EQ(ERR_INVALID_DATA, pps->get_packet(&got, size));
		EXPECT_TRUE(pps->get_stream_peer().is_null());
		EXPECT_EQ(ERR_UNCONFIGURED, pps->get_packet(&got, size));
		std::vector<std::string> errs = take_errors();
		ASSERT_GE(errs.size(), 1u);
		EXPECT_NE(std::string::npos, errs[0].find("closing the stream")) << errs[0];
	}
}

} // namespace
