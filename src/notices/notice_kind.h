// The kinds of mail a run sends (overdue notices, due-date reminders, birthday greetings) and what sets
// them apart, in one table: the run log's kind of entry, the subject, whether a letter template of the
// database gives the text, the summary's label and the form of the sender's name.
#pragma once

#include <array>
#include <cstddef>

namespace tenvo {

// In the order of a run's steps.
enum class MailKind { Overdue, Reminder, Birthday };
inline constexpr std::size_t kMailKinds = 3;

struct MailKindInfo {
  MailKind kind;
  const char* entry_kind;     // the run log's kind of entry of a sent or failed mail
  const char* subject;        // of every mail of the kind
  bool uses_template;         // the text starts from a letter template of the database (ABT0311)
  const char* summary_label;  // the step's name in the summary line
  const char* sender_joint;   // between the institution and the responsible in the sender's name
  bool crb_when_blank;        // the sender's name has " CRB: " even without a CRB number
};

inline constexpr std::array<MailKindInfo, kMailKinds> kMailKindTable{{
    {.kind = MailKind::Overdue,
     .entry_kind = "M-ATRA",
     .subject = "Aviso de atraso",
     .uses_template = true,
     .summary_label = "atraso",
     .sender_joint = ". ",
     .crb_when_blank = true},
    {.kind = MailKind::Reminder,
     .entry_kind = "M-VENC",
     .subject = "Aviso de vencimento",
     .uses_template = false,
     .summary_label = "vencimento",
     .sender_joint = ". ",
     .crb_when_blank = true},
    {.kind = MailKind::Birthday,
     .entry_kind = "ANIVER",
     .subject = "Felicitações pelo aniversário",
     .uses_template = true,
     .summary_label = "aniversário",
     .sender_joint = " - ",
     .crb_when_blank = false},
}};

// The position of a kind in the table and in every array sized by kMailKinds.
constexpr std::size_t kind_index(MailKind kind) {
  return static_cast<std::size_t>(kind);
}
// The table's row of a kind.
constexpr const MailKindInfo& kind_info(MailKind kind) {
  return kMailKindTable[kind_index(kind)];
}

static_assert(kind_info(MailKind::Overdue).kind == MailKind::Overdue &&
                  kind_info(MailKind::Reminder).kind == MailKind::Reminder &&
                  kind_info(MailKind::Birthday).kind == MailKind::Birthday,
              "the table is in the order of the enum");

}  // namespace tenvo
