/*
 * Gathers the results of the night's steps and turns them into the subject and body of one mail.
 * note_step() adds a step's counts and lists to the members in call order; subject() and body()
 * only read them, so a step noted after they ran is not in their text. The subject's sent and
 * failed totals come from the steps' counts, while the body's headings give the sizes of the
 * collected lists. The paths from print_files() that could not be read come back to body() as
 * `unattached`.
 */
#include "report/night_report.h"

#include <algorithm>
#include <utility>

#include "common/date_texts.h"
#include "common/text.h"

namespace tenvo {

namespace {

constexpr char kLineEnd[] = "\r\n";

// Only exactly 1 takes the singular: 1 gives "1 falha", 0 gives "0 falhas".
std::string counted(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "atraso: 000200 Bruno Lima (bruno@example.org)"
std::string letter_line(MailKind kind, const LetterNote& note) {
  std::string line = std::string("  ") + kind_info(kind).summary_label + ": " + note.borrower_code;
  if (!note.name.empty()) line += " " + note.name;
  return line + " (" + note.addresses + ")";
}

// "/var/out/a.txt" gives "a.txt"; a path without a slash is returned whole.
std::string file_name_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

NightReport::NightReport(const DateTime& start, const std::string& workstation, bool dry_run)
    : start_(start), workstation_(trim(workstation)), dry_run_(dry_run) {}

void NightReport::note_step(const StepReport& step) {
  sent_ += step.sent;
  failed_ += step.failed;
  for (const LetterNote& note : step.failed_letters) failed_letters_.push_back({step.kind, note});
  for (const LetterNote& note : step.already_sent) already_sent_.push_back({step.kind, note});
  for (const std::string& code : step.without_address) {
    const std::string borrower = trim(code);
    // Codes are compared trimmed, so a borrower met in two steps is listed once and counts once in
    // the subject.
    if (std::find(without_address_.begin(), without_address_.end(), borrower) == without_address_.end())
      without_address_.push_back(borrower);
  }
  if (!step.print_file_path.empty()) print_files_.push_back(step.print_file_path);
}

std::string NightReport::subject() const {
  std::string date;
  format_date_text(start_.date, date);
  // A dry run says "120 a enviar" where a live run says "120 enviadas", because nothing has gone
  // out.
  std::string text =
      "Tenvo " + workstation_ + " " + date + (dry_run_ ? " (simulação): " : ": ") +
      (dry_run_ ? std::to_string(sent_) + " a enviar" : counted(sent_, "enviada", "enviadas")) + ", " +
      counted(failed_, "falha", "falhas") + ", " + std::to_string(without_address_.size()) + " sem e-mail";
  if (!already_sent_.empty())
    text += ", " + counted(static_cast<long>(already_sent_.size()), "já enviada", "já enviadas");
  return text;
}

std::string NightReport::body(const std::string& summary_line,
                              const std::vector<std::pair<std::string, std::string>>& unattached) const {
  std::vector<std::string> lines{"Resumo da execução:", summary_line, ""};

  if (failed_letters_.empty()) {
    lines.push_back("Falhas: nenhuma.");
  } else {
    lines.push_back("Falhas (" + std::to_string(failed_letters_.size()) + "), por motivo:");
    // Reasons in the order first met; each one's letters in entry order.
    std::vector<std::pair<int, std::string>> reasons;
    for (const Noted& failed : failed_letters_) {
      const std::pair<int, std::string> reason{failed.note.code, failed.note.reason};
      // Code and text together make the key, so one code with two different texts forms two
      // groups. Failures with reasons A, B, A give A with 2 letters, then B with 1.
      if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(reason);
    }
    for (const auto& [code, reason] : reasons) {
      std::vector<std::string> group;
      for (const Noted& failed : failed_letters_) {
        if (failed.note.code == code && failed.note.reason == reason)
          group.push_back(letter_line(failed.kind, failed.note));
      }
      lines.push_back("");
      lines.push_back(reason + " Cod: " + std::to_string(code) + " (" + std::to_string(group.size()) + ")");
      lines.insert(lines.end(), group.begin(), group.end());
    }
  }

  if (!already_sent_.empty()) {
    lines.push_back("");
    lines.push_back("Já enviadas hoje, não enviadas de novo (" + std::to_string(already_sent_.size()) + "):");
    for (const Noted& skipped : already_sent_) lines.push_back(letter_line(skipped.kind, skipped.note));
  }

  lines.push_back("");
  if (without_address_.empty()) {
    lines.push_back("Usuários sem e-mail: nenhum.");
  } else {
    lines.push_back("Usuários sem e-mail (" + std::to_string(without_address_.size()) + "):");
    for (const std::string& code : without_address_) lines.push_back("  " + code);
  }

  std::vector<std::string> attached;
  for (const std::string& path : print_files_) {
    // Paths are matched as whole strings, so `unattached` must carry them exactly as print_files()
    // gave them; otherwise a file would be listed both as attached and as failed.
    const bool missing = std::any_of(unattached.begin(), unattached.end(),
                                     [&](const auto& problem) { return problem.first == path; });
    if (!missing) attached.push_back("  " + file_name_of(path));
  }
  if (!attached.empty()) {
    lines.push_back("");
    lines.push_back("Cartas impressas, em anexo:");
    lines.insert(lines.end(), attached.begin(), attached.end());
  }
  if (!unattached.empty()) {
    lines.push_back("");
    lines.push_back("Arquivos de impressão que não puderam ser anexados:");
    for (const auto& problem : unattached) lines.push_back("  " + problem.second);
  }

  std::string text;
  // Every entry gets its line end here, the last one too, so the entries above are pushed without
  // one.
  for (const std::string& line : lines) text += line + kLineEnd;
  return text;
}

}  // namespace tenvo
