// The morning report's text: what the steps hand it, grouped and counted as the library reads it.
#include "report/night_report.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tenvo {
namespace {

const DateTime kStart{{2024, 3, 7}, 8, 30, 0};

LetterNote failed(const std::string& code, const std::string& name, const std::string& address, int result,
                  const std::string& reason) {
  return {.borrower_code = code, .name = name, .addresses = address, .code = result, .reason = reason};
}

LetterNote skipped(const std::string& code, const std::string& name, const std::string& address) {
  return {.borrower_code = code, .name = name, .addresses = address, .code = 0, .reason = {}};
}

// A step's report with only what a case sets.
StepReport step(MailKind kind, long sent, long failed_count, std::vector<LetterNote> failed_letters,
                std::vector<LetterNote> already_sent, std::vector<std::string> without_address,
                std::string print_file_path) {
  return {.kind = kind,
          .sent = sent,
          .failed = failed_count,
          .failed_letters = std::move(failed_letters),
          .already_sent = std::move(already_sent),
          .without_address = std::move(without_address),
          .print_file_path = std::move(print_file_path)};
}

// The lines of a body, without their CRLF.
std::vector<std::string> lines_of(const std::string& body) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < body.size();) {
    const size_t end = body.find("\r\n", at);
    lines.push_back(body.substr(at, end - at));
    at = end == std::string::npos ? body.size() : end + 2;
  }
  return lines;
}

// Failures of several steps: each reason heads one group, in the order first met, whatever step its
// letters came from; a reason with another code is another group. A borrower without an address in two
// steps is named once.
TEST(NightReportTest, FailuresAreGroupedByReasonAcrossSteps) {
  NightReport report(kStart, "BALCAO-01 ", /*dry_run=*/false);
  report.note_step(step(MailKind::Overdue, 5, 2,
                        {failed("000200", "Bruno Lima", "bruno@example.org", 535, "Login denied"),
                         failed("000300", "Carla Dias", "carla@x.org;c@y.org", 451, "Try later")},
                        {}, {"000500"}, "/var/lib/tenvo/20240307_0830_M-ATRA.pdf"));
  report.note_step(step(MailKind::Reminder, 1, 0, {}, {}, {"000500 ", "000600"}, ""));
  report.note_step(step(MailKind::Birthday, 0, 2,
                        {failed("000400", "Davi Rocha", "davi@example.org", 535, "Login denied"),
                         failed("000700", "Eva", "eva@example.org", 550, "Login denied")},
                        {}, {}, ""));

  EXPECT_EQ(report.subject(), "Tenvo BALCAO-01 07/03/2024: 6 enviadas, 4 falhas, 2 sem e-mail");
  EXPECT_EQ(report.print_files(), std::vector<std::string>{"/var/lib/tenvo/20240307_0830_M-ATRA.pdf"});
  EXPECT_EQ(lines_of(report.body("Tenvo 07/03/2024 08:30 BALCAO-01: ...", {})),
            (std::vector<std::string>{"Resumo da execução:",
                                      "Tenvo 07/03/2024 08:30 BALCAO-01: ...",
                                      "",
                                      "Falhas (4), por motivo:",
                                      "",
                                      "Login denied Cod: 535 (2)",
                                      "  atraso: 000200 Bruno Lima (bruno@example.org)",
                                      "  aniversário: 000400 Davi Rocha (davi@example.org)",
                                      "",
                                      "Try later Cod: 451 (1)",
                                      "  atraso: 000300 Carla Dias (carla@x.org;c@y.org)",
                                      "",
                                      "Login denied Cod: 550 (1)",
                                      "  aniversário: 000700 Eva (eva@example.org)",
                                      "",
                                      "Usuários sem e-mail (2):",
                                      "  000500",
                                      "  000600",
                                      "",
                                      "Cartas impressas, em anexo:",
                                      "  20240307_0830_M-ATRA.pdf"}));
}

// The sections that have something to say: letters a rerun skipped, and print files that could not be
// read, which are named apart and not listed as attached.
TEST(NightReportTest, SkippedLettersAndUnreadablePrintFilesHaveTheirSections) {
  NightReport report(kStart, "BALCAO-01", /*dry_run=*/true);
  report.note_step(
      step(MailKind::Overdue, 1, 0, {}, {skipped("000123", "Ana Souza", "ana@example.org")}, {}, "/p/a.pdf"));
  report.note_step(step(MailKind::Reminder, 0, 0, {}, {}, {}, "/p/b.pdf"));

  EXPECT_EQ(report.subject(),
            "Tenvo BALCAO-01 07/03/2024 (simulação): 1 a enviar, 0 falhas, 0 sem e-mail, 1 já enviada");
  EXPECT_EQ(lines_of(report.body("resumo", {{"/p/a.pdf", "Anexo não encontrado: /p/a.pdf"}})),
            (std::vector<std::string>{
                "Resumo da execução:", "resumo", "", "Falhas: nenhuma.", "",
                "Já enviadas hoje, não enviadas de novo (1):", "  atraso: 000123 Ana Souza (ana@example.org)",
                "", "Usuários sem e-mail: nenhum.", "", "Cartas impressas, em anexo:", "  b.pdf", "",
                "Arquivos de impressão que não puderam ser anexados:", "  Anexo não encontrado: /p/a.pdf"}));
}

}  // namespace
}  // namespace tenvo
