// The operator of an interactive run (-i): the question before each
// fragment, the answers, and which failures the operator may mend (a full or
// missing medium, changed before the same question comes again).
#pragma once

#include <optional>
#include <string>

#include "console_text.h"
#include "fragment_names.h"
#include "line_reader.h"
#include "outcome.h"

namespace fendo {

// Asks until the answer is one of letters, in either case; the answer
// upper-cased, or nothing when the input has ended. A failed read of the
// input stops the run with its error.
TOr<std::optional<char>> AskLetter(TConsoleText& console, TLineReader& input, std::string letters,
                                   const std::string& prompt);

class TOperator {
 public:
  enum class TAnswer { Continue, Overwrite, Skip };

  explicit TOperator(TConsoleText& console)
      : FConsole(console), FInput(console.Console(), console.Style()) {}

  // The question before a fragment whose name holds no file, and before one
  // that holds a file. An abort, or the end of the input (nobody is left to
  // answer), stops the run: with the status of the failure that made the
  // operator try the fragment again, else as aborted.
  TOr<TAnswer> AskNew(TSerial serial);
  TOr<TAnswer> AskExisting(const std::string& name);
  // A failure of the fragment asked about, which a new medium may mend
  // where mendable; whether the operator is asked again. A fragment that
  // failed 3 times in a row with every answer already waiting in the input
  // (a script: `yes c |`), or 100 times in a row with an operator at the
  // keys, is not tried again.
  bool TriesAgain(TErrorCode code, bool mendable);
  // The fragment was written or skipped: its tries are over.
  void Done();

 private:
  TOr<TAnswer> Ask(const std::string& letters, const std::string& prompt);

  TConsoleText& FConsole;
  TLineReader FInput;
  // The failure that made the operator try the fragment again, if any.
  TErrorCode FTrouble = 0;
  // How often the fragment failed in a row, and how often in a row the
  // answer that tried it was waiting in the input before the question came.
  int FRepeats = 0;
  int FScriptedRepeats = 0;
  bool FAnswerWaiting = false;
};

}  // namespace fendo
