#define ZSTD_STATIC_LINKING_ONLY  // the context size estimate
#include <zstd.h>

#include "vxpatch/delta.h"
#include "vxpatch/format.h"

namespace vxpatch {

namespace {

constexpr int kMinWindowLog = 10;  // zstd's smallest window

int CeilLog2(uint64_t value) {
  int log = 0;
  while ((uint64_t{1} << log) < value) ++log;
  return log;
}

int WindowLogFor(uint64_t prefix_size, uint64_t target_size) {
  return std::min(kWindowLog, std::max<int>(kMinWindowLog, CeilLog2(prefix_size + target_size)));
}

}  // namespace

uint64_t ZstdEncodeMemory(uint64_t prefix_size, uint64_t target_size, int level) {
  ZSTD_compressionParameters params =
      ZSTD_getCParams(level, target_size, static_cast<size_t>(prefix_size));
  const int window_log = WindowLogFor(prefix_size, target_size);
  params.windowLog = static_cast<unsigned>(window_log);
  params = ZSTD_adjustCParams(params, 0, 0);
  // Long-distance matching adds a table of about a sixteenth of the window (8 bytes for
  // every 128 bytes of it) and its sequences; an eighth and a MiB keep clear of both.
  const uint64_t ldm = (uint64_t{1} << window_log) / 8 + (uint64_t{1} << 20);
  // And the output, as large as its bound.
  return ZSTD_estimateCCtxSize_usingCParams(params) + ldm +
         ZSTD_compressBound(static_cast<size_t>(target_size));
}

bool EncodeZstd(std::string_view prefix, std::string_view target, const DeltaOptions& options,
                std::string* out) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  if (!cctx) return false;
  const int window_log = WindowLogFor(prefix.size(), target.size());
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, options.level);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 1);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_dictIDFlag, 0);
  if (!prefix.empty()) ZSTD_CCtx_refPrefix(cctx, prefix.data(), prefix.size());
  out->resize(ZSTD_compressBound(target.size()));
  const size_t n = ZSTD_compress2(cctx, out->data(), out->size(), target.data(), target.size());
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(n)) return false;
  out->resize(n);
  return true;
}

bool SegmentDecoder::DecodeZstd(std::string_view prefix, std::string_view data, uint8_t* out,
                                size_t size) {
  auto* dctx = static_cast<ZSTD_DCtx*>(dctx_);
  // Checked up front so that data is exactly one frame whose content fills out completely.
  if (!dctx || ZSTD_getFrameContentSize(data.data(), data.size()) != size ||
      ZSTD_findFrameCompressedSize(data.data(), data.size()) != data.size()) {
    return false;
  }
  ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters);
  ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, kWindowLog);
  if (!prefix.empty() && ZSTD_isError(ZSTD_DCtx_refPrefix(dctx, prefix.data(), prefix.size()))) {
    return false;
  }
  const size_t n = ZSTD_decompressDCtx(dctx, out, size, data.data(), data.size());
  return !ZSTD_isError(n) && n == size;
}

}  // namespace vxpatch
