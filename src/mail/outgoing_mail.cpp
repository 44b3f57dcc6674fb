#include "mail/outgoing_mail.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <utility>
#include <variant>

namespace tenvo {

namespace {

// Longest single wait, so that a cap's wait is cut into pieces in which the outcomes are handed over.
constexpr int kLongestWaitMs = 1000;

// A mail's life. Composed: checked and built, waiting to be offered to the server. In flight: offered,
// its delivery under way. Ended: its outcome known (a delivery still to be counted against the server,
// in the caller's order, or a result final as it stands), waiting for its turn.
struct Composed {
  PreparedMail prepared;
};
struct InFlight {
  long session = 0;
  RateCap::Stamp stamp;
};
struct Ended {
  MailResult result;
  std::optional<smtp::Delivery> delivery;
};

}  // namespace

struct OutgoingMail::State {
  struct Mail {
    Outcome outcome;
    std::variant<Composed, InFlight, Ended> life;
  };

  State(MailRun& mail_run, const SmtpAccount& smtp_account)
      : run(mail_run), account(smtp_account), sessions_at_once(std::max(mail_run.settings.sessions, 1)) {}

  MailRun& run;
  SmtpAccount account;
  int sessions_at_once;
  std::deque<Mail> waiting;  // in the order handed over
  // The gate's mark when each of the last outcomes handed over returned, the latest last; and how many
  // outcomes have been handed over in all.
  std::deque<CommitMark> marks;
  long handed_over = 0;

  // The result the caller is told of a delivery, counted towards giving up on the server.
  MailResult result_of(const smtp::Delivery& delivery) {
    const smtp::StepResult& step = deciding_step(delivery);
    MailResult result{step.code, step.code != 0 ? error_text_of(step.description) : ""};
    run.server.count(step, result.error_text);
    return result;
  }

  // Takes the outcomes of the deliveries that ended, then hands over, in order, those whose turn it is.
  void hand_over_ready() {
    for (auto& [number, delivery] : run.sessions.take_ended()) {
      for (Mail& mail : waiting) {
        const InFlight* flying = std::get_if<InFlight>(&mail.life);
        if (flying == nullptr || flying->session != number) continue;
        run.cap.mark(flying->stamp);
        mail.life = Ended{{}, std::move(delivery)};
        break;
      }
    }
    while (!waiting.empty() && std::holds_alternative<Ended>(waiting.front().life)) {
      Mail mail = std::move(waiting.front());
      waiting.pop_front();
      const Ended& ended = std::get<Ended>(mail.life);
      const MailResult result = ended.delivery ? result_of(*ended.delivery) : ended.result;
      if (mail.outcome) mail.outcome(result);
      ++handed_over;
      marks.push_back(run.gate.mark());
      while (marks.size() > static_cast<size_t>(sessions_at_once)) marks.pop_front();
    }
  }

  void move_on(int timeout_ms) {
    run.loop.wait_once(-1, 0, timeout_ms);
    hand_over_ready();
  }

  // Mails that may wait for their outcomes at once: as many as sessions while the server answers, else
  // one.
  size_t most_waiting() const { return run.server.answering() ? static_cast<size_t>(sessions_at_once) : 1; }

  // Composed mails that may wait to be offered while the caller composes the next ones, so that the
  // wait for what earlier outcomes wrote is spent composing. None with one session: each mail is then
  // offered before the next one is composed.
  size_t most_held() const { return sessions_at_once > 1 ? static_cast<size_t>(sessions_at_once) : 0; }

  size_t held() const {
    return static_cast<size_t>(std::count_if(waiting.begin(), waiting.end(), [](const Mail& mail) {
      return std::holds_alternative<Composed>(mail.life);
    }));
  }

  // The first mail held, by its place among those waiting; waiting.size() when none is.
  size_t first_held() const {
    size_t index = 0;
    while (index < waiting.size() && !std::holds_alternative<Composed>(waiting[index].life)) ++index;
    return index;
  }

  // Offers the first mail held once it may go: fewer mails before it than allowed, the cap lets it, and
  // what the outcomes of the mails at least sessions_at_once places before it wrote is committed (their
  // outcomes have been handed over: fewer mails before it than sessions_at_once). With may_wait it waits
  // for all that; without, it returns false at the first that does not hold yet. False when none is
  // held.
  bool offer_first_held(bool may_wait) {
    hand_over_ready();
    for (;;) {
      const size_t index = first_held();
      if (index == waiting.size()) return false;
      if (index >= most_waiting()) {
        if (!may_wait) return false;
        move_on(kLongestWaitMs);
        continue;
      }
      const auto cap = run.cap.held();
      if (cap != cap.zero()) {
        if (!may_wait) return false;
        const long long cap_ms = std::chrono::duration_cast<std::chrono::milliseconds>(cap).count() + 1;
        move_on(static_cast<int>(std::min<long long>(cap_ms, kLongestWaitMs)));
        continue;
      }
      const long needed = handed_over + static_cast<long>(index) - sessions_at_once;
      const long first_kept = handed_over - static_cast<long>(marks.size());
      if (needed >= first_kept && needed < handed_over) {
        const CommitMark mark = marks[static_cast<size_t>(needed - first_kept)];
        if (may_wait) {
          // Outcomes handed over meanwhile move the mails along: all is looked at again.
          if (wait_for_writes(mark)) continue;
        } else if (!run.gate.passed(mark)) {
          return false;
        }
      }
      offer(waiting[index]);
      hand_over_ready();
      return true;
    }
  }

