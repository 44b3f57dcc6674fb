// The mail a run hands its mail-sending steps, for the tests of those steps: the settings file's mail
// settings as the run reads them (in the working directory), the data layer's commit gate, an event loop
// of its own and the process clock. One per call of a step: the settings file is read at each.
// For the tests of letters, birthday and run, which link the run's mail (tenvo_run_mail).
#pragma once

#include <chrono>

#include "mail/mail_run.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "run/commit_gate.h"
#include "run/mail_settings_file.h"

namespace tenvo::test {

struct RunMail {
  // The process clock as tests pin it (set_clock_for_tests).
  struct ProcessClock final : Clock {
    DateTime now() const override { return tenvo::now(); }
    Steady steady_now() const override { return std::chrono::steady_clock::now(); }
  };

  RunMail() : gate(loop), mail(read_mail_settings(), clock, loop, gate) {}

  ProcessClock clock;
  EventLoop loop;
  DataCommitGate gate;
  MailRun mail;
};

}  // namespace tenvo::test
