#include "selection/loan_selection.h"

#include <string>
#include <vector>

#include "common/date.h"
#include "common/day_bounds.h"
#include "common/text.h"
#include "data/row_loops.h"
#include "data/schema.h"
#include "data/statement.h"
#include "platform/console.h"
#include "selection/work_record.h"

namespace tenvo {

namespace {

// Leading characters of CaeCampo1L that hold the fine factor.
constexpr size_t kFactorSourceWidth = 3;

const StatementDef kClear{"PGSP023",
                          "pgsp023_clear",
                          "DELETE FROM GST018  WHERE G01TrnCod = ?",
                          StatementKind::Delete,
                          {"GST018"},
                          {},
                          {text_binding(schema::kG01TrnCod)}};

const StatementDef kUnits{"PABP104",
                          "pabp104_units",
                          "SELECT UndCod, UndNomComp FROM T0048 WHERE UndCod = ? or (? = 0) ORDER BY UndCod",
                          StatementKind::Read,
                          {"T0048"},
                          {small_int_binding(3), text_binding(schema::kUndNomComp)},
                          {small_int_binding(3), small_int_binding(3)}};

const StatementDef kLoans{
    "PABP104",
    "pabp104_loans",
    "SELECT T1.DoeNroSequ, T1.DvoNroVolu, T1.DvoNroTomo, T4.CaeCod, T1.UndCod, T1.EptNroSequ, T1.EpiNroTomb, "
    "T2.UsbCod, T1.EpiTipPraz, T1.DocNro, T3.LocCod, T1.EpiIndDevo, T1.EpiDatDevP, T5.CaeCampo1L "
    "FROM ((((ABT019 T1 INNER JOIN EMT012 T2 ON T2.EptNroSequ = T1.EptNroSequ) "
    "LEFT JOIN T0049 T3 ON T3.DocNro = T1.DocNro AND T3.UndCod = T1.UndCod "
    "AND T3.DoeNroSequ = T1.DoeNroSequ) "
    "LEFT JOIN T0050 T4 ON T4.DocNro = T1.DocNro AND T4.UndCod = T1.UndCod AND T4.DoeNroSequ = T1.DoeNroSequ "
    "AND T4.DvoNroVolu = T1.DvoNroVolu AND T4.DvoNroTomo = T1.DvoNroTomo) "
    "LEFT JOIN ABT021 T5 ON T5.CaeCod = T4.CaeCod) "
    "WHERE (T1.EpiIndDevo = 'N' and T1.UndCod = ?) "
    "AND (T2.UsbCod = ? or (char_length(trim(trailing ' ' from ?))=0)) "
    "AND (T3.LocCod = ? or (? = 0)) "
    "AND (( T1.EpiDatDevP < ? and ? <> 'M-VENC') or "
    "( T1.EpiDatDevP >= ? and T1.EpiDatDevP <= ? and ? = 'M-VENC')) "
    "ORDER BY T1.EpiIndDevo, T1.UndCod, T1.EpiNroTomb",
    StatementKind::Read,
    {"ABT019", "ABT021", "EMT012", "T0049", "T0050"},
    {small_int_binding(), integer_binding(), small_int_binding(), small_int_binding(), small_int_binding(3),
     float_binding(), integer_binding(6), text_binding(schema::kUsbCod), text_binding(schema::kEpiTipPraz),
     integer_binding(6), small_int_binding(3), text_binding(schema::kEpiIndDevo), datetime_binding(),
     text_binding(schema::kCaeCampo1L)},
    {small_int_binding(3), text_binding(schema::kUsbCod), text_binding(schema::kUsbCod), small_int_binding(3),
     small_int_binding(3), datetime_binding(), text_binding(6), datetime_binding(), datetime_binding(),
     text_binding(6)},
    /*in_batches=*/true};

// Loans query columns by position.
enum LoanColumn {
  kLoanNumber = 6,
  kTombo = 7,
  kBorrower = 8,
  kPeriodType = 9,
  kDocument = 10,
  kDueMoment = 13,
  kCategoryField = 14,
};

// Yields to an existing primary key rather than failing: a failed insert would roll back the open
// transaction and with it every record written before. Yielding keeps the first record of a key, which
// is all a look for the key before the insert would give, so no look goes before it; the records of one
// statement go in the order given, so of two with one key (in one statement or two) the first stays. A
// table without that key makes the insert fail, which is fatal.
const StatementDef kInsertRecords{
    "PABP104",
    "pabp104_insert_records",
    "INSERT INTO GST018 (G01TrnCod, G01CodChav, G01DesCont) "
    "SELECT ?, record.key, record.body FROM unnest(?, ?) WITH ORDINALITY AS record(key, body, n) "
    "ORDER BY record.n ON CONFLICT (G01TrnCod, G01CodChav) DO NOTHING",
    StatementKind::Insert,
    {"GST018"},
    {},
    {text_binding(schema::kG01TrnCod), text_list_binding(schema::kG01CodChav),
     text_list_binding(schema::kG01DesCont)}};

// Records written by one insert statement.
constexpr size_t kRecordsPerInsert = 100;

// One selected copy as its work record.
WorkRecord work_record(const Statement& loans, const Date& due_day) {
  WorkRecord record;
  record.borrower_code = loans.text(kBorrower);
  record.tombo = loans.integer(kTombo);
  record.loan_number = loans.integer(kLoanNumber);
  record.due_date = due_day;
  record.document_number = loans.integer(kDocument);
  record.fine_factor = text_to_number(substr_chars(loans.text(kCategoryField), 0, kFactorSourceWidth));
  record.loan_period_type = loans.text(kPeriodType);
  return record;
}

// A copy whose tombo or document number does not fit its columns would be read back wrong by the letters;
// it is left out, and said so, rather than written with a corrupt number.
void report_unfit_copy(Database& db, const Statement& loans, const std::string& notice_kind) {
  db.console().error_box("Tombo " + std::to_string(loans.integer(kTombo)) + " do usuário " +
                         trim(loans.text(kBorrower)) + " (empréstimo " +
                         std::to_string(loans.integer(kLoanNumber)) + ", documento " +
                         std::to_string(loans.integer(kDocument)) +
                         "): número longo demais para o registro de trabalho; exemplar fora do aviso " +
                         trim(notice_kind) + ".");
}

// The same copy again through the outer joins finds its key taken: the first row's record stays. The
// records are committed together at the end and nothing reads an insert's outcome, so the records go
// to the server many to a statement, and the statements in groups rather than one round trip each.
class RecordWriter {
 public:
  RecordWriter(Database& db, const std::string& transaction_code)
      : db_(db), transaction_code_(transaction_code) {}

