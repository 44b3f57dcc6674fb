// The mail of one run: the installation's mail settings, the sessions on the run's event loop, the mail
// server as the run has met it, the rate cap's window, the dry run's folder and the message stamps.
// Made once per run and handed to each step's outgoing mail (outgoing_mail.h) by reference, so that what
// spans the run (giving up on the server, the rate cap) holds across its steps.
#pragma once

#include <string>
#include <utility>

#include "mail/commit_gate.h"
#include "mail/mail_folder.h"
#include "mail/mail_settings.h"
#include "mail/message_builder.h"
#include "mail/rate_cap.h"
#include "mail/server_watch.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "smtp/sessions.h"

namespace tenvo {

struct MailRun {
  // folder: a dry run's mail folder (mail_folder.h); empty: mail goes to the server.
  // REQUIRES: the clock, the loop and the gate outlive the mail run.
  MailRun(const MailSettings& mail_settings, const Clock& run_clock, EventLoop& run_loop,
          CommitGate& commit_gate, std::string folder_path = {})
      : settings(mail_settings),
        clock(run_clock),
        loop(run_loop),
        gate(commit_gate),
        sessions(run_loop),
        server(mail_settings.give_up_after),
        cap(run_clock, mail_settings.per_minute),
        folder(std::move(folder_path)),
        stamps(run_clock) {}
  MailRun(const MailRun&) = delete;
  MailRun& operator=(const MailRun&) = delete;

  const MailSettings settings;
  const Clock& clock;
  EventLoop& loop;
  CommitGate& gate;  // what the outcomes wrote, and when it is committed
  smtp::Sessions sessions;
  ServerWatch server;
  RateCap cap;
  MailFolder folder;
  MessageStamps stamps;
};

}  // namespace tenvo
