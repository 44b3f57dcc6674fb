// A letter's lines from its inputs, without a database or a mail server: the opening of either notice,
// a borrower or template not found, items without a document, fines with their total, the renewal
// address and the signature.
#include "letters/letter_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "letters/renewal_link.h"

namespace tenvo {
namespace {

using Lines = std::vector<std::string>;

LetterSettings overdue_settings() {
  LetterSettings settings;
  // The heading is stored as finished text, so moving emission_date later does not move it: the
  // reminder test sets 6 March and still expects "5 de Março" on top.
  settings.header_line = letter_header_line("Sao Paulo", {2024, 3, 5});
  settings.kind = MailKind::Overdue;
  settings.emission_date = {2024, 3, 5};
  // The trailing blanks have to be trimmed before the page is appended; the expected address runs
  // on directly as "/q/hmih068.aspx".
  settings.web_address_base = "https://bib.example.org/q/   ";
  settings.page_suffix = ".aspx";
  settings.responsible = "Conceicao Araujo";
  settings.registered_name = "Biblioteca Pública";
  return settings;
}

LetterInputs ana() {
  LetterInputs letter;
  letter.borrower_code = "000123        ";
  letter.borrower_found = true;
  // Recipient and template text lose accents and trailing blanks in the letter, whereas class_name
  // below is expected with its two trailing blanks intact and registered_name keeps its accent.
  letter.recipient_name = "Ana Conceição Souza  ";
  letter.class_name = "Turma 3B  ";
  letter.template_lines = {"Prezado(a) usuário(a),", "   Devolva-o(s).  "};
  // Days late agree with the settings' 5 March 2024: 4 from 1 March, and 8 from 26 February
  // because that year has a 29 February. The last value is the fine. The second item's title of 60
  // characters is cut to 50 and its author of 80 to 70.
  letter.items = {{12, true, "Dom Casmurro   ", "Machado de Assis  ", {2024, 3, 1}, 4, 2},
                  {345, true, std::string(60, 'T'), std::string(80, 'A'), {2024, 2, 26}, 8, 0.5}};
  return letter;
}

// Carries the date from overdue_settings(), so it does not fit a test that changes emission_date;
// the reminder test spells out its own ending.
const Lines kSignature{"Data utilizada como referência: 05/03/2024", "", "Atenciosamente,",
                       "Conceicao Araujo", "Biblioteca Pública"};

Lines with_signature(Lines lines) {
  lines.insert(lines.end(), kSignature.begin(), kSignature.end());
  return lines;
}

TEST(LetterTextTest, HeaderLineNamesTheCityAndTheDay) {
  // The day is padded to two places, so 5 leaves two blanks after the comma and 25 leaves one;
  // leading blanks in the city are kept.
  EXPECT_EQ(letter_header_line("  Sao Paulo", {2024, 3, 5}), "  Sao Paulo,  5 de Março de 2024");
  EXPECT_EQ(letter_header_line("Recife", {2024, 12, 25}), "Recife, 25 de Dezembro de 2024");
}

TEST(LetterTextTest, OverdueNotice) {
  EXPECT_EQ(letter_lines(overdue_settings(), ana()), with_signature({
                                                         "Sao Paulo,  5 de Março de 2024",
                                                         "",
                                                         "PARA Ana Conceicao Souza",
                                                         "Turma 3B  ",
                                                         "",
                                                         "Prezado(a) usuario(a),",
                                                         "Devolva-o(s).",  // folded lines come trimmed
                                                         "* Tombo: 12. Titulo: Dom Casmurro",
                                                         "- Autor: Machado de Assis",
                                                         "- Dev. prevista: 01/03/24.  Atraso: 4.",
                                                         "* Tombo: 345. Titulo: " + std::string(50, 'T'),
                                                         "- Autor: " + std::string(70, 'A'),
                                                         "- Dev. prevista: 26/02/24.  Atraso: 8.",
                                                         "",
                                                     }));
}

TEST(LetterTextTest, FinesTotalAndRenewalAddress) {
  LetterSettings settings = overdue_settings();
  settings.with_fines = true;
  settings.with_link = true;
  LetterInputs letter = ana();
  // The blank lines around that block go with it, so the default sentence follows the heading
  // directly.
  letter.borrower_found = false;  // no PARA block
  letter.template_lines.clear();  // the default line
  letter.class_name = "  ";
  // The item still gets its due line, and its 0,50 still counts in the total.
  letter.items[1].document_found = false;  // no title and author lines
  // An empty author of a document that was found still prints its "- Autor: " line. The fine takes
  // the sum past a thousand (2 + 0.5 + 1222 = 1224.5), which shows the total grouped as 1.224,50
  // while the item line stays 1222,00.
  letter.items.push_back({7, true, "Atlas", "", {2024, 3, 4}, 1, 1222});
  std::string code;
  // Computed rather than spelled out, so this test pins the address around the code; the code's
  // own layout is checked in the renewal link tests.
  apply_renewal_code(letter.borrower_code, "C", code);
  EXPECT_DOUBLE_EQ(fine_total(letter), 1224.5);
  EXPECT_EQ(letter_lines(settings, letter),
            with_signature({
                "Sao Paulo,  5 de Março de 2024",
                "Informe sobre material em atraso.",
                "* Tombo: 12. Titulo: Dom Casmurro",
                "- Autor: Machado de Assis",
                "- Dev. prevista: 01/03/24.  Atraso: 4. Multa: 2,00",
                "- Dev. prevista: 26/02/24.  Atraso: 8. Multa: 0,50",
                "* Tombo: 7. Titulo: Atlas",
                "- Autor: ",
                "- Dev. prevista: 04/03/24.  Atraso: 1. Multa: 1222,00",
                "",
                "Valor total multa: 1.224,50",
                "",
                "Endereço para renovação: https://bib.example.org/q/hmih068.aspx?AV," + code,
                "",
            }));
}

TEST(LetterTextTest, ReminderHasNoDueLinesAndNoTemplate) {
  LetterSettings settings = overdue_settings();
  settings.kind = MailKind::Reminder;
  // One day after the heading's date: the expected sentence shows it with a two-digit year and the
  // reference line with four, so neither can come from the heading.
  settings.emission_date = {2024, 3, 6};
  LetterInputs letter = ana();
  // An empty class leaves no line of its own, so a single blank line follows the name.
  letter.class_name = "";
  letter.items.resize(1);
  EXPECT_EQ(letter_lines(settings, letter), (Lines{
                                                "Sao Paulo,  5 de Março de 2024",
                                                "",
                                                "PARA Ana Conceicao Souza",
                                                "",
                                                "Informe sobre vencimento de documentos na data 06/03/24",
                                                "",
                                                "* Tombo: 12. Titulo: Dom Casmurro",
                                                "- Autor: Machado de Assis",
                                                "",
                                                "Data utilizada como referência: 06/03/2024",
                                                "",
                                                "Atenciosamente,",
                                                "Conceicao Araujo",
                                                "Biblioteca Pública",
                                            }));
}

}  // namespace
}  // namespace tenvo
