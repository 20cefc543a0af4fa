#pragma once

// SortArray: the engine's one sort routine, an introsort (quicksort with a median of
// three, falling back to heap sort past a depth limit, finished by insertion sort).
//
// The comparator is a strict less-than. A comparator that is not a strict weak order
// (one element NaN among numbers, a script comparator that always says true, values
// that do not compare) would make the classic unguarded scans run off the ends of
// the range, so every scan here stops at the range's bounds. With a proper
// comparator those bounds are never reached and the result is the same element
// order the unbounded algorithm gives. With Validate set (sorts driven by a
// user-supplied comparator) hitting a bound is reported as a bad comparison
// function; the sort then finishes with an unspecified order, still inside the range.

#include "core/error_macros.h"
#include "core/typedefs.h"

#include <utility>

template <class T>
struct _DefaultComparator {
	_FORCE_INLINE_ bool operator()(const T &a, const T &b) const { return (a < b); }
};

template <class T, class Comparator = _DefaultComparator<T>, bool Validate = false>
class SortArray {
	enum {
		INTROSORT_THRESHOLD = 16
	};

	_FORCE_INLINE_ static void _report_bad_compare() {
		if constexpr (Validate) {
			ERR_PRINT("bad comparison function; sorting will be broken");
		}
	}

public:
	Comparator compare;

	inline const T &median_of_3(const T &a, const T &b, const T &c) const {
		if (compare(a, b)) {
			if (compare(b, c)) {
				return b;
			} else if (compare(a, c)) {
				return c;
			} else {
				return a;
			}
		} else if (compare(a, c)) {
			return a;
		} else if (compare(b, c)) {
			return c;
		} else {
			return b;
		}
	}

	// floor(log2 n) for n >= 1.
	inline int bitlog(int n) const {
		int k;
		for (k = 0; n != 1; n >>= 1) {
			++k;
		}
		return k;
	}

	/* Heap functions; their indices are structural, so no comparator can push them
	 * out of the range. */

	inline void push_heap(int p_first, int p_hole_idx, int p_top_index, T p_value, T *p_array) const {
		int parent = (p_hole_idx - 1) / 2;
		while (p_hole_idx > p_top_index && compare(p_array[p_first + parent], p_value)) {
			p_array[p_first + p_hole_idx] = std::move(p_array[p_first + parent]);
			p_hole_idx = parent;
			parent = (p_hole_idx - 1) / 2;
		}
		p_array[p_first + p_hole_idx] = std::move(p_value);
	}

	inline void pop_heap(int p_first, int p_last, int p_result, T p_value, T *p_array) const {
		p_array[p_result] = std::move(p_array[p_first]);
		adjust_heap(p_first, 0, p_last - p_first, std::move(p_value), p_array);
	}

	inline void pop_heap(int p_first, int p_last, T *p_array) const {
		T value = std::move(p_array[p_last - 1]);
		pop_heap(p_first, p_last - 1, p_last - 1, std::move(value), p_array);
	}

	inline void adjust_heap(int p_first, int p_hole_idx, int p_len, T p_value, T *p_array) const {
		int top_index = p_hole_idx;
		int second_child = 2 * p_hole_idx + 2;

		while (second_child < p_len) {
			if (compare(p_array[p_first + second_child], p_array[p_first + (second_child - 1)])) {
				second_child--;
			}
			p_array[p_first + p_hole_idx] = std::move(p_array[p_first + second_child]);
			p_hole_idx = second_child;
			second_child = 2 * (second_child + 1);
		}

		if (second_child == p_len) {
			p_array[p_first + p_hole_idx] = std::move(p_array[p_first + (second_child - 1)]);
			p_hole_idx = second_child - 1;
		}
		push_heap(p_first, p_hole_idx, top_index, std::move(p_value), p_array);
	}

	inline void make_heap(int p_first, int p_last, T *p_array) const {
		if (p_last - p_first < 2) {
			return;
		}
		int len = p_last - p_first;
		int parent = (len - 2) / 2;

		while (true) {
			T value = p_array[p_first + parent];
			adjust_heap(p_first, parent, len, std::move(value), p_array);
			if (parent == 0) {
				return;
			}
			parent--;
		}
	}

	inline void sort_heap(int p_first, int p_last, T *p_array) const {
		while (p_last - p_first > 1) {
			pop_heap(p_first, p_last--, p_array);
		}
	}

	inline void partial_select(int p_first, int p_middle, int p_last, T *p_array) const {
		make_heap(p_first, p_middle, p_array);
		for (int i = p_middle; i < p_last; i++) {
			if (compare(p_array[i], p_array[p_first])) {
				T value = std::move(p_array[i]);
				pop_heap(p_first, p_middle, i, std::move(value), p_array);
			}
		}
	}

	// Sorts [p_first, p_middle) with the smallest elements of [p_first, p_last).
	inline void partial_sort(int p_first, int p_last, int p_middle, T *p_array) const {
		partial_select(p_first, p_middle, p_last, p_array);
		sort_heap(p_first, p_middle, p_array);
	}

