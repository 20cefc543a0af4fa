#include "core/io/fastlz.h"

#include <cstring>

namespace fastlz {

namespace {

static const int HASH_LOG = 13;
static const int HASH_SIZE = 1 << HASH_LOG;
static const int MAX_LITERAL_RUN = 32;
// Distances a near match can express: 13 bits of distance - 1.
static const uint32_t MAX_NEAR_DISTANCE_L1 = 8192;
// At level 2 the top near value (low bits 31, byte 255) announces a far match.
static const uint32_t MAX_NEAR_DISTANCE_L2 = 8191;
static const uint32_t FAR_DISTANCE_BASE = 8192;
static const uint32_t MAX_FAR_DISTANCE = 65535 + FAR_DISTANCE_BASE;
static const uint32_t MAX_MATCH_L1 = 264;
// A far match costs 4 bytes before its length bytes: shorter ones would grow the data.
static const uint32_t MIN_FAR_MATCH = 5;

inline uint32_t hash3(const uint8_t *p) {
	const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
	return (v * 2654435769u) >> (32 - HASH_LOG);
}

uint8_t *emit_literals(uint8_t *op, const uint8_t *p_from, uint32_t p_count) {
	while (p_count > 0) {
		const uint32_t run = p_count < uint32_t(MAX_LITERAL_RUN) ? p_count : uint32_t(MAX_LITERAL_RUN);
		*op++ = uint8_t(run - 1);
		memcpy(op, p_from, run);
		op += run;
		p_from += run;
		p_count -= run;
	}
	return op;
}

uint8_t *emit_match(uint8_t *op, int p_level, uint32_t p_length, uint32_t p_distance) {
	const uint32_t v = p_length - 2;
	const uint32_t top = v < 7 ? v : 7;
	const bool far = p_level == 2 && p_distance > MAX_NEAR_DISTANCE_L2;
	const uint32_t d = far ? 0 : p_distance - 1;
	*op++ = uint8_t((top << 5) | (far ? 31 : (d >> 8)));
	if (top == 7) {
		uint32_t rest = v - 7;
		while (p_level == 2 && rest >= 255) {
			*op++ = 255;
			rest -= 255;
		}
		*op++ = uint8_t(rest);
	}
	if (far) {
		const uint32_t f = p_distance - FAR_DISTANCE_BASE;
		*op++ = 255;
		*op++ = uint8_t(f >> 8);
		*op++ = uint8_t(f & 255);
	} else {
		*op++ = uint8_t(d & 255);
	}
	return op;
}

} // namespace

int compress(int p_level, const uint8_t *p_input, int p_length, uint8_t *r_output) {
	if (p_length < 1 || !p_input || !r_output || (p_level != 1 && p_level != 2)) {
		return 0;
	}
	const uint32_t length = uint32_t(p_length);
	const uint32_t max_distance = p_level == 1 ? MAX_NEAR_DISTANCE_L1 : MAX_FAR_DISTANCE;
	const uint32_t max_match = p_level == 1 ? MAX_MATCH_L1 : length;

	// Positions + 1 of the last 3-byte sequence with each hash; 0 for none.
	uint32_t table[HASH_SIZE];
	memset(table, 0, sizeof(table));

	uint8_t *op = r_output;
	uint32_t anchor = 0;
	uint32_t ip = 0;
	while (ip + 3 <= length) {
		const uint32_t h = hash3(p_input + ip);
		const uint32_t candidate = table[h];
		table[h] = ip + 1;
		if (candidate == 0) {
			ip++;
			continue;
		}
		const uint32_t ref = candidate - 1;
		const uint32_t distance = ip - ref;
		if (distance > max_distance || memcmp(p_input + ref, p_input + ip, 3) != 0) {
			ip++;
			continue;
		}
		uint32_t match = 3;
		while (ip + match < length && match < max_match && p_input[ref + match] == p_input[ip + match]) {
			match++;
		}
		if (p_level == 2 && distance > MAX_NEAR_DISTANCE_L2 && match < MIN_FAR_MATCH) {
			ip++;
			continue;
		}
		// The first instruction is always a literal run: a match needs ref < ip,
		// so none starts at 0 and anchor < ip here on the first one.
		op = emit_literals(op, p_input + anchor, ip - anchor);
		op = emit_match(op, p_level, match, distance);
		ip += match;
		anchor = ip;
		// Remember the sequence just before the next position, so that runs keep
		// matching themselves.
		if (ip >= 2 && ip + 1 <= length) {
			table[hash3(p_input + ip - 2)] = ip - 1;
		}
	}
	op = emit_literals(op, p_input + anchor, length - anchor);

	if (p_level == 2) {
		r_output[0] |= (1 << 5);
	}
	return int(op - r_output);
}

int decompress(const uint8_t *p_input, int p_length, uint8_t *r_output, int p_capacity) {
	if (p_length < 1 || !p_input || p_capacity < 0 || (p_capacity > 0 && !r_output)) {
		return -1;
	}
	const int level = (p_input[0] >> 5) + 1;
	if (level != 1 && level != 2) {
		return -1;
	}
	const uint64_t in_len = uint64_t(p_length);
	const uint64_t cap = uint64_t(p_capacity);
	uint64_t ip = 0;
	uint64_t op = 0;

	uint32_t ctrl = p_input[ip++] & 31;
	for (;;) {
		if (ctrl >= 32) {
			uint64_t len = (ctrl >> 5) - 1;
			const uint32_t ofs = (ctrl & 31) << 8;
			if (len == 6) {
				if (level == 1) {
					if (ip >= in_len) {
						return -1;
					}
					len += p_input[ip++];
				} else {
					uint32_t code;
					do {
						if (ip >= in_len || len > cap) {
							return -1;
						}
						code = p_input[ip++];
						len += code;
					} while (code == 255);
				}
			}
			if (ip >= in_len) {
				return -1;
			}
			const uint32_t code = p_input[ip++];
			uint64_t distance = uint64_t(ofs) + code + 1;
			if (level == 2 && code == 255 && ofs == (31u << 8)) {
				if (in_len - ip < 2) {
					return -1;
				}
				distance = ((uint64_t(p_input[ip]) << 8) | p_input[ip + 1]) + FAR_DISTANCE_BASE;
				ip += 2;
			}
			len += 3;
			if (distance > op || len > cap - op) {
				return -1;
			}
			uint8_t *dst = r_output + op;
			const uint8_t *src = dst - distance;
			if (distance >= len) {
				memcpy(dst, src, len);
			} else {
				// Overlapping: each byte may be one this match just wrote.
				for (uint64_t i = 0; i < len; i++) {
					dst[i] = src[i];
				}
			}
			op += len;
		} else {
			const uint64_t run = uint64_t(ctrl) + 1;
			if (run > in_len - ip || run > cap - op) {
				return -1;
			}
			memcpy(r_output + op, p_input + ip, run);
			ip += run;
			op += run;
		}
		if (ip >= in_len) {
			break;
		}
		ctrl = p_input[ip++];
	}
	return int(op);
}

} // namespace fastlz
