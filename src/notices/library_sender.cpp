/*
 * Reads the library's parameter row through one fixed query and builds from such values the
 * sender's name, whose joint and CRB part follow the mail kind's table row.
 */
#include "notices/library_sender.h"

#include "common/text.h"
#include "data/row_loops.h"
#include "data/schema.h"
#include "data/statement.h"

namespace tenvo {

namespace {

const StatementDef kParameters{
    "PABP119",
    "pabp119_parameters",
    "SELECT ParCod, ParNomCida, ParNomRepo, ParNroCRB, ParDesEndE FROM CPT005 WHERE "
    "ParCod = 1 ORDER BY ParCod",
    StatementKind::Read,
    {"CPT005"},
    {small_int_binding(), text_binding(schema::kParNomCida), text_binding(schema::kParNomRepo),
     text_binding(schema::kParNroCRB), text_binding(schema::kParDesEndE)},
    {}};

}  // namespace

LibraryParameters read_library_parameters(CancelFlag& cancel) {
  LibraryParameters library;
  Statement parameters(*cancel.db, kParameters);
  first_row(parameters, cancel, [&] {
    // Columns count from 1 in the SELECT's order, ParCod being the first, so a change to that list
    // must also change the bindings and these numbers.
    library.city = parameters.text(2);
    library.responsible = parameters.text(3);
    library.crb_number = parameters.text(4);
    library.sender_address = parameters.text(5);
  });
  return library;
}

std::string responsible_or_library(const std::string& responsible) {
  return is_blank(responsible) ? "Biblioteca " : responsible;
}

std::string sender_name(MailKind kind, const std::string& registered_name, const std::string& responsible,
                        const std::string& crb_number) {
  const MailKindInfo& info = kind_info(kind);
  std::string name = trim(registered_name) + info.sender_joint + trim(responsible_or_library(responsible));
  // With a blank number an overdue mail's name still ends in " CRB: ", while a birthday mail's
  // stops at the responsible, as in "X - Biblioteca".
  if (info.crb_when_blank || !is_blank(crb_number)) name += " CRB: " + trim(crb_number);
  return name;
}

}  // namespace tenvo
