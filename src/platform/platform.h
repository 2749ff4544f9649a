// The services Fendo needs from the system it runs on, as one interface in
// roles: the console, the clock, the files, the volumes, the interruption
// handlers and the end of the process. The engine and the front end call
// nothing else, so that tests can run them against a fake system; each unit
// takes only the roles it uses.
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/interruption.h"
#include "platform/process.h"
#include "platform/system_types.h"
#include "platform/volumes.h"

namespace fendo {

// All of the system: the sum of the roles, which each system's layer (and
// the tests' fake) implements in one class. The front end and the split run,
// which hand the roles out to the units, take the whole.
class TPlatform : public TConsole,
                  public TClock,
                  public TFiles,
                  public TVolumes,
                  public TInterruption,
                  public TProcess {};

// The system Fendo was built for; it lives as long as the process.
TPlatform& SystemPlatform();
// The arguments behind the program's own path; none of them is empty.
std::vector<std::string> SystemArguments(int argc, char** argv);

}  // namespace fendo
