#pragma once

// A per-peer budget for reports about bad input from the network: a few reports a
// second per peer are written, the rest are counted and summarised once the next
// second begins, so a hostile peer cannot flood the log or slow the process down
// with it.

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

public:
	// True when a report about p_peer may be written now.
	bool may_report(int p_peer);
	// Drops a peer's budget (it disconnected).
	void forget(int p_peer) { budgets.erase(p_peer); }
	void clear() { budgets.clear(); }

	explicit PeerReportLimiter(int p_per_second) :
		per_second(p_per_second) {}
};
