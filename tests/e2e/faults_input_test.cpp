// Hostile input as the real process meets it: names, titles, authors, addresses and settings holding
// line breaks, control characters, tabs, non-Latin letters and full-width texts, and settings files that
// are binary, huge, unreadable or made of very long lines. Nothing crashes, no line break ever adds a
// header, a recipient or a line of the run log, widths count characters, and every message and entry is
// valid UTF-8. A settings file that cannot be read ends the run before anything is contacted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/accent_folding.h"
#include "e2e/fault_support.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

// A text of `count` characters made by repeating `unit` (whole characters).
std::string repeated(const std::string& unit, size_t count) {
  std::string text;
  while (char_length(text) < count) text += unit;
  return cut(text, count);
}

// An SQL literal, quotes doubled; E'' form so that the control characters are written as escapes.
std::string literal(const std::string& text) {
  std::string out = "E'";
  for (unsigned char c : text) {
    if (c == '\'') {
      out += "''";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

const std::string kCyrillicCode = "ЧИТАТЕЛЬ-01";
const std::string kAnaName = "Ана\r\nBcc: evil@example.org";
const std::string kAnaClass = "3Б\r\nX-Injected: 1";
const std::string kEmojiName = "\"Zé\" <evil@example.org>,\t" + repeated("🙂", 8);
const std::string kBrunoAddress = "bruno@example.org\r\nBcc: evil@example.org";
const std::string kLiName = "李小龍\r\nBcc: evil@example.org";
const std::string kLongTitle = repeated("図書館の本📚", 250);
const std::string kLongAuthor = repeated("Лев-Толстой🙂\t", 250);
// Ends the message text early in the SMTP dialogue unless the body's dots are escaped.
const std::string kSmugglingTitle = "Fim\r\n.\r\nRSET\r\nMAIL FROM:<evil@example.org>";
const std::string kControlAuthor = "\x01\x1b[31mVermelho\x7f";
const std::string kResponsible = "Conceição\r\nBcc: evil@example.org";
const std::string kCrb = "CRB\r\nX-Evil: 1";
const std::string kWebAddress = "https://bib.example.org/\r\nBcc: evil@example.org/";
const std::string kRegisteredName = "Biblioteca 図書館 📚 Ñandú";
// The workstation's name has 20 characters; its first 16 are the transaction code.
const std::string kWorkstation = "BALCAO-EMPRESTIMO-07";
const std::string kTransactionCode = "BALCAO-EMPRESTIM";

std::string hostile_library(int smtp_port) {
  std::string birthday_lines;
  // 130 lines of 80 characters: a greeting longer than 10 000 characters.
  for (int line = 1; line <= 130; ++line) {
    birthday_lines += std::string(line == 1 ? "" : ",") + "(7, " + std::to_string(line) + ", " +
                      literal(repeated("Поздравляем 🎂 ", 80)) + ")";
  }
  return "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('ID-VERSAO', '16.3'), ('AVISOS-AUT', '005S007'),"
         "  ('NOME-SMTP', '127.0.0.1'), ('PORTA-SMTP', '" +
         std::to_string(smtp_port) + "'), ('WEB-ENDAPP', " + literal(kWebAddress) +
         ");"
         "INSERT INTO CPT005 (ParCod, ParIndAute, ParTipForm, ParNomCida, ParNomRepo, ParNroCRB, ParDesEndE)"
         "  VALUES (1, 'N', 'A', 'Санкт-Петербург', " +
         literal(kResponsible) + ", " + literal(kCrb) +
         ", 'biblioteca@example.org');"
         "INSERT INTO T0048 (UndCod, UndNomComp) VALUES (1, 'Central');"
         "INSERT INTO T0008 (DocNro, DocDesL1Ti) VALUES (11, " +
         literal(kLongTitle) + "), (12, " + literal(kSmugglingTitle) +
         "), (13, 'Iracema');"
         "INSERT INTO T0038 (AutNro, AutNom) VALUES (1, " +
         literal(kLongAuthor) + "), (2, " + literal(kControlAuthor) +
         ");"
         "INSERT INTO T0039 (DocNro, AutNro) VALUES (11, 1), (12, 2);"
         "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbTurma, UsbIndAtiv, UsbDatNasc) VALUES"
         "  (" +
         literal(kCyrillicCode) + ", " + literal(kAnaName) + ", 'ana@example.org', " + literal(kAnaClass) +
         ", 'S', '1980-01-15'),"
         "  ('000200', 'Bruno', " +
         literal(kBrunoAddress) +
         ", ' ', 'S', '1980-01-15'),"
         "  ('000300', " +
         literal(kEmojiName) +
         ", 'emoji@example.org', ' ', 'S', '1980-01-15'),"
         "  ('李-04', " +
         literal(kLiName) +
         ", 'li@example.org', ' ', 'S', '1970-03-07');"
         "INSERT INTO EMT012 (EptNroSequ, UsbCod) VALUES (1, " +
         literal(kCyrillicCode) + "), (2, " + literal(kCyrillicCode) + "), (3, '000200'), (4, " +
         literal(kCyrillicCode) +
         "), (5, '000300');"
         "INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, EpiIndDevo, EpiDatDevP, EpiTipPraz) "
         "VALUES"
         "  (1, 345, 11, 1, 'N', '2024-03-01 10:00:00', 'D'), (2, 346, 12, 1, 'N', '2024-03-01 10:00:00', "
         "'D'),"
         "  (3, 347, 13, 1, 'N', '2024-03-01 10:00:00', 'D'), (4, 348, 13, 1, 'N', '2024-03-07 18:00:00', "
         "'D'),"
         "  (5, 349, 13, 1, 'N', '2024-03-01 10:00:00', 'D');"
         "INSERT INTO ABT0311 (CarNro, CadNroSeq, CadDescric) VALUES (5, 1, " +
         literal("Prezado(a) 读者,\tolá 🙂") + "), (5, 2, " + literal("\r\nBcc: evil@example.org") +
         ")," + birthday_lines + ";";
}

// The header names a message of the program may carry.
const std::set<std::string> kHeaderNames = {"Date",           "From",         "To",
                                            "Subject",        "Message-ID",   "MIME-Version",
                                            "Auto-Submitted", "Content-Type", "Content-Transfer-Encoding"};

bool ascii_only(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

size_t count_of(const std::string& text, char c) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

// A header value with its folding (a line end before a blank) undone.
std::string unfolded(std::string value) {
  for (size_t at; (at = value.find("\r\n ")) != std::string::npos;) value.erase(at, 2);
  return value;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class HostileInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_.emplace();
  }
  std::optional<ProgramDatabase> db_;
};

TEST_F(HostileInputTest, LineBreaksControlsAndLongNonLatinTextsInjectNothing) {
  SmtpServer smtp;
  db_->exec(hostile_library(smtp.port()));
  RunOptions options;
  options.fake_time = kRunTime;
  options.workstation = kWorkstation;
  options.ini = "INSTITUICAO=" + kRegisteredName + "\r\n";
  options.timeout_seconds = 120;
  const RunResult result = run_tenvo(options);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err.find("Quorbela:"), std::string::npos) << result.err;

  // Letters in walk order: 000300's, then the Cyrillic code's (whose bytes sort last), its reminder,
  // and the greeting. Bruno's address holds a line break: his letter is refused before any connection.
  const std::vector<SmtpMessage> messages =
      in_letter_order(smtp.wait_for_messages(4), step_values(run_log(*db_)));
  ASSERT_EQ(messages.size(), 4u);
  const std::vector<std::string> recipients = {"emoji@example.org", "ana@example.org", "ana@example.org",
                                               "li@example.org"};
  for (size_t k = 0; k < messages.size(); ++k) {
    const SmtpMessage& m = messages[k];
    SCOPED_TRACE(recipients[k]);
    EXPECT_EQ(m.rcpt_to, std::vector<std::string>{recipients[k]});
    EXPECT_EQ(m.mail_from, "biblioteca@example.org");
    EXPECT_TRUE(ascii_only(m.raw)) << "8-bit bytes on the wire";
    for (const auto& [name, value] : m.raw_headers) {
      EXPECT_EQ(kHeaderNames.count(name), 1u) << name << ": " << value;
      EXPECT_EQ(unfolded(value).find_first_of("\r\n"), std::string::npos) << name << ": " << value;
    }
    // One mailbox each: the only angle brackets outside encoded words are the address's own.
    for (const char* header : {"From", "To"}) {
      const std::string raw = m.raw_header(header);
      EXPECT_EQ(count_of(raw, '<'), 1u) << header << ": " << raw;
      EXPECT_EQ(count_of(raw, '>'), 1u) << header << ": " << raw;
    }
    EXPECT_EQ(m.header_count("To"), 1u);
    EXPECT_TRUE(valid_utf8(m.body));
    EXPECT_EQ(m.body.find("\xEF\xBF\xBD"), std::string::npos) << "a replacement character in the body";
    EXPECT_NE(m.raw_header("To").find("<" + recipients[k] + ">"), std::string::npos);
  }
  // The sender's name keeps its line breaks out of the header, as blanks.
  EXPECT_NE(messages[0].header("From").find("Conceicao  Bcc: evil@example.org CRB: CRB  X-Evil: 1"),
            std::string::npos)
      << messages[0].header("From");
  EXPECT_NE(messages[1].header("To").find("Ана  Bcc: evil@example.org"), std::string::npos)
      << messages[1].header("To");
  EXPECT_NE(messages[3].header("To").find("李小龍  Bcc: evil@example.org"), std::string::npos)
      << messages[3].header("To");
  // No second transaction was smuggled into the dialogue: one MAIL FROM per connection, none of them evil.
  for (const SmtpSession& session : smtp.wait_for_sessions(4)) {
    size_t mail_commands = 0;
    for (const std::string& command : session.commands) {
      EXPECT_EQ(command.find("evil"), std::string::npos) << command;
      if (command.rfind("MAIL ", 0) == 0) ++mail_commands;
    }
    EXPECT_EQ(mail_commands, 1u);
  }

  // Widths count characters: the title is cut to 50 of them, the author to 70, the name keeps its 33.
  const std::vector<std::string> ana = letter_lines(messages[1].body);
  EXPECT_TRUE(has_line(ana, "* Tombo: 345. Titulo: " + cut(kLongTitle, 50)));
  EXPECT_TRUE(has_line(ana, "- Autor: " + cut(kLongAuthor, 70)));
  EXPECT_TRUE(has_line(ana, "- Autor: " + kControlAuthor));
  EXPECT_NE(messages[1].body.find("* Tombo: 346. Titulo: " + kSmugglingTitle + "\r\n"), std::string::npos);
  EXPECT_EQ(ana.back(), kRegisteredName);
  const std::vector<std::string> emoji = letter_lines(messages[0].body);
  EXPECT_TRUE(has_line(emoji, "PARA " + fold_accents(kEmojiName)));
  EXPECT_EQ(letter_lines(messages[3].body).size(), 130u);

  // The run log: one failure entry for the refused address, one entry per item of each letter sent.
  const std::string day = kStamp;
  const std::vector<Entry> entries = run_log(*db_);
  EXPECT_EQ(entries,
            (std::vector<Entry>{
                // The greeting's entry gets the name's line break as blanks, as the notices' entries do.
                {day + "_ANIVER_0830_000001",
                 "E-mail enviado p/ 李-04 (李小龍  Bcc: evil@example.org) li@example.org"},
                {day + "_M-ATRA_0830_000001",
                 "Usuário 000200: Erro e-mail: Endereço de destinatário inválido (contém CR ou LF): "
                 "bruno@example.org  Bcc: evil@example.org. Cod: 553"},
                {day + "_M-ATRA_0830_000002", item_entry(349, "000300", "emoji@example.org")},
                {day + "_M-ATRA_0830_000003", item_entry(345, kCyrillicCode, "ana@example.org")},
                {day + "_M-ATRA_0830_000004", item_entry(346, kCyrillicCode, "ana@example.org")},
                {day + "_M-VENC_0830_000001", item_entry(348, kCyrillicCode, "ana@example.org")}}));
  for (const Entry& e : entries) {
    EXPECT_TRUE(valid_utf8(e.value)) << e.key;
    EXPECT_EQ(controls_as_blanks(e.value), e.value) << e.key;
  }
  EXPECT_EQ(work_records(*db_), (Rows{{kTransactionCode, work_key(kCyrillicCode, 348, 4)}}));
}

// Bytes of every value but "=", so that no line of them is a setting line.
std::string binary_bytes(size_t count, unsigned seed) {
  std::string bytes;
  for (size_t k = 0; k < count; ++k) {
    seed = seed * 1103515245u + 12345u;
    const char c = static_cast<char>(seed >> 23);
    bytes += c == '=' ? '\0' : c;
  }
  return bytes;
}

// Settings files that are no ordinary text. What the run shows of them: the registered name
// ("INSTITUICAO") at the start of the sender's display name of each letter, and that no other key was
// found (no login of its own, default mail settings), so the run ends normally.
class SettingsFileFaultsTest : public HostileInputTest {
 protected:
  // Runs the library's overdue notices with this settings file (written as given) or, with a setup
  // command, with what that command leaves in the working directory; gives each letter's registered name.
  std::vector<std::string> registered_names(const std::optional<std::string>& ini,
                                            const std::string& setup = "") {
    const size_t before = smtp_->messages().size();
    RunOptions options;
    options.fake_time = kRunTime;
    options.workstation = "BALCAO-01";
    options.ini = ini;
    options.timeout_seconds = 120;
    // Each case's run sends the day's letters again (--send-again), so that each shows its name.
    const RunResult result =
        setup.empty()
            ? run_tenvo({"--send-again"}, options)
            : run_program("/bin/sh", {"-c", setup + " && exec \"$0\" \"$@\"", tenvo_path(), "--send-again"},
                          options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err.find("Quorbela:"), std::string::npos) << result.err;
    std::vector<std::string> names;
    const std::string rest = ". Conceicao Araujo CRB: CRB-4/1234";
    const std::vector<SmtpMessage> messages = smtp_->wait_for_messages(before + 2);
    for (size_t k = before; k < messages.size(); ++k) {
      EXPECT_TRUE(valid_utf8(messages[k].body));
      // Read the RFC 2047 way: a word this long takes several encoded words, and Python's email package
      // reads a blank between each two.
      const std::string sender = decoded_display_name(messages[k].raw, "From").rfc2047;
      const bool framed =
          sender.size() >= rest.size() && sender.compare(sender.size() - rest.size(), rest.size(), rest) == 0;
      EXPECT_TRUE(framed) << sender;
      names.push_back(framed ? sender.substr(0, sender.size() - rest.size()) : sender);
    }
    return names;
  }

  void SetUp() override {
    HostileInputTest::SetUp();
    if (IsSkipped()) return;
    smtp_.emplace();
    db_->exec(library_sql(smtp_->port(), "005 000"));
  }

  std::optional<SmtpServer> smtp_;
};

TEST_F(SettingsFileFaultsTest, BinaryHugeUnreadableAndLongLinedFilesGiveTheirValuesOrNone) {
  std::string huge;
  while (huge.size() < 4 * 1024 * 1024) huge += "; linha de comentario " + std::string(80, '-') + "\r\n";
  const std::string invalid_name = "Biblioteca \xFF\xFE Central";
  const struct {
    const char* what;
    std::optional<std::string> ini;
    std::string setup;
    std::string name;  // the registered name the letters close with
  } cases[] = {
      {"binary, without a setting line", binary_bytes(64 * 1024, 7), "", ""},
      {"binary around a setting line with invalid UTF-8",
       binary_bytes(4096, 11) + "\r\nINSTITUICAO=" + invalid_name + "\r\n" + binary_bytes(4096, 13), "",
       make_valid_utf8(invalid_name)},
      {"4 MB of lines, the key on the last", huge + "INSTITUICAO=Biblioteca Grande\r\n", "",
       "Biblioteca Grande"},
      {"110 characters, then a setting on the same line",
       repeated("ж", 110) + "INSTITUICAO=Biblioteca Longa\r\n", "", "Biblioteca Longa"},
      {"a value longer than its line", "INSTITUICAO=" + repeated("É", 200) + "\r\n", "", repeated("É", 50)},
      {"a megabyte without a line end after the key",
       "INSTITUICAO=Primeira\r\n" + std::string(1024 * 1024, 'y'), "", "Primeira"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(registered_names(c.ini, c.setup), (std::vector<std::string>{c.name, c.name}));
  }
}

// A settings file that is there but cannot be read ends the run before the database (or, through it,
// the mail server) is contacted: an error box naming the file and the reason, exit status 2. The
// database is a silent listener, so a connection would show and a run that went on would hang. A FIFO
// without a writer and a device would hold a reader that blocks or reads forever: the test's time-out
// bounds that. Mode 000 stops only an account without root's override, so that case runs as nobody.
TEST(UnreadableSettingsFileTest, EndsTheRunBeforeAnythingIsContacted) {
  const std::string as_unprivileged =
      "if [ \"$(id -u)\" = 0 ]; then chmod 755 . && exec setpriv --reuid=65534 --regid=65534 --clear-groups "
      "\"$0\"; fi; exec \"$0\"";
  const struct {
    const char* what;
    std::string setup;
    std::string reason;
  } cases[] = {
      {"no read permission",
       "printf 'DBMS=XBASE\\r\\n' > QUORBELA.INI && chmod 000 QUORBELA.INI && " + as_unprivileged,
       "sem permissão de leitura"},
      {"a FIFO without a writer", "mkfifo QUORBELA.INI && exec \"$0\"", "é um FIFO, não um arquivo comum"},
      {"a link to /dev/zero", "ln -s /dev/zero QUORBELA.INI && exec \"$0\"",
       "é um dispositivo, não um arquivo comum"},
      {"a directory", "mkdir QUORBELA.INI && exec \"$0\"", "é uma pasta, não um arquivo comum"},
      {"every read fails", "ln -s /proc/self/mem QUORBELA.INI && exec \"$0\"",
       "erro de leitura (Input/output error)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SilentListener database;
    TempDir service("tenvo-service-");
    const std::string service_file = service.write(
        "pg_service.conf", "[dp_lumbra_prd]\nhost=127.0.0.1\nport=" + std::to_string(database.port()) + "\n");
    chmod(service.path().c_str(), 0755);
    chmod(service_file.c_str(), 0644);
    RunOptions options;
    options.fake_time = kRunTime;
    options.workstation = "BALCAO-01";
    options.env = {{"PGSERVICEFILE", service_file}};
    options.timeout_seconds = 60;
    // The working directory goes to standard output first, to be found in the box.
    const RunResult result = run_program("/bin/sh", {"-c", "pwd && " + c.setup, tenvo_path()}, options);
    EXPECT_EQ(result.exit_status, 2) << result.err;
    const std::string folder = trim_right(result.out.substr(0, result.out.find('\n')));
    EXPECT_EQ(result.err, "Quorbela: Arquivo de configuração " + folder +
                              "/QUORBELA.INI não pode ser lido: " + c.reason + ". Execução encerrada.\n");
    EXPECT_FALSE(database.contacted());
  }
}

}  // namespace
}  // namespace tenvo::test::faults
