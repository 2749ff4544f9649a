// The source as the split run consumes it, stretch by stretch: each
// stretch is copied into a fragment or passed over. Memory stays one fixed
// buffer whatever the fragment size.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "platform/platform.h"

namespace fendo {

class TSourceStream {
 public:
  struct TResult {
    std::int64_t got = 0;  // bytes taken from the source
    TErrorCode readError = 0;
    TErrorCode writeError = 0;
  };

  TSourceStream(TPlatform& platform, TFileHandle source, const TFileInfo& info);

  // The source's size, where it tells the end.
  std::optional<std::int64_t> KnownSize() const;
  // The bytes a stretch of size will hold, where the source's size tells.
  std::optional<std::int64_t> Expected(std::int64_t size) const;
  TResult CopyTo(TFileHandle fragment, std::int64_t count);
  TResult Pass(std::int64_t count);
  // A pipe is read ahead to learn whether it has ended.
  bool AtEnd(TErrorCode& readError);

 private:
  static constexpr std::size_t kPageSize = 4096;
  struct TAlignedFree {
    void operator()(char* block) const { ::operator delete[](block, std::align_val_t{kPageSize}); }
  };

  std::size_t Buffered() const { return FEnd - FBegin; }
  bool Fill(std::int64_t wanted, TErrorCode& readError);
  void CopyInSystem(TFileHandle fragment, std::int64_t count, TResult& result);
  // Passes the bytes over where there is no fragment.
  void ThroughBuffer(std::int64_t count, std::optional<TFileHandle> fragment, TResult& result);
  TErrorCode WriteFully(TFileHandle fragment, const char* data, std::size_t count);

  TPlatform& FPlatform;
  TFileHandle FSource;
  bool FKnownSize;  // where a seekable file's size tells its end
  std::int64_t FSize;
  std::int64_t FPosition = 0;
  // Page-aligned: the system copies to and from such a buffer fastest.
  std::unique_ptr<char[], TAlignedFree> FBuffer;
  std::size_t FBegin = 0;
  std::size_t FEnd = 0;
};

}  // namespace fendo
