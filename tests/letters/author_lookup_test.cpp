// The author lookup against a real database: linked authors (form type "A"), authors and authority
// headings under the tags 100 to 111 of the type's dictionary (form type "M"), and nothing otherwise.
#include "letters/author_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/text.h"
#include "letters/item_document.h"
#include "support/db_test.h"
#include "support/fake_console.h"

namespace tenvo::test {
namespace {

std::string author_of(Database& data, long long document, const std::string& form_type) {
  std::string author = "not set";
  const ItemDocument row =
      read_item_document(data, {document, HolidayQuestion{}, reads_linked_author(form_type)});
  find_author(data, document, form_type, row, author);
  return author;
}

// Documents: 1 type LIV (dictionary BK) with catalogue contents and two author links; 2 type TES with
// no dictionary; 3 type ZZZ without a type row; 4 with one link to a missing author.
class AuthorLookupTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    db().exec(
        "INSERT INTO T0001 (TidCod, TidCodDici) VALUES ('LIV', 'BK'), ('TES', '   ');"
        "INSERT INTO T0008 (DocNro, TidCod) VALUES (1, 'LIV'), (2, 'TES'), (3, 'ZZZ'), (4, 'LIV'), (5, "
        "'LIV');"
        "INSERT INTO T0038 (AutNro, AutNom) VALUES (10, 'Machado de Assis'), (11, 'Lispector, Clarice'),"
        "  (12, 'Rosa, Guimarães');"
        "INSERT INTO T0039 (DocNro, AutNro) VALUES (1, 10), (1, 11), (4, 77);"
        "INSERT INTO MAT013 (AtdNro, AtdDesIden) VALUES (500, 'Universidade de São Paulo');"
        // Tag sequence numbers of the dictionary BK, and a tag 112 of the same dictionary.
        "INSERT INTO MAT001 (DicTipMate, DicNroEtiq, DicNroSequ) VALUES ('BK', '100', 7), ('BK', '110', 9),"
        "  ('BK', '111', 10), ('BK', '112', 11), ('BK', '099', 6), ('XX', '100', 20)");
  }

  // One content row of a tag (by its sequence number) of a document, as the lookup selects it.
  void content(long long document, int tag_sequence, const std::string& type, const std::string& code) {
    db().exec(
        "INSERT INTO MAT012 (DocNro, CedNroItem, CedNroArti, CedNroSeqC, CedNroRepC, ScdNroSeqS, "
        "ScdNroRepS, ScdTipEnti, ScdCodEnti) VALUES (" +
        std::to_string(document) + ", 0, 0, " + std::to_string(tag_sequence) + ", 1, 1, 1, '" + type +
        "', '" + code + "')");
  }
};

TEST_F(AuthorLookupTest, LinkedAuthorsWithFormTypeA) {
  const std::string first = trim(author_of(database(), 1, "A"));
  EXPECT_TRUE(first == "Machado de Assis" || first == "Lispector, Clarice") << first;  // one, never both
  EXPECT_EQ(author_of(database(), 1, "A").size(), 250u);                               // as read, untrimmed
  EXPECT_TRUE(is_blank(author_of(database(), 4, "A")));    // link to a missing author row
  EXPECT_TRUE(is_blank(author_of(database(), 2, "A")));    // no links
  EXPECT_TRUE(is_blank(author_of(database(), 999, "A")));  // no document
}

TEST_F(AuthorLookupTest, CatalogueAuthorsWithFormTypeM) {
  static const struct {
    const char* name;
    long long document;
    // Content rows: tag sequence, entity type, entity code.
    std::vector<std::tuple<int, const char*, const char*>> rows;
    const char* expected;
  } cases[] = {
      {"AU under 100 and AT under 110: the heading of 110",
       1,
       {{7, "AU", "10"}, {9, "AT", "500"}},
       "Universidade de São Paulo"},
      {"the highest tag wins, whatever the insert order",
       1,
       {{10, "AU", "12"}, {7, "AT", "500"}},
       "Rosa, Guimarães"},
      {"a tag 112 never counts", 1, {{7, "AU", "10"}, {11, "AU", "11"}}, "Machado de Assis"},
      {"a tag 099 never counts", 1, {{6, "AU", "11"}}, ""},
      {"a later entity without a row changes nothing",
       1,
       {{7, "AU", "10"}, {9, "AT", "501"}},
       "Machado de Assis"},
      {"an AU code is an author number", 1, {{9, "AU", "500"}}, ""},
      {"other entity types change nothing", 1, {{7, "AU", "10"}, {9, "XY", "11"}}, "Machado de Assis"},
      {"leading blanks and trailing text of the code", 1, {{7, "AU", "  11abc"}}, "Lispector, Clarice"},
      {"a blank code looks up 0, which has no author", 1, {{7, "AU", ""}}, ""},
      {"a type without a dictionary", 2, {{7, "AU", "10"}}, ""},
      {"a type without a type row", 3, {{7, "AU", "10"}}, ""},
      {"no contents", 5, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db().exec("DELETE FROM MAT012");
    for (const auto& [sequence, type, code] : c.rows) content(c.document, sequence, type, code);
    EXPECT_EQ(trim(author_of(database(), c.document, "M")), c.expected);
  }
}

TEST_F(AuthorLookupTest, EntityNumberZeroIsLookedUp) {
  content(1, 7, "AU", "        ");
  EXPECT_TRUE(is_blank(author_of(database(), 1, "M")));
  db().exec("INSERT INTO T0038 (AutNro, AutNom) VALUES (0, 'Anônimo')");
  EXPECT_EQ(trim(author_of(database(), 1, "M")), "Anônimo");
}

TEST_F(AuthorLookupTest, NoAuthorForOtherFormTypes) {
  content(1, 7, "AU", "10");
  for (const char* form : {" ", "", "X", "a", "m", "AM"}) {
    SCOPED_TRACE(std::string("[") + form + "]");
    EXPECT_TRUE(is_blank(author_of(database(), 1, form)));
  }
  EXPECT_EQ(trim(author_of(database(), 1, "M ")), "Machado de Assis");  // trailing blanks never count
}

// A Yes at the first tag's poll ends the lookup after that pass: the later tag is not read.
TEST_F(AuthorLookupTest, CancelReturnsTheAuthorFoundSoFar) {
  content(1, 7, "AU", "10");
  content(1, 9, "AT", "500");
  FakeConsole fake;
  fake.escape_at_poll(3);  // document, tag 100's author, tag 100's content row
  fake.answer(true);
  ConsoleGuard guard(fake);
  EXPECT_EQ(trim(author_of(database(), 1, "M")), "Machado de Assis");
  EXPECT_EQ(fake.questions.size(), 1u);
}

}  // namespace
}  // namespace tenvo::test
