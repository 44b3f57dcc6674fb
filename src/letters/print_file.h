// The print file of one notice step: the letters that cannot go by mail, laid out for paper in one PDF
// per step and run, <folder>/<date stamp>_<hhmm>_<notice kind>.pdf, the folder being "IMPRESSAO" of the
// settings file. Without that key there is no print file and nothing here does anything. Failures show
// one error box on the console the file was started with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mail/mail_delivery.h"
#include "platform/console.h"

namespace tenvo {

namespace pdf {
class Document;
}

struct PrintFile {
  PrintFile();
  ~PrintFile();
  PrintFile& operator=(PrintFile&&) noexcept;

  std::string folder;  // empty: no print file
  std::string path;
  bool given_up = false;                    // the file could not be written; no further letter is tried
  int letters = 0;                          // letters laid out so far
  std::unique_ptr<pdf::Document> document;  // made with the first letter
  Console* console = nullptr;               // where failures are shown
};

// Whether a letter goes on paper: its borrower has no address, the mail sender refused the borrower's
// address itself, before contacting the server (mail result 553 with an unusable address in the field),
// or the server refused every address of the letter with a 5xx at RCPT. Another 553 of the server, or a
// refused sender address, keeps the letter off paper.
bool goes_on_paper(const std::string& address_field, const MailResult& mail);

// Prepares the print file of a step started at date_stamp and start_time (hhmm) in the folder (empty:
// no print file); nothing is written yet. In a dry run (mail going to the folder mail_folder, not empty)
// the file goes into that folder instead.
void start_print_file(PrintFile& file, const std::string& folder, const std::string& mail_folder,
                      const std::string& date_stamp, const std::string& start_time,
                      const std::string& notice_kind, Console& console);
// Lays out one letter, creating the file with the first. False when there is no print file or it cannot
// be written; the first such failure shows one error box naming the folder, later letters are not tried.
bool print_letter(PrintFile& file, const std::vector<std::string>& lines);
// Completes the file, if any letter went into it; a failure shows one error box naming the folder.
void finish_print_file(PrintFile& file);

}  // namespace tenvo
