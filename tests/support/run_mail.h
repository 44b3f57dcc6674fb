// The mail a run hands its mail-sending steps, for the tests of those steps: the mail settings of the
// settings file in the working directory (read as the run reads them), the commit gate of the test's
// database, the event loop that database waits through and the test's clock. One per call of a step:
// the settings file is read at each.
// For the tests of letters and birthday, which link the run's mail (tenvo_run_mail).
#pragma once

#include "mail/mail_run.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "run/commit_gate.h"
#include "run/mail_settings_of.h"
#include "settings/setting_registry.h"

namespace tenvo::test {

struct RunMail {
  // REQUIRES: the database, its loop and the clock outlive the mail.
  RunMail(Database& db, EventLoop& loop, const Clock& clock)
      : gate(db), mail(settings_file_mail(), clock, loop, gate) {}

  static MailSettings settings_file_mail() {
    Settings settings;
    read_settings(settings);
    return mail_settings_of(settings);
  }

  DataCommitGate gate;
  MailRun mail;
};

}  // namespace tenvo::test
