/*
 * Installs the out-of-memory handler before building the argument list, then runs the program.
 */
#include "fendo.h"

int main(int argc, char** argv) {
  fendo::TPlatform& platform = fendo::SystemPlatform();
  fendo::HandleOutOfMemory(platform);
  fendo::RunFendo(platform, fendo::SystemArguments(argc, argv));
}
