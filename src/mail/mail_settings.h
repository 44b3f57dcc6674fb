// The installation's mail settings as one value, read once per run by its caller: how the server is
// secured and timed, when the run gives up on it, how many mails go at once and how fast.
#pragma once

#include <string>

#include "smtp/server.h"

namespace tenvo {

struct MailSettings {
  smtp::Tls tls = smtp::Tls::WhenOffered;  // "SMTP-TLS". Default: STARTTLS when offered
  std::string ca_file;                     // "SMTP-CAFILE". Default: the system's CA bundle
  int message_seconds = 120;               // "SMTP-TEMPO": a whole mail, QUIT included
  int give_up_after = 5;                   // "SMTP-DESISTIR": transport failures in a row; 0 never
  int sessions = 4;                        // "SMTP-SESSOES": mails in flight at once, at least 1
  int per_minute = 0;                      // "SMTP-POR-MINUTO": messages begun in any 60 s; 0 no cap
  int retries = 2;                         // "SMTP-REPETIR": more tries after a temporary failure
  int retry_after_seconds = 300;           // "SMTP-REPETIR-APOS": the fewest seconds between tries
};

}  // namespace tenvo
