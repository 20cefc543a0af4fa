#include "core/io/peer_report_limiter.h"

#include "core/error_macros.h"
#include "core/io/net_clock.h"
#include "core/ustring.h"

bool PeerReportLimiter::may_report(int p_peer) {
	Budget &b = budgets[p_peer];
	const uint64_t now = net_ticks_msec();
	if (now - b.window_start >= 1000) {
		if (b.suppressed > 0) {
			WARN_PRINT("Suppressed " + itos(b.suppressed) + " reports about packets from peer " + itos(p_peer) + ".");
		}
		b.window_start = now;
		b.count = 0;
		b.suppressed = 0;
	}
	if (b.count >= per_second) {
		b.suppressed++;
		return false;
	}
	b.count++;
	return true;
}
