/*
 * Runs a split job against the fake system through SplitFile and flattens the outcome into a TEnd
 * that tests can compare and print.
 */
#include "split_scene.h"

namespace fendo::test {

void PrintTo(const TEnd& end, std::ostream* out) {
  *out << "status " << end.status << " \"" << end.message << "\"";
  if (!end.leftBehind.empty()) *out << " and \"" << end.leftBehind << "\"";
}

TSplitJob Job(const std::string& source, const std::string& mask, std::int64_t size) {
  TSplitJob job;
  job.source = source;
  job.mask = mask;
  job.sizes.FDefaultSize = size;
  return job;
}

// source refers into fake, so fake must stay declared before it: members are initialised in
// declaration order.
TScene::TScene(std::string data, TKind kind, TStyle style)
    : fake(style),
      source(kind == Pipe ? fake.AddPipe("src", std::move(data))
                          : fake.AddFile("src", std::move(data))),
      job(Job("src", "p?")) {}

TEnd Split(TFakePlatform& fake, const TSplitJob& job) {
  fake.StartRun();
  TOutcome outcome = SplitFile(fake, job);
  // Stop() is read only once Stops() has told that there is one.
  if (!outcome.Stops()) return {};
  const TStop& stop = outcome.Stop();
  return {stop.status, stop.message, stop.leftBehind};
}

}  // namespace fendo::test
