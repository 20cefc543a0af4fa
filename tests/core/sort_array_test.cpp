#include "core/sort_array.h"
#include "core/vector.h"

#include "captured_errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

class SortArrayTest : public CapturedErrors {};

// The data to sort sits between two guard zones of one buffer. The comparator flags
// every element it is handed from a guard zone: that is a read outside the range.
struct GuardedBuffer {
	static constexpr int GUARD = 64;
	static inline const float *begin = nullptr;
	static inline const float *data_begin = nullptr;
	static inline const float *data_end = nullptr;
	static inline const float *end = nullptr;
	static inline int outside_reads = 0;

	std::vector<float> storage;

	explicit GuardedBuffer(const std::vector<float> &p_data) {
		storage.assign(GUARD, -1e30f);
		storage.insert(storage.end(), p_data.begin(), p_data.end());
		storage.insert(storage.end(), GUARD, -1e30f);
		begin = storage.data();
		data_begin = begin + GUARD;
		data_end = data_begin + p_data.size();
		end = data_end + GUARD;
		outside_reads = 0;
	}
	float *data() { return storage.data() + GUARD; }
	int size() const { return int(storage.size()) - 2 * GUARD; }

	static void check(const float *p) {
		if (p >= begin && p < end && (p < data_begin || p >= data_end)) {
			outside_reads++;
		}
	}
};

struct CheckedLess {
	bool operator()(const float &a, const float &b) const {
		GuardedBuffer::check(&a);
		GuardedBuffer::check(&b);
		return a < b;
	}
};

struct CheckedAlwaysTrue {
	bool operator()(const float &a, const float &b) const {
		GuardedBuffer::check(&a);
		GuardedBuffer::check(&b);
		return true;
	}
};

enum Pattern {
	ASCENDING,
	DESCENDING,
	ZIGZAG, // small and large values alternating
};

// p_before numbers, a NaN, then p_after numbers.
std::vector<float> with_nan(int p_before, int p_after, Pattern p_pattern) {
	std::vector<float> out;
	int n = p_before + p_after;
	for (int k = 0; k < n; k++) {
		if (k == p_before) {
			out.push_back(std::numeric_limits<float>::quiet_NaN());
		}
		switch (p_pattern) {
			case ASCENDING:
				out.push_back(float(k % 7));
				break;
			case DESCENDING:
				out.push_back(float(n - k));
				break;
			case ZIGZAG:
				out.push_back(float(k % 2 ? k : 50 - k));
				break;
		}
	}
	if (p_after == 0) {
		out.push_back(std::numeric_limits<float>::quiet_NaN());
	}
	return out;
}

template <class Sorter>
void run_sort(GuardedBuffer &p_buffer) {
	Sorter sorter;
	sorter.sort(p_buffer.data(), p_buffer.size());
}

// The elements in ascending order, NaN shown as a large number so the lists compare.
std::vector<float> sorted_copy(std::vector<float> p_data) {
	for (float &f : p_data) {
		if (std::isnan(f)) {
			f = 1e38f;
		}
	}
	std::sort(p_data.begin(), p_data.end());
	return p_data;
}

} // namespace

// A NaN makes the less-than inconsistent; the plain sort must stay inside the
// array and keep every element, without claiming the comparator is broken.
TEST_F(SortArrayTest, PlainSortWithNanStaysInRange) {
	const std::vector<std::vector<float>> inputs = {
		with_nan(16, 16, ZIGZAG), // reads 8 elements below the array when unguarded
		with_nan(16, 16, ASCENDING),
		with_nan(16, 16, DESCENDING),
		with_nan(0, 40, DESCENDING),
		with_nan(40, 0, DESCENDING),
		with_nan(100, 300, ZIGZAG),
		with_nan(300, 100, ASCENDING),
	};
	for (size_t c = 0; c < inputs.size(); c++) {
		GuardedBuffer buffer(inputs[c]);
		run_sort<SortArray<float, CheckedLess>>(buffer);
		EXPECT_EQ(GuardedBuffer::outside_reads, 0) << "case " << c;
		std::vector<float> out(buffer.data(), buffer.data() + buffer.size());
		EXPECT_EQ(sorted_copy(out), sorted_copy(inputs[c])) << "case " << c; // same elements
		EXPECT_EQ(std::count_if(out.begin(), out.end(), [](float f) { return std::isnan(f); }), 1);
		EXPECT_EQ(buffer.storage.front(), -1e30f);
		EXPECT_EQ(buffer.storage.back(), -1e30f);
	}
	EXPECT_TRUE(errors.empty());

	Vector<float> v;
	for (float f : with_nan(16, 16, ZIGZAG)) {
		v.push_back(f);
	}
	v.sort();
	EXPECT_EQ(v.size(), 33);
}

TEST_F(SortArrayTest, ValidatedSortReportsAComparatorThatAlwaysSaysTrue) {
	for (int n : { 17, 33, 200 }) {
		std::vector<float> input;
		for (int i = 0; i < n; i++) {
			input.push_back(float(i));
		}
		GuardedBuffer buffer(input);
		run_sort<SortArray<float, CheckedAlwaysTrue, true>>(buffer);
		EXPECT_EQ(GuardedBuffer::outside_reads, 0) << n;
		std::vector<float> out(buffer.data(), buffer.data() + buffer.size());
		EXPECT_EQ(sorted_copy(out), input) << n;
		std::vector<std::string> reported = take_errors();
		ASSERT_FALSE(reported.empty()) << n;
		for (const std::string &e : reported) {
			EXPECT_EQ(e, "bad comparison function; sorting will be broken");
		}
	}

	// Unvalidated sorts stay in range just the same, silently.
	GuardedBuffer buffer(with_nan(20, 20, ASCENDING));
	run_sort<SortArray<float, CheckedAlwaysTrue>>(buffer);
	EXPECT_EQ(GuardedBuffer::outside_reads, 0);
	EXPECT_TRUE(errors.empty());
}

TEST_F(SortArrayTest, HeapFallbackPartialSortAndNthElement) {
	// Organ-pipe data drives median-of-three quicksort deep; the depth limit then
	// hands the range to heap sort.
	std::vector<int> data;
	for (int i = 0; i < 2048; i++) {
		data.push_back(i < 1024 ? i : 2047 - i);
	}
	std::vector<int> expect = data;
	std::sort(expect.begin(), expect.end());

	SortArray<int> sorter;
	std::vector<int> sorted = data;
	sorter.sort(sorted.data(), int(sorted.size()));
	EXPECT_EQ(sorted, expect);

	std::vector<int> partial = data;
	sorter.partial_sort(0, int(partial.size()), 10, partial.data());
	EXPECT_EQ(std::vector<int>(partial.begin(), partial.begin() + 10), std::vector<int>(expect.begin(), expect.begin() + 10));

	std::vector<int> nth = data;
	sorter.nth_element(0, int(nth.size()), 700, nth.data());
	EXPECT_EQ(nth[700], expect[700]);
	for (int i = 0; i < 700; i++) {
		ASSERT_LE(nth[i], nth[700]);
	}
}
