// The SMTP client adapter on libcurl. Log in is a first transfer with the command NOOP and no
// recipients, which makes libcurl connect, read the greeting, say EHLO, start TLS and authenticate;
// send is a second transfer on the same easy handle, which reuses that connection and closes it at its
// end with QUIT. Deliver does log in and send in one transfer, without the NOOP exchange, and tells the
// two apart by whether libcurl got as far as the mail transaction. The program opens the sockets itself,
// so that it knows where each one goes and can close one whose message time is over.
#include "platform/smtp_client.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "platform/curl_handles.h"
#include "platform/loopback.h"
#include "platform/smtp_transaction.h"
#include "platform/workstation.h"

namespace tenvo::smtp {

namespace {

constexpr int kImplicitTlsPort = 465;

size_t discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

// Why a log in was not made (at most 100 characters, as the run log keeps them), naming the setting.
const char kPlainLoginRefused[] =
    "Sem STARTTLS e fora do loopback: login sem criptografia recusado (SMTP-TLS=TENTAR; NAO o permite)";

// What the callbacks of a session's transfers share. Of the current transfer: the server's last error
// reply line (4xx or 5xx), which libcurl's own error texts leave out (a failed transfer may still see the
// reply to QUIT after it), and whether the log in was done and the mail transaction about to start. Of
// the session: the end of the message's time, whether QUIT was said, the sockets open now, and whether
// they may only go to the loopback interface (a log in without TLS) and one was refused elsewhere.
struct Exchange {
  std::string last_reply;
  bool mail_started = false;
  const std::function<void()>* before_mail = nullptr;
  std::exception_ptr before_mail_failure;  // thrown by before_mail; it travels on once libcurl returns
  std::chrono::steady_clock::time_point deadline;
  bool quit_sent = false;
  std::vector<curl_socket_t> sockets;
  bool loopback_only = false;
  bool refused_elsewhere = false;
  ServerExtensions extensions;  // of the server's EHLO reply
};

// Milliseconds left until the deadline; 0 or less once it is over.
long long left_ms(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
      .count();
}

// The server's replies are kept; of what the client sends (AUTH with the credentials) only QUIT is looked
// at. libcurl waits for the reply to QUIT by the server's reply time alone, not by the message's: said
// after the message's time, the connection is closed at once, without waiting.
int watch_exchange(CURL*, curl_infotype type, char* data, size_t size, void* exchange_data) {
  auto* exchange = static_cast<Exchange*>(exchange_data);
  if (type == CURLINFO_HEADER_OUT && size >= 4 && strncasecmp(data, "QUIT", 4) == 0) {
    exchange->quit_sent = true;
    if (left_ms(exchange->deadline) <= 0) {
      for (curl_socket_t socket : exchange->sockets) shutdown(socket, SHUT_RDWR);
    }
    return 0;
  }
  if (type != CURLINFO_HEADER_IN || size == 0) return 0;
  if (data[0] == '2' && size > 4 && (data[3] == '-' || data[3] == ' ')) {
    // An EHLO line: the extensions the program's own mail transaction uses.
    if (size >= 8 && strncasecmp(data + 4, "SIZE", 4) == 0) exchange->extensions.size = true;
    if (size >= 12 && strncasecmp(data + 4, "SMTPUTF8", 8) == 0) exchange->extensions.smtputf8 = true;
    if (size >= 14 && strncasecmp(data + 4, "PIPELINING", 10) == 0) exchange->extensions.pipelining = true;
    return 0;
  }
  if (data[0] != '4' && data[0] != '5') return 0;
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  exchange->last_reply = line;
  return 0;
}

// Called by libcurl while it waits, at least once a second: ends the wait for the reply to QUIT when the
// message's time is over. Before QUIT, libcurl's own limit of the transfer (the same time) ends it.
int watch_time(void* exchange_data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* exchange = static_cast<const Exchange*>(exchange_data);
  return exchange->quit_sent && left_ms(exchange->deadline) <= 0 ? 1 : 0;
}

// Opens the socket of a connection as libcurl would, unless it may only go to the loopback interface and
// the address is elsewhere (a name that now resolves otherwise than it did).
curl_socket_t open_socket(void* exchange_data, curlsocktype, curl_sockaddr* address) {
  auto* exchange = static_cast<Exchange*>(exchange_data);
  if (exchange->loopback_only && !is_loopback(&address->addr)) {
    exchange->refused_elsewhere = true;
    return CURL_SOCKET_BAD;
  }
  const curl_socket_t opened = socket(address->family, address->socktype, address->protocol);
  if (opened != CURL_SOCKET_BAD) exchange->sockets.push_back(opened);
  return opened;
}

// Forgets the socket before closing it, so that its number, once reused, is never shut down.
int close_socket(void* exchange_data, curl_socket_t socket) {
  auto* exchange = static_cast<Exchange*>(exchange_data);
  std::erase(exchange->sockets, socket);
  return close(socket);
}

// Called by libcurl once the connection is logged in (greeting, EHLO, STARTTLS, AUTH) and before MAIL
// FROM: what fails from here on is the send's.
int start_mail(void* exchange_data, char*, char*, int, int) {
  auto* exchange = static_cast<Exchange*>(exchange_data);
  exchange->mail_started = true;
  if (exchange->before_mail == nullptr || !*exchange->before_mail) return CURL_PREREQFUNC_OK;
  // An exception must not cross libcurl: the mail is stopped here and the exception thrown on after it.
  try {
    (*exchange->before_mail)();
  } catch (...) {
    exchange->before_mail_failure = std::current_exception();
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// The message being uploaded and how much of it libcurl has taken.
struct Upload {
  const std::string* bytes = nullptr;
  size_t offset = 0;
};

size_t read_upload(char* buffer, size_t size, size_t count, void* data) {
  auto* upload = static_cast<Upload*>(data);
  const size_t left = upload->bytes->size() - upload->offset;
  const size_t n = std::min(left, size * count);
  std::copy_n(upload->bytes->data() + upload->offset, n, buffer);
  upload->offset += n;
  return n;
}

}  // namespace

struct Client::Session {
  ServerSettings settings;
  CURL* curl = nullptr;
  char errors[CURL_ERROR_SIZE] = {};
  std::string description;
  Exchange exchange;  // of the current transfer
  bool logged_in = false;
  bool login_needs_tls = false;  // STARTTLS required only because the log in must not go in clear

  ~Session() {
    clear_mail();
    release();
    wipe(settings.password);
  }

  // Lets go of the handle: kept for the next mail when no socket of it is open, else freed, which says
  // QUIT on a connection still logged in and closes it.
  void release() {
    if (curl == nullptr) return;
    if (exchange.sockets.empty()) {
      give_back_handle(curl);
    } else {
      curl_easy_cleanup(curl);
    }
    curl = nullptr;
  }

  // Milliseconds left of the message's time, at least 1 (0 would mean no limit to libcurl).
  long remaining_ms() const { return static_cast<long>(std::max<long long>(left_ms(exchange.deadline), 1)); }

  // Keeps the description of a step for description() and hands the outcome back.
  StepResult record(int code, const std::string& text, bool from_server = false) {
    description = text;
    return {code, text, from_server};
  }

  // One transfer; the outcome's code is the server's error reply when there was one, else libcurl's.
  StepResult perform() {
    begin_transfer();
    return outcome_of(curl_easy_perform(curl));
  }

  void begin_transfer() {
    errors[0] = '\0';
    exchange.last_reply.clear();
    exchange.mail_started = false;
    exchange.quit_sent = false;
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, remaining_ms());
  }

  StepResult outcome_of(CURLcode result) {
    if (result == CURLE_OK) return record(0, curl_easy_strerror(result));
    if ((result == CURLE_USE_SSL_FAILED && login_needs_tls) || exchange.refused_elsewhere) {
      return record(CURLE_USE_SSL_FAILED, kPlainLoginRefused);
    }
    long reply = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
    std::string text = errors[0] != '\0' ? std::string(errors) : std::string(curl_easy_strerror(result));
    if (reply < 400) return record(static_cast<int>(result), text);
    // The server's own words say why it refused ("5.1.1 <x>: Recipient address rejected").
    if (exchange.last_reply.rfind(std::to_string(reply), 0) == 0) text += " (" + exchange.last_reply + ")";
    return record(static_cast<int>(reply), text, true);
  }

  // The name this machine gives in EHLO (the URL's path). A server answers a greeting name that is not a
  // plain ASCII host name with an error, so such a workstation name greets as "localhost".
  static std::string greeting_name() {
    std::string name = workstation_name(255);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    bool plain = !name.empty();
    for (char c : name) {
      const bool allowed =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
      if (!allowed) plain = false;
    }
    return plain ? name : "localhost";
  }

  StepResult configure();
  StepResult mail(const std::string& sender, const std::vector<std::string>& recipients,
                  const std::string& message);
  // The mail transaction in halves: its options, then its outcome once libcurl has run it.
  bool prepare_mail(const std::string& sender, const std::vector<std::string>& recipients,
                    const std::string& message);
  StepResult finish_mail(CURLcode result);
  // Forgets the mail transaction's options and what they pointed to.
  void clear_mail() {
    if (curl != nullptr) {
      // The handle must not keep pointers to what is released here.
      curl_easy_setopt(curl, CURLOPT_MAIL_FROM, nullptr);
      curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
      curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    }
    curl_slist_free_all(to);
    to = nullptr;
    message_bytes.clear();
  }
  StepResult out_of_memory() {
    clear_mail();
    return record(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  }

  // Of the mail transaction under way: its envelope and message, and how much of it libcurl has taken.
  std::string from;
  curl_slist* to = nullptr;
  std::string message_bytes;
  Upload upload;
  // The caller's hook of a delivery, run once the log in is done.
  std::function<void()> before_mail;
  // Of a delivery whose mail transaction is the program's own: the envelope and message it sends once
  // libcurl has logged in, and the transaction under way.
  std::string own_sender;
  std::vector<std::string> own_recipients;
  std::string own_message;
  std::unique_ptr<MailTransaction> transaction;
  Delivery delivery;  // of a delivery under way or ended before its transfer

  // The URL from its parts, so that a host name can never add a path, a user or another scheme.
  StepResult set_url() {
    CURLU* url = curl_url();
    if (url == nullptr) return record(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    const bool implicit_tls = settings.port == kImplicitTlsPort;
    StepResult outcome;
    if (curl_url_set(url, CURLUPART_SCHEME, implicit_tls ? "smtps" : "smtp", 0) != CURLUE_OK ||
        settings.host.empty() || curl_url_set(url, CURLUPART_HOST, settings.host.c_str(), 0) != CURLUE_OK) {
      outcome = record(CURLE_URL_MALFORMAT, "Servidor SMTP inválido: " + settings.host);
    } else if (settings.port != 0 &&
               (settings.port < 1 || settings.port > 65535 ||
                curl_url_set(url, CURLUPART_PORT, std::to_string(settings.port).c_str(), 0) != CURLUE_OK)) {
      outcome = record(CURLE_URL_MALFORMAT, "Porta SMTP inválida: " + std::to_string(settings.port));
    } else if (curl_url_set(url, CURLUPART_PATH, ("/" + greeting_name()).c_str(), 0) != CURLUE_OK) {
      outcome = record(CURLE_URL_MALFORMAT, "Servidor SMTP inválido: " + settings.host);
    } else {
      char* text = nullptr;
      if (curl_url_get(url, CURLUPART_URL, &text, 0) != CURLUE_OK) {
        outcome = record(CURLE_URL_MALFORMAT, "Servidor SMTP inválido: " + settings.host);
      } else {
        curl_easy_setopt(curl, CURLOPT_URL, text);
        curl_free(text);
      }
    }
    curl_url_cleanup(url);
    return outcome;
  }
};

// Everything a transfer needs but the command: the time of the message, the URL, TLS and credentials.
StepResult Client::Session::configure() {
  if (curl == nullptr) return record(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
  exchange.deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::max(settings.message_timeout_seconds, 1));
  const StepResult url = set_url();
  if (url.code != 0) return url;

  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, watch_exchange);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watch_time);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, start_mail);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &exchange);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(std::max(settings.connect_timeout_seconds, 1)));
  // Bounds the wait for each reply; the transfer's own time is what is left of the message's.
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                   static_cast<long>(std::max(settings.message_timeout_seconds, 1)));
  curl_usessl tls = settings.tls == Tls::Never      ? CURLUSESSL_NONE
                    : settings.tls == Tls::Required ? CURLUSESSL_ALL
                                                    : CURLUSESSL_TRY;
  // Credentials go in clear only where they never leave the machine, or where the settings say so.
  login_needs_tls = false;
  exchange.loopback_only = false;
  exchange.refused_elsewhere = false;
  if (settings.tls == Tls::WhenOffered && settings.authenticate && settings.port != kImplicitTlsPort) {
    if (only_on_loopback(settings.host)) {
      exchange.loopback_only = true;
    } else {
      tls = CURLUSESSL_ALL;
      login_needs_tls = true;
    }
  }
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(tls));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // The CAs are those of one bundle file, the given one or the system's: libcurl keeps the store built
  // from a file for the next mails, which it cannot do with a folder of certificates beside it.
  if (!settings.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  if (settings.authenticate) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, settings.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.password.c_str());
  }
  return record(0, curl_easy_strerror(CURLE_OK));
}

