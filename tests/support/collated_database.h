// Test databases made from template0 and loaded with db/schema.sql, for what a copy of the template
// cannot change. One whose default collation is not code order (an ICU locale, for instance one that
// skips blanks and punctuation), for tests that show an order or a key range the program relies on does
// not depend on the database's collation; and one with a legacy server encoding.
#pragma once

#include <string>

#include "support/test_database.h"

namespace tenvo::test {

// The ICU locale of the root collation with blanks and punctuation ignorable: "A 9" sorts after "A1 5".
inline constexpr const char* kBlankBlindLocale = "und-u-ka-shifted";

class CollatedDatabase : public TestDatabase {
 public:
  // Creates a fresh database with the ICU locale as its default collation and the schema in it.
  // Throws DatabaseError when the server refuses (no ICU support, unknown locale).
  explicit CollatedDatabase(const std::string& icu_locale);
  // The same under a given name ("lumbra_prd" for the program itself), dropping an existing one first.
  CollatedDatabase(const std::string& icu_locale, const std::string& name);

 private:
  void remake(const std::string& icu_locale);
};

// A database whose server encoding is a legacy one ("SQL_ASCII", "LATIN1", "WIN1252"), in the C locale.
// The test's own connection to it uses the server's encoding, so SQL_ASCII takes and gives bytes as
// they are.
class EncodedDatabase : public TestDatabase {
 public:
  // Creates it under the given name, dropping an existing one first. Throws DatabaseError when the
  // server refuses.
  EncodedDatabase(const std::string& encoding, const std::string& name);
};

}  // namespace tenvo::test