  void add(const WorkRecord& record) {
    keys_.push_back(record.key());
    bodies_.push_back(record.body());
    if (keys_.size() >= kRecordsPerInsert) flush();
  }

  // Sends the records added since the last statement.
  void flush() {
    if (keys_.empty()) return;
    Statement insert(db_, kInsertRecords);
    insert.set(1, transaction_code_);
    insert.set(2, keys_);
    insert.set(3, bodies_);
    insert.queue(static_cast<long>(keys_.size()));
    keys_.clear();
    bodies_.clear();
  }

 private:
  Database& db_;
  const std::string& transaction_code_;
  std::vector<std::string> keys_;
  std::vector<std::string> bodies_;
};

}  // namespace

void clear_work_records(Database& db, const std::string& transaction_code) {
  Statement clear(db, kClear);
  clear.set(1, transaction_code);
  clear.execute();
  db.commit();
}

void select_loans(Database& db, const std::string& borrower_code, int lowest_days_late, int highest_days_late,
                  const Date& emission_date, const std::string& notice_kind, int unit_code, int location_code,
                  const std::string& transaction_code) {
  CancelFlag cancel(db);
  DateTime end_of_day;
  DateTime start_of_day;
  make_end_of_minute(emission_date, 23, 59, end_of_day);
  make_start_of_day(end_of_day, start_of_day);

  RecordWriter records(db, transaction_code);
  Statement units(db, kUnits);
  units.set(1, unit_code);
  units.set(2, unit_code);
  for_each_row(units, cancel, [&] {
    Statement loans(db, kLoans);
    loans.set(1, units.integer(1));
    loans.set(2, borrower_code);
    loans.set(3, borrower_code);
    loans.set(4, location_code);
    loans.set(5, location_code);
    loans.set(6, end_of_day);
    loans.set(7, notice_kind);
    loans.set(8, start_of_day);
    loans.set(9, end_of_day);
    loans.set(10, notice_kind);
    for_each_row(loans, cancel, [&] {
      Date due_day;
      extract_calendar_day(loans.datetime(kDueMoment), due_day);
      // A copy without a due date is late by no count.
      if (due_day.empty()) return;
      const long days_late = days_between(emission_date, due_day);
      if (days_late < lowest_days_late || days_late > highest_days_late) return;
      const WorkRecord record = work_record(loans, due_day);
      if (!record.fits()) {
        report_unfit_copy(db, loans, notice_kind);
        return;
      }
      records.add(record);
    });
  });
  records.flush();
  db.commit();
}

}  // namespace tenvo
