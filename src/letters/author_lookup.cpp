/*
 * Fills in a document's main author name, starting from blanks and overwriting them when a name is
 * found. Form type "A" copies the linked author already read with the document row and runs no
 * query. Form type "M" walks the dictionary's tags, reads each tag's content for the document, and
 * looks the entity up in one of two tables according to its type. One cancel flag is shared by the
 * polls here and by the nested loops.
 */
#include "letters/author_lookup.h"

#include "common/text.h"
#include "data/row_loops.h"
#include "data/schema.h"
#include "data/statement.h"

namespace tenvo {

namespace {

// The tag bounds are compared as text. The order by tag decides the result, since a later name
// overwrites an earlier one.
const StatementDef kTags{
    "PABP308",
    "pabp308_tags",
    "SELECT DicTipMate, DicNroSequ, DicNroEtiq FROM MAT001 WHERE (DicTipMate = ? and DicNroEtiq "
    ">= '100') AND (DicNroEtiq <= '111') ORDER BY DicTipMate, DicNroEtiq",
    StatementKind::Read,
    {"MAT001"},
    {text_binding(schema::kDicTipMate), small_int_binding(), text_binding(schema::kDicNroEtiq)},
    {text_binding(schema::kDicTipMate)}};

// Only the document and the sequence number vary; the other key columns are fixed at 0 or 1.
// Columns are read by position, so the entity code must stay 8th and the entity type 9th.
const StatementDef kTagContents{
    "PABP308",
    "pabp308_tag_contents",
    "SELECT DocNro, CedNroSeqC, ScdNroRepS, ScdNroSeqS, CedNroRepC, CedNroArti, CedNroItem, ScdCodEnti, "
    "ScdTipEnti, ScdNroAgru FROM MAT012 WHERE (DocNro = ? and CedNroItem = 0 and CedNroArti = 0 and "
    "CedNroSeqC = ? "
    "and CedNroRepC = 1) AND (ScdNroSeqS = 1) AND (ScdNroRepS = 1) ORDER BY DocNro, CedNroItem, CedNroArti, "
    "CedNroSeqC, CedNroRepC",
    StatementKind::Read,
    {"MAT012"},
    {integer_binding(6), small_int_binding(), small_int_binding(), small_int_binding(), small_int_binding(),
     small_int_binding(), integer_binding(), text_binding(schema::kScdCodEnti),
     text_binding(schema::kScdTipEnti), small_int_binding()},
    {integer_binding(6), small_int_binding()}};

const StatementDef kAuthor{"PABP308",
                           "pabp308_author",
                           "SELECT AutNro, AutNom FROM T0038 WHERE AutNro = ? ORDER BY AutNro",
                           StatementKind::Read,
                           {"T0038"},
                           {integer_binding(), text_binding(schema::kAutNom)},
                           {integer_binding()}};

const StatementDef kAuthority{"PABP308",
                              "pabp308_authority",
                              "SELECT AtdNro, AtdDesIden FROM MAT013 WHERE AtdNro = ? ORDER BY AtdNro",
                              StatementKind::Read,
                              {"MAT013"},
                              {integer_binding(), text_binding(schema::kAtdDesIden)},
                              {integer_binding()}};

// The entity code's digits after its leading blanks (8 characters, so it always fits); 0 when the code
// does not start with a digit.
long long entity_number(const std::string& code) {
  const std::string rest = trim_left(code);
  // The empty check must come first, as an all-blank code leaves no character to test. "     123"
  // gives 123, while "  A12" gives 0.
  if (rest.empty() || rest[0] < '0' || rest[0] > '9') return 0;
  return text_to_integer(rest);
}

// Form type "M": every "AU" or "AT" entity under the tags 100 to 111 that has a row replaces the
// author found before, so the last one in tag order wins.
void catalogue_author(long long document_number, const std::string& dictionary, CancelFlag& cancel,
                      std::string& author) {
  // The four statements are built once, outside the loops; the inner three are run again with new
  // values for each tag or entity.
  Statement tags(*cancel.db, kTags);
  Statement contents(*cancel.db, kTagContents);
  Statement person(*cancel.db, kAuthor);
  Statement authority(*cancel.db, kAuthority);
  tags.set(1, dictionary);
  for_each_row(tags, cancel, [&] {
    contents.set(1, document_number);
    // The tag row's sequence number, its second column, links the tag to its content in the
    // document.
    contents.set(2, tags.integer(2));
    for_each_row(contents, cancel, [&] {
      const long long number = entity_number(contents.text(8));
      const std::string type = contents.text(9);
      // Other entity types are skipped. With an "AU" row found under tag 100 and an "AT" row under
      // tag 110, the result is the name from the "AT" row.
      if (same_text(type, "AU")) {
        person.set(1, number);
        // The name changes only when a row exists, so a number without one, such as an unknown 0,
        // keeps the author found earlier.
        first_row(person, cancel, [&] { author = person.text(2); });
      } else if (same_text(type, "AT")) {
        authority.set(1, number);
        first_row(authority, cancel, [&] { author = authority.text(2); });
      }
    });
  });
}

}  // namespace

// Shared with the reading of the document row, so that the linked author is fetched for the same
// form types that use it here.
bool reads_linked_author(const std::string& form_type) {
  return same_text(form_type, "A");
}

void find_author(Database& db, long long document_number, const std::string& form_type,
                 const ItemDocument& document, std::string& author) {
  // Set before any return, so a missing document, a missing link or another form type gives blanks
  // and not the caller's old value.
  author = std::string(schema::kAutNom, ' ');
  CancelFlag cancel(db);
  // The document row polls as the lookup's own row would.
  if (!document.found) return;
  cancel_poll(cancel);

  if (reads_linked_author(form_type)) {
    // A linked author counts as a row of its own, which polls.
    if (document.linked_found) {
      author = document.linked_author;
      // A found document with a linked author thus polls twice, one without a link once, and a
      // missing document not at all.
      cancel_poll(cancel);
    }
  } else if (same_text(form_type, "M")) {
    catalogue_author(document_number, document.dictionary, cancel, author);
  }
}

}  // namespace tenvo
