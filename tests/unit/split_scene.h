// The engine's scene: a source in the fake system and the job that splits
// it, as the front end hands the job over, into p0, p1, ... in the current
// directory. A test sets what it is about on the fake and the job, splits,
// and looks at how the run ended and what the fake holds.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "fake_platform.h"
#include "split_run.h"

namespace fendo::test {

// How a split ended: done (status 0, no message), or the stop with the text
// of its error line and of the line about what a failed removal left.
struct TEnd {
  TEnd() = default;
  TEnd(int endStatus, std::string text = "", std::string left = "")  // NOLINT: {status, text}
      : status(endStatus), message(std::move(text)), leftBehind(std::move(left)) {}
  int status = 0;
  std::string message;
  std::string leftBehind;
  bool operator==(const TEnd&) const = default;
};
void PrintTo(const TEnd& end, std::ostream* out);

// The job that splits source by mask into fragments of size bytes, as the
// front end hands it over.
TSplitJob Job(const std::string& source, const std::string& mask,
              std::int64_t size = kDisketteSize);
// The run starts and splits the job.
TEnd Split(TFakePlatform& fake, const TSplitJob& job);

class TScene {
 public:
  enum TKind { File, Pipe };
  explicit TScene(std::string data = "", TKind kind = File, TStyle style = TStyle::Posix);

  // The size of each fragment that has none of its own.
  TScene& Sized(std::int64_t bytes) {
    job.sizes.FDefaultSize = bytes;
    return *this;
  }
  TEnd Split() { return test::Split(fake, job); }

  TFakePlatform fake;
  TFakePlatform::TNode& source;
  TSplitJob job;
};

}  // namespace fendo::test
