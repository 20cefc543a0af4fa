/*
 * Limits reports for each peer with a one-second window that opens at a report, not at fixed clock
 * seconds. A window that has run out is summed up either by the peer's next report or by the
 * periodic flush, whichever comes first.
 */
#include "core/io/peer_report_limiter.h"

#include "core/error_macros.h"
#include "core/io/net_clock.h"
#include "core/ustring.h"

void PeerReportLimiter::_summarise(int p_peer, int p_suppressed) {
	WARN_PRINT("Suppressed " + itos(p_suppressed) + " reports about packets from peer " + itos(p_peer) + ".");
}

bool PeerReportLimiter::may_report(int p_peer) {
	Budget &b = budgets[p_peer];
	const uint64_t now = net_ticks_msec();
	if (now - b.window_start >= 1000) {
		if (b.suppressed > 0) {
			_summarise(p_peer, b.suppressed);
		}
		b.window_start = now;
		b.count = 0;
		b.suppressed = 0;
	}
	// With a limit of 3, the fourth report within the window is refused and only counted.
	if (b.count >= per_second) {
		b.suppressed++;
		pending = true;
		return false;
	}
	b.count++;
	return true;
}

void PeerReportLimiter::_flush() {
	const uint64_t now = net_ticks_msec();
	bool still_pending = false;
	for (Map<int, Budget>::Element *E = budgets.front(); E; E = E->next()) {
		Budget &b = E->get();
		if (b.suppressed == 0) {
			continue;
		}
		if (now - b.window_start < 1000) {
			still_pending = true;
			continue;
		}
		_summarise(E->key(), b.suppressed);
		b.window_start = now;
		b.count = 0;
		b.suppressed = 0;
	}
	// Recomputed from the budgets, so windows still running get another pass later.
	pending = still_pending;
}

void PeerReportLimiter::forget(int p_peer) {
	const Map<int, Budget>::Element *B = budgets.find(p_peer);
	if (B && B->get().suppressed > 0) {
		_summarise(p_peer, B->get().suppressed);
	}
	budgets.erase(p_peer);
}
