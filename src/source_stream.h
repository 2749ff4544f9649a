// The source as the split run consumes it, stretch by stretch: each
// stretch is copied into a fragment or passed over. Memory stays one fixed
// buffer whatever the fragment size.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "platform/files.h"

namespace fendo {

class TSourceStream {
 public:
  struct TResult {
    std::int64_t got = 0;  // bytes taken from the source (and written, for a copy)
    TErrorCode readError = 0;
    TErrorCode writeError = 0;
  };

  TSourceStream(TFiles& files, TFileHandle source, const TFileInfo& info);

  // The source's size as last learned, where a size tells its end.
  std::optional<std::int64_t> KnownSize() const;
  // The bytes the next stretch of at most count will hold, where the
  // source's size tells. A file can change while it is split: the size is
  // learned anew when the one known says the stretch reaches the end.
  std::optional<std::int64_t> Expected(std::int64_t count, TErrorCode& readError);
  // Copies up to count bytes; fewer only where the source ends first or a
  // read or a write fails.
  TResult CopyTo(TFileHandle fragment, std::int64_t count);
  TResult Pass(std::int64_t count);
  // Whether the source has no more bytes: a pipe is read ahead, a file's
  // size is learned anew at the end the size known so far gives.
  bool AtEnd(TErrorCode& readError);
  // How many bytes were taken from the source.
  std::int64_t Consumed() const { return FPosition - static_cast<std::int64_t>(Buffered()); }
  // Goes back to where consumed was that many bytes, to write a fragment
  // anew; false where the source is a stream that gave them away already,
  // or where a file cannot seek there.
  bool ReturnTo(std::int64_t consumed);
  // A refused copy in the system is not tried again, unless a new medium
  // may have come.
  void NewMedium() { FCopyRefused = false; }

 private:
  static constexpr std::size_t kPageSize = 4096;
  struct TAlignedFree {
    void operator()(char* block) const { ::operator delete[](block, std::align_val_t{kPageSize}); }
  };

  std::size_t Buffered() const { return FEnd - FBegin; }
  std::int64_t Remaining() const;
  // The size the source has now: a file can change while it is read.
  TErrorCode LearnSize();
  bool Fill(std::int64_t wanted, TErrorCode& readError);
  void CopyInSystem(TFileHandle fragment, std::int64_t count, TResult& result);
  // Passes the bytes over where there is no fragment.
  void ThroughBuffer(std::int64_t count, std::optional<TFileHandle> fragment, TResult& result);

  TFiles& FFiles;
  TFileHandle FSource;
  bool FSeekable;
  bool FKnownSize;  // where a seekable file's size tells its end
  bool FCopyRefused = false;
  std::int64_t FSize;
  std::int64_t FPosition = 0;
  // Page-aligned: the system copies to and from such a buffer fastest.
  std::unique_ptr<char[], TAlignedFree> FBuffer;
  std::size_t FBegin = 0;
  std::size_t FEnd = 0;
};

}  // namespace fendo
