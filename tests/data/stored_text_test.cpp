// Text parameters and columns against databases of each kind of encoding, in process: what cannot be
// stored is replaced and what would overflow a column is cut where the server counts, so a write never
// fails; legacy bytes read back as the characters they were meant to be.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/text.h"
#include "data/row_loops.h"
#include "data/statement.h"
#include "support/collated_database.h"
#include "support/db_test.h"

namespace tenvo {
namespace {

const StatementDef kValue{
    "TESTP002",          "testp002_value", "SELECT CfgValCont FROM GST017 WHERE CfgCod = ? ORDER BY CfgCod",
    StatementKind::Read, {"GST017"},       {text_binding(90)},
    {text_binding(10)}};
const StatementDef kInsert{"TESTP002",
                           "testp002_insert",
                           "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES (?, ?)",
                           StatementKind::Insert,
                           {"GST017"},
                           {},
                           {text_binding(10), text_binding(90)}};

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += text;
  return out;
}

std::string value_of(Database& data, const std::string& key) {
  std::string value;
  CancelFlag cancel(data);
  Statement st(data, kValue);
  st.set(1, key);
  first_row(st, cancel, [&] { value = trim_right(st.text(1)); });
  return value;
}

TEST(StoredTextTest, WritesNeverOverflowOrFailAndLegacyBytesReadAsMeant) {
  TENVO_SKIP_WITHOUT_DATABASE();
  // 90 characters of 2 bytes each, after a euro sign and a check mark that not every encoding has.
  const std::string written = "€ ✓ " + repeated("ç", 90);
  static const struct {
    const char* encoding;
    std::string stored;  // as read back, trailing blanks aside
  } cases[] = {
      {"UTF8", "€ ✓ " + repeated("ç", 86)},       // 90 characters
      {"SQL_ASCII", "€ ✓ " + repeated("ç", 41)},  // 90 bytes: 3 + 1 + 3 + 1 + 41 * 2
      {"LATIN1", "? ? " + repeated("ç", 86)},
      {"WIN1252", "€ ? " + repeated("ç", 86)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    std::string name = std::string("tenvo_stored_") + c.encoding + "_" + std::to_string(getpid());
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    test::EncodedDatabase db(c.encoding, name);
    test::TestData data(db.conninfo());
    {
      Statement insert(*data, kInsert);
      insert.set(1, "WRITTEN");
      insert.set(2, written);
      EXPECT_EQ(insert.execute(), kResultOk);
      data->commit();
    }
    EXPECT_EQ(value_of(*data, "WRITTEN"), c.stored);
    if (std::string(c.encoding) == "SQL_ASCII") {
      // A legacy program's Windows-1252 bytes, next to a row of valid UTF-8.
      db.exec("INSERT INTO GST017 VALUES ('LEGACY', 'Jos\xE9 Concei\xE7\xE3o \x97 \x80 10 \x81')");
      EXPECT_EQ(value_of(*data, "LEGACY"), "José Conceição — € 10 \xEF\xBF\xBD");
    }
  }
}

}  // namespace
}  // namespace tenvo
