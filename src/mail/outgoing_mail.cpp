#include "mail/outgoing_mail.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "data/database.h"
#include "mail/mail_delivery.h"
#include "mail/mail_folder.h"
#include "platform/smtp_sessions.h"
#include "platform/socket_wait.h"

namespace tenvo {

namespace {

using Clock = std::chrono::steady_clock;

// The window of the rate cap, and a second more, so that the server's clock, which sees each message a
// little after the program sends it, never counts one more in its own window.
constexpr auto kCapWindow = std::chrono::seconds(61);
// Longest single wait, so that a cap's wait is cut into pieces in which the sessions move on.
constexpr int kLongestWaitMs = 1000;

// When each of the last messages the process began reached its mail transaction, or ended without one;
// empty while on its way there. Of the whole process, as the cap holds across the run's steps.
using Stamp = std::shared_ptr<std::optional<Clock::time_point>>;
std::deque<Stamp>& begun() {
  static std::deque<Stamp> stamps;
  return stamps;
}

}  // namespace

struct OutgoingMail::State {
  // A mail handed over whose outcome has not been handed to its caller yet.
  struct Mail {
    std::optional<PreparedMail> held;  // composed, not offered to the server yet
    long session = 0;                  // its delivery's number; 0 when it did not go to the server
    Outcome outcome;
    bool ended = false;
    bool counted = false;  // its result is final as it stands: no delivery to count
    smtp::Delivery delivery;
    MailResult result;
    Stamp stamp;
  };

  Database* db = nullptr;
  SmtpAccount account;
  int sessions_at_once = 1;
  int per_minute = 0;
  smtp::Sessions sessions;
  std::deque<Mail> waiting;  // in the order handed over
  // What had been written when each of the last outcomes handed over returned, the latest last; and
  // how many outcomes have been handed over in all.
  std::deque<WriteMark> marks;
  long handed_over = 0;

  // Takes the outcomes of the deliveries that ended, then hands over, in order, those whose turn it is.
  void hand_over_ready() {
    for (auto& [number, delivery] : sessions.take_ended()) {
      for (Mail& mail : waiting) {
        if (mail.session != number) continue;
        mail.ended = true;
        mail.delivery = delivery;
        if (mail.stamp && !mail.stamp->has_value()) *mail.stamp = Clock::now();
        break;
      }
    }
    while (!waiting.empty() && waiting.front().ended) {
      Mail mail = std::move(waiting.front());
      waiting.pop_front();
      const MailResult result = mail.counted ? mail.result : delivery_result(mail.delivery);
      if (mail.outcome) mail.outcome(result);
      ++handed_over;
      marks.push_back(db->writes_sent_mark());
      while (marks.size() > static_cast<size_t>(sessions_at_once)) marks.pop_front();
    }
  }

  void move_on(int timeout_ms) {
    sessions.wait(timeout_ms);
    hand_over_ready();
  }

  // Mails that may wait for their outcomes at once: as many as sessions while the server answers, else
  // one.
  size_t most_waiting() const { return server_answering() ? static_cast<size_t>(sessions_at_once) : 1; }

  // Composed mails that may wait to be offered while the caller composes the next ones, so that the
  // wait for what earlier outcomes wrote is spent composing. None with one session: each mail is then
  // offered before the next one is composed.
  size_t most_held() const { return sessions_at_once > 1 ? static_cast<size_t>(sessions_at_once) : 0; }

  size_t held() const {
    return static_cast<size_t>(std::count_if(waiting.begin(), waiting.end(),
                                             [](const Mail& mail) { return mail.held.has_value(); }));
  }

  // How long the rate cap still holds the next message back; zero when it may begin.
  Clock::duration held_by_cap() const {
    const std::deque<Stamp>& stamps = begun();
    if (per_minute <= 0 || stamps.size() < static_cast<size_t>(per_minute)) return Clock::duration::zero();
    const Stamp& oldest = stamps[stamps.size() - static_cast<size_t>(per_minute)];
    if (!oldest->has_value()) return std::chrono::milliseconds(kLongestWaitMs);
    return std::max(Clock::duration::zero(), Clock::duration(**oldest + kCapWindow - Clock::now()));
  }

