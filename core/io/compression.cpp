/*
 * Runs whole buffers through FastLZ, zlib or zstd in a single call each. A caller asks
 * get_max_compressed_buffer_size for the worst case, allocates that much and hands it to compress,
 * which is given no capacity to check against. decompress and try_decompress do take a capacity
 * and share decompress_impl, where a flag decides about reports. zlib streams are set up and torn
 * down within a call, while the zstd contexts stay with their thread and are reset before each
 * use. The caller has to remember the mode, as nothing here detects it from the data.
 */
#include "core/io/compression.h"

#include "core/error_macros.h"
#include "core/io/fastlz.h"
#include "core/os/memory.h"

#include <zlib.h>
#include <zstd.h>

#include <climits>
#include <cstring>

int Compression::zlib_level = Z_DEFAULT_COMPRESSION;
int Compression::gzip_level = Z_DEFAULT_COMPRESSION;
int Compression::zstd_level = 3;
bool Compression::zstd_long_distance_matching = false;
// Base-2 logarithm of the window in bytes, so 27 means 128 MiB. It is applied only while
// zstd_long_distance_matching is on.
int Compression::zstd_window_log_size = 27;

namespace {

// FastLZ blocks are never shorter than this: shorter inputs are padded with zero
// bytes, and shorter outputs are decompressed through a scratch buffer.
static const int FASTLZ_MIN_BLOCK = 16;

voidpf zlib_alloc(voidpf, uInt p_items, uInt p_size) {
	// Refuses a product that does not fit 32 bits: 65536 items of 65536 bytes fail because 65536 >
	// UINT_MAX / 65536 = 65535. The zero test keeps the division valid.
	if (p_size != 0 && p_items > UINT_MAX / p_size) {
		return Z_NULL;
	}
	return memalloc(size_t(p_items) * p_size);
}

void zlib_free(voidpf, voidpf p_address) {
	memfree(p_address);
}

// Has to run before deflateInit2 or inflateInit2, which already allocate their state through
// zalloc.
void zlib_setup(z_stream &r_strm) {
	memset(&r_strm, 0, sizeof(r_strm));
	r_strm.zalloc = zlib_alloc;
	r_strm.zfree = zlib_free;
	r_strm.opaque = Z_NULL;
}

int zlib_window_bits(Compression::Mode p_mode) {
	// 15 selects a 32 KiB window with the zlib wrapper; adding 16 keeps the window but selects the
	// gzip wrapper. Packing and unpacking both use this value, so a stream must be read back in
	// the mode that wrote it.
	return p_mode == Compression::MODE_DEFLATE ? 15 : 15 + 16;
}

// A deflate stream for the mode (zlib or gzip form) at the level.
int deflate_setup(z_stream &r_strm, int p_level, Compression::Mode p_mode) {
	zlib_setup(r_strm);
	return deflateInit2(&r_strm, p_level, Z_DEFLATED, zlib_window_bits(p_mode), 8, Z_DEFAULT_STRATEGY);
}

// One compression and one decompression context per thread, reused: creating
// them costs more than compressing a network packet.
struct ZstdContexts {
	ZSTD_CCtx *cctx = nullptr;
	ZSTD_DCtx *dctx = nullptr;
	~ZstdContexts() {
		// Either pointer may still be null if the thread only went one way; the zstd free
		// functions accept that.
		ZSTD_freeCCtx(cctx);
		ZSTD_freeDCtx(dctx);
	}
};

ZstdContexts &zstd_contexts() {
	thread_local ZstdContexts contexts;
	return contexts;
}

int decompress_impl(uint8_t *p_dst, int p_dst_max_size, const uint8_t *p_src, int p_src_size, Compression::Mode p_mode, bool p_report) {
	// A null pointer passes only together with a size of zero.
	if (p_src_size < 0 || p_dst_max_size < 0 || (p_src_size > 0 && !p_src) || (p_dst_max_size > 0 && !p_dst)) {
		if (p_report) {
			ERR_FAIL_V(-1);
		}
		return -1;
	}
	switch (p_mode) {
		case Compression::MODE_FASTLZ: {
			// Undoes the padding that compress adds. A 5-byte input was stored as a 16-byte block,
			// so it is unpacked into dst and cut to p_dst_max_size: a capacity of 5 returns 5.
			// With a capacity of 16 or more the padding is returned too, so the caller needs the
			// original size.
			if (p_dst_max_size < FASTLZ_MIN_BLOCK) {
				uint8_t dst[FASTLZ_MIN_BLOCK] = {};
				const int ret = fastlz::decompress(p_src, p_src_size, dst, FASTLZ_MIN_BLOCK);
				if (ret < 0) {
					return -1;
				}
				const int n = ret < p_dst_max_size ? ret : p_dst_max_size;
				if (n > 0) {
					memcpy(p_dst, dst, size_t(n));
				}
				return n;
			}
			return fastlz::decompress(p_src, p_src_size, p_dst, p_dst_max_size);
		}
		case Compression::MODE_DEFLATE:
		case Compression::MODE_GZIP: {
			z_stream strm;
			zlib_setup(strm);
			strm.avail_in = 0;
			strm.next_in = Z_NULL;
			int err = inflateInit2(&strm, zlib_window_bits(p_mode));
			if (err != Z_OK) {
				if (p_report) {
					ERR_FAIL_COND_V(err != Z_OK, -1);
				}
				return -1;
			}
			strm.avail_in = uInt(p_src_size);
			strm.next_in = (Bytef *)p_src;
			strm.avail_out = uInt(p_dst_max_size);
			strm.next_out = p_dst;
			err = inflate(&strm, Z_FINISH);
			const uLong total = strm.total_out;
			inflateEnd(&strm);
			// With Z_FINISH, anything but Z_STREAM_END means the stream was damaged, cut short or
			// larger than p_dst_max_size.
			if (err != Z_STREAM_END) {
				if (p_report) {
					ERR_FAIL_COND_V(err != Z_STREAM_END, -1);
				}
				return -1;
			}
			return int(total);
		}
		case Compression::MODE_ZSTD: {
			ZstdContexts &contexts = zstd_contexts();
			if (!contexts.dctx) {
				contexts.dctx = ZSTD_createDCtx();
				if (!contexts.dctx) {
					return -1;
				}
			}
			// The reset also returns parameters to their defaults, so it must come before they are
			// set.
			ZSTD_DCtx_reset(contexts.dctx, ZSTD_reset_session_and_parameters);
			if (Compression::zstd_long_distance_matching) {
				ZSTD_DCtx_setParameter(contexts.dctx, ZSTD_d_windowLogMax, Compression::zstd_window_log_size);
			}
			const size_t ret = ZSTD_decompressDCtx(contexts.dctx, p_dst, size_t(p_dst_max_size), p_src, size_t(p_src_size));
			if (ZSTD_isError(ret)) {
				return -1;
			}
			return int(ret);
		}
	}
	if (p_report) {
		ERR_FAIL_V(-1);
	}
	return -1;
}

} // namespace

