// What the run writes to standard error as the journal files it. When JOURNAL_STREAM names the run's
// standard error (as systemd sets it for a service whose output goes to the journal), every line starts
// with its priority: <3> for errors, <4> for warnings, <6> for information. When it is not set, or names
// another file (a variable inherited by a shell whose output goes elsewhere), the lines are unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

enum class Stream { Named, Unset, Other };

const char* name_of(Stream stream) {
  switch (stream) {
    case Stream::Named:
      return "JOURNAL_STREAM names standard error";
    case Stream::Unset:
      return "JOURNAL_STREAM not set";
    case Stream::Other:
      return "JOURNAL_STREAM names /dev/null";
  }
  return "";
}

// Runs build/tenvo with these arguments and standard error a pipe, through a shell that sets
// JOURNAL_STREAM to the device and inode of that pipe or of /dev/null, or leaves it unset.
RunResult run_with(Stream stream, RunOptions options, const std::vector<std::string>& tenvo_args = {}) {
  options.unset_env.push_back("JOURNAL_STREAM");
  const std::string file = stream == Stream::Named ? "/proc/self/fd/2" : "/dev/null";
  const std::string set = stream == Stream::Unset ? ""
                                                  : "JOURNAL_STREAM=$(stat -L -c %d:%i " + file +
                                                        ") && export JOURNAL_STREAM && ";
  std::vector<std::string> args = {"-c", set + "exec \"$0\" \"$@\"", tenvo_path()};
  args.insert(args.end(), tenvo_args.begin(), tenvo_args.end());
  return run_program("/bin/sh", args, options);
}

struct Line {
  std::string start;  // the line begins with this, after its priority
  std::string priority;
};

// Checks that each expected line is there with its priority when the stream is named and with none
// otherwise, and that a named stream leaves no line without a priority.
void expect_lines(const std::string& err, Stream stream, const std::vector<Line>& expected) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (const Line& e : expected) {
    const std::string wanted = (stream == Stream::Named ? e.priority : "") + e.start;
    bool found = false;
    for (const std::string& line : lines) found = found || line.rfind(wanted, 0) == 0;
    EXPECT_TRUE(found) << name_of(stream) << ": no line starts with " << wanted << "\n" << err;
  }
  for (const std::string& line : lines) {
    const bool prefixed = line.size() > 3 && line[0] == '<' && line[2] == '>';
    EXPECT_EQ(prefixed, stream == Stream::Named) << name_of(stream) << ": " << line;
  }
}

// A live run without QUORBELA.INI whose writes raise a notice of the server (information) and a warning.
TEST(JournalPriorityTest, WarningsAndServerNoticesOfARun) {
  TENVO_SKIP_WITHOUT_DATABASE();
  ProgramDatabase db;
  SmtpServer smtp;
  db.exec(library_sql(smtp.port()));
  db.exec(
      "CREATE FUNCTION journal_notice() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF TG_TABLE_NAME = 'grt003' THEN RAISE NOTICE 'gravado em %', TG_TABLE_NAME; "
      "ELSE RAISE WARNING 'gravado em %', TG_TABLE_NAME; END IF; RETURN NULL; END $$;"
      "CREATE TRIGGER journal_notice_log AFTER INSERT ON GRT003 FOR EACH ROW EXECUTE FUNCTION "
      "journal_notice();"
      "CREATE TRIGGER journal_notice_work AFTER INSERT ON GST018 FOR EACH ROW EXECUTE FUNCTION "
      "journal_notice()");
  RunOptions options = run_at(kRunTime);
  options.ini.reset();
  for (const Stream stream : {Stream::Named, Stream::Unset, Stream::Other}) {
    // Each run of the day sends the letters again, so that each has its writes to the run log.
    const RunResult result = run_with(stream, options, {"--send-again"});
    EXPECT_EQ(result.exit_status, 0) << name_of(stream) << "\n" << result.err;
    expect_lines(result.err, stream,
                 {{"Quorbela: Aviso: arquivo QUORBELA.INI não encontrado na pasta /", "<4>"},
                  {"Quorbela: NOTICE:  gravado em grt003", "<6>"},
                  {"Quorbela: WARNING:  gravado em gst018", "<4>"}});
    // The summary line goes to standard output, unchanged.
    EXPECT_EQ(result.out.rfind("Tenvo 07/03/2024 08:30 BALCAO-01: atraso 2 enviadas", 0), 0u) << result.out;
  }
}

