#include "report/report_mail.h"

#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "common/date_texts.h"
#include "common/text.h"
#include "data/database.h"
#include "data/row_loops.h"
#include "mail/message_builder.h"
#include "mail/outgoing_mail.h"
#include "notices/library_sender.h"
#include "notices/step_start.h"
#include "platform/console.h"
#include "platform/stop_signal.h"
#include "runlog/log_store.h"

namespace tenvo {

namespace {

// The report comes from the program rather than from a librarian: its name says so.
constexpr char kSenderName[] = "Tenvo";

// The one line on standard error: where the report went, or why it did not.
void print_outcome(const MailResult& result, const std::string& to, const MailFolder& folder) {
  std::string line;
  if (!result.sent()) {
    line = "Tenvo: relatório não enviado para " + to + ": " + trim(result.error_text) +
           " Cod: " + std::to_string(result.code);
  } else if (folder.active()) {
    line = "Tenvo: relatório para " + to + " gravado na pasta " + folder.path();
  } else {
    line = "Tenvo: relatório enviado para " + to;
  }
  std::fprintf(stderr, "%s%s\n",
               journal_prefix(STDERR_FILENO, result.sent() ? Priority::Info : Priority::Error).c_str(),
               line.c_str());
  std::fflush(stderr);
}

}  // namespace

void send_night_report(Database& db, const NightReport& report, const std::string& summary_line,
                       const std::string& addresses, const SmtpAccount& account, MailRun& mail,
                       const Clock& clock) {
  CancelFlag cancel(db);
  const LibraryParameters library = read_library_parameters(cancel);

  // A print file that cannot be read would fail the whole mail (and with it the news of everything
  // else): it is named in the body instead.
  MailMessage message;
  std::vector<std::pair<std::string, std::string>> unattached;
  for (const std::string& path : report.print_files()) {
    MailAttachment attachment;
    std::string error;
    if (read_attachment(path, attachment, error)) {
      message.attachments.push_back(path);
    } else {
      unattached.emplace_back(path, error);
    }
  }
  const std::string to = trim(addresses);
  message.to_list = to;
  message.subject = report.subject();
  message.text = report.body(summary_line, unattached);
  message.sender_name = kSenderName;
  message.sender_address = library.sender_address;

  const DateTime moment = clock.now();
  std::string date_stamp;
  format_date_stamp(moment.date, date_stamp);
  const std::string start_time = two_digits(moment.hour) + two_digits(moment.minute);

  MailResult outcome;
  OutgoingMail outgoing(mail, account);
  outgoing.label_next(kReportEntryKind, date_stamp);
  outgoing.send(message, [&](const MailResult& result) {
    outcome = result;
    const std::string value = result.sent()
                                  ? "Relatório enviado p/ " + to
                                  : "Relatório p/ " + to + ": Erro e-mail: " + trim(result.error_text) +
                                        ". Cod: " + std::to_string(result.code);
    write_counted_entry(db, date_stamp, kReportEntryKind, start_time, 1, value);
  });
  // A report held for a try again is not offered again after a stop signal.
  outgoing.finish(stop_requested);
  db.confirm_writes();
  print_outcome(outcome, to, mail.folder);
}

}  // namespace tenvo
