// Sockets, TCP and UDP peers on loopback only (127.0.0.1 and ::1). Every wait is
// bounded so a fault shows as a failure, never a hang.

#include "core/io/packet_peer.h"
#include "core/io/packet_peer_udp.h"
#include "core/io/stream_peer_tcp.h"
#include "core/io/tcp_server.h"
#include "drivers/unix/ip_unix.h"
#include "drivers/unix/net_socket_posix.h"
#include "tests/core/captured_errors.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

// Fixture for socket tests that also assert on logged errors. Each take_errors() call returns what
// was logged since the previous one and empties the list, so a test drains it before a block whose
// exact error count it checks.
class NetSocketPosixTest : public CapturedErrors {
protected:
	// The POSIX backend has to be installed before make_socket() calls NetSocket::create(), so it
	// happens here, ahead of every test body.
	void SetUp() override {
		CapturedErrors::SetUp();
		NetSocketPosix::make_default();
	}

	static Ref<NetSocket> make_socket() {
		return Ref<NetSocket>(NetSocket::create());
	}

	// Polls until p_done or about two seconds have passed.
	template <class F>
	static bool wait_for(F p_done) {
		// 400 rounds of 5 ms give the two seconds; time spent inside p_done comes on top.
		for (int i = 0; i < 400; i++) {
			if (p_done()) {
				return true;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		// One last look, so a condition that became true during the final sleep still counts.
		return p_done();
	}

	// The peers do not report the port the system chose, so listen on the first
	// free one from a per-process base; 0 when none could be had.
	template <class F>
	static int free_port(int p_base, F p_try_listen) {
		// The process id spreads parallel runs apart: base 40000 with pid 12345 starts at 40345,
		// then tries 40352, 40359 and so on. The winning attempt leaves its listener open, so the
		// returned port is already held by the caller's server. The limit of 65000 keeps values
		// inside the uint16_t casts used by the TCP tests.
		for (int p = p_base + int(getpid() % 2000); p < 65000; p += 7) {
			if (p_try_listen(p)) {
				return p;
			}
		}
		return 0;
	}

	// Opening an IPv6 socket can succeed on a host that has no ::1 address, so only a real bind
	// settles it. Port 0 lets the system pick, which rules out a clash with a used port.
	static bool has_ipv6_loopback() {
		Ref<NetSocket> s = make_socket();
		IP::Type t = IP::TYPE_IPV6;
		if (s->open(NetSocket::TYPE_UDP, t) != OK) {
			return false;
		}
		// A failing bind is a valid answer here, so its message is not printed.
		_print_error_enabled = false;
		return s->bind(IP_Address("::1"), 0) == OK;
	}
};

TEST_F(NetSocketPosixTest, OpenRefusals) {
	Ref<NetSocket> s = make_socket();
	// A value outside TYPE_NONE..TYPE_ANY. It is refused before a socket exists, which is why the
	// same object can still be opened below.
	IP::Type bad = IP::Type(7);
	EXPECT_EQ(ERR_INVALID_PARAMETER, s->open(NetSocket::TYPE_UDP, bad));
	IP::Type t = IP::TYPE_IPV4;
	ASSERT_EQ(OK, s->open(NetSocket::TYPE_UDP, t));
	EXPECT_EQ(ERR_ALREADY_IN_USE, s->open(NetSocket::TYPE_UDP, t));
	s->close();
	EXPECT_FALSE(s->is_open());
	int n = 0;
	uint8_t b[4] = {};
	// After close() the object counts as unopened again, so send() stops at its own check.
	EXPECT_EQ(ERR_UNCONFIGURED, s->send(b, 4, n));
	// The texts contain the driver's condition source word for word, in call order; rewording a
	// condition there breaks these comparisons.
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(3u, errs.size());
	EXPECT_EQ("Condition ' ip_type > IP::TYPE_ANY || ip_type < IP::TYPE_NONE ' is true. returned: ERR_INVALID_PARAMETER", errs[0]);
	EXPECT_EQ("Condition ' is_open() ' is true. returned: ERR_ALREADY_IN_USE", errs[1]);
	EXPECT_EQ("Condition ' !is_open() ' is true. returned: ERR_UNCONFIGURED", errs[2]);
}

TEST_F(NetSocketPosixTest, AddressFamilyChecks) {
	Ref<NetSocket> v4 = make_socket();
	IP::Type t = IP::TYPE_IPV4;
	ASSERT_EQ(OK, v4->open(NetSocket::TYPE_UDP, t));
	int sent = 0;
	uint8_t b[1] = { 1 };
	// Both calls must fail on the address family alone, before the system is asked to send or
	// bind.
	EXPECT_EQ(ERR_INVALID_PARAMETER, v4->sendto(b, 1, sent, IP_Address("::1"), 9));
	EXPECT_EQ(ERR_INVALID_PARAMETER, v4->bind(IP_Address("::1"), 0));
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(2u, errs.size());
	// The text says "returned: 0" although sendto() gave ERR_INVALID_PARAMETER: the message comes
	// from an inner step whose 0 is then turned into that error. bind() has a separate check with
	// its own text.
	EXPECT_EQ("Condition ' !p_ip.is_wildcard() && !p_ip.is_ipv4() ' is true. returned: 0", errs[0]);
	EXPECT_EQ("Condition ' !_can_use_ip(p_addr, true) ' is true. returned: ERR_INVALID_PARAMETER", errs[1]);

	Ref<NetSocket> v6 = make_socket();
	t = IP::TYPE_IPV6;
	// A host without IPv6 fails this open, and the IPv6 half is then passed over.
	if (v6->open(NetSocket::TYPE_UDP, t) == OK) {
		EXPECT_EQ(ERR_INVALID_PARAMETER, v6->sendto(b, 1, sent, IP_Address("127.0.0.1"), 9));
		errs = take_errors();
		ASSERT_EQ(1u, errs.size());
		EXPECT_EQ("Condition ' !p_ip.is_wildcard() && p_ip_type == IP::TYPE_IPV6 && p_ip.is_ipv4() ' is true. returned: 0", errs[0]);
		// IPv6 has no broadcast. The setter reports nothing to its caller, so the logged condition
		// is the only sign of the refusal.
		v6->set_broadcasting_enabled(true);
		errs = take_errors();
		ASSERT_EQ(1u, errs.size());
		EXPECT_EQ("Condition ' _ip_type == IP::TYPE_IPV6 ' is true.", errs[0]);
	}
	// Neither option fits an IPv4 datagram socket: the first belongs to IPv6, the second to
	// streams. One error is expected from each, in this order.
	v4->set_ipv6_only_enabled(true);
	v4->set_tcp_no_delay_enabled(true);
	errs = take_errors();
	ASSERT_EQ(2u, errs.size());
	EXPECT_EQ("Condition ' _ip_type == IP::TYPE_IPV4 ' is true.", errs[0]);
	EXPECT_EQ("Condition ' !_is_stream ' is true.", errs[1]);
}

TEST_F(NetSocketPosixTest, UdpPeersExchangeDatagramsOnLoopback) {
	Ref<PacketPeerUDP> server;
	server.instance();
	const int port = free_port(40000, [&](int p) { return server->listen(p, IP_Address("127.0.0.1")) == OK; });
	ASSERT_NE(0, port);
	// Ports already in use may have logged errors during the search; dropping them leaves the
	// final count to the one deliberate failure below.
	take_errors();

	Ref<PacketPeerUDP> client;
	client.instance();
	const uint8_t *got = nullptr;
	int size = 0;
	// No destination has been set yet, so there is nowhere to send.
	EXPECT_EQ(ERR_UNCONFIGURED, client->put_packet((const uint8_t *)"x", 1));
	client->set_dest_address(IP_Address("127.0.0.1"), port);
	ASSERT_EQ(OK, client->put_packet((const uint8_t *)"hello", 5));
	// The encoded variant travels as a datagram of its own, which makes two packets with "hello".
	ASSERT_EQ(OK, client->put_var(Variant(123)));
	ASSERT_TRUE(wait_for([&] { return server->get_available_packet_count() == 2; }));
	ASSERT_EQ(OK, server->get_packet(&got, size));
	ASSERT_EQ(5, size);
	EXPECT_EQ(0, memcmp(got, "hello", 5));
	// The sender address belongs to the packet just taken by get_packet(), so it is read before
	// the next one is fetched.
	EXPECT_EQ(String("127.0.0.1"), String(server->get_packet_address()));
	Variant v;
	ASSERT_EQ(OK, server->get_var(v));
	EXPECT_EQ(Variant(123), v);
	// An empty queue is an ordinary result: it gives ERR_UNAVAILABLE and logs nothing, as the
	// single error counted below confirms.
	EXPECT_EQ(ERR_UNAVAILABLE, server->get_packet(&got, size));

	// Reply to the sender's address and port.
	int client_port = server->get_packet_port();
	// The client never chose a port; the system assigned one when it first sent. The server can
	// only learn it from a received packet.
	server->set_dest_address(server->get_packet_address(), client_port);
	ASSERT_EQ(OK, server->put_packet((const uint8_t *)"back", 4));
	ASSERT_TRUE(wait_for([&] { return client->get_available_packet_count() == 1; }));
	ASSERT_EQ(OK, client->get_packet(&got, size));
	EXPECT_EQ(4, size);
	EXPECT_EQ(512, client->get_max_packet_size());

	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(1u, errs.size());
	EXPECT_EQ("Condition ' !peer_addr.is_valid() ' is true. returned: ERR_UNCONFIGURED", errs[0]);

	server->close();
	EXPECT_FALSE(server->is_listening());
	// A closed peer answers -1, which keeps it distinct from an open one with nothing waiting (0).
	EXPECT_EQ(-1, server->get_available_packet_count());
}

TEST_F(NetSocketPosixTest, UdpReceiveRingDropsWhatDoesNotFit) {
	Ref<PacketPeerUDP> server;
	server.instance();
	// The third argument sets the receive ring to 256 bytes.
	const int port = free_port(42000, [&](int p) { return server->listen(p, IP_Address("127.0.0.1"), 256) == OK; });
	ASSERT_NE(0, port);
	take_errors();
	Ref<PacketPeerUDP> client;
	client.instance();
	client->set_dest_address(IP_Address("127.0.0.1"), port);
	std::vector<uint8_t> data(100, 9);
	// Each 100-byte payload takes 124 bytes in the ring, 24 of them bookkeeping. Two use 248,
	// which leaves no room for a third. Sending still succeeds, since the sender cannot see the
	// drop.
	for (int i = 0; i < 4; i++) {
		ASSERT_EQ(OK, client->put_packet(data.data(), 100));
	}
	// A 256-byte ring holds two entries of 124 bytes; the others are dropped.
	ASSERT_TRUE(wait_for([&] { return server->get_available_packet_count() >= 2; }));
	// Gives the last two datagrams time to arrive; without the pause, a ring that wrongly kept
	// them could still show 2.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_EQ(2, server->get_available_packet_count());
}

TEST_F(NetSocketPosixTest, TcpConnectExchangeAndClose) {
	Ref<TCP_Server> server;
	server.instance();
	const int port = free_port(44000, [&](int p) { return server->listen(uint16_t(p), IP_Address("127.0.0.1")) == OK; });
	ASSERT_NE(0, port);
	take_errors();
	// With no client waiting the call returns a null reference at once instead of blocking.
	EXPECT_TRUE(server->take_connection().is_null());
	EXPECT_EQ(ERR_ALREADY_IN_USE, server->listen(uint16_t(port)));

	Ref<StreamPeerTCP> client;
	client.instance();
	ASSERT_EQ(OK, client->connect_to_host(IP_Address("127.0.0.1"), uint16_t(port)));
	ASSERT_TRUE(wait_for([&] { return server->is_connection_available(); }));
	Ref<StreamPeerTCP> conn = server->take_connection();
	ASSERT_TRUE(conn.is_valid());
	// OK from connect_to_host() may only mean the attempt has begun, so the client's status is
	// polled until it settles.
	ASSERT_TRUE(wait_for([&] { return client->get_status() == StreamPeerTCP::STATUS_CONNECTED; }));
	EXPECT_EQ(StreamPeerTCP::STATUS_CONNECTED, conn->get_status());
	EXPECT_EQ(String("127.0.0.1"), String(conn->get_connected_host()));
	client->set_no_delay(true);

	// Framed packets over the connection in both directions.
	Ref<PacketPeerStream> a;
	a.instance();
	a->set_stream_peer(client);
	Ref<PacketPeerStream> b;
	b.instance();
	b->set_stream_peer(conn);
	ASSERT_EQ(OK, a->put_var(String("ping")));
	// TCP carries bytes without boundaries; the packet layer counts a packet only once its whole
	// frame has arrived.
	ASSERT_TRUE(wait_for([&] { return b->get_available_packet_count() == 1; }));
	Variant v;
	ASSERT_EQ(OK, b->get_var(v));
	EXPECT_EQ(Variant(String("ping")), v);

	// The peer closes: reads give end of file and the status becomes none.
	client->disconnect_from_host();
	EXPECT_EQ(StreamPeerTCP::STATUS_NONE, client->get_status());
	uint8_t buf[4];
	// Let the close reach the other end (loopback: well under this).
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	// The order of these checks matters. The first read meets the end of the stream and gives
	// ERR_FILE_EOF; once the status is none, the same read gives FAILED.
	EXPECT_EQ(ERR_FILE_EOF, conn->get_data(buf, 4));
	EXPECT_EQ(StreamPeerTCP::STATUS_NONE, conn->get_status());
	EXPECT_EQ(FAILED, conn->get_data(buf, 4));
	take_errors();
}

TEST_F(NetSocketPosixTest, TcpConnectToAClosedPortFailsAndTcpOverIpv6) {
	Ref<StreamPeerTCP> client;
	client.instance();
	// Port 1 on loopback is closed on test machines: the attempt ends in an error.
	Error err = client->connect_to_host(IP_Address("127.0.0.1"), 1);
	// A refused connection may show up at once as FAILED or later through the status, depending on
	// when the system reports it. Both paths are accepted.
	if (err == OK) {
		ASSERT_TRUE(wait_for([&] { return client->get_status() != StreamPeerTCP::STATUS_CONNECTING; }));
		EXPECT_EQ(StreamPeerTCP::STATUS_ERROR, client->get_status());
	} else {
		EXPECT_EQ(FAILED, err);
	}
	take_errors();

	// The skip ends the test, so it stands after the IPv4 part, which then runs on every host.
	if (!has_ipv6_loopback()) {
		GTEST_SKIP() << "no IPv6 loopback";
	}
	take_errors();
	Ref<TCP_Server> server;
	server.instance();
	const int port = free_port(46000, [&](int p) { return server->listen(uint16_t(p), IP_Address("*")) == OK; });
	ASSERT_NE(0, port);
	take_errors();
	// The wildcard listener is dual stack: it takes IPv6 and IPv4 clients.
	for (const char *host : { "::1", "127.0.0.1" }) {
		Ref<StreamPeerTCP> c;
		c.instance();
		ASSERT_EQ(OK, c->connect_to_host(IP_Address(host), uint16_t(port))) << host;
		ASSERT_TRUE(wait_for([&] { return server->is_connection_available(); })) << host;
		Ref<StreamPeerTCP> conn = server->take_connection();
		ASSERT_TRUE(conn.is_valid());
		ASSERT_TRUE(wait_for([&] { return c->get_status() == StreamPeerTCP::STATUS_CONNECTED; }));
		c->put_u32(0xabcdef01);
		// put_u32() sends four bytes, and get_u32() needs all of them to have arrived.
		ASSERT_TRUE(wait_for([&] { return conn->get_available_bytes() >= 4; }));
		EXPECT_EQ(0xabcdef01u, conn->get_u32());
		EXPECT_EQ(IP_Address(host), conn->get_connected_host());
	}
}

TEST_F(NetSocketPosixTest, ResolverQueueAndCache) {
	IP_Unix::make_default();
	IP *ip = IP::get_singleton();
	// Records whether this test made the singleton, so that it frees only its own.
	bool created = false;
	if (!ip) {
		ip = IP::create();
		created = true;
	}
	ASSERT_NE(nullptr, ip);

	// This blocking lookup also fills the cache, which lets the first queued query below finish
	// without the thread.
	IP_Address lo = ip->resolve_hostname("localhost", IP::TYPE_IPV4);
	ASSERT_TRUE(lo.is_valid());
	EXPECT_EQ(String("127.0.0.1"), String(lo));

	// Queued lookups are served by the resolver thread; the cached one at once.
	IP::ResolverID first = ip->resolve_hostname_queue_item("localhost", IP::TYPE_IPV4);
	ASSERT_NE(IP::RESOLVER_INVALID_ID, first);
	EXPECT_EQ(IP::RESOLVER_STATUS_DONE, ip->get_resolve_item_status(first));
	ip->clear_cache("localhost");
	IP::ResolverID second = ip->resolve_hostname_queue_item("127.0.0.1", IP::TYPE_IPV4);
	ASSERT_TRUE(wait_for([&] { return ip->get_resolve_item_status(second) != IP::RESOLVER_STATUS_WAITING; }));
	EXPECT_EQ(IP::RESOLVER_STATUS_DONE, ip->get_resolve_item_status(second));
	EXPECT_EQ(String("127.0.0.1"), String(ip->get_resolve_item_address(second)));

	// Every slot taken: the 33rd query is refused.
	std::vector<IP::ResolverID> ids = { first, second };
	// The first two queries still hold their slots, so 30 more fill all 32. A finished query keeps
	// its slot until it is erased.
	for (int i = 2; i < IP::RESOLVER_MAX_QUERIES; i++) {
		ids.push_back(ip->resolve_hostname_queue_item("127.0.0.1", IP::TYPE_IPV4));
		ASSERT_NE(IP::RESOLVER_INVALID_ID, ids.back());
	}
	take_errors();
	EXPECT_EQ(IP::RESOLVER_INVALID_ID, ip->resolve_hostname_queue_item("127.0.0.1"));
	std::vector<std::string> errs = take_errors();
	ASSERT_EQ(1u, errs.size());
	EXPECT_EQ("Out of resolver queries", errs[0]);
	for (IP::ResolverID id : ids) {
		// Each query is allowed to finish before its slot is released.
		ASSERT_TRUE(wait_for([&] { return ip->get_resolve_item_status(id) != IP::RESOLVER_STATUS_WAITING; }));
		ip->erase_resolve_item(id);
	}
	EXPECT_EQ(IP::RESOLVER_STATUS_NONE, ip->get_resolve_item_status(first));
	// Valid ids run from 0 to 31, so 32 is the first one outside and fails the index check,
	// whereas the erased id fails the status check.
	EXPECT_EQ(IP::RESOLVER_STATUS_NONE, ip->get_resolve_item_status(IP::RESOLVER_MAX_QUERIES));
	errs = take_errors();
	ASSERT_EQ(2u, errs.size());
	EXPECT_EQ("Condition status == IP::RESOLVER_STATUS_NONE", errs[0]);
	EXPECT_EQ("Index p_id=32 out of size (IP::RESOLVER_MAX_QUERIES=32)", errs[1]);

	// The local interfaces include loopback.
	List<IP_Address> addrs;
	ip->get_local_addresses(&addrs);
	bool has_lo = false;
	for (List<IP_Address>::Element *E = addrs.front(); E; E = E->next()) {
		has_lo = has_lo || String(E->get()) == "127.0.0.1";
	}
	EXPECT_TRUE(has_lo);

	EXPECT_EQ(nullptr, IP::create());
	errs = take_errors();
	ASSERT_EQ(1u, errs.size());
	// GCC and Clang define NULL as __null, and the macro prints its return value after expansion.
	EXPECT_EQ("Condition ' singleton ' is true. returned: __null", errs[0]);
	if (created) {
		memdelete(ip);
	}
}

} // namespace
