#include "mail/mail_folder.h"

#include <cstdio>
#include <fstream>

#include "common/text.h"

namespace tenvo {

namespace {

struct MailFolder {
  std::string path;
  long written = 0;
  std::string kind;
  std::string borrower;
};

MailFolder& folder() {
  static MailFolder state;
  return state;
}

// A part of a file name: letters, digits, "-", "_" and "." stay, anything else becomes "_", so no
// borrower code can leave the folder or hide a file.
std::string name_part(const std::string& text, const char* when_empty) {
  std::string out;
  for (char c : trim(text)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    out += plain ? c : '_';
  }
  return out.empty() ? when_empty : out;
}

bool append(const std::string& path, const std::string& bytes, std::ios::openmode mode) {
  std::ofstream file(path, std::ios::binary | mode);
  file << bytes;
  file.close();
  return !file.fail();
}

}  // namespace

void set_mail_folder(const std::string& path) {
  folder() = MailFolder{};
  folder().path = path;
}

bool mail_goes_to_folder() {
  return !folder().path.empty();
}

const std::string& mail_folder() {
  return folder().path;
}

void label_next_mail(const std::string& kind, const std::string& borrower_code) {
  folder().kind = kind;
  folder().borrower = borrower_code;
}

bool write_to_mail_folder(const std::string& sender, const std::vector<std::string>& recipients,
                          const std::string& message, std::string& error) {
  MailFolder& f = folder();
  char number[32];
  std::snprintf(number, sizeof number, "%06ld", ++f.written);
  const std::string name =
      std::string(number) + "-" + name_part(f.kind, "MAIL") + "-" + name_part(f.borrower, "0") + ".eml";
  f.kind.clear();
  f.borrower.clear();
  std::string envelope = name + "\t" + tsv_field(sender) + "\t";
  for (size_t k = 0; k < recipients.size(); ++k) envelope += (k > 0 ? " " : "") + tsv_field(recipients[k]);
  envelope += "\n";
  if (!append(f.path + "/" + name, message, std::ios::trunc) ||
      !append(f.path + "/envelope.tsv", envelope, std::ios::app)) {
    error = "Falha ao gravar a mensagem em " + f.path + "/" + name;
    return false;
  }
  return true;
}

}  // namespace tenvo
