// The sender's name each kind of mail shows, from the institution's name and the parameter row: the
// kind's joint, the library's own name for a blank responsible, and the CRB part as each kind has it.
#include "notices/library_sender.h"

#include <gtest/gtest.h>

namespace tenvo {
namespace {

TEST(SenderName, EachKindJoinsTheInstitutionTheResponsibleAndTheCrb) {
  const struct {
    MailKind kind;
    const char* responsible;
    const char* crb;
    const char* name;
  } cases[] = {
      {MailKind::Overdue, "  Conceicao Araujo ", " CRB-8/1234 ",
       "Biblioteca Central. Conceicao Araujo CRB: CRB-8/1234"},
      {MailKind::Reminder, "Conceicao Araujo", "", "Biblioteca Central. Conceicao Araujo CRB: "},
      {MailKind::Overdue, "   ", "6/2817", "Biblioteca Central. Biblioteca CRB: 6/2817"},
      {MailKind::Birthday, " Conceição Araújo ", " CRB-8/1234 ",
       "Biblioteca Central - Conceição Araújo CRB: CRB-8/1234"},
      {MailKind::Birthday, "Conceição Araújo", "  ", "Biblioteca Central - Conceição Araújo"},
      {MailKind::Birthday, "", "", "Biblioteca Central - Biblioteca"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(kind_info(c.kind).entry_kind) + " '" + c.responsible + "' '" + c.crb + "'");
    EXPECT_EQ(sender_name(c.kind, "  Biblioteca Central ", c.responsible, c.crb), c.name);
  }
}

}  // namespace
}  // namespace tenvo