  // The first mail held, by its place among those waiting; waiting.size() when none is.
  size_t first_held() const {
    size_t index = 0;
    while (index < waiting.size() && !waiting[index].held) ++index;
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
      const Clock::duration cap = held_by_cap();
      if (cap != Clock::duration::zero()) {
        if (!may_wait) return false;
        const long long cap_ms = std::chrono::duration_cast<std::chrono::milliseconds>(cap).count() + 1;
        move_on(static_cast<int>(std::min<long long>(cap_ms, kLongestWaitMs)));
        continue;
      }
      const long needed = handed_over + static_cast<long>(index) - sessions_at_once;
      const long first_kept = handed_over - static_cast<long>(marks.size());
      if (needed >= first_kept && needed < handed_over) {
        const WriteMark mark = marks[static_cast<size_t>(needed - first_kept)];
        if (may_wait) {
          // Outcomes handed over meanwhile move the mails along: all is looked at again.
          if (wait_for_writes(mark)) continue;
        } else if (!db->writes_confirmed_through(mark)) {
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
  // database layer's own wait (with its time limit for a silent server) takes over.
  bool wait_for_writes(const WriteMark& mark) {
    if (db->writes_confirmed_through(mark, /*waiting=*/true)) return false;
    const auto give_over = Clock::now() + std::chrono::milliseconds(kLongestWaitMs);
    do {
      const int socket = db->write_answers_socket();
      if (socket < 0 || Clock::now() >= give_over) {
        db->confirm_writes_through(mark);
        return true;
      }
      sessions.wait_also_for(socket, kLongestWaitMs);
      hand_over_ready();
    } while (!db->writes_confirmed_through(mark));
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
    Mail mail;
    mail.outcome = std::move(outcome);
    mail.ended = true;
    mail.counted = true;
    mail.result = result;
    waiting.push_back(std::move(mail));
    hand_over_ready();
  }

  void offer(Mail& mail) {
    const PreparedMail prepared = std::move(*mail.held);
    mail.held.reset();
    // Not offered when the run has given up on the server: its outcome says so, in its turn.
    if (mail_without_server(prepared, {}, mail.result)) {
      mail.ended = true;
      mail.counted = true;
      return;
    }
    mail.stamp = std::make_shared<std::optional<Clock::time_point>>();
    if (per_minute > 0) {
      begun().push_back(mail.stamp);
      while (begun().size() > static_cast<size_t>(per_minute)) begun().pop_front();
    }
    // Stamped in libcurl's callback just before the mail transaction, or once the delivery ended.
    const Stamp stamp = mail.stamp;
    mail.session = sessions.start(prepared.server, prepared.sender, prepared.recipients, prepared.message,
                                  [stamp] { *stamp = Clock::now(); });
  }
};

OutgoingMail::OutgoingMail(const SmtpAccount& account, Database& db) : state_(std::make_unique<State>()) {
  state_->db = &db;
  state_->account = account;
  state_->sessions_at_once = smtp_sessions_setting();
  state_->per_minute = mails_per_minute_setting();
  smtp::Sessions& sessions = state_->sessions;
  set_wait_companion([&sessions](int fd, int timeout_ms) { return sessions.wait_also_for(fd, timeout_ms); });
}

OutgoingMail::~OutgoingMail() {
  set_wait_companion({});
}

void OutgoingMail::send(const MailMessage& mail, Outcome outcome) {
  State& s = *state_;
  PreparedMail prepared = prepare_mail(mail, s.account);
  if (prepared.refused_code != 0 || mail_goes_to_folder()) {
    // Nothing to wait for: written or refused now, its outcome in its turn.
    if (mail_goes_to_folder()) s.finish_all();
    MailResult result;
    mail_without_server(
        prepared, [&s] { s.db->confirm_writes(); }, result);
    s.add_ended(std::move(outcome), result);
    return;
  }
  State::Mail held;
  held.held = std::move(prepared);
  held.outcome = std::move(outcome);
  s.waiting.push_back(std::move(held));
  s.offer_ready();
  while (s.held() > s.most_held()) s.offer_first_held(true);
}

void OutgoingMail::in_turn(std::function<void()> step) {
  state_->add_ended([step = std::move(step)](const MailResult&) { step(); }, MailResult{});
}

void OutgoingMail::hand_over_ended() {
  state_->move_on(0);
  state_->offer_ready();
}

void OutgoingMail::finish() {
  state_->finish_all();
}

}  // namespace tenvo