// The mail transaction (MAIL FROM, RCPT TO, DATA); libcurl connects and logs in first when the handle
// holds no connection yet.
StepResult Client::Session::mail(const std::string& sender, const std::vector<std::string>& recipients,
                                 const std::string& message) {
  if (!prepare_mail(sender, recipients, message)) return out_of_memory();
  begin_transfer();
  return finish_mail(curl_easy_perform(curl));
}

bool Client::Session::prepare_mail(const std::string& sender, const std::vector<std::string>& recipients,
                                   const std::string& message) {
  for (const std::string& recipient : recipients) {
    curl_slist* longer = curl_slist_append(to, ("<" + recipient + ">").c_str());
    if (longer == nullptr) return false;
    to = longer;
  }
  message_bytes = message;
  upload = Upload{&message_bytes, 0};
  from = "<" + sender + ">";
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, to);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message_bytes.size()));
  // The connection ends with this transfer, so that its QUIT is bounded by the message's time.
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  return true;
}

StepResult Client::Session::finish_mail(CURLcode result) {
  const StepResult outcome = outcome_of(result);
  clear_mail();
  if (exchange.before_mail_failure)
    std::rethrow_exception(std::exchange(exchange.before_mail_failure, nullptr));
  return outcome;
}

Client::Client(const ServerSettings& settings) : session_(std::make_unique<Session>()) {
  session_->settings = settings;
  session_->curl = take_handle();
}

