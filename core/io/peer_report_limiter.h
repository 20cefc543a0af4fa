#pragma once

// A per-peer budget for reports about bad input from the network: a few reports a
// second per peer are written, the rest are counted and summed up once that second
// is over (or the peer leaves), so a hostile peer cannot flood the log or slow the
// process down with it.

#include "core/map.h"

#include <cstdint>

class PeerReportLimiter {
	struct Budget {
		uint64_t window_start = 0;
		int count = 0;
		int suppressed = 0;
	};

	Map<int, Budget> budgets;
	int per_second;
	bool pending = false; // Some budget holds reports not yet summed up.

	static void _summarise(int p_peer, int p_suppressed);
	void _flush();

public:
	// True when a report about p_peer may be written now.
	bool may_report(int p_peer);
	// Writes the summary of each budget whose second is over; call once per poll.
	// A flood that stopped would otherwise never be summed up.
	void flush() {
		if (pending) {
			_flush();
		}
	}
	// Sums up and drops a peer's budget (it disconnected).
	void forget(int p_peer);
	void clear() {
		budgets.clear();
		pending = false;
	}

	explicit PeerReportLimiter(int p_per_second) :
		per_second(p_per_second) {}
};
