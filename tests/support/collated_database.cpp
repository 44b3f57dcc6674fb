// The database is first made by TestDatabase (so it is named, reached and dropped like any other), then
// remade from template0, since a copy of the template cannot change its collation or encoding.
#include "support/collated_database.h"

#include <libpq-fe.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace tenvo::test {
namespace {

void admin(const std::string& sql) {
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(test_conninfo("postgres").c_str()),
                                                    &PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    throw DatabaseError(std::string("cannot connect to the maintenance database: ") +
                        PQerrorMessage(conn.get()));
  }
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
  if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
    throw DatabaseError("SQL failed: " + sql + "\n" + PQresultErrorMessage(result.get()));
  }
}

std::string schema_text() {
  std::ifstream file(std::string(TENVO_SOURCE_DIR) + "/db/schema.sql");
  if (!file) throw DatabaseError("cannot read db/schema.sql");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Single quotes doubled for an SQL literal.
std::string literal(const std::string& value) {
  std::string quoted = "'";
  for (char c : value) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// Drops the database and makes it again from template0 with the given options, then loads the schema.
void remake_from_template0(TestDatabase& db, const std::string& options) {
  admin("DROP DATABASE IF EXISTS " + db.name() + " WITH (FORCE)");
  admin("CREATE DATABASE " + db.name() + " TEMPLATE template0 " + options);
  db.exec(schema_text());
}

}  // namespace

CollatedDatabase::CollatedDatabase(const std::string& icu_locale) : TestDatabase() { remake(icu_locale); }

CollatedDatabase::CollatedDatabase(const std::string& icu_locale, const std::string& name) : TestDatabase(name) {
  remake(icu_locale);
}

void CollatedDatabase::remake(const std::string& icu_locale) {
  remake_from_template0(*this,
                        "ENCODING 'UTF8' LOCALE 'C' LOCALE_PROVIDER icu ICU_LOCALE " + literal(icu_locale));
}

EncodedDatabase::EncodedDatabase(const std::string& encoding, const std::string& name) : TestDatabase(name) {
  remake_from_template0(*this, "ENCODING " + literal(encoding) + " LOCALE 'C'");
}

}  // namespace tenvo::test
