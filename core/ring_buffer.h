#pragma once

// RingBuffer: a fixed-capacity FIFO over a Vector of 2^power slots. The read and
// write positions wrap with the mask 2^power - 1; one slot always stays empty so
// that equal positions mean "empty", which makes the usable capacity 2^power - 1.
// Bulk reads and writes copy as much as fits and return how many elements moved.

#include "core/error_macros.h"
#include "core/vector.h"

template <class T>
class RingBuffer {
	Vector<T> data;
	int read_pos = 0;
	int write_pos = 0;
	int size_mask = 0;

	// Returns the old position and advances p_var by p_size, wrapping.
	inline int inc(int &p_var, int p_size) const {
		int ret = p_var;
		p_var += p_size;
		p_var = p_var & size_mask;
		return ret;
	}

	// Copies p_count elements from slot p_pos on, wrapping at the end.
	void _copy_out(int p_pos, T *p_buf, int p_count) const {
		const T *r = data.ptr();
		for (int i = 0; i < p_count; i++) {
			p_buf[i] = r[(p_pos + i) & size_mask];
		}
	}

public:
	// Takes one element; a default value (with a report) when the buffer is empty.
	T read() {
		ERR_FAIL_COND_V(data_left() < 1, T());
		return data.ptr()[inc(read_pos, 1)];
	}

	// Copies up to p_size elements out; advances past them when p_advance is set.
	int read(T *p_buf, int p_size, bool p_advance = true) {
		p_size = MAX(0, MIN(data_left(), p_size));
		_copy_out(read_pos, p_buf, p_size);
		if (p_advance) {
			inc(read_pos, p_size);
		}
		return p_size;
	}

	// Copies up to p_size elements starting p_offset past the read position,
	// without consuming them.
	int copy(T *p_buf, int p_offset, int p_size) const {
		int available = data_left() - p_offset;
		if (p_offset < 0 || available <= 0 || p_size <= 0) {
			return 0;
		}
		p_size = MIN(available, p_size);
		_copy_out((read_pos + p_offset) & size_mask, p_buf, p_size);
		return p_size;
	}

	// Searches the p_max_size unread elements that start p_offset past the read
	// position for t; its distance from that start, or -1.
	int find(const T &t, int p_offset, int p_max_size) const {
		int available = data_left() - p_offset;
		if (p_offset < 0 || available <= 0 || p_max_size <= 0) {
			return -1;
		}
		p_max_size = MIN(available, p_max_size);
		const T *r = data.ptr();
		int start = read_pos + p_offset;
		for (int i = 0; i < p_max_size; i++) {
			if (r[(start + i) & size_mask] == t) {
				return i;
			}
		}
		return -1;
	}

	inline int advance_read(int p_n) {
		p_n = MIN(p_n, data_left());
		inc(read_pos, p_n);
		return p_n;
	}

	inline int decrease_write(int p_n) {
		p_n = MIN(p_n, data_left());
		inc(write_pos, size_mask + 1 - p_n);
		return p_n;
	}

	// Adds one element; FAILED when full.
	Error write(const T &p_v) {
		ERR_FAIL_COND_V(space_left() < 1, FAILED);
		data.write[inc(write_pos, 1)] = p_v;
		return OK;
	}

	// Copies in as many of p_size elements as fit; how many were copied.
	int write(const T *p_buf, int p_size) {
		p_size = MAX(0, MIN(space_left(), p_size));
		if (p_size > 0) {
			T *w = data.ptrw();
			for (int i = 0; i < p_size; i++) {
				w[(write_pos + i) & size_mask] = p_buf[i];
			}
		}
		inc(write_pos, p_size);
		return p_size;
	}

	inline int space_left() const {
		if (data.empty()) {
			return 0;
		}
		int left = read_pos - write_pos;
		if (left < 0) {
			return size() + left - 1;
		}
		if (left == 0) {
			return size() - 1;
		}
		return left - 1;
	}

	inline int data_left() const {
		if (data.empty()) {
			return 0;
		}
		return size() - space_left() - 1;
	}

	// Number of slots (2^power); one more than the capacity.
	inline int size() const { return data.size(); }

	inline void clear() {
		read_pos = 0;
		write_pos = 0;
	}

	// Changes the slot count to 2^p_power. Unread data is kept, oldest first, as
	// far as the new capacity allows.
	void resize(int p_power) {
		ERR_FAIL_COND(p_power < 0 || p_power > 30);
		int new_size = 1 << p_power;
		int kept = data_left();
		Vector<T> new_data;
		if (new_data.resize(new_size) != OK) {
			return;
		}
		kept = MIN(kept, new_size - 1);
		if (kept > 0) {
			read(new_data.ptrw(), kept, false);
		}
		data = new_data;
		read_pos = 0;
		write_pos = kept & (new_size - 1);
		size_mask = new_size - 1;
	}

	explicit RingBuffer(int p_power = 0) {
		resize(p_power);
	}
};
