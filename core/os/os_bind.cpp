#include "core/os/os_bind.h"

#include "core/class_db.h"
#include "core/error_macros.h"
#include "core/os/os.h"

uint64_t _OS::get_ticks_usec() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), 0);
	return OS::get_singleton()->get_ticks_usec();
}

uint64_t _OS::get_ticks_msec() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), 0);
	return OS::get_singleton()->get_ticks_msec();
}

uint64_t _OS::get_unix_time() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), 0);
	return OS::get_singleton()->get_unix_time();
}

uint64_t _OS::get_system_time_msecs() const {
	ERR_FAIL_NULL_V(OS::get_singleton(), 0);
	return OS::get_singleton()->get_system_time_msecs();
}

void _OS::delay_usec(int p_usec) const {
	ERR_FAIL_NULL(OS::get_singleton());
	// A negative delay from a script is no delay, not four billion microseconds.
	OS::get_singleton()->delay_usec(p_usec > 0 ? uint32_t(p_usec) : 0);
}

void _OS::delay_msec(int p_msec) const {
	ERR_FAIL_NULL(OS::get_singleton());
	// Split so that long delays do not overflow the microsecond count.
	for (int left = p_msec > 0 ? p_msec : 0; left > 0;) {
		const int chunk = left > 1000000 ? 1000000 : left;
		OS::get_singleton()->delay_usec(uint32_t(chunk) * 1000u);
		left -= chunk;
	}
}

void _OS::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_ticks_usec"), &_OS::get_ticks_usec);
	ClassDB::bind_method(D_METHOD("get_ticks_msec"), &_OS::get_ticks_msec);
	ClassDB::bind_method(D_METHOD("get_unix_time"), &_OS::get_unix_time);
	ClassDB::bind_method(D_METHOD("get_system_time_msecs"), &_OS::get_system_time_msecs);
	ClassDB::bind_method(D_METHOD("delay_usec", "usec"), &_OS::delay_usec);
	ClassDB::bind_method(D_METHOD("delay_msec", "msec"), &_OS::delay_msec);
}
