// The PDF adapter: the only code that sees pango and cairo. A document is one PDF file of letters on A4
// pages, each letter starting on a page of its own, its lines set as they are in a monospaced font, with
// "página N de M" under each page of a letter. Nothing of pango or cairo leaves this module.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tenvo::pdf {

class Document {
 public:
  Document();
  // An unfinished document leaves no file behind.
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Starts the file `path`, which must not exist yet; it appears under that name only when close()
  // succeeds. False, with a short description in error, when it cannot be written.
  bool open(const std::string& path, std::string& error);
  // Sets one letter from a new page on. A line too wide for the page is narrowed to fit, never broken,
  // so each line stays one line; a character the font lacks comes from another font or shows as a box.
  // REQUIRES: open() succeeded.
  void add_letter(const std::vector<std::string>& lines);
  // Writes the end of the file and gives it its name. False, with the description, when that failed;
  // the file is then gone.
  bool close(std::string& error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tenvo::pdf
