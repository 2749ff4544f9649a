// What a unit's work came to. Units return it; only the front end shows the
// last lines and ends the process, once the owners on the way have let go of
// what they held (a fragment that is not finished is removed).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/system_types.h"
#include "rules/exit_status.h"

namespace fendo {

// The end of the run: its status, and the error lines to show first.
struct TStop {
  explicit TStop(int exitStatus, std::string line = "")
      : status(exitStatus), message(std::move(line)) {}

  int status;
  std::string message;     // the error line's text; empty where none is shown
  std::string leftBehind;  // a second error line: what a failed removal left
  // Standard output must not take the line: it is the source.
  bool toStandardError = false;
};

// A failure that ends the run with the system error's status.
inline TStop Failure(TErrorCode code, std::string message) {
  return TStop(ExitStatusOf(code), std::move(message));
}
// A refusal: the command line or the guards say no (status 255).
inline TStop Refusal(std::string message) { return TStop(kExitRefused, std::move(message)); }
// " (error <code>)", as messages show a system error.
inline std::string ErrorText(TErrorCode code) { return " (error " + std::to_string(code) + ")"; }

// Done, or the stop that ends the run instead.
class [[nodiscard]] TOutcome {
 public:
  TOutcome() = default;
  TOutcome(TStop stop) : FStop(std::move(stop)) {}  // NOLINT: a stop is an outcome
  bool Stops() const { return FStop.has_value(); }
  TStop& Stop() { return *FStop; }

 private:
  std::optional<TStop> FStop;
};

// A value, or the stop that ends the run instead.
template <typename T>
class [[nodiscard]] TOr {
 public:
  TOr(T value) : FValue(std::move(value)) {}    // NOLINT: a value is a result
  TOr(TStop stop) : FValue(std::move(stop)) {}  // NOLINT: so is a stop
  bool Stops() const { return FValue.index() == 1; }
  TStop& Stop() { return std::get<1>(FValue); }
  T& operator*() { return std::get<0>(FValue); }
  T* operator->() { return &std::get<0>(FValue); }

 private:
  std::variant<T, TStop> FValue;
};

// A step that is not done: the operator is asked the question again (a
// failure that a new medium may mend was shown, or a file turned up at the
// fragment's name), or the run ends.
class [[nodiscard]] TNotDone {
 public:
  static TNotDone AskAgain() { return TNotDone(); }
  TNotDone(TStop stop) : FStop(std::move(stop)) {}  // NOLINT: a stop ends any step
  bool Stops() const { return FStop.has_value(); }
  TStop& Stop() { return *FStop; }

 private:
  TNotDone() = default;
  std::optional<TStop> FStop;
};

// A step that the operator may take again, as it came to: done, with its
// value; asked again; or the end of the run.
template <typename T>
class [[nodiscard]] TTry {
 public:
  static TTry Done(T value) { return TTry(std::move(value)); }
  TTry(TNotDone notDone) : FState(std::move(notDone)) {}   // NOLINT: not done, as any step
  TTry(TStop stop) : FState(TNotDone(std::move(stop))) {}  // NOLINT: so is a stop
  bool IsDone() const { return FState.index() == 0; }
  bool Stops() const { return !IsDone() && std::get<1>(FState).Stops(); }
  TStop& Stop() { return std::get<1>(FState).Stop(); }
  // Where not done: the same for the step that this one was part of.
  TNotDone& NotDone() { return std::get<1>(FState); }
  T& operator*() { return std::get<0>(FState); }
  T* operator->() { return &std::get<0>(FState); }

 private:
  explicit TTry(T value) : FState(std::move(value)) {}
  std::variant<T, TNotDone> FState;
};

}  // namespace fendo
