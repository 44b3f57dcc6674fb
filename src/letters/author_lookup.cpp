#include "letters/author_lookup.h"

#include "common/text.h"
#include "data/row_loops.h"
#include "data/schema.h"
#include "data/statement.h"

namespace tenvo {

namespace {

// The document and its dictionary code and, when parameter 1 is 1 (form type "A"), the first author
// linked to it, in one statement: the author columns are empty when no author is linked or asked for.
const StatementDef kDocument{
    "PABP308",
    "pabp308_document",
    "SELECT T1.TidCod, T2.TidCodDici, T1.DocNro, T1.DocTipRegi, A.DocNro, A.AutNom FROM (T0008 T1 LEFT JOIN "
    "T0001 T2 ON T2.TidCod = T1.TidCod) "
    "LEFT JOIN LATERAL (SELECT T3.AutNro, T3.DocNro, T3.DauTipResp, T4.AutNom, T3.DauNroSequ FROM (T0039 T3 "
    "LEFT JOIN T0038 T4 ON T4.AutNro = T3.AutNro) WHERE T3.DocNro = T1.DocNro AND ? = 1 ORDER BY "
    "T3.DocNro  LIMIT 1) A ON true "
    "WHERE T1.DocNro = ? ORDER BY T1.DocNro",
    StatementKind::Read,
    {"T0001", "T0008", "T0038", "T0039"},
    {text_binding(schema::kTidCod), text_binding(schema::kTidCodDici), integer_binding(6),
     text_binding(schema::kDocTipRegi), integer_binding(6), text_binding(schema::kAutNom)},
    {small_int_binding(), integer_binding(6)}};

const StatementDef kTags{
    "PABP308",
    "pabp308_tags",
    "SELECT DicTipMate, DicNroSequ, DicNroEtiq FROM MAT001 WHERE (DicTipMate = ? and DicNroEtiq "
    ">= '100') AND (DicNroEtiq <= '111') ORDER BY DicTipMate, DicNroEtiq",
    StatementKind::Read,
    {"MAT001"},
    {text_binding(schema::kDicTipMate), small_int_binding(), text_binding(schema::kDicNroEtiq)},
    {text_binding(schema::kDicTipMate)}};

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
  if (rest.empty() || rest[0] < '0' || rest[0] > '9') return 0;
  return text_to_integer(rest);
}

// Form type "M": every "AU" or "AT" entity under the tags 100 to 111 that has a row replaces the
// author found before, so the last one in tag order wins.
void catalogue_author(long long document_number, const std::string& dictionary, CancelFlag& cancel,
                      std::string& author) {
  Statement tags(*cancel.db, kTags);
  Statement contents(*cancel.db, kTagContents);
  Statement person(*cancel.db, kAuthor);
  Statement authority(*cancel.db, kAuthority);
  tags.set(1, dictionary);
  for_each_row(tags, cancel, [&] {
    contents.set(1, document_number);
    contents.set(2, tags.integer(2));
    for_each_row(contents, cancel, [&] {
      const long long number = entity_number(contents.text(8));
      const std::string type = contents.text(9);
      if (same_text(type, "AU")) {
        person.set(1, number);
        first_row(person, cancel, [&] { author = person.text(2); });
      } else if (same_text(type, "AT")) {
        authority.set(1, number);
        first_row(authority, cancel, [&] { author = authority.text(2); });
      }
    });
  });
}

}  // namespace

void find_author(Database& db, long long document_number, const std::string& form_type, std::string& author) {
  author = std::string(schema::kAutNom, ' ');
  CancelFlag cancel(db);

  const bool linked_form = same_text(form_type, "A");
  bool found = false;
  bool linked_found = false;
  std::string dictionary;
  std::string linked_author;
  {
    Statement document(db, kDocument);
    bind(document, author_document_lookup(document_number, form_type));
    found = first_row(document, cancel, [&] {
      dictionary = document.text(2);
      linked_found = !document.is_null(5);
      linked_author = document.text(6);
    });
  }
  if (!found) return;

  if (linked_form) {
    // A linked author counts as a row of its own, which polls.
    if (linked_found) {
      author = linked_author;
      cancel_poll(cancel);
    }
  } else if (same_text(form_type, "M")) {
    catalogue_author(document_number, dictionary, cancel, author);
  }
}

// The linked author is read with the document for form type "A" only.
Lookup author_document_lookup(long long document_number, const std::string& form_type) {
  return {&kDocument, {same_text(form_type, "A") ? 1LL : 0LL, document_number}};
}

}  // namespace tenvo
