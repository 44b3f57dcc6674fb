// The steps of one mail before the server: the caller's lists split and checked, the attachments read,
// the message built.
#include "mail/mail_delivery.h"

#include "common/text.h"
#include "mail/list_splitter.h"
#include "mail/mail_settings.h"
#include "mail/message_builder.h"

namespace tenvo {

namespace {

constexpr size_t kErrorTextWidth = 100;

// The pieces of an address list, as the splitter leaves them.
std::vector<std::string> addresses_of(const std::string& list) {
  return split_address_list(list, ";").pieces;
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

std::string error_text_of(const std::string& description) {
  return cut(header_safe(description), kErrorTextWidth);
}

const smtp::StepResult& deciding_step(const smtp::Delivery& delivery) {
  return delivery.login.code != 0 ? delivery.login : delivery.send;
}

smtp::ServerSettings server_settings_of(const SmtpAccount& account, const MailSettings& settings) {
  smtp::ServerSettings server;
  server.port = account.port;
  server.host = trim(account.server);
  server.authenticate = account.authenticate;
  if (account.authenticate) {
    server.user = trim(account.user);
    server.password = trim(account.password);
  }
  server.tls = settings.tls;
  server.ca_file = settings.ca_file;
  server.message_timeout_seconds = settings.message_seconds;
  server.connect_timeout_seconds = 30;
  return server;
}

PreparedMail prepare_mail(const MailMessage& mail, const SmtpAccount& account, const MailSettings& settings,
                          MessageStamps& stamps) {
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

  prepared.server = server_settings_of(account, settings);
  content.sender = {trim(mail.sender_name), trim(mail.sender_address)};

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
  prepared.message = compose_message(content, stamps.next(content.sender.address));
  return prepared;
}

PreparedMail::~PreparedMail() {
  wipe(server.password);
}

}  // namespace tenvo
