// The mail sender: prepares one message from the caller's arguments, checks its addresses, and runs
// log in, send and log out on a fresh SMTP client, keeping the outcome of the first step that failed.
#include "mail/mail_sender.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "common/text.h"
#include "mail/list_splitter.h"
#include "mail/mail_delivery.h"
#include "mail/mail_folder.h"
#include "mail/message_builder.h"
#include "platform/console.h"
#include "platform/smtp_client.h"
#include "settings/settings_file.h"

namespace tenvo {

namespace {

constexpr size_t kErrorTextWidth = 100;
constexpr int kDefaultMessageSeconds = 120;
constexpr int kDefaultGiveUpAfter = 5;
constexpr int kDefaultSessions = TENVO_DEFAULT_SMTP_SESSIONS;
// More sessions than this gain nothing against one server and risk its limit of connections per client.
constexpr int kMostSessions = 64;
// Added to the error text of a mail not offered to a server that the run has given up on.
constexpr char kGivenUpNote[] = " (não enviado: servidor de e-mail indisponível)";

// A description as it may go into the run log: one line of valid UTF-8, at most 100 characters.
std::string error_text_of(const std::string& description) {
  return cut(header_safe(description), kErrorTextWidth);
}

// The pieces of an address list, as the splitter leaves them.
std::vector<std::string> addresses_of(const std::string& list) {
  return split_address_list(list, ";").pieces;
}

// The installation's mail settings: the server's security and time, and after how many transport
// failures in a row the run stops contacting the server (0: never).
struct InstalledMail {
  smtp::ServerSettings server;
  int give_up_after = kDefaultGiveUpAfter;
  int sessions = kDefaultSessions;
  int per_minute = 0;
};

// A whole-number key; blank or anything that does not start with a digit keeps the default.
int whole_number_setting(const std::string& key, int default_value) {
  std::string value;
  read_file_setting(key, value);
  const std::string text = trim(value);
  if (text.empty() || text[0] < '0' || text[0] > '9') return default_value;
  return static_cast<int>(std::min<long long>(text_to_integer(text), 1000000));
}

// The installation's mail security and time: "SMTP-TLS", "SMTP-CAFILE" and "SMTP-TEMPO" of the
// settings file. An unknown "SMTP-TLS" value counts as the default, STARTTLS when offered.
void read_installation_settings(smtp::ServerSettings& server) {
  std::string value;
  read_file_setting("SMTP-TLS", value);
  const std::string tls = upper_latin(fold_accents(value));
  server.tls = tls == "NAO"      ? smtp::Tls::Never
               : tls == "EXIGIR" ? smtp::Tls::Required
                                 : smtp::Tls::WhenOffered;
  read_file_setting("SMTP-CAFILE", value);
  server.ca_file = trim(value);
  read_file_setting("SMTP-TEMPO", value);
  const long long seconds = text_to_integer(value);
  server.message_timeout_seconds =
      seconds > 0 ? static_cast<int>(std::min<long long>(seconds, 86400)) : kDefaultMessageSeconds;
  server.connect_timeout_seconds = 30;
}

// The installation's mail settings of this process: read once, at the first mail, as a run does not
// change them and reading the file for every mail is a noticeable part of a mail's time. Empty until
// then, and again after reread_mail_settings_for_tests.
std::optional<InstalledMail>& installation_settings() {
  static std::optional<InstalledMail> settings;
  return settings;
}

const InstalledMail& installed_mail() {
  std::optional<InstalledMail>& installed = installation_settings();
  if (!installed) {
    installed.emplace();
    read_installation_settings(installed->server);
    installed->give_up_after = whole_number_setting("SMTP-DESISTIR", kDefaultGiveUpAfter);
    installed->sessions =
        std::clamp(whole_number_setting("SMTP-SESSOES", kDefaultSessions), 1, kMostSessions);
    installed->per_minute = whole_number_setting("SMTP-POR-MINUTO", 0);
  }
  return *installed;
}

void apply_installation_settings(smtp::ServerSettings& server) {
  const smtp::ServerSettings& installed = installed_mail().server;
  server.tls = installed.tls;
  server.ca_file = installed.ca_file;
  server.message_timeout_seconds = installed.message_timeout_seconds;
  server.connect_timeout_seconds = installed.connect_timeout_seconds;
}

// The mail server as this run has met it: transport failures in a row (no reply of the server to the
// step that failed), the last one's code and text, and whether the run has given up on the server.
struct ServerWatch {
  bool answered = false;  // a mail of the run had a reply of the server
  int failures_in_a_row = 0;
  int last_code = 0;
  std::string last_text;
  bool given_up = false;
};

ServerWatch& server_watch() {
  static ServerWatch watch;
  return watch;
}

// Counts the outcome of one mail the server was asked to take: a success or any reply of the server
// ends a series of transport failures; the series reaching the installation's number gives up.
void watch_outcome(const smtp::StepResult& outcome, const std::string& text) {
  ServerWatch& watch = server_watch();
  if (outcome.code == 0 || outcome.from_server) {
    watch.answered = true;
    watch.failures_in_a_row = 0;
    return;
  }
  ++watch.failures_in_a_row;
  watch.last_code = outcome.code;
  watch.last_text = text;
  const int limit = installed_mail().give_up_after;
  if (limit > 0 && watch.failures_in_a_row >= limit) watch.given_up = true;
}

// The first unusable address of the mail, described; empty when all of them may be used.
std::string refused_address(const MailContent& content) {
  const auto refusal = [](const std::string& which, const std::string& address) -> std::string {
    const std::string problem = address_problem(address);
    if (problem.empty()) return "";
    if (address.empty()) return "Endereço " + which + " vazio";
    return "Endereço " + which + " inválido (" + problem + "): " + address;
  };
  std::string refused = refusal("do emissor", content.sender.address);
  if (!refused.empty()) return refused;
  if (content.to.empty()) return "Endereço de destinatário ausente (lista vazia)";
  for (const MailRecipient& to : content.to) {
    refused = refusal("de destinatário", to.address);
    if (!refused.empty()) return refused;
  }
  for (const MailRecipient& cc : content.cc) {
    refused = refusal("de cópia", cc.address);
    if (!refused.empty()) return refused;
  }
  return "";
}

}  // namespace

void reread_mail_settings_for_tests() {
  installation_settings().reset();
  server_watch() = ServerWatch{};
}

int smtp_sessions_setting() {
  return installed_mail().sessions;
}

int mails_per_minute_setting() {
  return installed_mail().per_minute;
}

bool server_answering() {
  const ServerWatch& watch = server_watch();
  return watch.answered && watch.failures_in_a_row == 0;
}

PreparedMail prepare_mail(const MailMessage& mail, const SmtpAccount& account) {
  PreparedMail prepared;
  MailContent content;
  const std::string name = trim(mail.to_name);
  for (const std::string& address : addresses_of(mail.to_list)) content.to.push_back({name, address});
  if (!is_blank(mail.cc_list)) {
    for (const std::string& address : addresses_of(mail.cc_list)) content.cc.push_back({address, address});
  }
  content.subject = trim(mail.subject);
  content.body = trim(mail.text);
  std::vector<std::string> paths;
  for (const std::string& attachment : mail.attachments) {
    if (!is_blank(attachment)) paths.push_back(trim(attachment));
  }

  smtp::ServerSettings& server = prepared.server;
  server.port = account.port;
  server.host = trim(account.server);
  content.sender = {trim(mail.sender_name), trim(mail.sender_address)};
  server.authenticate = account.authenticate;
  if (account.authenticate) {
    server.user = trim(account.user);
    server.password = trim(account.password);
  }
  apply_installation_settings(server);

  // Whatever makes the mail unsendable is found before any connection, and counts as the log in.
  std::string refusal = refused_address(content);
  if (!refusal.empty()) prepared.refused_code = kRefusedAddressResult;
  for (size_t k = 0; refusal.empty() && k < paths.size(); ++k) {
    MailAttachment attachment;
    if (read_attachment(paths[k], attachment, refusal)) {
      content.attachments.push_back(std::move(attachment));
    } else {
      prepared.refused_code = kUnreadableAttachmentResult;
    }
  }
  if (prepared.refused_code != 0) {
    prepared.refusal = refusal;
    return prepared;
  }
  for (const MailRecipient& to : content.to) prepared.recipients.push_back(to.address);
  for (const MailRecipient& cc : content.cc) prepared.recipients.push_back(cc.address);
  prepared.sender = content.sender.address;
  prepared.message = compose_message(content, new_message_stamp(content.sender.address));
  return prepared;
}

PreparedMail::~PreparedMail() {
  wipe(server.password);
}

bool mail_without_server(const PreparedMail& prepared, const std::function<void()>& before_mail,
                         MailResult& result) {
  if (prepared.refused_code != 0) {
    result = {prepared.refused_code, error_text_of(prepared.refusal)};
    return true;
  }
  if (mail_goes_to_folder()) {
    if (before_mail) before_mail();
    std::string description;
    result = {};
    if (!write_to_mail_folder(prepared.sender, prepared.recipients, prepared.message, description)) {
      result = {kUnwritableFolderResult, error_text_of(description)};
    }
    return true;
  }
  if (server_watch().given_up) {
    // The run has given up on the server: the mail fails as the last attempts did, without one more.
    result = {server_watch().last_code, server_watch().last_text + kGivenUpNote};
    return true;
  }
  return false;
}

MailResult delivery_result(const smtp::Delivery& delivery) {
  const smtp::StepResult& failed_step = delivery.login.code != 0 ? delivery.login : delivery.send;
  MailResult result{failed_step.code, failed_step.code != 0 ? error_text_of(failed_step.description) : ""};
  watch_outcome(failed_step, result.error_text);
  return result;
}

MailResult send_mail(const MailMessage& mail, const SmtpAccount& account, bool diagnostic,
                     const std::function<void()>& before_mail) {
  const PreparedMail prepared = prepare_mail(mail, account);
  MailResult result;
  if (mail_without_server(prepared, before_mail, result)) return result;

  // The caller's hook comes as late as possible, once the server has taken the log in, so that its work
  // overlaps with building the message and logging in.
  const std::function<void()> hook = [&] {
    if (before_mail) before_mail();
  };
  smtp::Client client(prepared.server);
  if (!diagnostic) {
    // Log in and send in one exchange with the server, which spares a round trip per mail.
    return delivery_result(client.deliver(prepared.sender, prepared.recipients, prepared.message, hook));
  }

  // Step by step, so that each diagnostic shows how far the mail got.
  smtp::Delivery delivery;
  delivery.login = client.log_in();
  if (delivery.login.code != 0) {
    result = delivery_result(delivery);
    // The password is never shown, not even here.
    console().error_box("Gsp039. Erro " + right_aligned(result.code, 4));
    console().error_box(delivery.login.description);
    console().error_box("smtp: " + account.server);
    console().error_box("Usuário: " + account.user);
    return result;
  }
  console().error_box("Login executado. Enviar mensagem.");
  hook();
  delivery.send = client.send(prepared.sender, prepared.recipients, prepared.message);
  result = delivery_result(delivery);
  console().error_box(client.description());
  console().error_box("Emissor: " + mail.sender_name);
  console().error_box("Emissor: " + mail.sender_address);
  client.log_out();
  return result;
}

}  // namespace tenvo
