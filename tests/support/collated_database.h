// A test database whose default collation is not code order: made from template0 with an ICU locale
// (for instance one that skips blanks and punctuation) and loaded with db/schema.sql, for tests that
// show an order or a key range the program relies on does not depend on the database's collation.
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

}  // namespace tenvo::test
