// The log in of one delivery on libcurl: a transfer with CURLOPT_CONNECT_ONLY, which makes libcurl
// connect, read the greeting, say EHLO, start TLS and authenticate, then leave the connection to the
// program's mail transaction.
#include "smtp/client.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/loopback.h"
#include "smtp/exchange.h"
#include "smtp/handle_pool.h"
#include "smtp/transaction.h"

namespace tenvo::smtp {

namespace {

constexpr int kImplicitTlsPort = 465;

// Why a log in was not made (at most 100 characters, as the run log keeps them), naming the setting.
const char kPlainLoginRefused[] =
    "Sem STARTTLS e fora do loopback: login sem criptografia recusado (SMTP-TLS=TENTAR; NAO o permite)";

}  // namespace

struct Client::Connection {
  ServerSettings settings;
  HandlePool* handles = nullptr;
  CURL* curl = nullptr;
  char errors[CURL_ERROR_SIZE] = {};
  Exchange exchange;
  bool login_needs_tls = false;  // STARTTLS required only because the log in must not go in clear
  Submission submission;
  std::unique_ptr<MailTransaction> transaction;
  Delivery delivery;

  ~Connection() {
    transaction.reset();
    release();
    wipe(settings.password);
  }

  // Lets go of the handle: kept for the next mail when no socket of it is open, else freed, which
  // closes the connection.
  void release() {
    if (curl == nullptr) return;
    if (exchange.sockets.empty()) {
      handles->give_back(curl);
    } else {
      curl_easy_cleanup(curl);
    }
    curl = nullptr;
  }

  // The outcome of libcurl's result: the server's error reply when there was one, else libcurl's.
  StepResult outcome_of(CURLcode result) {
    if (result == CURLE_OK) return {0, curl_easy_strerror(result), false};
    if ((result == CURLE_USE_SSL_FAILED && login_needs_tls) || exchange.refused_elsewhere) {
      return {CURLE_USE_SSL_FAILED, kPlainLoginRefused, false};
    }
    long reply = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
    std::string text = errors[0] != '\0' ? std::string(errors) : std::string(curl_easy_strerror(result));
    if (reply < 400) return {static_cast<int>(result), text, false};
    // The server's own words say why it refused ("5.1.1 <x>: Recipient address rejected").
    if (exchange.last_reply.rfind(std::to_string(reply), 0) == 0) text += " (" + exchange.last_reply + ")";
    return {static_cast<int>(reply), text, true};
  }

  // The URL from its parts, so that a host name can never add a path, a user or another scheme.
  StepResult set_url() {
    CURLU* url = curl_url();
    if (url == nullptr) return {CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY), false};
    const bool implicit_tls = settings.port == kImplicitTlsPort;
    StepResult outcome{0, curl_easy_strerror(CURLE_OK), false};
    const auto malformed = [](const std::string& text) {
      return StepResult{CURLE_URL_MALFORMAT, text, false};
    };
    if (curl_url_set(url, CURLUPART_SCHEME, implicit_tls ? "smtps" : "smtp", 0) != CURLUE_OK ||
        settings.host.empty() || curl_url_set(url, CURLUPART_HOST, settings.host.c_str(), 0) != CURLUE_OK) {
      outcome = malformed("Servidor SMTP inválido: " + settings.host);
    } else if (settings.port != 0 &&
               (settings.port < 1 || settings.port > 65535 ||
                curl_url_set(url, CURLUPART_PORT, std::to_string(settings.port).c_str(), 0) != CURLUE_OK)) {
      outcome = malformed("Porta SMTP inválida: " + std::to_string(settings.port));
    } else if (curl_url_set(url, CURLUPART_PATH, ("/" + greeting_name()).c_str(), 0) != CURLUE_OK) {
      outcome = malformed("Servidor SMTP inválido: " + settings.host);
    } else {
      char* text = nullptr;
      if (curl_url_get(url, CURLUPART_URL, &text, 0) != CURLUE_OK) {
        outcome = malformed("Servidor SMTP inválido: " + settings.host);
      } else {
        curl_easy_setopt(curl, CURLOPT_URL, text);
        curl_free(text);
      }
    }
    curl_url_cleanup(url);
    return outcome;
  }

  StepResult configure();
};

// Everything the log in needs: the time of the message, the URL, TLS and credentials.
StepResult Client::Connection::configure() {
  if (curl == nullptr) return {CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT), false};
  exchange.deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(std::max(settings.message_timeout_seconds, 1));
  const StepResult url = set_url();
  if (url.code != 0) return url;

  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  watch_exchange(curl, exchange);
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
    // The credentials go with AUTH itself (its initial response): without it, libcurl waits for the
    // server's empty challenge first, a round trip more for every mail.
    curl_easy_setopt(curl, CURLOPT_SASL_IR, 1L);
  }
  // libcurl connects and logs in, and leaves the connection to the program.
  curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  errors[0] = '\0';
  exchange.last_reply.clear();
  exchange.quit_sent = false;
  exchange.extensions = ServerExtensions{};
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max<long long>(left_ms(exchange.deadline), 1)));
  return {0, curl_easy_strerror(CURLE_OK), false};
}

Client::Client(const ServerSettings& settings, HandlePool& handles)
    : connection_(std::make_unique<Connection>()) {
  connection_->settings = settings;
  connection_->handles = &handles;
  connection_->curl = handles.take();
}

Client::~Client() = default;

CURL* Client::begin(const Submission& submission) {
  Connection& c = *connection_;
  c.delivery = Delivery{};
  c.delivery.login = c.configure();
  if (c.delivery.login.code != 0) return nullptr;
  c.submission = submission;
  return c.curl;
}

bool Client::logged_in(CURLcode result) {
  Connection& c = *connection_;
  if (result != CURLE_OK) {
    // Connect, greeting, EHLO, STARTTLS or AUTH failed: nothing was offered to the server.
    c.delivery.login = c.outcome_of(result);
    c.delivery.login.login_refused = result == CURLE_LOGIN_DENIED && c.delivery.login.from_server;
    return false;
  }
  c.transaction =
      std::make_unique<MailTransaction>(c.curl, c.exchange.extensions, c.submission, c.exchange.deadline);
  c.submission = Submission{};
  return true;
}

MailTransaction* Client::transaction() {
  return connection_->transaction.get();
}

const Delivery& Client::end() {
  Connection& c = *connection_;
  if (c.transaction) c.delivery.send = c.transaction->outcome();
  c.transaction.reset();
  return c.delivery;
}

const Delivery& Client::ended_delivery() const {
  return connection_->delivery;
}

}  // namespace tenvo::smtp
