// The PDF adapter, read back with pdftotext: pages, the lines of each letter, the page footers, and the
// files it leaves when it cannot finish.
#include "platform/pdf_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/pdf_text.h"
#include "support/process.h"

namespace tenvo {
namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

TEST(PdfDocumentTest, EachLetterStartsAPageAndCountsItsOwnPages) {
  test::TempDir dir("tenvo-pdf-");
  const std::string path = dir.path() + "/cartas.pdf";
  const std::vector<std::string> short_letter = {
      "São Paulo,  7 de Março de 2024", "", "PARA Ana Conceicao Souza", "Turma 3B            ", "",
      "* Tombo: 345. Titulo: Dom Casmurro",
      // Wider than the page: narrowed, still one line.
      "Endereço para renovação: https://bib.example.org/" + std::string(90, 'x') + "/hmih068.aspx?AV,ABC", "",
      "Atenciosamente,", "Biblioteca Pública de Tenvo",
      // Characters the font lacks, and a byte that is no UTF-8: shown somehow, the page still made.
      "Sem fonte: \xe6\xbc\xa2 \xf0\x9d\x84\x9e \xff fim"};
  std::vector<std::string> long_letter;
  for (int k = 0; k < 130; ++k)
    long_letter.push_back(k % 9 == 4 ? "" : "linha " + std::to_string(k) + " ção");
  {
    pdf::Document document;
    std::string error;
    ASSERT_TRUE(document.open(path, error)) << error;
    document.add_letter(short_letter);
    document.add_letter(long_letter);
    EXPECT_FALSE(exists(path));  // named only once complete
    ASSERT_TRUE(document.close(error)) << error;
  }
  ASSERT_TRUE(exists(path));
  const std::vector<test::PdfPage> pages = test::pdf_pages(path);
  ASSERT_EQ(pages.size(), 4u);
  // A missing character shows as a box of its code's hex digits, which pdftotext reads as lines of their
  // own: the lines before it are as given, and the rest of the line is there after the boxes.
  const size_t before = short_letter.size() - 1;
  ASSERT_GT(pages[0].lines.size(), before);
  EXPECT_EQ(std::vector<std::string>(pages[0].lines.begin(), pages[0].lines.begin() + before),
            test::words(std::vector<std::string>(short_letter.begin(), short_letter.begin() + before)));
  EXPECT_EQ(pages[0].lines[before].rfind("Sem fonte: ", 0), 0u) << pages[0].lines[before];
  EXPECT_TRUE(std::any_of(pages[0].lines.begin() + before, pages[0].lines.end(),
                          [](const std::string& line) { return line.find(" fim") != std::string::npos; }));
  EXPECT_EQ(pages[0].footer, "página 1 de 1");
  std::vector<std::string> long_pages;
  for (size_t k = 1; k < pages.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(pages[k].footer, "página " + std::to_string(k) + " de 3");
    long_pages.insert(long_pages.end(), pages[k].lines.begin(), pages[k].lines.end());
  }
  // Full pages hold the same number of lines; the letter's last page ends where the letter ends.
  EXPECT_EQ(pages[1].lines.size(), pages[2].lines.size());
  EXPECT_EQ(long_pages, test::words(long_letter));
}

TEST(PdfDocumentTest, AFileThatCannotBeWrittenOrFinishedLeavesNothing) {
  test::TempDir dir("tenvo-pdf-");
  std::string error;
  {
    pdf::Document document;
    EXPECT_FALSE(document.open(dir.path() + "/missing/cartas.pdf", error));
    EXPECT_FALSE(error.empty());
  }
  const std::string taken = dir.write("cartas.pdf", "earlier run");
  {
    pdf::Document document;
    error.clear();
    EXPECT_FALSE(document.open(taken, error));
    EXPECT_FALSE(error.empty());
  }
  const test::RunResult kept = test::run_program("/bin/cat", {taken});
  EXPECT_EQ(kept.out, "earlier run");
  {
    pdf::Document document;
    ASSERT_TRUE(document.open(dir.path() + "/unfinished.pdf", error)) << error;
    document.add_letter({"linha"});
  }
  const test::RunResult listing = test::run_program("/bin/ls", {"-A", dir.path()});
  EXPECT_EQ(listing.out, "cartas.pdf\n");
}

}  // namespace
}  // namespace tenvo
