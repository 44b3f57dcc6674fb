// The scripted console double the other tests use for key presses and answers.
#include "support/fake_console.h"

#include <gtest/gtest.h>

#include <vector>

namespace tenvo {
namespace {

TEST(FakeConsole, ScriptedEscapesAndAnswers) {
  FakeConsole fake;
  // Polls count from one. Escapes are due at polls 1, 2 and 5, so the loop below sees true at i =
  // 0, 1 and 4.
  fake.escape_at_poll(2);
  fake.escape_at_poll(5);
  fake.escape_next_polls(1);  // poll 1
  fake.answer(false);
  fake.answer(true);

  std::vector<bool> polls;
  for (int i = 0; i < 6; ++i) polls.push_back(fake.escape_pending());
  EXPECT_EQ(polls, (std::vector<bool>{true, true, false, false, true, false}));
  EXPECT_EQ(fake.polls, 6);

  // Answers come back in the order they were scripted, one for each question, so the false and
  // then the true are used up before the third call.
  EXPECT_FALSE(fake.question_box("Cancelar o programa? (S/N)"));
  EXPECT_TRUE(fake.question_box("Cancelar o programa? (S/N)"));
  EXPECT_EQ(fake.answers_left(), 0u);
  EXPECT_FALSE(fake.question_box("Cancelar o programa? (S/N)"));  // unscripted: No
  // The unscripted question is recorded like the two that had answers.
  EXPECT_EQ(fake.questions.size(), 3u);
}

TEST(FakeConsole, RecordsWhatIsShownAndGuardRestores) {
  Console& before = console();
  {
    FakeConsole fake;
    // Declared after the fake, so destroyed before it: console() is switched back while the fake
    // still exists.
    ConsoleGuard guard(fake);
    console().error_box("Falha");
    console().status_message("Tombo 12");
    EXPECT_EQ(fake.error_boxes, std::vector<std::string>{"Falha"});
    EXPECT_EQ(fake.status_messages, std::vector<std::string>{"Tombo 12"});
    {
      FakeConsole inner;
      ConsoleGuard inner_guard(inner);
      EXPECT_EQ(&console(), &inner);
    }
    // A guard puts back the console that was current when it was made, here the outer fake and not
    // the one from the start of the test.
    EXPECT_EQ(&console(), &fake);
  }
  EXPECT_EQ(&console(), &before);
}

}  // namespace
}  // namespace tenvo
