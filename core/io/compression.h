#pragma once

// One buffer at a time, compressed or decompressed in one of four modes: FastLZ
// blocks, zlib (deflate) streams, zstd frames and gzip streams. The levels and the
// zstd window come from process-wide values that the project settings fill.

#include <cstdint>

class Compression {
public:
	static int zlib_level;
	static int gzip_level;
	static int zstd_level;
	static bool zstd_long_distance_matching;
	static int zstd_window_log_size;

	enum Mode : int {
		MODE_FASTLZ,
		MODE_DEFLATE,
		MODE_ZSTD,
		MODE_GZIP
	};

	// Compresses p_src_size bytes into p_dst, which must hold
	// get_max_compressed_buffer_size(p_src_size, p_mode) bytes. Returns the
	// compressed size, or -1.
	static int compress(uint8_t *p_dst, const uint8_t *p_src, int p_src_size, Mode p_mode = MODE_ZSTD);
	// The worst-case compressed size of p_src_size bytes, or -1 for a bad mode.
	static int get_max_compressed_buffer_size(int p_src_size, Mode p_mode = MODE_ZSTD);
	// Decompresses into p_dst of p_dst_max_size bytes. Returns the decompressed
	// size, or -1 (with a report) when the data is malformed or does not fit.
	static int decompress(uint8_t *p_dst, int p_dst_max_size, const uint8_t *p_src, int p_src_size, Mode p_mode = MODE_ZSTD);
	// As decompress, without reports: for data from peers, whose callers limit
	// how often they report a peer's bad packets themselves.
	static int try_decompress(uint8_t *p_dst, int p_dst_max_size, const uint8_t *p_src, int p_src_size, Mode p_mode = MODE_ZSTD);
};
