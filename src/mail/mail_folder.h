// The mail folder of a dry run: every message that would have gone to the mail server is written to a
// folder instead, as an .eml file with exactly the bytes the server would have received, and its
// envelope (sender and recipients) as one line of envelope.tsv. Files are numbered in run order and
// named after the kind of mail and the borrower: 000001-M-ATRA-20210002.eml.
#pragma once

#include <string>
#include <vector>

namespace tenvo {

class MailFolder {
 public:
  // Mail goes to this folder; an empty name: to the server. REQUIRES: the folder exists.
  explicit MailFolder(std::string path = {});

  // True while mail goes to a folder.
  bool active() const { return !path_.empty(); }
  // The folder mail goes to; empty while it goes to the server.
  const std::string& path() const { return path_; }
  // Names the next mail: its kind ("M-ATRA", "M-VENC", "ANIVER") and the borrower code. The label holds
  // for one mail.
  void label_next(const std::string& kind, const std::string& borrower_code);
  // Writes one message (the bytes after DATA) and its envelope line. False, with a description, when a
  // file cannot be written.
  bool write(const std::string& sender, const std::vector<std::string>& recipients,
             const std::string& message, std::string& error);

 private:
  std::string path_;
  long written_ = 0;
  std::string kind_;
  std::string borrower_;
};

}  // namespace tenvo
