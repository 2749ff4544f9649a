#include "source_stream.h"

#include <algorithm>

namespace fendo {

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
// What one in-system copy asks for; fits a 32-bit size.
constexpr std::int64_t kSystemCopyChunk = 1 << 30;

std::size_t Clamp(std::int64_t count, std::int64_t limit) {
  return static_cast<std::size_t>(std::min(count, limit));
}

}  // namespace

TSourceStream::TSourceStream(TPlatform& platform, TFileHandle source, const TFileInfo& info)
    : FPlatform(platform),
      FSource(source),
      // Pseudo-files (/proc) claim a size of 0 and still have content.
      FKnownSize(info.regular && info.size > 0),
      FSize(info.size),
      FBuffer(static_cast<char*>(::operator new[](kBufferSize, std::align_val_t{kPageSize}))) {}

std::optional<std::int64_t> TSourceStream::KnownSize() const {
  if (!FKnownSize) return std::nullopt;
  return FSize;
}

std::optional<std::int64_t> TSourceStream::Expected(std::int64_t size) const {
  if (!FKnownSize) return std::nullopt;
  return std::clamp<std::int64_t>(FSize - FPosition, 0, size);
}

bool TSourceStream::Fill(std::int64_t wanted, TErrorCode& readError) {
  std::size_t got = 0;
  readError = FPlatform.Read(FSource, FBuffer.get(), Clamp(wanted, kBufferSize), got);
  FBegin = 0;
  FEnd = readError == 0 ? got : 0;
  FPosition += static_cast<std::int64_t>(FEnd);
  return FEnd > 0;
}

TErrorCode TSourceStream::WriteFully(TFileHandle fragment, const char* data, std::size_t count) {
  while (count > 0) {
    std::size_t written = 0;
    if (TErrorCode error = FPlatform.Write(fragment, data, count, written)) return error;
    if (written == 0) return FPlatform.DiskFullCode();
    data += written;
    count -= written;
  }
  return 0;
}

void TSourceStream::CopyInSystem(TFileHandle fragment, std::int64_t count, TResult& result) {
  while (result.got < count) {
    std::size_t copied = 0;
    // Any refusal hands over to the buffer, which also tells a real read
    // error from a real write error.
    if (FPlatform.CopyRange(FSource, fragment, Clamp(count - result.got, kSystemCopyChunk),
                            copied) != 0 ||
        copied == 0)
      return;
    result.got += static_cast<std::int64_t>(copied);
    FPosition += static_cast<std::int64_t>(copied);
  }
}

void TSourceStream::ThroughBuffer(std::int64_t count, std::optional<TFileHandle> fragment,
                                  TResult& result) {
  while (result.got < count) {
    if (Buffered() == 0 && !Fill(count - result.got, result.readError)) return;
    std::size_t take = Clamp(count - result.got, static_cast<std::int64_t>(Buffered()));
    if (fragment) {
      result.writeError = WriteFully(*fragment, FBuffer.get() + FBegin, take);
      if (result.writeError != 0) return;
    }
    FBegin += take;
    result.got += static_cast<std::int64_t>(take);
  }
}

TSourceStream::TResult TSourceStream::CopyTo(TFileHandle fragment, std::int64_t count) {
  TResult result;
  if (FKnownSize) {
    // The size taken at the start is the end: no read is spent to find it.
    count = *Expected(count);
    CopyInSystem(fragment, count, result);
  }
  ThroughBuffer(count, fragment, result);
  return result;
}

TSourceStream::TResult TSourceStream::Pass(std::int64_t count) {
  TResult result;
  if (!FKnownSize) {
    ThroughBuffer(count, std::nullopt, result);
    return result;
  }
  result.got = *Expected(count);
  result.readError = FPlatform.Seek(FSource, FPosition + result.got);
  FPosition += result.got;
  return result;
}

bool TSourceStream::AtEnd(TErrorCode& readError) {
  readError = 0;
  if (Buffered() > 0) return false;
  if (FKnownSize) return FPosition >= FSize;
  return !Fill(kBufferSize, readError);
}

}  // namespace fendo
