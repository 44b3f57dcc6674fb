#include "mail/outgoing_mail.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <utility>
#include <variant>

#include "common/text.h"

namespace tenvo {

namespace {

// Longest single wait, so that a cap's wait is cut into pieces in which the outcomes are handed over.
constexpr int kLongestWaitMs = 1000;
constexpr size_t kErrorTextWidth = 100;

// Ends the error text of a mail whose connection was lost after its message's end went: the server may
// have taken it, and a second offer could deliver it twice.
constexpr char kMaybeDeliveredNote[] = " (pode ter sido recebida: não reenviada)";

// The server's replies to AUTH that refuse the credentials: required, mechanism too weak, invalid, and
// a temporary failure that trying again at once would not mend.
bool refuses_login(const smtp::StepResult& login) {
  if (!login.login_refused) return false;
  return login.code == 530 || login.code == 534 || login.code == 535 || login.code == 454;
}

// libcurl's numbers for a server that could not be found or reached, did not answer in time, or lost
// the connection: a later try may go. A setting that cannot work (a certificate, TLS refused) stays so.
bool passing_transport_failure(int code) {
  static const int passing[] = {6, 7, 28, 35, 52, 55, 56};
  return std::find(std::begin(passing), std::end(passing), code) != std::end(passing);
}

// Whether a try that failed this way may go at a later one: a 4xx reply, or a transport failure before
// the server could have taken the message.
bool passing_failure(const smtp::StepResult& step) {
  if (step.code == 0 || step.maybe_delivered) return false;
  if (step.from_server) return step.code / 100 == 4;
  return passing_transport_failure(step.code);
}

// Leaves out of the mail's forms the recipients the server took it for, in whichever form went: the two
// forms hold the same recipients in the same order.
void leave_out(smtp::Submission& submission, const std::vector<std::string>& delivered) {
  if (delivered.empty()) return;
  const auto went = [&](const std::string& recipient) {
    return std::find(delivered.begin(), delivered.end(), recipient) != delivered.end();
  };
  std::vector<std::string>& ascii = submission.ascii.recipients;
  std::vector<std::string>* utf8 = submission.utf8 ? &submission.utf8->recipients : nullptr;
  if (utf8 == nullptr || utf8->size() != ascii.size()) {
    std::erase_if(ascii, went);
    if (utf8 != nullptr) std::erase_if(*utf8, went);
    return;
  }
  for (size_t k = ascii.size(); k-- > 0;) {
    if (!went(ascii[k]) && !went((*utf8)[k])) continue;
    ascii.erase(ascii.begin() + static_cast<std::ptrdiff_t>(k));
    utf8->erase(utf8->begin() + static_cast<std::ptrdiff_t>(k));
  }
}

// A mail's life. Composed: checked and built, waiting to be offered to the server. In flight: offered,
// its delivery under way. Ended: its outcome known (a delivery still to be counted against the server,
// in the caller's order, or a result as it stands, with whether a later try may go), waiting for its
// turn.
struct Composed {};
struct InFlight {
  long session = 0;
  RateCap::Stamp stamp;
};
struct Ended {
  MailResult result;
  std::optional<smtp::Delivery> delivery;
  bool passing = false;
};

}  // namespace

struct OutgoingMail::State {
  struct Mail {
    Outcome outcome;
    std::variant<Composed, InFlight, Ended> life;
    PreparedMail prepared{};  // kept for a later try
    int tries = 0;            // passes it was offered in
    MailResult last{};        // of its last try: its outcome when no further try follows
    Clock::Steady not_before{};
  };

  State(MailRun& mail_run, const SmtpAccount& smtp_account)
      : run(mail_run), account(smtp_account), sessions_at_once(std::max(mail_run.settings.sessions, 1)) {}

  MailRun& run;
  SmtpAccount account;
  int sessions_at_once;
  std::deque<Mail> waiting;  // in the order handed over (or put off again)
  std::deque<Mail> put_off;  // failed for a passing reason, for the next pass, in the order they failed
  // The gate's mark when each of the last outcomes handed over returned, the latest last; and how many
  // outcomes have been handed over in all.
  std::deque<CommitMark> marks;
  long handed_over = 0;

  // The result the caller is told of a delivery, counted towards giving up on the server; `passing`
  // says whether a later try may go.
  MailResult result_of(const smtp::Delivery& delivery, bool& passing) {
    const smtp::StepResult& step = deciding_step(delivery);
    MailResult result{step.code, step.code != 0 ? error_text_of(step.description) : ""};
    run.server.count(step, result.error_text);
    if (refuses_login(delivery.login)) run.server.refuse_login(result.code, result.error_text);
    if (step.maybe_delivered) {
      const std::string note = kMaybeDeliveredNote;
      result.error_text = cut(result.error_text, kErrorTextWidth - char_length(note)) + note;
    }
    result.refused_at_recipient = step.recipients_refused;
    // A refused log in is final whatever its code: the same credentials would only be refused again.
    passing = passing_failure(step) && !refuses_login(delivery.login);
    return result;
  }

