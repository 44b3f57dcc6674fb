// The mails of one step (the overdue notices, the reminders, the greetings), sent over several SMTP
// sessions at once: each mail is still its own connection with its own log in, send and QUIT, and
// the caller hands the mails over, and is handed their outcomes, in one order whatever order the
// sessions end in. One session is the same path with one mail in flight.
// Suite procedures carried here: PGSP039 send_mail (OutgoingMail::send).
#pragma once

#include <functional>
#include <memory>

#include "mail/mail_delivery.h"
#include "mail/mail_run.h"
#include "settings/parameter_lookups.h"

namespace tenvo {

// What the run's mail settings say:
// - at most SMTP-SESSOES mails are under way at once. While no mail of the run has had a reply of the
//   server, and after a mail failed without one, one at a time: a server that does not answer meets one
//   connection at a time, and giving up on it counts the failures in the caller's order.
// - at most SMTP-POR-MINUTO messages are begun in any 60 seconds of the run.
// - a mail is offered to the server only once what the outcomes of every mail at least SMTP-SESSOES
//   places before it wrote is committed (the run's commit gate): a database that fails leaves at most
//   that many sent mails without what their outcomes write. Meanwhile up to SMTP-SESSOES mails handed
//   over wait to be offered while the caller composes the next ones (with one session none: each mail is
//   offered before send() returns), and what the outcomes of the mails before them write goes on its way
//   while they wait.
// - after SMTP-DESISTIR mails in a row failed without a reply of the server, later mails of the pass are
//   not offered (server_watch.h); once the server refused the log in, no later mail of the run is; after
//   a 421 the next mail waits a while.
// - a mail that failed for a passing reason (a 4xx reply, or a transport failure before the server could
//   have taken its message) is put off and offered again after the step's other mails, in a further
//   pass, up to SMTP-REPETIR more times and at least SMTP-REPETIR-APOS seconds after its last try, those
//   the server already took it for left out. Only its final outcome reaches the caller, in the order the
//   outcomes become final. A mail whose connection was lost after its message's end is never offered
//   again: the server may have it.
// While mail goes to a folder (a dry run) each mail is written at once, once everything written before
// it is committed.
class OutgoingMail {
 public:
  using Outcome = std::function<void(const MailResult&)>;

  // REQUIRES: the run's mail outlives this step's.
  OutgoingMail(MailRun& run, const SmtpAccount& account);
  // Mails still under way (after an exception) are dropped without outcomes; their connections close.
  ~OutgoingMail();
  OutgoingMail(const OutgoingMail&) = delete;
  OutgoingMail& operator=(const OutgoingMail&) = delete;

  // Hands over the next mail, offered to the server now or at a later call. Its outcome goes to
  // `outcome` once it is final and every mail handed over before it has its outcome or was put off for
  // a further pass; that may happen during this call or a later one, never before and never inside a
  // wait. The password never appears in any outcome.
  void send(const MailMessage& mail, Outcome outcome);
  // Names the next mail in a dry run's folder (mail_folder.h).
  void label_next(const std::string& kind, const std::string& borrower_code);
  // Runs `step` in its turn: once every mail handed over before it has had its outcome or was put off.
  void in_turn(std::function<void()> step);
  // Hands over the outcomes whose turn has come and offers the mails that may go, without waiting: what
  // the outcomes write then travels while the caller composes, rather than when the next mail must wait
  // for it.
  void hand_over_ended();
  // Waits for the mails under way, makes the further passes over the mails put off, and hands over every
  // outcome. `cancelled` is asked between the waits of the passes: once it says yes, no mail is offered
  // again and each one put off gets the outcome of its last try.
  void finish(const std::function<bool()>& cancelled = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tenvo
