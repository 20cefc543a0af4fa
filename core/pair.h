#pragma once

// Pair: two values, ordered by the first and then the second.

#include "core/typedefs.h"

template <class F, class S>
struct Pair {
	F first;
	S second;

	Pair() :
		first(), second() {}
	Pair(F p_first, const S &p_second) :
		first(p_first), second(p_second) {}
};

template <class F, class S>
bool operator==(const Pair<F, S> &p_a, const Pair<F, S> &p_b) {
	return (p_a.first == p_b.first) && (p_a.second == p_b.second);
}

template <class F, class S>
bool operator!=(const Pair<F, S> &p_a, const Pair<F, S> &p_b) {
	return !(p_a == p_b);
}

// Orders pairs by first, then second.
template <class F, class S>
struct PairSort {
	bool operator()(const Pair<F, S> &A, const Pair<F, S> &B) const {
		if (A.first != B.first) {
			return A.first < B.first;
		}
		return A.second < B.second;
	}
};
