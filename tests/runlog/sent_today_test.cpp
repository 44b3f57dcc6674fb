// What a rerun reads from today's run log: which entries count as a letter or a greeting that went, and
// that only the day's entries of the step's kind count.
#include "runlog/sent_today.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/db_test.h"

namespace tenvo {
namespace {

// Puts one fixed set of entries into the log table GRT003 before each test, then reads them
// through SentToday for a day and a kind. Letters are asked about by their items, whose text
// item() rebuilds exactly as the entries hold it before the colon; greetings are asked about by
// borrower code. The expected answers rest on the inserted rows, so a changed row or padding
// changes what the tests below find.
class SentTodayTest : public test::DbTest {
 protected:
  void SetUp() override {
    test::DbTest::SetUp();
    // A skip in the base SetUp only leaves that function, so this one has to return as well before
    // it uses db().
    if (IsSkipped()) return;
    // The key holds day, kind, time and a running number. Tombos 348, 349 and 351 each stand in
    // one row only, which is off by day, kind or table code, so a match on one of them points to
    // the filter that let it through.
    db().exec(
        "INSERT INTO GRT003 (TgeCodTabe, TgeCodChav, TgeValCont) VALUES"
        // Two runs of the day.
        "  ('AVISOS-AUT', '20240307_M-ATRA_0830_000001', 'Tombo    345. Usuário 000123        : "
        "ana@example.org'),"
        "  ('AVISOS-AUT', '20240307_M-ATRA_0830_000002', 'Usuário 000200: Erro e-mail: Recusado. Cod: 550'),"
        "  ('AVISOS-AUT', '20240307_M-ATRA_0830_000003', 'Tombo    346. Usuário 000200        : carta "
        "impressa'),"
        "  ('AVISOS-AUT', '20240307_M-ATRA_1015_000001', 'Tombo    347. Usuário 000300        : c@x.org; "
        "d@y.org'),"
        "  ('AVISOS-AUT', '20240307_M-ATRA_1015_000002', 'Tombo    350. Usuário 00 500        : e@x.org'),"
        // Another day, another kind, another table code.
        "  ('AVISOS-AUT', '20240306_M-ATRA_0830_000001', 'Tombo    348. Usuário 000123        : "
        "ana@example.org'),"
        "  ('AVISOS-AUT', '20240307_M-VENC_0830_000001', 'Tombo    349. Usuário 000123        : "
        "ana@example.org'),"
        "  ('OUTRA-TAB ', '20240307_M-ATRA_0830_000009', 'Tombo    351. Usuário 000123        : "
        "ana@example.org'),"
        // Greetings: one went, one failed, one to everybody.
        "  ('AVISOS-AUT', '20240307_ANIVER_0830_000001', 'E-mail enviado p/ 000400 (Davi (Dá) Rocha) "
        "davi@x.org'),"
        "  ('AVISOS-AUT', '20240307_ANIVER_0830_000002', 'Usuário 000401 (eva@x.org). Erro = Recusado. Cod. "
        "550'),"
        "  ('AVISOS-AUT', '20240307_IGERAL_0830_000001', 'E-mail enviado p/ 000402 (Ivo) ivo@x.org')");
  }

  // The tombo is right-aligned in 6 columns and the code filled to 14, so "345" gets three blanks
  // in front and "000123" eight behind. Longer arguments would make the unsigned subtraction wrap
  // around.
  static std::string item(const std::string& tombo, const std::string& code) {
    return "Tombo " + std::string(6 - tombo.size(), ' ') + tombo + ". Usuário " + code +
           std::string(14 - code.size(), ' ');
  }
};

TEST_F(SentTodayTest, ALetterCountsAsSentWhenEachOfItsItemsWentToday) {
  const SentToday sent = SentToday::read(database(), "20240307", "M-ATRA");
  const struct {
    const char* what;
    std::vector<std::string> items;
    bool sent;
  } cases[] = {
      {"the item went", {item("345", "000123")}, true},
      {"went in a later run, to two addresses", {item("347", "000300")}, true},
      {"a code with a blank", {item("350", "00 500")}, true},
      {"the letter failed, then went on paper", {item("346", "000200")}, false},
      {"one item went, a new one did not", {item("345", "000123"), item("352", "000123")}, false},
      {"the same tombo for another borrower", {item("345", "000124")}, false},
      {"sent the day before", {item("348", "000123")}, false},
      {"sent as another kind", {item("349", "000123")}, false},
      {"written under another table code", {item("351", "000123")}, false},
      {"a letter without items", {}, false},
  };
  // The case without items must give false, although "all of none" would be true. One unlogged
  // item is enough for false as well: 345 went but 352 did not, so that letter does not count as
  // sent.
  for (const auto& c : cases) {
    EXPECT_EQ(sent.all_items_sent(c.items), c.sent) << c.what;
  }
}

TEST_F(SentTodayTest, ABorrowerCountsAsGreetedWhenTheGreetingOfTheKindWentToday) {
  const SentToday greetings = SentToday::read(database(), "20240307", "ANIVER");
  // This entry's name has brackets inside its brackets, and the code must still be found.
  EXPECT_TRUE(greetings.greeted("000400"));
  EXPECT_TRUE(greetings.greeted("000400        "));  // as the borrower table pads it
  EXPECT_FALSE(greetings.greeted("000401"));         // failed
  EXPECT_FALSE(greetings.greeted("000402"));         // another kind
  EXPECT_FALSE(SentToday::read(database(), "20240308", "ANIVER").greeted("000400"));
  // The same borrower was refused under ANIVER above, so this shows that the kind decided and not
  // an entry that could not be read.
  EXPECT_TRUE(SentToday::read(database(), "20240307", "IGERAL").greeted("000402"));
  // Nothing read: every letter goes.
  EXPECT_FALSE(SentToday().greeted("000400"));
  EXPECT_FALSE(SentToday().all_items_sent({item("345", "000123")}));
}

}  // namespace
}  // namespace tenvo
