#include "operator_dialog.h"

#include "FendoLib.h"

namespace fendo {

namespace {

constexpr int kMostRepeats = 100;
constexpr int kMostScriptedRepeats = 3;

}  // namespace

TOr<std::optional<char>> AskLetter(TConsoleText& console, TLineReader& input, std::string letters,
                                   const std::string& prompt) {
  letters = UpperStr(letters);
  for (;;) {
    console.WriteText(prompt);
    std::optional<std::string> line = input.ReadLine();
    if (!line && input.Error() != 0)
      return Failure(input.Error(), "cannot read standard input" + ErrorText(input.Error()));
    if (!line) return std::optional<char>();
    std::string answer = UpperStr(*line);
    if (answer.size() == 1 && letters.find(answer[0]) != std::string::npos)
      return std::optional<char>(answer[0]);
  }
}

TOr<TOperator::TAnswer> TOperator::AskNew(TSerial serial) {
  return Ask("CSA", "(c)ontinue with, (s)kip fragment " + NumberToStr(serial) + " or (a)bort?");
}

TOr<TOperator::TAnswer> TOperator::AskExisting(const std::string& name) {
  return Ask("OAS", name + " already exists. (o)verwrite, (a)bort, (s)kip?");
}

TOr<TOperator::TAnswer> TOperator::Ask(const std::string& letters, const std::string& prompt) {
  FAnswerWaiting = FInput.Waiting();
  TOr<std::optional<char>> answer = AskLetter(FConsole, FInput, letters, prompt);
  if (answer.Stops()) return answer.Stop();
  if (!*answer || **answer == 'A')
    return TStop{FTrouble != 0 ? ExitStatusOf(FTrouble) : kExitAborted};
  if (**answer == 'S') return TAnswer::Skip;
  return **answer == 'O' ? TAnswer::Overwrite : TAnswer::Continue;
}

bool TOperator::TriesAgain(TErrorCode code, bool mendable) {
  if (!mendable) return false;
  ++FRepeats;
  FScriptedRepeats = FAnswerWaiting ? FScriptedRepeats + 1 : 0;
  if (FRepeats >= kMostRepeats || FScriptedRepeats >= kMostScriptedRepeats) return false;
  FTrouble = code;
  return true;
}

void TOperator::Done() {
  FTrouble = 0;
  FRepeats = FScriptedRepeats = 0;
}

}  // namespace fendo
