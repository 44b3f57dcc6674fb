/*
 * Turns a PDF into lines of text per page, with runs of spaces squeezed so that column spacing
 * does not affect comparisons. pdftotext's output is cut at form feeds, then at line feeds, and
 * each line goes through words(). The last line of a page that is not blank becomes its footer; a
 * failed run fails the test and gives no pages.
 */
#include "support/pdf_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/process.h"

namespace tenvo::test {

std::string words(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> words(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(words(line));
  return out;
}

std::vector<PdfPage> pdf_pages(const std::string& path) {
  const RunResult text = run_program("/usr/bin/pdftotext", {"-layout", path, "-"});
  EXPECT_EQ(text.exit_status, 0) << path << ": " << text.err;
  std::vector<PdfPage> pages;
  if (text.exit_status != 0) return pages;
  size_t from = 0;
  // pdftotext ends every page with a form feed.
  for (size_t end; (end = text.out.find('\f', from)) != std::string::npos; from = end + 1) {
    const std::string page = text.out.substr(from, end - from);
    std::vector<std::string> lines;
    // With no line feed left, next is page.size() and at passes it, which ends the loop. An empty
    // page gives one empty line, dropped below, and still counts as a page.
    for (size_t at = 0; at <= page.size();) {
      const size_t next = std::min(page.find('\n', at), page.size());
      lines.push_back(words(page.substr(at, next - at)));
      at = next + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    PdfPage p;
    if (!lines.empty()) {
      p.footer = lines.back();
      lines.pop_back();
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    p.lines = lines;
    pages.push_back(p);
  }
  return pages;
}

}  // namespace tenvo::test
