/*
 * Stores each message as a numbered .eml file and appends its envelope to envelope.tsv. label_next
 * sets the kind and borrower for the following write, which clears them, so an unlabelled mail is
 * named MAIL and 0. Numbering restarts with each MailFolder, and a file of the same name is
 * overwritten.
 */
#include "mail/mail_folder.h"

#include <cstdio>
#include <fstream>
#include <utility>

#include "common/text.h"

namespace tenvo {

namespace {

// A part of a file name: letters, digits, "-", "_" and "." stay, anything else becomes "_", so no
// borrower code can leave the folder or hide a file.
std::string name_part(const std::string& text, const char* when_empty) {
  std::string out;
  // Works byte by byte: "A/1" gives "A_1", and a two-byte UTF-8 letter gives two underscores.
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
  // Closing flushes the buffer, so a full disk shows in fail() below.
  file.close();
  return !file.fail();
}

}  // namespace

MailFolder::MailFolder(std::string path) : path_(std::move(path)) {}

void MailFolder::label_next(const std::string& kind, const std::string& borrower_code) {
  kind_ = kind;
  borrower_ = borrower_code;
}

bool MailFolder::write(const std::string& sender, const std::vector<std::string>& recipients,
                       const std::string& message, std::string& error) {
  char number[32];
  std::snprintf(number, sizeof number, "%06ld", ++written_);
  const std::string name =
      std::string(number) + "-" + name_part(kind_, "MAIL") + "-" + name_part(borrower_, "0") + ".eml";
  kind_.clear();
  borrower_.clear();
  std::string envelope = name + "\t" + tsv_field(sender) + "\t";
  for (size_t k = 0; k < recipients.size(); ++k) envelope += (k > 0 ? " " : "") + tsv_field(recipients[k]);
  envelope += "\n";
  // Message first: when it fails, the envelope line is skipped, so no line names an unwritten
  // message.
  if (!append(path_ + "/" + name, message, std::ios::trunc) ||
      !append(path_ + "/envelope.tsv", envelope, std::ios::app)) {
    error = "Falha ao gravar a mensagem em " + path_ + "/" + name;
    return false;
  }
  return true;
}

}  // namespace tenvo