// Errors: the fatal error box of a database that cannot be reached (status 1), the line of a run that
// ends early (status 2) and a wrong command line (status 64).
TEST(JournalPriorityTest, ErrorsOfARunThatFails) {
  TENVO_SKIP_WITHOUT_DATABASE();
  ProgramDatabase db;
  SmtpServer smtp;
  db.exec(library_sql(smtp.port()));
  db.exec("UPDATE GST017 SET CfgValCont = '15.2' WHERE CfgCod = 'ID-VERSAO'");
  TempDir services("tenvo-journal-");
  const std::string unreachable =
      services.write("pg_service.conf", "[dp_lumbra_prd]\nhost=/nonexistent-tenvo-socket-folder\n");

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    int status;
    std::vector<Line> lines;
  };
  const std::vector<Case> cases = {
      {"database unreachable", {}, {{"PGSERVICEFILE", unreachable}}, 1, {{"Quorbela: ", "<3>"}}},
      {"wrong schema version",
       {},
       {},
       2,
       {{"Tenvo 07/03/2024 08:30: Conflito de versões: Aplicação na versão 16. Banco na versão 15", "<3>"}}},
      {"wrong command line", {"--no-such-option"}, {}, 64, {{"tenvo: ", "<3>"}}},
  };
  for (const Case& c : cases) {
    RunOptions options = run_at(kRunTime);
    options.env.insert(options.env.end(), c.env.begin(), c.env.end());
    for (const Stream stream : {Stream::Named, Stream::Unset}) {
      const RunResult result = run_with(stream, options, c.args);
      EXPECT_EQ(result.exit_status, c.status) << c.name << ", " << name_of(stream) << "\n" << result.err;
      std::vector<std::string> lines;
      std::istringstream in(result.err);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      ASSERT_FALSE(lines.empty()) << c.name;
      // The first line is the error; a wrong command line's usage text follows it as it always was.
      for (const Line& e : c.lines) {
        const std::string wanted = (stream == Stream::Named ? e.priority : "") + e.start;
        EXPECT_EQ(lines[0].rfind(wanted, 0), 0u) << c.name << ", " << name_of(stream) << "\n" << result.err;
      }
      if (c.status != 64) expect_lines(result.err, stream, c.lines);
    }
  }
}

}  // namespace
}  // namespace tenvo::test::faults

namespace tenvo::test::faults {
namespace {

// The lines a run writes to standard error and standard output, through one pipe as the journal
// receives them, with JOURNAL_STREAM naming that pipe.
std::vector<std::string> journal_lines(const RunOptions& options) {
  RunOptions shell = options;
  shell.unset_env.push_back("JOURNAL_STREAM");
  const RunResult result = run_program(
      "/bin/sh",
      {"-c", "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) && export JOURNAL_STREAM && exec \"$0\" 2>&1",
       tenvo_path()},
      shell);
  std::vector<std::string> lines;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  lines.push_back("exit " + std::to_string(result.exit_status));
  return lines;
}

// A run whose mails fail names, just before its summary line, each reason with its count and code: as
// errors when not one mail went (exit 3), as warnings when some did. The text is the run log's.
TEST(JournalPriorityTest, FailureReasonsComeBeforeTheSummaryLine) {
  TENVO_SKIP_WITHOUT_DATABASE();
  const struct {
    std::string name;
    SmtpServerOptions server;
    int status;
    std::string priority;
    std::vector<std::pair<std::string, int>> reasons;  // "3 cartas", code: in this order
  } cases[] = {
      {"wrong SMTP password",
       {.auth = "biblioteca:a-certa"},
       3,
       "<3>",
       // The first letter tried and was refused; the others were not offered and say so.
       {{"1 carta", 535}, {"2 cartas", 535}, {"1 felicitação", 535}}},
      {"one recipient refused", {.reject_rcpt = {"bruno@example.org"}}, 0, "<4>", {{"1 carta", 550}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDatabase db;
    SmtpServer smtp(c.server);
    db.exec(library_sql(smtp.port()) +
            "UPDATE CPT005 SET ParIndAute = 'S', ParCodUsua = 'biblioteca', ParValSenh = 'a-errada'");
    const std::vector<std::string> lines = journal_lines(run_at(kRunTime));
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    ASSERT_GE(lines.size(), c.reasons.size() + 2) << all;
    EXPECT_EQ(lines.back(), "exit " + std::to_string(c.status)) << all;
    const std::string& summary = lines[lines.size() - 2];
    EXPECT_EQ(summary.rfind("Tenvo 07/03/2024 08:30 BALCAO-01: atraso ", 0), 0u) << all;

    // The failed mails' error texts, as the run log holds them.
    std::vector<std::string> texts;
    for (const Entry& entry : run_log(db)) {
      for (const char* mark : {": Erro e-mail: ", "). Erro = "}) {
        const size_t at = entry.value.find(mark);
        if (at == std::string::npos) continue;
        const std::string rest = entry.value.substr(at + std::strlen(mark));
        texts.push_back(rest.substr(0, rest.rfind(". Cod")));
      }
    }
    ASSERT_FALSE(texts.empty()) << all;
    const size_t first = lines.size() - 2 - c.reasons.size();
    for (size_t k = 0; k < c.reasons.size(); ++k) {
      const std::string& line = lines[first + k];
      const std::string start = c.priority + c.reasons[k].first + ": ";
      const std::string end = " Cod: " + std::to_string(c.reasons[k].second);
      ASSERT_GT(line.size(), start.size() + end.size()) << all;
      EXPECT_EQ(line.rfind(start, 0), 0u) << all;
      EXPECT_EQ(line.substr(line.size() - end.size()), end) << all;
      const std::string text = line.substr(start.size(), line.size() - start.size() - end.size());
      EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text << "\n" << all;
    }
  }
}

}  // namespace
}  // namespace tenvo::test::faults