Client::~Client() = default;

StepResult Client::log_in() {
  Session& s = *session_;
  const StepResult configured = s.configure();
  if (configured.code != 0) return configured;
  // The NOOP's reply is the body of this transfer; nobody needs it.
  curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(s.curl, CURLOPT_CUSTOMREQUEST, "NOOP");
  const StepResult outcome = s.perform();
  s.logged_in = outcome.code == 0;
  return outcome;
}

StepResult Client::send(const std::string& sender, const std::vector<std::string>& recipients,
                        const std::string& message) {
  Session& s = *session_;
  if (!s.logged_in) return s.record(CURLE_SEND_ERROR, "Envio sem login no servidor SMTP");
  return s.mail(sender, recipients, message);
}

Delivery Client::deliver(const std::string& sender, const std::vector<std::string>& recipients,
                         const std::string& message, const std::function<void()>& before_mail) {
  void* transfer = begin_delivery(sender, recipients, message, before_mail);
  if (transfer == nullptr) return session_->delivery;
  Session& s = *session_;
  return end_delivery(curl_easy_perform(s.curl));
}

void* Client::begin_delivery(const std::string& sender, const std::vector<std::string>& recipients,
                             const std::string& message, std::function<void()> before_mail,
                             bool own_transaction) {
  Session& s = *session_;
  s.delivery = Delivery{};
  s.delivery.login = s.configure();
  if (s.delivery.login.code != 0) return nullptr;
  s.before_mail = std::move(before_mail);
  s.exchange.before_mail = &s.before_mail;
  s.exchange.extensions = ServerExtensions{};
  if (own_transaction) {
    // libcurl connects and logs in, and leaves the connection to the program.
    curl_easy_setopt(s.curl, CURLOPT_CONNECT_ONLY, 1L);
    s.own_sender = sender;
    s.own_recipients = recipients;
    s.own_message = message;
    s.begin_transfer();
    return s.curl;
  }
  if (!s.prepare_mail(sender, recipients, message)) {
    s.exchange.before_mail = nullptr;
    s.delivery.login = s.out_of_memory();
    return nullptr;
  }
  s.begin_transfer();
  return s.curl;
}

