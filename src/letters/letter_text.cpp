/*
 * Builds the text of one letter as a list of lines. letter_lines runs three helpers that append to
 * the same vector, so the order of the calls is the order on the page: opening, items, closing.
 * The settings decide which parts appear, the inputs fill them, and nothing is kept between
 * letters.
 */
#include "letters/letter_text.h"

#include <cstdio>

#include "common/accent_folding.h"
#include "common/date_texts.h"
#include "common/number_picture.h"
#include "common/text.h"
#include "letters/renewal_link.h"

namespace tenvo {

namespace {

// Applied after the accents are folded; the trim that follows drops a blank left at the cut.
constexpr size_t kTitleWidth = 50;
constexpr size_t kAuthorWidth = 70;

// The remainder keeps the text to four digits, within the buffer: 987 gives "0987", 12024 gives
// "2024".
std::string four_digits(int number) {
  char text[8];
  std::snprintf(text, sizeof text, "%04d", number % 10000);
  return text;
}

void add_opening(const LetterSettings& settings, const LetterInputs& letter,
                 std::vector<std::string>& lines) {
  lines.push_back(settings.header_line);
  if (letter.borrower_found) {
    lines.push_back("");
    lines.push_back("PARA " + fold_accents(letter.recipient_name));
    if (!is_blank(letter.class_name)) lines.push_back(letter.class_name);
    lines.push_back("");
  }
  if (settings.kind == MailKind::Overdue) {
    for (const std::string& line : letter.template_lines) lines.push_back(fold_accents(line));
    // An overdue notice without template lines still says what it is about.
    if (letter.template_lines.empty()) lines.push_back("Informe sobre material em atraso.");
  } else {
    lines.push_back("Informe sobre vencimento de documentos na data " +
                    short_date_text(settings.emission_date));
    lines.push_back("");
  }
}

void add_item(const LetterSettings& settings, const LetterItem& item, std::vector<std::string>& lines) {
  if (item.document_found) {
    const std::string title = trim(cut(fold_accents(item.title), kTitleWidth));
    const std::string author = trim(cut(fold_accents(item.author), kAuthorWidth));
    lines.push_back("* Tombo: " + std::to_string(item.tombo) + ". Titulo: " + title);
    lines.push_back("- Autor: " + author);
  }
  // A reminder names its date once, in the opening, so only overdue items get this line. It does
  // not need the document: an overdue item whose document was not found still shows its date and
  // late count, while in a reminder such an item adds nothing.
  if (settings.kind == MailKind::Overdue) {
    std::string due_line = "- Dev. prevista: " + short_date_text(item.due_date) +
                           ".  Atraso: " + std::to_string(item.late_count);
    due_line += settings.with_fines ? ". Multa: " + decimal_comma(item.fine) : ".";
    lines.push_back(due_line);
  }
}

void add_closing(const LetterSettings& settings, const LetterInputs& letter,
                 std::vector<std::string>& lines) {
  lines.push_back("");
  if (settings.with_fines) {
    lines.push_back("Valor total multa: " + trim(number_picture(fine_total(letter), "999,999.99")));
  }
  if (settings.with_link) {
    std::string renewal_code;
    apply_renewal_code(letter.borrower_code, "C", renewal_code);
    lines.push_back("");
    // No separator is put between the base and the page name, so the base has to end with its own.
    lines.push_back("Endereço para renovação: " + trim(settings.web_address_base) + "hmih068" +
                    settings.page_suffix + "?AV," + renewal_code);
    lines.push_back("");
  }
  std::string reference_date;
  format_date_text(settings.emission_date, reference_date);
  lines.push_back("Data utilizada como referência: " + reference_date);
  lines.push_back("");
  lines.push_back("Atenciosamente,");
  lines.push_back(settings.responsible);
  lines.push_back(settings.registered_name);
}

}  // namespace

std::string letter_header_line(const std::string& city, const Date& day) {
  return city + ", " + right_aligned(day.day, 2) + " de " + trim(month_name(day)) + " de " +
         four_digits(day.year);
}

std::vector<std::string> letter_lines(const LetterSettings& settings, const LetterInputs& letter) {
  std::vector<std::string> lines;
  add_opening(settings, letter, lines);
  for (const LetterItem& item : letter.items) add_item(settings, item, lines);
  add_closing(settings, letter, lines);
  return lines;
}

// Items whose document was not found count too; a letter without items totals 0.
double fine_total(const LetterInputs& letter) {
  double total = 0;
  for (const LetterItem& item : letter.items) total += item.fine;
  return total;
}

}  // namespace tenvo
