#include "letters/print_file.h"

#include "common/text.h"
#include "mail/list_splitter.h"
#include "mail/message_builder.h"
#include "platform/console.h"
#include "platform/pdf_document.h"

namespace tenvo {

PrintFile::PrintFile() = default;
PrintFile::~PrintFile() = default;
PrintFile& PrintFile::operator=(PrintFile&&) noexcept = default;

bool goes_on_paper(const std::string& address_field, const MailResult& mail) {
  if (is_blank(address_field)) return true;
  if (mail.refused_at_recipient) return true;
  if (mail.code != kRefusedAddressResult) return false;
  // The mail sender splits and checks the field the same way before it connects.
  const std::vector<std::string> addresses = split_address_list(address_field, ";").pieces;
  if (addresses.empty()) return true;
  for (const std::string& address : addresses) {
    if (!address_problem(address).empty()) return true;
  }
  return false;
}

void start_print_file(PrintFile& file, const std::string& folder, const std::string& mail_folder,
                      const std::string& date_stamp, const std::string& start_time,
                      const std::string& notice_kind, Console& console) {
  file = PrintFile{};
  file.console = &console;
  file.folder = folder;
  if (file.folder.empty()) return;
  // A dry run lays its letters out beside its mail: the real folder is the next live run's, whose file
  // of the same step and minute would otherwise already exist, and staff would find letters nobody sent.
  if (!mail_folder.empty()) file.folder = mail_folder;
  const std::string separator = file.folder.back() == '/' ? "" : "/";
  file.path = file.folder + separator + date_stamp + "_" + start_time + "_" + trim(notice_kind) + ".pdf";
}

bool print_letter(PrintFile& file, const std::vector<std::string>& lines) {
  if (file.folder.empty() || file.given_up) return false;
  if (!file.document) {
    file.document = std::make_unique<pdf::Document>();
    std::string error;
    if (!file.document->open(file.path, error)) {
      file.document.reset();
      file.given_up = true;
      file.console->error_box("Impressão de cartas: não foi possível gravar na pasta " + file.folder + " (" +
                              error + "). As cartas sem e-mail desta etapa não serão impressas.");
      return false;
    }
  }
  file.document->add_letter(lines);
  ++file.letters;
  return true;
}

void finish_print_file(PrintFile& file) {
  if (!file.document) return;
  std::string error;
  if (!file.document->close(error)) {
    file.console->error_box("Impressão de cartas: não foi possível concluir " + file.path + " na pasta " +
                            file.folder + " (" + error + ").");
  }
  file.document.reset();
}

}  // namespace tenvo
