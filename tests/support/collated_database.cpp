// The database is first made by TestDatabase (so it is named, reached and dropped like any other), then
// remade from template0, since a copy of the template cannot change its collation.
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

}  // namespace

CollatedDatabase::CollatedDatabase(const std::string& icu_locale) : TestDatabase() { remake(icu_locale); }

CollatedDatabase::CollatedDatabase(const std::string& icu_locale, const std::string& name) : TestDatabase(name) {
  remake(icu_locale);
}

void CollatedDatabase::remake(const std::string& icu_locale) {
  admin("DROP DATABASE IF EXISTS " + name() + " WITH (FORCE)");
  admin("CREATE DATABASE " + name() +
        " TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C' LOCALE_PROVIDER icu ICU_LOCALE " +
        literal(icu_locale));
  exec(schema_text());
}

}  // namespace tenvo::test
