// The text of a PDF as pdftotext (Debian's poppler-utils) reads it, page by page, for tests of the print
// file: the lines of each page and its footer, the last line.
#pragma once

#include <string>
#include <vector>

namespace tenvo::test {

// A line with its runs of blanks made one blank and no blank at either end: pdftotext places words by
// their positions on the page and does not keep the exact number of blanks between them.
std::string words(const std::string& line);
// words() of each line.
std::vector<std::string> words(const std::vector<std::string>& lines);

struct PdfPage {
  std::vector<std::string> lines;  // as words(), without the empty lines at the end of the page
  std::string footer;              // the last line of the page, as words()
};

// The pages of a PDF file (pdftotext -layout). A file that cannot be read is a test failure and no pages.
std::vector<PdfPage> pdf_pages(const std::string& path);

}  // namespace tenvo::test
