// Helpers of the fault tests: a small library whose one run sends letters of every kind, the program
// started in the background, and a database session of the test's own that holds locks open (to stop a
// run at a chosen statement) and waits for notifications (to learn that a run got past a chosen point).
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "common/text.h"
#include "support/process.h"
#include "support/test_database.h"

namespace tenvo::test::faults {

// The clock of every fault run: a Thursday. Letters and entries of a run started then carry these.
inline constexpr char kRunTime[] = "2024-03-07 08:30:00";
inline constexpr char kStamp[] = "20240307";

// A database session of the test itself. Its transactions stay open between calls, so a lock it takes
// holds until it commits or rolls back; LISTEN makes it receive the notifications of other sessions.
class Session {
 public:
  explicit Session(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK)
      throw DatabaseError(std::string("session: ") + PQerrorMessage(conn_));
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }
  ~Session() { PQfinish(conn_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs statements without committing anything the session has begun. Throws DatabaseError.
  std::string exec(const std::string& sql) {
    PGresult* result = PQexec(conn_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    std::string first;
    if (status == PGRES_TUPLES_OK && PQntuples(result) > 0) first = PQgetvalue(result, 0, 0);
    const std::string error = PQresultErrorMessage(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw DatabaseError(sql + "\n" + error);
    return first;
  }

  // Waits until a notification with this payload has arrived (on any channel the session listens to).
  // False after timeout_seconds; this bounds a wait for an event, it measures nothing.
  bool wait_for_notification(const std::string& payload, int timeout_seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (true) {
      PQconsumeInput(conn_);
      while (PGnotify* note = PQnotifies(conn_)) {
        const bool wanted = payload == note->extra;
        PQfreemem(note);
        if (wanted) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{PQsocket(conn_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

 private:
  PGconn* conn_;
};

// Makes every committed selection of loans announce itself: a notification on "tenvo_selected" whose
// payload is the transaction code, delivered when the inserting transaction commits.
inline void announce_selections(TestDatabase& db) {
  db.exec(
      "CREATE FUNCTION faults_announce() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "PERFORM pg_notify('tenvo_selected', rtrim(NEW.G01TrnCod)); RETURN NULL; END $$;"
      "CREATE TRIGGER faults_announce AFTER INSERT ON GST018 FOR EACH ROW EXECUTE FUNCTION "
      "faults_announce()");
}

// A listening socket that never answers, standing in for the database: whether the program connected
// to it shows in its backlog once the program has ended.
class SilentListener {
 public:
  SilentListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen: " << std::strerror(errno);
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }
  // True when a connection is waiting to be accepted.
  bool contacted() const {
    pollfd request{fd_, POLLIN, 0};
    return poll(&request, 1, 0) > 0;
  }

 private:
  int fd_;
  int port_ = 0;
};

// A run of the library's workstation BALCAO-01 at a moment, with the institution's name set.
inline RunOptions run_at(const std::string& when) {
  RunOptions options;
  options.fake_time = when;
  options.workstation = "BALCAO-01";
  options.ini = "INSTITUICAO=Biblioteca Municipal\r\n";
  options.timeout_seconds = 120;
  return options;
}

// Starts build/tenvo on a thread of its own; the future gives its result once it has ended.
inline std::future<RunResult> start_tenvo(const RunOptions& options,
                                          const std::vector<std::string>& args = {}) {
  return std::async(std::launch::async, [options, args] { return run_tenvo(args, options); });
}

// A run-log entry: key and value without their filling blanks.
struct Entry {
  std::string key;
  std::string value;
  bool operator==(const Entry&) const = default;
};

inline void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.key << ", " << e.value << "}";
}

// Entries in key order (code order), as run_log gives them.
inline std::vector<Entry> sorted(std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return entries;
}

// The program's run-log entries in key order (code order), but for the runs' summary entries.
inline std::vector<Entry> run_log(TestDatabase& db) {
  std::vector<Entry> entries;
  for (const Row& row : db.query("SELECT rtrim(TgeCodChav), rtrim(TgeValCont) FROM GRT003 "
                                 "WHERE TgeCodTabe = 'AVISOS-AUT' AND substr(TgeCodChav, 10, 7) <> 'RESUMO_' "
                                 "ORDER BY TgeCodChav COLLATE \"C\"")) {
    entries.push_back({row[0], row[1]});
  }
  return entries;
}

// The runs' summary entries in key order.
inline std::vector<Entry> summary_entries(TestDatabase& db) {
  std::vector<Entry> entries;
  for (const Row& row : db.query("SELECT rtrim(TgeCodChav), rtrim(TgeValCont) FROM GRT003 "
                                 "WHERE TgeCodTabe = 'AVISOS-AUT' AND substr(TgeCodChav, 10, 7) = 'RESUMO_' "
                                 "ORDER BY TgeCodChav COLLATE \"C\"")) {
    entries.push_back({row[0], row[1]});
  }
  return entries;
}

// A summary line without its last field, the wall time, which differs between the line printed and
// the one the run log keeps.
inline std::string without_wall_time(const std::string& line) {
  const size_t end = line.rfind("; ");
  return end == std::string::npos ? line : line.substr(0, end);
}

// The values of the entries of each step, in the order the steps run (overdue notices, reminders,
// greetings), for in_letter_order.
inline std::vector<std::vector<std::string>> step_values(const std::vector<Entry>& entries) {
  std::vector<std::vector<std::string>> steps;
  for (const char* kind : {"_M-ATRA_", "_M-VENC_", "_ANIVER_"}) {
    steps.emplace_back();
    for (const Entry& entry : entries) {
      if (entry.key.find(kind) != std::string::npos) steps.back().push_back(entry.value);
    }
  }
  return steps;
}

// The work records: transaction code and key, in code order.
inline Rows work_records(TestDatabase& db) {
  return db.query(
      "SELECT rtrim(G01TrnCod), rtrim(G01CodChav) FROM GST018 "
      "ORDER BY G01TrnCod COLLATE \"C\", G01CodChav COLLATE \"C\"");
}

// A work record key as loan selection lays it out: borrower code in 14, tombo in 6, loan number in 10.
inline std::string work_key(const std::string& borrower, long tombo, long loan) {
  return pad_right(borrower, 14) + right_aligned(tombo, 6) + right_aligned(loan, 10);
}

// The value of a run-log entry for one item of a letter that went out.
inline std::string item_entry(long tombo, const std::string& borrower, const std::string& address) {
  return "Tombo " + right_aligned(tombo, 6) + ". Usuário " + pad_right(borrower, 14) + ": " + address;
}

// The library of the fault runs, on the run date 7 March 2024: two overdue notices (Ana, Bruno), one
// reminder for a loan due that day (Carla) and one birthday greeting (Davi), so one run mails four times.
// notice_settings is the "AVISOS-AUT" value ("005S007": overdue letter 5, reminders for the run date,
// birthday letter 7).
inline std::string library_sql(int smtp_port, const std::string& notice_settings = "005S007") {
  return "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('ID-VERSAO', '16.3'), ('AVISOS-AUT', '" +
         notice_settings +
         "'),"
         "  ('NOME-SMTP', '127.0.0.1'), ('PORTA-SMTP', '" +
         std::to_string(smtp_port) +
         "'), ('WEB-ENDAPP', 'https://bib.example.org/');"
         "INSERT INTO CPT005 (ParCod, ParIndSaba, ParIndFeri, ParIndDomi, ParIndAute, ParTipForm, ParNomCida,"
         "  ParNomRepo, ParNroCRB, ParDesEndE) VALUES (1, 'N', 'N', 'N', 'N', 'A', 'Recife',"
         "  'Conceição Araújo', 'CRB-4/1234', 'biblioteca@example.org');"
         "INSERT INTO T0048 (UndCod, UndNomComp) VALUES (1, 'Central');"
         "INSERT INTO T0001 (TidCod, TidValDiaA) VALUES ('LIV', 0.50);"
         "INSERT INTO T0008 (DocNro, TidCod, DocDesL1Ti) VALUES (11, 'LIV', 'Dom Casmurro'),"
         "  (12, 'LIV', 'Vidas Secas'), (13, 'LIV', 'Iracema');"
         "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbIndAtiv, UsbDatNasc) VALUES"
         "  ('000123', 'Ana Souza', 'ana@example.org', 'S', '1980-01-15'),"
         "  ('000200', 'Bruno Lima', 'bruno@example.org', 'S', '1975-06-02'),"
         "  ('000300', 'Carla Dias', 'carla@example.org', 'S', '1990-11-30'),"
         "  ('000400', 'Davi Rocha', 'davi@example.org', 'S', '1988-03-07');"
         "INSERT INTO EMT012 (EptNroSequ, UsbCod) VALUES (1, '000123'), (2, '000200'), (3, '000300');"
         "INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, EpiIndDevo, EpiDatDevP, EpiTipPraz) "
         "VALUES"
         "  (1, 345, 11, 1, 'N', '2024-03-01 10:00:00', 'D'),"
         "  (2, 346, 12, 1, 'N', '2024-03-04 10:00:00', 'D'),"
         "  (3, 347, 13, 1, 'N', '2024-03-07 18:00:00', 'D');"
         "INSERT INTO ABT0311 (CarNro, CadNroSeq, CadDescric) VALUES (5, 1, 'Prezado(a) usuario(a),'),"
         "  (7, 1, 'Feliz aniversario!');";
}

// The entries of the library's run when every mail went, for a run started at hhmm.
inline std::vector<Entry> library_sent_entries(const std::string& hhmm = "0830") {
  const std::string day = kStamp;
  return {{day + "_ANIVER_" + hhmm + "_000001", "E-mail enviado p/ 000400 (Davi Rocha) davi@example.org"},
          {day + "_M-ATRA_" + hhmm + "_000001", item_entry(345, "000123", "ana@example.org")},
          {day + "_M-ATRA_" + hhmm + "_000002", item_entry(346, "000200", "bruno@example.org")},
          {day + "_M-VENC_" + hhmm + "_000001", item_entry(347, "000300", "carla@example.org")}};
}

// Checks that the run log holds one failure entry per mail of the library, in the keys a run started at
// hhmm gives, each with this mail result code and a non-blank error text. Returns the error texts.
inline std::vector<std::string> expect_library_failures(const std::vector<Entry>& entries, int code,
                                                        const std::string& hhmm = "0830") {
  const std::string day = kStamp;
  const std::string letter_end = ". Cod: " + std::to_string(code);
  const std::string greeting_end = ". Cod. " + std::to_string(code);
  const struct {
    std::string key, start, end;
  } expected[] = {
      {day + "_ANIVER_" + hhmm + "_000001", "Usuário 000400 (davi@example.org). Erro = ", greeting_end},
      {day + "_M-ATRA_" + hhmm + "_000001", "Usuário 000123: Erro e-mail: ", letter_end},
      {day + "_M-ATRA_" + hhmm + "_000002", "Usuário 000200: Erro e-mail: ", letter_end},
      {day + "_M-VENC_" + hhmm + "_000001", "Usuário 000300: Erro e-mail: ", letter_end},
  };
  std::vector<std::string> texts;
  EXPECT_EQ(entries.size(), std::size(expected));
  for (size_t k = 0; k < entries.size() && k < std::size(expected); ++k) {
    const Entry& e = entries[k];
    const auto& x = expected[k];
    SCOPED_TRACE(e.key + " " + e.value);
    EXPECT_EQ(e.key, x.key);
    const bool framed = e.value.size() > x.start.size() + x.end.size() && e.value.rfind(x.start, 0) == 0 &&
                        e.value.compare(e.value.size() - x.end.size(), x.end.size(), x.end) == 0;
    EXPECT_TRUE(framed) << "expected " << x.start << "..." << x.end;
    if (!framed) continue;
    const std::string text = e.value.substr(x.start.size(), e.value.size() - x.start.size() - x.end.size());
    EXPECT_FALSE(is_blank(text));
    texts.push_back(text);
  }
  return texts;
}

// The first display name of a header of a message, as two kinds of reader decode it.
struct DecodedName {
  std::string policy_default;  // Python's email package: keeps the blank between two encoded words
  std::string rfc2047;         // decode_header and make_header of the name as parsed: drops that blank
};

inline DecodedName decoded_display_name(const std::string& raw_message, const std::string& header) {
  static const char* const kScript = R"(
import re, sys, email, email.utils
from email import policy
from email.header import decode_header, make_header
raw = sys.stdin.buffer.read()
field = sys.argv[1]
message = email.message_from_bytes(raw, policy=policy.default)
value = email.message_from_bytes(raw, policy=policy.compat32).get(field)
name = email.utils.getaddresses([re.sub(r"\r?\n", "", value)])[0][0]
names = [message[field].addresses[0].display_name, str(make_header(decode_header(name)))]
sys.stdout.buffer.write("".join(n + "\n" for n in names).encode("utf-8"))
)";
  RunOptions options;
  options.stdin_text = raw_message;
  const RunResult result = run_program("/usr/bin/python3", {"-c", kScript, header}, options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  DecodedName decoded;
  const size_t first = result.out.find('\n');
  if (first == std::string::npos) return decoded;
  decoded.policy_default = result.out.substr(0, first);
  decoded.rfc2047 = result.out.substr(first + 1, result.out.find('\n', first + 1) - first - 1);
  return decoded;
}

}  // namespace tenvo::test::faults
