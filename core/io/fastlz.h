#pragma once

// The FastLZ block format: a byte-oriented LZ77 stream of literal runs and back
// references, in two levels. The top three bits of the first byte give the level
// (0 for level 1, 1 for level 2); the first instruction is always a literal run.
//
// Instructions (the first byte's low five bits, then its top three bits, decide):
// - top bits 0: a literal run of (low bits + 1) bytes, 1 to 32, which follow.
// - top bits t = 1..7: a match. Its length is t + 2; for t = 7 length bytes follow
//   (level 1: one byte added to 9; level 2: bytes added up while they are 255).
//   The distance back is (low bits << 8) + the next byte + 1, at most 8192. At
//   level 2, low bits 31 with a next byte of 255 announce a far match: a 16-bit
//   big-endian value follows and the distance is that value + 8192.
//
// The decoder reads data from peers and files: every read and every copy is
// checked against both buffers, and malformed input is an error, never a read or
// write out of range.

#include <cstdint>

namespace fastlz {

// Compresses p_length bytes (at least 1) at the given level (1 or 2) into r_output,
// which must hold p_length + p_length / 16 + 2 bytes (every 32 bytes of
// incompressible input cost one more). Returns the compressed size, 0 on bad
// arguments.
int compress(int p_level, const uint8_t *p_input, int p_length, uint8_t *r_output);

// Decompresses a block into r_output of p_capacity bytes. Returns the decompressed
// size, or -1 when the block is malformed or does not fit.
int decompress(const uint8_t *p_input, int p_length, uint8_t *r_output, int p_capacity);

} // namespace fastlz
