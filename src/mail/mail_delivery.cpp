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

// Every address of the mail, the sender's first.
std::vector<MailRecipient*> addresses_in(MailContent& content) {
  std::vector<MailRecipient*> all{&content.sender};
  for (MailRecipient& to : content.to) all.push_back(&to);
  for (MailRecipient& cc : content.cc) all.push_back(&cc);
  return all;
}

smtp::MailForm form_of(const MailContent& content, const MessageStamp& stamp) {
  smtp::MailForm form;
  form.sender = content.sender.address;
  for (const MailRecipient& to : content.to) form.recipients.push_back(to.address);
  for (const MailRecipient& cc : content.cc) form.recipients.push_back(cc.address);
  form.message = compose_message(content, stamp);
  return form;
}

// The forms of a mail whose addresses passed the check, with one stamp: the ASCII one (every domain as
// its A-labels) unless a local part is outside ASCII, and the UTF-8 one when an address is.
smtp::Submission submission_of(const MailContent& content, MessageStamps& stamps) {
  smtp::Submission submission;
  MailContent ascii = content;
  bool all_ascii = true;
  for (MailRecipient* recipient : addresses_in(ascii)) {
    const std::string& address = recipient->address;
    if (plain_ascii(address)) continue;
    all_ascii = false;
    if (submission.ascii_refusal.empty() && !plain_ascii(address.substr(0, address.rfind('@')))) {
      submission.ascii_refusal = "Parte local fora do ASCII e servidor sem SMTPUTF8: " + address;
    }
    recipient->address = ascii_address(address);
  }
  const MessageStamp stamp = stamps.next(ascii.sender.address);
  if (submission.ascii_refusal.empty()) submission.ascii = form_of(ascii, stamp);
  if (!all_ascii) submission.utf8 = form_of(content, stamp);
  return submission;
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
  prepared.submission = submission_of(content, stamps);
  return prepared;
}

PreparedMail::~PreparedMail() {
  wipe(server.password);
}

}  // namespace tenvo