	// Hoare partition around p_pivot. Both scans stop at the range's ends, which a
	// proper comparator never reaches (the pivot is one of the range's elements).
	inline int partitioner(int p_first, int p_last, T p_pivot, T *p_array) const {
		const int unmodified_first = p_first;
		const int unmodified_last = p_last;

		while (true) {
			while (compare(p_array[p_first], p_pivot)) {
				if (unlikely(p_first == unmodified_last - 1)) {
					_report_bad_compare();
					break;
				}
				p_first++;
			}
			p_last--;
			while (compare(p_pivot, p_array[p_last])) {
				if (unlikely(p_last == unmodified_first)) {
					_report_bad_compare();
					break;
				}
				p_last--;
			}

			if (!(p_first < p_last)) {
				return p_first;
			}

			std::swap(p_array[p_first], p_array[p_last]);
			p_first++;
		}
	}

	// Partitions around the median of the first, middle and last elements.
	inline int partition_at_median(int p_first, int p_last, T *p_array) const {
		const T &pivot = median_of_3(p_array[p_first], p_array[p_first + (p_last - p_first) / 2], p_array[p_last - 1]);
		return partitioner(p_first, p_last, pivot, p_array);
	}

	inline void introsort(int p_first, int p_last, T *p_array, int p_max_depth) const {
		while (p_last - p_first > INTROSORT_THRESHOLD) {
			if (p_max_depth == 0) {
				partial_sort(p_first, p_last, p_last, p_array);
				return;
			}

			p_max_depth--;

			int cut = partition_at_median(p_first, p_last, p_array);

			introsort(cut, p_last, p_array, p_max_depth);
			p_last = cut;
		}
	}

	inline void introselect(int p_first, int p_nth, int p_last, T *p_array, int p_max_depth) const {
		while (p_last - p_first > 3) {
			if (p_max_depth == 0) {
				partial_select(p_first, p_nth + 1, p_last, p_array);
				std::swap(p_array[p_first], p_array[p_nth]);
				return;
			}

			p_max_depth--;

			int cut = partition_at_median(p_first, p_last, p_array);

			if (cut <= p_nth) {
				p_first = cut;
			} else {
				p_last = cut;
			}
		}

		insertion_sort(p_first, p_last, p_array);
	}

	// Moves p_value down from p_last to its place. "Unguarded": it relies on a
	// smaller-or-equal element sitting somewhere below, which introsort guarantees
	// for a proper comparator; p_first bounds the scan for any other.
	inline void unguarded_linear_insert(int p_first, int p_last, T p_value, T *p_array) const {
		int next = p_last - 1;
		while (compare(p_value, p_array[next])) {
			p_array[p_last] = std::move(p_array[next]);
			p_last = next;
			if (unlikely(next == p_first)) {
				_report_bad_compare();
				break;
			}
			next--;
		}
		p_array[p_last] = std::move(p_value);
	}

	inline void linear_insert(int p_first, int p_last, T *p_array) const {
		T val = std::move(p_array[p_last]);
		if (compare(val, p_array[p_first])) {
			for (int i = p_last; i > p_first; i--) {
				p_array[i] = std::move(p_array[i - 1]);
			}
			p_array[p_first] = std::move(val);
		} else {
			unguarded_linear_insert(p_first, p_last, std::move(val), p_array);
		}
	}

	inline void insertion_sort(int p_first, int p_last, T *p_array) const {
		if (p_first == p_last) {
			return;
		}
		for (int i = p_first + 1; i != p_last; i++) {
			linear_insert(p_first, i, p_array);
		}
	}

	inline void unguarded_insertion_sort(int p_first, int p_last, T *p_array, int p_bound) const {
		for (int i = p_first; i != p_last; i++) {
			unguarded_linear_insert(p_bound, i, std::move(p_array[i]), p_array);
		}
	}

	inline void final_insertion_sort(int p_first, int p_last, T *p_array) const {
		if (p_last - p_first > INTROSORT_THRESHOLD) {
			insertion_sort(p_first, p_first + INTROSORT_THRESHOLD, p_array);
			unguarded_insertion_sort(p_first + INTROSORT_THRESHOLD, p_last, p_array, p_first);
		} else {
			insertion_sort(p_first, p_last, p_array);
		}
	}

	inline void sort_range(int p_first, int p_last, T *p_array) const {
		if (p_first != p_last) {
			introsort(p_first, p_last, p_array, bitlog(p_last - p_first) * 2);
			final_insertion_sort(p_first, p_last, p_array);
		}
	}

	inline void sort(T *p_array, int p_len) const {
		sort_range(0, p_len, p_array);
	}

	// Puts the element that belongs at p_nth there, smaller ones before it and
	// larger ones after.
	inline void nth_element(int p_first, int p_last, int p_nth, T *p_array) const {
		if (p_first == p_last || p_nth == p_last) {
			return;
		}
		introselect(p_first, p_nth, p_last, p_array, bitlog(p_last - p_first) * 2);
	}
};

// Binary search of p_val in p_array[0, p_size), sorted ascending by
// p_key_of(element) under <. Returns the element's index with r_exact set, or the
// index at which p_val would be inserted to keep the order.
template <class E, class K, class KeyOf>
inline int sorted_array_find(const E *p_array, int p_size, const K &p_val, KeyOf p_key_of, bool &r_exact) {
	r_exact = false;
	if (p_size <= 0) {
		return 0;
	}

	int low = 0;
	int high = p_size - 1;
	int middle = 0;

	while (low <= high) {
		middle = (low + high) / 2;

		if (p_val < p_key_of(p_array[middle])) {
			high = middle - 1;
		} else if (p_key_of(p_array[middle]) < p_val) {
			low = middle + 1;
		} else {
			r_exact = true;
			return middle;
		}
	}

	if (p_key_of(p_array[middle]) < p_val) {
		middle++;
	}
	return middle;
}