Delivery Client::end_delivery(int result) {
  Session& s = *session_;
  s.exchange.before_mail = nullptr;
  const StepResult outcome = s.finish_mail(static_cast<CURLcode>(result));
  if (outcome.code != 0 && !s.exchange.mail_started) {
    // Connect, greeting, EHLO, STARTTLS or AUTH failed: nothing was offered to the server.
    s.delivery.login = outcome;
    return s.delivery;
  }
  s.logged_in = true;
  s.delivery.send = outcome;
  return s.delivery;
}

bool Client::logged_in_for_mail(int result) {
  Session& s = *session_;
  s.exchange.before_mail = nullptr;
  if (result != CURLE_OK) {
    s.delivery.login = s.outcome_of(static_cast<CURLcode>(result));
    if (s.exchange.before_mail_failure)
      std::rethrow_exception(std::exchange(s.exchange.before_mail_failure, nullptr));
    return false;
  }
  if (!s.exchange.mail_started) {
    s.exchange.mail_started = true;
    if (s.before_mail) s.before_mail();
  }
  s.logged_in = true;
  s.transaction = std::make_unique<MailTransaction>(s.curl, s.exchange.extensions, s.own_sender,
                                                    s.own_recipients, s.own_message, s.exchange.deadline);
  s.own_message.clear();
  return true;
}

bool Client::advance_mail() {
  return session_->transaction == nullptr || session_->transaction->advance();
}

int Client::mail_socket() const {
  return session_->transaction ? static_cast<int>(session_->transaction->socket()) : -1;
}

bool Client::mail_wants_to_write() const {
  return session_->transaction && session_->transaction->wants_to_write();
}

long long Client::mail_ms_left() const {
  return session_->transaction ? session_->transaction->ms_left() : 0;
}

Delivery Client::end_mail() {
  Session& s = *session_;
  if (s.transaction)
    s.delivery.send = s.record(s.transaction->outcome().code, s.transaction->outcome().description,
                               s.transaction->outcome().from_server);
  s.transaction.reset();
  return s.delivery;
}

const Delivery& Client::ended_delivery() const {
  return session_->delivery;
}

void Client::log_out() {
  Session& s = *session_;
  if (!s.logged_in) return;
  s.logged_in = false;
  s.release();
}

const std::string& Client::description() const {
  return session_->description;
}

}  // namespace tenvo::smtp
