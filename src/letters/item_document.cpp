/*
 * Fetches in one statement what a letter needs of an item: its document and type row, optionally
 * one linked author, and a count of holiday rows. The one-row subselect with left joins returns a
 * row even for an unknown document, so the holiday count still arrives. The lookup builder
 * supplies the parameters both for sending ahead and for the read itself, so the two ask the same
 * question.
 */
#include "letters/item_document.h"

#include "data/schema.h"
#include "data/statement.h"

namespace tenvo {

namespace {

// One row always comes, the document's columns NULL when it has none. The linked author's subquery is
// the author lookup's own, so that a document with several links gives the same one.
const StatementDef kItemDocument{
    "PABP119",
    "pabp119_item_document",
    "SELECT T1.TidCod, T1.DocNro, T1.DocCodAssu, T2.TidValDiaA, T2.TidValHora, T1.DocDesL1Ti, T2.TidCodDici, "
    "T1.DocTipRegi, A.DocNro, A.AutNom, "
    "CASE WHEN ? = 1 THEN (SELECT COUNT(*) FROM CPT004 WHERE FerDat >= ? AND FerDat <= ? AND "
    "EXTRACT(ISODOW FROM FerDat) < ?) ELSE 0 END "
    "FROM (SELECT 1) AS one "
    "LEFT JOIN (T0008 T1 LEFT JOIN T0001 T2 ON T2.TidCod = T1.TidCod) ON T1.DocNro = ? "
    "LEFT JOIN LATERAL (SELECT T3.AutNro, T3.DocNro, T3.DauTipResp, T4.AutNom, T3.DauNroSequ FROM (T0039 T3 "
    "LEFT JOIN T0038 T4 ON T4.AutNro = T3.AutNro) WHERE T3.DocNro = T1.DocNro AND ? = 1 ORDER BY "
    "T3.DocNro  LIMIT 1) A ON true",
    StatementKind::Read,
    {"CPT004", "T0001", "T0008", "T0038", "T0039"},
    {text_binding(schema::kTidCod), integer_binding(6), text_binding(schema::kDocCodAssu), float_binding(),
     float_binding(), text_binding(schema::kDocDesL1Ti), text_binding(schema::kTidCodDici),
     text_binding(schema::kDocTipRegi), integer_binding(6), text_binding(schema::kAutNom), integer_binding()},
    {small_int_binding(), date_binding(), date_binding(), small_int_binding(), integer_binding(6),
     small_int_binding()}};

// Positions in the select list, counted from 1; they must move with it. Gaps are columns selected
// but not read here.
enum Column {
  kDocumentNumber = 2,
  kValuePerDay = 4,
  kValuePerHour = 5,
  kTitle = 6,
  kDictionary = 7,
  kLinkedDocument = 9,
  kLinkedAuthor = 10,
  kPeriodHolidays = 11,
};

}  // namespace

Lookup item_document_lookup(const ItemDocumentRequest& request) {
  const HolidayQuestion& holidays = request.holidays;
  // Values follow the order of the question marks in the SQL. ISODOW runs from Monday 1 to Sunday
  // 7, so the bound 7 drops Sunday holidays only, while 6 drops Saturday ones too: a holiday on a
  // Saturday (6) passes 6 < 7 but not 6 < 6.
  return {&kItemDocument,
          {holidays.asked ? 1LL : 0LL, holidays.first, holidays.last, holidays.saturdays_count ? 7LL : 6LL,
           request.document_number, request.linked_author ? 1LL : 0LL}};
}

ItemDocument read_item_document(Database& db, const ItemDocumentRequest& request) {
  ItemDocument document;
  Statement row(db, kItemDocument);
  bind(row, item_document_lookup(request));
  row.fetch_first();
  // A fetched row proves nothing here, so the document's own key tells whether it exists.
  document.found = !row.is_null(kDocumentNumber);
  document.value_per_day = row.number(kValuePerDay);
  document.value_per_hour = row.number(kValuePerHour);
  if (document.found) {
    document.title = row.text(kTitle);
    document.dictionary = row.text(kDictionary);
    // Tested on the link's key, not the name, since a link may point to an author without a row.
    document.linked_found = !row.is_null(kLinkedDocument);
    document.linked_author = row.text(kLinkedAuthor);
  }
  // The period's count comes whether or not the document has a row.
  document.period_holidays = static_cast<long>(row.integer(kPeriodHolidays));
  row.close();
  return document;
}

}  // namespace tenvo
