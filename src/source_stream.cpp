/*
 * Moves a source's bytes into fragments, or skips them, keeping count of how far it got. FPosition
 * also counts the bytes still waiting between FBegin and FEnd, so reading, skipping and returning
 * must keep the three in step. CopyTo tries the system's own copy first where the size is known
 * and lets the buffer finish; a source of unknown size goes through the buffer alone, and only a
 * read finds its end.
 */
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

// Writes until all is written or the write fails; written counts what the
// fragment took either way.
TErrorCode WriteFully(TFiles& files, TFileHandle fragment, const char* data, std::size_t count,
                      std::size_t& written) {
  written = 0;
  while (written < count) {
    std::size_t step = 0;
    if (TErrorCode error = files.Write(fragment, data + written, count - written, step))
      return error;
    // A write that takes nothing yet reports no error would loop here forever, so it counts as a
    // full volume.
    if (step == 0) return DiskFullCode(files.Style());
    written += step;
  }
  return 0;
}

}  // namespace

TSourceStream::TSourceStream(TFiles& files, TFileHandle source, const TFileInfo& info)
    : FFiles(files),
      FSource(source),
      FSeekable(info.regular),
      // Pseudo-files (/proc) claim a size of 0 and still have content.
      FKnownSize(info.regular && info.size > 0),
      FSize(info.size),
      FBuffer(static_cast<char*>(::operator new[](kBufferSize, std::align_val_t{kPageSize}))) {}

std::optional<std::int64_t> TSourceStream::KnownSize() const {
  if (!FKnownSize) return std::nullopt;
  return FSize;
}

std::int64_t TSourceStream::Remaining() const {
  return std::max<std::int64_t>(FSize - Consumed(), 0);
}

TErrorCode TSourceStream::LearnSize() {
  TFileInfo now;
  TErrorCode code = FFiles.Describe(FSource, now);
  if (code == 0) FSize = now.size;
  return code;
}

std::optional<std::int64_t> TSourceStream::Expected(std::int64_t count, TErrorCode& readError) {
  readError = 0;
  if (!FKnownSize) return std::nullopt;
  // The size is asked again only when count reaches the known end, as the file may have changed.
  // With 100 known, 90 consumed and a count of 20, a file grown to 105 gives 15.
  if (Remaining() <= count) readError = LearnSize();
  return std::min(Remaining(), count);
}

// Overwrites the buffer from its start, so callers come only with it empty. False means the end or
// an error; readError tells which.
bool TSourceStream::Fill(std::int64_t wanted, TErrorCode& readError) {
  std::size_t got = 0;
  readError = FFiles.Read(FSource, FBuffer.get(), Clamp(wanted, kBufferSize), got);
  FBegin = 0;
  FEnd = readError == 0 ? got : 0;
  FPosition += static_cast<std::int64_t>(FEnd);
  return FEnd > 0;
}

void TSourceStream::CopyInSystem(TFileHandle fragment, std::int64_t count, TResult& result) {
  while (result.got < count && !FCopyRefused) {
    std::size_t copied = 0;
    // Any refusal hands over to the buffer, which also tells a real read
    // error from a real write error, and the real end from a stop.
    if (FFiles.CopyRange(FSource, fragment, Clamp(count - result.got, kSystemCopyChunk), copied) !=
        0) {
      FCopyRefused = true;
      return;
    }
    // Not taken as a refusal: the buffer's read then finds out whether this is the end.
    if (copied == 0) return;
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
      std::size_t written = 0;
      result.writeError = WriteFully(FFiles, *fragment, FBuffer.get() + FBegin, take, written);
      // After a failed write only the bytes the fragment took count as consumed.
      take = written;
    }
    FBegin += take;
    result.got += static_cast<std::int64_t>(take);
    // The rest stays unread: nobody waits on a slow pipe for a lost cause.
    if (result.writeError != 0) return;
  }
}

TSourceStream::TResult TSourceStream::CopyTo(TFileHandle fragment, std::int64_t count) {
  TResult result;
  if (FKnownSize) CopyInSystem(fragment, count, result);
  ThroughBuffer(count, fragment, result);
  return result;
}

TSourceStream::TResult TSourceStream::Pass(std::int64_t count) {
  TResult result;
  if (!FKnownSize) {
    ThroughBuffer(count, std::nullopt, result);
    return result;
  }
  std::optional<std::int64_t> expected = Expected(count, result.readError);
  if (result.readError != 0) return result;
  result.got = *expected;
  // Consumed() is taken before the buffer is emptied, since FPosition includes what is still
  // buffered.
  FPosition = Consumed() + result.got;
  FBegin = FEnd = 0;
  result.readError = FFiles.Seek(FSource, FPosition);
  return result;
}

bool TSourceStream::ReturnTo(std::int64_t consumed) {
  // Without seeking there is no way back, so this succeeds only where the stream already stands.
  if (!FSeekable) return consumed == Consumed();
  FBegin = FEnd = 0;
  FPosition = consumed;
  return FFiles.Seek(FSource, consumed) == 0;
}

bool TSourceStream::AtEnd(TErrorCode& readError) {
  readError = 0;
  if (Buffered() > 0) return false;
  // The bytes this read brings stay buffered for the next copy or skip.
  if (!FKnownSize) return !Fill(kBufferSize, readError);
  if (Remaining() == 0) readError = LearnSize();
  return readError == 0 && Remaining() == 0;
}

}  // namespace fendo
