// The database fixtures: a copy of the template has the schema, the helpers read and write it, a test's
// database goes away with it, and the program's own connection string reaches lumbra_prd.
#include <libpq-fe.h>

#include <memory>

#include "support/test_database.h"

namespace tenvo::test {
namespace {

// Adds nothing to DatabaseTest; it gives these tests a suite name of their own.
class DatabaseFixtureTest : public DatabaseTest {};

TEST_F(DatabaseFixtureTest, TemplateCopyHoldsTheSchema) {
  // The type is the text PostgreSQL's format_type prints, length and precision included, so a
  // changed column width fails here as well as a changed type.
  static const struct {
    const char* table;
    const char* column;
    const char* type;
  } cases[] = {
      {"grt003", "tgecodchav", "character(30)"},
      {"gst018", "g01descont", "character(250)"},
      {"gst017", "cfgvalcont", "character(90)"},
      {"cpt005", "parcod", "smallint"},
      {"cpt004", "ferdat", "date"},
      {"abt019", "eptnrosequ", "numeric(10,0)"},
      {"abt019", "epidatdevp", "timestamp(0) without time zone"},
      {"emt012", "usbcod", "character(14)"},
      {"t0049", "loccod", "smallint"},
      {"t0050", "caecod", "smallint"},
      {"abt021", "caecampo1l", "character(20)"},
      {"t0048", "undnomcomp", "character(40)"},
      {"abt0311", "caddescric", "character(80)"},
      {"emt011", "usbdatnasc", "date"},
      {"t0008", "docnro", "integer"},
      {"t0001", "tidvaldiaa", "numeric(15,2)"},
      {"t0039", "autnro", "integer"},
      {"t0038", "autnom", "character(250)"},
      {"mat001", "dicnroetiq", "character(3)"},
      {"mat012", "scdcodenti", "character(8)"},
      {"mat013", "atddesiden", "character(200)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.column);
    // The regclass cast raises an error for an unknown table, while an unknown column gives no
    // row; scalar throws on that too. attname is compared as plain text, so column names must be
    // in lower case here.
    EXPECT_EQ(db().scalar(std::string("SELECT format_type(atttypid, atttypmod) FROM pg_attribute "
                                      "WHERE attrelid = '") +
                          c.table + "'::regclass AND attname = '" + c.column + "'"),
              c.type);
  }
  // The cases above name 20 different tables in 21 rows (abt019 appears twice), so this also shows
  // that the schema has no table beyond those checked. A new table needs this count raised and a
  // row above.
  EXPECT_EQ(db().scalar("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "20");
  EXPECT_EQ(
      db().scalar("SELECT pg_encoding_to_char(encoding) FROM pg_database WHERE datname = current_database()"),
      "UTF8");
}

// CfgValCont is character(90), so '16' comes back as 2 characters and 88 blanks unless the query
// trims it.
TEST_F(DatabaseFixtureTest, HelpersWriteAndReadRows) {
  db().exec(
      "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('ID-VERSAO', '16');"
      "INSERT INTO GST017 (CfgCod) VALUES ('AVISOS-AUT')");
  // The "C" collation orders by bytes and so does not depend on the cluster's locale. The row
  // inserted without CfgValCont must read as empty text, distinct from the kNull that the literal
  // NULL gives.
  EXPECT_EQ(
      db().query("SELECT rtrim(CfgCod), rtrim(CfgValCont), NULL FROM GST017 ORDER BY CfgCod COLLATE \"C\""),
      (Rows{{"AVISOS-AUT", "", kNull}, {"ID-VERSAO", "16", kNull}}));
  // A key given without its trailing blanks finds the blank-filled row.
  EXPECT_EQ(db().scalar("SELECT CfgValCont FROM GST017 WHERE CfgCod = 'ID-VERSAO '"),
            std::string("16") + std::string(88, ' '));
  // A duplicate key must surface as an exception, and so must a scalar query that finds no row,
  // rather than passing as an empty value.
  EXPECT_THROW(db().exec("INSERT INTO GST017 (CfgCod) VALUES ('ID-VERSAO')"), DatabaseError);
  EXPECT_THROW(db().scalar("SELECT 1 WHERE false"), DatabaseError);
}

TEST_F(DatabaseFixtureTest, DatabaseIsDroppedAtTheEnd) {
  std::string name;
  {
    // The inner scope ends the life of scratch before the last check. Both counts go through db(),
    // a different database; pg_database is shared by the whole cluster, so it shows scratch from
    // there.
    TestDatabase scratch;
    name = scratch.name();
    EXPECT_NE(name, db().name());
    EXPECT_EQ(db().scalar("SELECT count(*) FROM pg_database WHERE datname = '" + name + "'"), "1");
  }
  EXPECT_EQ(db().scalar("SELECT count(*) FROM pg_database WHERE datname = '" + name + "'"), "0");
}

// The program connects with "service=dp_lumbra_prd dbname=lumbra_prd" and nothing else: the service
// file and the password file of the test environment must be enough.
class ProgramDatabaseFixtureTest : public ProgramDatabaseTest {};

// The row is written through the fixture's connection and read through a second one, which sees it
// only if it has been committed and both are connected to the same database.
TEST_F(ProgramDatabaseFixtureTest, ProgramConnectStringReachesIt) {
  EXPECT_EQ(db().name(), "lumbra_prd");
  db().exec("INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('ID-VERSAO', '16')");
  // PQconnectdb returns an object even when the connection fails; it carries the error message and
  // still has to be released with PQfinish.
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb("service=dp_lumbra_prd dbname=lumbra_prd"),
                                                    &PQfinish);
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  std::unique_ptr<PGresult, decltype(&PQclear)> result(
      PQexec(conn.get(), "SELECT rtrim(CfgValCont) FROM GST017 WHERE CfgCod = 'ID-VERSAO'"), &PQclear);
  ASSERT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
  // Stops the test when the row count is wrong, because PQgetvalue below needs row 0 to exist.
  ASSERT_EQ(PQntuples(result.get()), 1);
  EXPECT_STREQ(PQgetvalue(result.get(), 0, 0), "16");
}

}  // namespace
}  // namespace tenvo::test
