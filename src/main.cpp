#include "fendo.h"

int main(int argc, char** argv) {
  auto platform = fendo::MakeSystemPlatform();
  fendo::RunFendo(*platform, fendo::SystemArguments(argc, argv));
}
