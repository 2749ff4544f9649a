// What the process holds open of the system's objects, counted by the
// system itself, so that a call that keeps a handle shows.
#pragma once

namespace fendo::test {

// The handles (descriptors) the process has open now.
int OpenHandles();

}  // namespace fendo::test
