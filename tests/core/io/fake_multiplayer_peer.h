#pragma once

// A transport for the multiplayer layer without a network: packets put are kept
// in an outbox (with the target and transfer mode they were put with), packets
// to receive are queued in the inbox with their sender id. Shared by the unit
// tests and the multiplayer fuzz target.

#include "core/io/networked_multiplayer_peer.h"

#include <deque>
#include <utility>
#include <vector>

struct FakeSentPacket {
	int target;
	int mode;
	std::vector<uint8_t> bytes;
};

class FakeMultiplayerPeer : public NetworkedMultiplayerPeer {
	OVCLASS(FakeMultiplayerPeer, NetworkedMultiplayerPeer);

public:
	int id = 1;
	int target = 0;
	TransferMode mode = TRANSFER_MODE_RELIABLE;
	std::vector<FakeSentPacket> outbox;
	std::deque<std::pair<int, std::vector<uint8_t>>> inbox;
	std::vector<uint8_t> current;

	void set_transfer_mode(TransferMode p_mode) override { mode = p_mode; }
	TransferMode get_transfer_mode() const override { return mode; }
	void set_target_peer(int p_peer_id) override { target = p_peer_id; }
	int get_packet_peer() const override { return inbox.empty() ? 0 : inbox.front().first; }
	bool is_server() const override { return id == 1; }
	void poll() override {}
	int get_unique_id() const override { return id; }
	void set_refuse_new_connections(bool) override {}
	bool is_refusing_new_connections() const override { return false; }
	ConnectionStatus get_connection_status() const override { return CONNECTION_CONNECTED; }
	int get_available_packet_count() const override { return int(inbox.size()); }
	Error get_packet(const uint8_t **r_buffer, int &r_size) override {
		if (inbox.empty()) {
			return ERR_UNAVAILABLE;
		}
		current = inbox.front().second;
		inbox.pop_front();
		*r_buffer = current.data();
		r_size = int(current.size());
		return OK;
	}
	Error put_packet(const uint8_t *p_buffer, int p_size) override {
		outbox.push_back({ target, int(mode), std::vector<uint8_t>(p_buffer, p_buffer + p_size) });
		return OK;
	}
	int get_max_packet_size() const override { return 1 << 24; }
};
