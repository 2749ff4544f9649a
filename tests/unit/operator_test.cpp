// The operator's unit: the questions, the answers, and how often a failing
// fragment is tried again.
#include <gtest/gtest.h>

#include "console_text.h"
#include "fake_platform.h"
#include "line_reader.h"
#include "operator_dialog.h"

namespace fendo::test {
namespace {

// The input holds five lines, and the first four are refused: an empty one, " o" with a blank
// before the letter, "ok" with more than the letter, and "x", which is not in "oas". Only "S" is
// taken, though the list has it in lower case, so the question stands in the output five times.
TEST(AskLetter, AsksAgainUntilOneAllowedLetterInEitherCase) {
  TFakePlatform fake;
  fake.SetInput("\n o\nok\nx\nS\n");
  TConsoleText text(fake, TStyle::Posix);
  TLineReader reader(fake, TStyle::Posix);
  TOr<std::optional<char>> answer = AskLetter(text, reader, "oas", "Q?");
  // An assertion that ends the test, since the answer is read through * right after and is there
  // only if nothing stopped.
  ASSERT_FALSE(answer.Stops());
  EXPECT_EQ(*answer, 'S');
  EXPECT_EQ(fake.Output(), "Q?Q?Q?Q?Q?");
}

// The end of input is no error: "y" is refused, the second question meets the end, and the result
// holds an empty optional instead of a stop.
TEST(AskLetter, NothingOnceTheInputHasEnded) {
  TFakePlatform fake;
  fake.SetInput("y\n");
  TConsoleText text(fake, TStyle::Posix);
  TLineReader reader(fake, TStyle::Posix);
  TOr<std::optional<char>> answer = AskLetter(text, reader, "CSA", "Q?");
  ASSERT_FALSE(answer.Stops());
  EXPECT_EQ(*answer, std::nullopt);
  EXPECT_EQ(fake.Output(), "Q?Q?");
}

TEST(AskLetter, AFailedReadStopsWithItsError) {
  TFakePlatform fake;
  fake.SetInput("c\n");
  // The read fails although a good answer waits, so the error must win over the input.
  fake.Fail(TCall::ReadIn, 5);
  TConsoleText text(fake, TStyle::Posix);
  TLineReader reader(fake, TStyle::Posix);
  TOr<std::optional<char>> answer = AskLetter(text, reader, "CSA", "Q?");
  ASSERT_TRUE(answer.Stops());
  EXPECT_EQ(answer.Stop().status, 5);
  EXPECT_EQ(answer.Stop().message, "cannot read standard input (error 5)");
}

TEST(Operator, AnswersAndTheAbortsStatus) {
  const struct {
    const char* input;
    bool existing;
    std::optional<TOperator::TAnswer> answer;  // nothing: the run stops as aborted
  } cases[] = {
      {"c\n", false, TOperator::TAnswer::Continue},
      {"s\n", false, TOperator::TAnswer::Skip},
      {"o\nc\n", false, TOperator::TAnswer::Continue},  // no overwrite where no file is
      {"O\n", true, TOperator::TAnswer::Overwrite},
      {"s\n", true, TOperator::TAnswer::Skip},
      {"c\na\n", true, std::nullopt},
      {"a\n", false, std::nullopt},
      {"", false, std::nullopt},  // nobody left to answer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    TFakePlatform fake;
    fake.SetInput(c.input);
    TConsoleText text(fake, TStyle::Posix);
    TOperator person(text);
    // The kind of question decides which letters count: "c" is refused where the file exists, so
    // "c\na\n" goes on to its second line and aborts there.
    TOr<TOperator::TAnswer> answer = c.existing ? person.AskExisting("p3") : person.AskNew(3);
    ASSERT_EQ(answer.Stops(), !c.answer);
    if (c.answer) {
      EXPECT_EQ(*answer, *c.answer);
    } else {
      // An abort and an ended input stop alike, with an empty message, so no error text goes with
      // either.
      EXPECT_EQ(answer.Stop().status, kExitAborted);
      EXPECT_EQ(answer.Stop().message, "");
    }
  }
  TFakePlatform fake;
  fake.SetInput("c\n");
  TConsoleText text(fake, TStyle::Posix);
  TOperator person(text);
  ASSERT_FALSE(person.AskNew(7).Stops());
  EXPECT_EQ(fake.Output(), "(c)ontinue with, (s)kip fragment 7 or (a)bort?");
}

TEST(Operator, AnAbortAfterTroubleEndsWithTheTroublesStatus) {
  TFakePlatform fake;
  fake.SetInput("c\na\na\n", 4096, true);
  TConsoleText text(fake, TStyle::Posix);
  TOperator person(text);
  ASSERT_FALSE(person.AskNew(0).Stops());
  // The failure's status, 28, is kept here and becomes the status of an abort at the next
  // question.
  EXPECT_TRUE(person.TriesAgain(28, true));
  TOr<TOperator::TAnswer> aborted = person.AskNew(0);
  ASSERT_TRUE(aborted.Stops());
  EXPECT_EQ(aborted.Stop().status, 28);
  // Once the fragment is done, an abort is the operator's own again.
  person.Done();
  aborted = person.AskNew(1);
  ASSERT_TRUE(aborted.Stops());
  EXPECT_EQ(aborted.Stop().status, kExitAborted);
}

TEST(Operator, AFragmentThatKeepsFailingIsTriedSoOftenAtMost) {
  const struct {
    bool typed;  // an operator at the keys, or a script's answers waiting
    int tries;   // the failures that are tried again
  } cases[] = {{true, 99}, {false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TFakePlatform fake;
    std::string answers;
    // More answers than the 100 questions of the longer case and the one after Done need; an input
    // that ran out would stop AskNew and fail the assertion.
    for (int i = 0; i < 200; ++i) answers += "c\n";
    fake.SetInput(answers, 2, c.typed);  // one answer a read
    TConsoleText text(fake, TStyle::Posix);
    TOperator person(text);
    int tries = 0;
    for (;;) {
      ASSERT_FALSE(person.AskNew(0).Stops());
      // The refusal comes at the failure after the last counted one: the 100th for typed answers,
      // the third for waiting ones.
      if (!person.TriesAgain(28, true)) break;
      ++tries;
    }
    EXPECT_EQ(tries, c.tries);
    // Done: the count starts anew.
    person.Done();
    ASSERT_FALSE(person.AskNew(1).Stops());
    EXPECT_TRUE(person.TriesAgain(28, true));
  }
  TFakePlatform fake;
  TConsoleText text(fake, TStyle::Posix);
  TOperator person(text);
  // Refused at the very first failure, with no question asked and the count still at zero: the
  // flag alone decides.
  EXPECT_FALSE(person.TriesAgain(28, false));  // nothing a medium can mend
}

}  // namespace
}  // namespace fendo::test