int Compression::compress(uint8_t *p_dst, const uint8_t *p_src, int p_src_size, Mode p_mode) {
	ERR_FAIL_COND_V(p_src_size < 0, -1);
	// An input whose worst case does not fit an int cannot be compressed at once.
	ERR_FAIL_COND_V(p_mode >= MODE_FASTLZ && p_mode <= MODE_GZIP && get_max_compressed_buffer_size(p_src_size, p_mode) < 0, -1);
	ERR_FAIL_COND_V(p_src_size > 0 && (!p_src || !p_dst), -1);
	switch (p_mode) {
		case MODE_FASTLZ: {
			if (p_src_size < FASTLZ_MIN_BLOCK) {
				uint8_t src[FASTLZ_MIN_BLOCK] = {};
				if (p_src_size > 0) {
					memcpy(src, p_src, size_t(p_src_size));
				}
				return fastlz::compress(1, src, FASTLZ_MIN_BLOCK, p_dst);
			}
			// Level 1 reaches back at most 8192 bytes, level 2 up to 73727, which pays off on
			// longer inputs. The block's first byte records the level, so decompression needs no
			// hint.
			return fastlz::compress(p_src_size <= 65535 ? 1 : 2, p_src, p_src_size, p_dst);
		}
		case MODE_DEFLATE:
		case MODE_GZIP: {
			z_stream strm;
			int err = deflate_setup(strm, p_mode == MODE_DEFLATE ? zlib_level : gzip_level, p_mode);
			if (err != Z_OK) {
				return -1;
			}
			const uLong bound = deflateBound(&strm, uLong(p_src_size));
			strm.avail_in = uInt(p_src_size);
			strm.next_in = (Bytef *)p_src;
			// The room offered to deflate is the computed bound, not a measured size of p_dst, so
			// the caller's buffer must really be that large.
			strm.avail_out = uInt(bound);
			strm.next_out = p_dst;
			err = deflate(&strm, Z_FINISH);
			const uLong total = strm.total_out;
			deflateEnd(&strm);
			if (err != Z_STREAM_END) {
				return -1;
			}
			return int(total);
		}
		case MODE_ZSTD: {
			ZstdContexts &contexts = zstd_contexts();
			if (!contexts.cctx) {
				contexts.cctx = ZSTD_createCCtx();
				if (!contexts.cctx) {
					return -1;
				}
			}
			// Clears what an earlier call on this thread left behind, such as long distance
			// matching that has since been switched off.
			ZSTD_CCtx_reset(contexts.cctx, ZSTD_reset_session_and_parameters);
			ZSTD_CCtx_setParameter(contexts.cctx, ZSTD_c_compressionLevel, zstd_level);
			if (zstd_long_distance_matching) {
				ZSTD_CCtx_setParameter(contexts.cctx, ZSTD_c_enableLongDistanceMatching, 1);
				ZSTD_CCtx_setParameter(contexts.cctx, ZSTD_c_windowLog, zstd_window_log_size);
			}
			const int max_dst_size = get_max_compressed_buffer_size(p_src_size, MODE_ZSTD);
			const size_t ret = ZSTD_compress2(contexts.cctx, p_dst, size_t(max_dst_size), p_src, size_t(p_src_size));
			if (ZSTD_isError(ret)) {
				return -1;
			}
			return int(ret);
		}
	}
	// Reached only with a p_mode outside the four; the size check above skips such values, so the
	// error is reported once.
	ERR_FAIL_V(-1);
}

