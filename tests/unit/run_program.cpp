/*
 * Starts a fresh run, then turns the exit thrown as TFakeExit into a returned status.
 */
#include "run_program.h"

#include "fendo.h"

namespace fendo::test {

int RunProgram(TFakePlatform& fake, const std::vector<std::string>& args) {
  fake.StartRun();
  try {
    RunFendo(fake, args);
  } catch (const TFakeExit& exit) {
    return exit.status;
  }
}

}  // namespace fendo::test