  // Waits until what was written by the mark is committed; false when that was so without waiting.
  // Meanwhile the sessions move on and the outcomes whose turn comes are handed over, so that what they
  // write is on its way before the next mail must wait for it. After a while without the answers, the
  // gate's own wait (with the database's time limit for a silent server) takes over.
  bool wait_for_writes(const CommitMark& mark) {
    if (run.gate.passed(mark, /*waiting=*/true)) return false;
    // Real time, not the run's clock: this bounds a real wait on the database's socket.
    const auto give_over = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongestWaitMs);
    do {
      const int socket = run.gate.socket();
      if (socket < 0 || std::chrono::steady_clock::now() >= give_over) {
        run.gate.settle(mark);
        return true;
      }
      run.loop.wait_once(socket, POLLIN, kLongestWaitMs);
      hand_over_ready();
    } while (!run.gate.passed(mark));
    return true;
  }

  // Offers what may go now, without waiting.
  void offer_ready() {
    while (offer_first_held(false)) {
    }
  }

  void finish_all() {
    while (offer_first_held(true)) {
    }
    while (!waiting.empty()) move_on(kLongestWaitMs);
  }

  void add_ended(Outcome outcome, const MailResult& result) {
    waiting.push_back(Mail{std::move(outcome), Ended{result, std::nullopt}});
    hand_over_ready();
  }

  void offer(Mail& mail) {
    const PreparedMail prepared = std::move(std::get<Composed>(mail.life).prepared);
    // Not offered when the run has given up on the server: the mail fails as the last attempts did,
    // without one more, in its turn.
    if (run.server.given_up()) {
      mail.life = Ended{{run.server.last_code(), run.server.given_up_text()}, std::nullopt};
      return;
    }
    // Stamped just before the mail transaction, or once the delivery ended.
    const RateCap::Stamp stamp = run.cap.begin();
    const RateCap& cap = run.cap;
    mail.life = InFlight{0, stamp};
    const long session =
        run.sessions.start(prepared.server, prepared.submission, [&cap, stamp] { cap.mark(stamp); });
    std::get<InFlight>(mail.life).session = session;
  }

  // The outcome of a mail that does not go to the server: refused before any connection, or written to
  // the dry run's folder once everything written before it is committed.
  MailResult without_server(const PreparedMail& prepared) {
    if (prepared.refused_code != 0) return {prepared.refused_code, error_text_of(prepared.refusal)};
    run.gate.settle_all();
    std::string description;
    const smtp::MailForm& form = prepared.submission.kept_form();
    if (!run.folder.write(form.sender, form.recipients, form.message, description)) {
      return {kUnwritableFolderResult, error_text_of(description)};
    }
    return {};
  }
};

OutgoingMail::OutgoingMail(MailRun& run, const SmtpAccount& account)
    : state_(std::make_unique<State>(run, account)) {}

OutgoingMail::~OutgoingMail() {
  for (const State::Mail& mail : state_->waiting) {
    if (const InFlight* flying = std::get_if<InFlight>(&mail.life))
      state_->run.sessions.drop(flying->session);
  }
}

void OutgoingMail::send(const MailMessage& mail, Outcome outcome) {
  State& s = *state_;
  PreparedMail prepared = prepare_mail(mail, s.account, s.run.settings, s.run.stamps);
  if (prepared.refused_code != 0 || s.run.folder.active()) {
    // Nothing to wait for: written or refused now, its outcome in its turn.
    if (s.run.folder.active()) s.finish_all();
    s.add_ended(std::move(outcome), s.without_server(prepared));
    return;
  }
  s.waiting.push_back(State::Mail{std::move(outcome), Composed{std::move(prepared)}});
  s.offer_ready();
  while (s.held() > s.most_held()) s.offer_first_held(true);
}

void OutgoingMail::label_next(const std::string& kind, const std::string& borrower_code) {
  state_->run.folder.label_next(kind, borrower_code);
}

void OutgoingMail::in_turn(std::function<void()> step) {
  state_->add_ended([step = std::move(step)](const MailResult&) { step(); }, MailResult{});
}

void OutgoingMail::hand_over_ended() {
  state_->move_on(0);
  state_->offer_ready();
}

void OutgoingMail::finish() {
  State& s = *state_;
  s.finish_all();
  s.marks.clear();
  s.handed_over = 0;
}

}  // namespace tenvo