int Compression::get_max_compressed_buffer_size(int p_src_size, Mode p_mode) {
	ERR_FAIL_COND_V(p_src_size < 0, -1);
	switch (p_mode) {
		case MODE_FASTLZ: {
			// Adds 6 percent in 64 bits, as the multiplication by 6 could overflow an int. 1000
			// bytes give 1060; inputs of up to 62 bytes are raised to 66, which also leaves room
			// for the padded 16-byte block.
			int64_t ss = int64_t(p_src_size) + int64_t(p_src_size) * 6 / 100;
			if (ss < 66) {
				ss = 66;
			}
			return ss > INT_MAX ? -1 : int(ss);
		}
		case MODE_DEFLATE:
		case MODE_GZIP: {
			z_stream strm;
			// The bound depends on the stream's wrapper and settings, so a stream is opened just
			// to ask for it.
			if (deflate_setup(strm, Z_DEFAULT_COMPRESSION, p_mode) != Z_OK) {
				return -1;
			}
			const uLong bound = deflateBound(&strm, uLong(p_src_size));
			deflateEnd(&strm);
			return bound > uLong(INT_MAX) ? -1 : int(bound);
		}
		case MODE_ZSTD: {
			const size_t bound = ZSTD_compressBound(size_t(p_src_size));
			return bound > size_t(INT_MAX) ? -1 : int(bound);
		}
	}
	ERR_FAIL_V(-1);
}

int Compression::decompress(uint8_t *p_dst, int p_dst_max_size, const uint8_t *p_src, int p_src_size, Mode p_mode) {
	return decompress_impl(p_dst, p_dst_max_size, p_src, p_src_size, p_mode, true);
}

int Compression::try_decompress(uint8_t *p_dst, int p_dst_max_size, const uint8_t *p_src, int p_src_size, Mode p_mode) {
	return decompress_impl(p_dst, p_dst_max_size, p_src, p_src_size, p_mode, false);
}