  // Takes the outcomes of the deliveries that ended, then hands over, in order, those whose turn it is.
  // A mail that failed for a passing reason with tries left is put off for the next pass instead.
  void hand_over_ready() {
    for (auto& [number, delivery] : run.sessions.take_ended()) {
      for (Mail& mail : waiting) {
        const InFlight* flying = std::get_if<InFlight>(&mail.life);
        if (flying == nullptr || flying->session != number) continue;
        run.cap.mark(flying->stamp);
        run.server.ended(deciding_step(delivery).code, run.clock.steady_now());
        mail.life = Ended{{}, std::move(delivery)};
        break;
      }
    }
    while (!waiting.empty() && std::holds_alternative<Ended>(waiting.front().life)) {
      Mail mail = std::move(waiting.front());
      waiting.pop_front();
      const Ended& ended = std::get<Ended>(mail.life);
      bool passing = ended.passing;
      const MailResult result = ended.delivery ? result_of(*ended.delivery, passing) : ended.result;
      if (passing && mail.tries <= run.settings.retries) {
        // Those the server took the message for in a transaction of their own do not get it again.
        if (ended.delivery) leave_out(mail.prepared.submission, ended.delivery->send.delivered);
        mail.last = result;
        mail.not_before = run.clock.steady_now() + std::chrono::seconds(run.settings.retry_after_seconds);
        mail.life = Composed{};
        put_off.push_back(std::move(mail));
        continue;
      }
      if (mail.outcome) mail.outcome(result);
      ++handed_over;
      marks.push_back(run.gate.mark());
      while (marks.size() > static_cast<size_t>(sessions_at_once)) marks.pop_front();
    }
  }

  // One wait of at most `left` (and at most a while), in milliseconds.
  static int wait_ms(std::chrono::steady_clock::duration left) {
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    return static_cast<int>(std::clamp<long long>(ms, 0, kLongestWaitMs));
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
        move_on(wait_ms(cap));
        continue;
      }
      // After a 421 the server is left alone a while, unless the mail will not contact it anyway.
      const auto pause = run.server.paused(run.clock.steady_now());
      if (pause != pause.zero() && !run.server.given_up() && !run.server.login_refused()) {
        if (!may_wait) return false;
        move_on(wait_ms(pause));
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
    ++mail.tries;
    // Not offered once the server refused the log in, nor, within a pass, once the run has given up on
    // the server: the mail fails as the last attempts did, without one more, in its turn. A mail the
    // give-up left is offered again at the next pass.
    if (run.server.login_refused()) {
      mail.life = Ended{{run.server.refused_login_code(), run.server.login_refused_text()}, std::nullopt};
      return;
    }
    if (run.server.given_up()) {
      mail.life = Ended{{run.server.last_code(), run.server.given_up_text()},
                        std::nullopt,
                        passing_transport_failure(run.server.last_code())};
      return;
    }
    // Stamped just before the mail transaction, or once the delivery ended.
    const RateCap::Stamp stamp = run.cap.begin();
    const RateCap& cap = run.cap;
    mail.life = InFlight{0, stamp};
    const PreparedMail& prepared = mail.prepared;
    const long session =
        run.sessions.start(prepared.server, prepared.submission, [&cap, stamp] { cap.mark(stamp); });
    std::get<InFlight>(mail.life).session = session;
  }

  // The passes after the first: each mail put off is offered again once its wait is over, in the order
  // they were put off, until none is left or no try is left. After a cancel none is offered again: each
  // gets the outcome of its last try.
  void further_passes(const std::function<bool()>& cancelled) {
    bool stopped = false;
    const auto stopping = [&] {
      stopped = stopped || (cancelled && cancelled());
      return stopped;
    };
    while (!put_off.empty()) {
      if (stopping()) break;
      run.server.new_pass();
      std::deque<Mail> pass;
      pass.swap(put_off);
      while (!pass.empty()) {
        while (!stopping() && run.clock.steady_now() < pass.front().not_before) {
          move_on(wait_ms(pass.front().not_before - run.clock.steady_now()));
          offer_ready();
        }
        if (stopped) break;
        waiting.push_back(std::move(pass.front()));
        pass.pop_front();
        offer_ready();
        while (held() > most_held()) offer_first_held(true);
      }
      finish_all();
      for (Mail& mail : pass) put_off.push_back(std::move(mail));
    }
    std::deque<Mail> left;
    left.swap(put_off);
    for (Mail& mail : left) add_ended(std::move(mail.outcome), mail.last);
    finish_all();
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
  State::Mail composed{std::move(outcome), Composed{}};
  composed.prepared = std::move(prepared);
  s.waiting.push_back(std::move(composed));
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

void OutgoingMail::finish(const std::function<bool()>& cancelled) {
  State& s = *state_;
  s.finish_all();
  s.further_passes(cancelled);
  s.marks.clear();
  s.handed_over = 0;
}

}  // namespace tenvo
