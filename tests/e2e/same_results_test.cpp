// One whole run on a library that reaches every fast path of the data layer (statements read in batches
// through cursors, entries inserted and committed in one round trip, the fine's lookups in one
// statement, the linked author read with its document) compared, line by line, with what the program
// wrote before those paths existed: the letters, the run-log entries and the work records. The library
// has holidays inside the late periods (one on a Saturday), Saturdays and Sundays, copies lent by the day
// and by the hour, both catalogue forms of authors, a copy that the outer joins return twice, a document
// that does not exist, an entry key already taken by another workstation and old entries to purge. The
// one difference: the other workstation's entry of the same minute moves this run's entries past it,
// and the one whose key it had taken is kept.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/smtp_server.h"
#include "support/test_database.h"

namespace tenvo::test {
namespace {

constexpr char kLibrary[] = R"SQL(
INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('ID-VERSAO', '16.3'), ('AVISOS-AUT', '001T002'),
  ('WEB-ENDAPP', 'https://bib.example.org/'), ('LINGUAGEMW', '.NET');
INSERT INTO CPT004 (FerDat) VALUES ('2024-02-21'), ('2024-02-29'), ('2024-03-02'), ('2024-03-08');
INSERT INTO T0048 (UndCod, UndNomComp) VALUES (1, 'Central'), (2, 'Setorial');
INSERT INTO ABT0311 (CarNro, CadNroSeq, CadDescric) VALUES (1, 1, 'Prezado(a) usuário(a),'), (1, 2, ' '),
  (1, 3, 'Os itens abaixo estão em atraso.'), (2, 1, 'Feliz aniversário!');
INSERT INTO T0001 (TidCod, TidValDiaA, TidValHora, TidCodDici) VALUES ('LIV', 0.50, 0.25, 'LIV'),
  ('PER', 1.00, 0.20, 'PER');
INSERT INTO T0008 (DocNro, TidCod, DocDesL1Ti) VALUES (11, 'LIV', 'Dom Casmurro'),
  (12, 'LIV', 'Grande Sertão: Veredas, edição comemorativa dos cinquenta anos da primeira publicação'),
  (13, 'PER', 'Revista de Educação Ambiental'), (14, 'LIV', 'Vidas Secas');
INSERT INTO T0038 (AutNro, AutNom) VALUES (1, 'Assis, Machado de'), (2, 'Rosa, João Guimarães'),
  (3, 'Ramos, Graciliano');
INSERT INTO T0039 (DocNro, AutNro) VALUES (11, 1), (12, 2), (14, 3);
INSERT INTO MAT001 (DicTipMate, DicNroEtiq, DicNroSequ) VALUES ('LIV', '100', 2), ('LIV', '110', 3),
  ('PER', '110', 2);
INSERT INTO MAT013 (AtdNro, AtdDesIden) VALUES (9001, 'Associação Brasileira de Educação Ambiental'),
  (9002, 'Instituto Graciliano Ramos');
INSERT INTO MAT012 (DocNro, CedNroSeqC, CedNroRepC, ScdNroSeqS, ScdNroRepS, ScdCodEnti, ScdTipEnti) VALUES
  (11, 2, 1, 1, 1, '1', 'AU'), (12, 2, 1, 1, 1, '2', 'AU'), (13, 2, 1, 1, 1, '9001', 'AT'),
  (14, 2, 1, 1, 1, '3', 'AU'), (14, 3, 1, 1, 1, '9002', 'AT');
INSERT INTO ABT021 (CaeCod, CaeCampo1L) VALUES (1, '1,5 Reserva');
INSERT INTO T0049 (DocNro, UndCod, DoeNroSequ, LocCod) VALUES (11, 1, 1, 1), (11, 1, 1, 2), (12, 1, 1, 1);
INSERT INTO T0050 (DocNro, UndCod, DoeNroSequ, CaeCod) VALUES (12, 1, 1, 1);
INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbTurma, UsbIndAtiv, UsbDatNasc) VALUES
  ('000123', 'Ana Conceição Souza', 'ana@example.org', 'Turma 3B', 'S', '2001-01-15'),
  ('000200', 'Bruno Sem Endereço', ' ', ' ', 'S', '2000-03-07'),
  ('000310', 'Cecília Brandão', 'cecilia@example.org;cb@example.net', ' ', 'S', '1999-03-07'),
  ('000400', 'Davi Araújo', 'davi@example.org', 'Turma 1A', 'S', '2002-03-08');
INSERT INTO EMT012 (EptNroSequ, UsbCod) VALUES (1, '000123'), (2, '000123'), (3, '000200'), (4, '000310'),
  (5, '000310'), (6, '000310'), (7, '000400'), (8, '000400'), (9, '000123'), (10, '000400');
INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, DoeNroSequ, EpiIndDevo, EpiDatDevP, EpiTipPraz)
VALUES
  (1, 345, 11, 1, 1, 'N', '2024-03-01 10:00:00', 'D'),  -- over a Saturday holiday and a Sunday
  (2, 346, 12, 1, 1, 'N', '2024-02-16 18:00:00', ' '),  -- blank type counts by the day; two holidays
  (3, 347, 11, 1, 1, 'N', '2024-03-04 10:00:00', 'D'),  -- late, but the borrower has no address
  (4, 410, 13, 2, 1, 'N', '2024-03-05 15:00:00', 'H'),  -- by the hour
  (5, 411, 99, 2, 1, 'N', '2024-02-28 09:00:00', 'D'),  -- no such document
  (6, 412, 14, 2, 1, 'N', '2024-03-11 12:00:00', 'D'),  -- due on the next business day
  (7, 500, 14, 1, 1, 'N', '2024-03-06 23:00:00', 'D'),  -- one day late
  (8, 501, 13, 1, 1, 'S', '2024-02-01 10:00:00', 'D'),  -- returned
  (9, 348, 14, 2, 1, 'N', '2024-03-11 09:00:00', 'H'),  -- due on the next business day, by the hour
  (10, 502, 12, 2, 1, 'N', '2024-03-07 10:00:00', 'D'); -- due on the run date: in no run
INSERT INTO GRT003 (TgeCodTabe, TgeCodChav, TgeValCont) VALUES
  ('AVISOS-AUT', '20231201_M-ATRA_0830_000001', 'velho'),
  ('AVISOS-AUT', '20240106_ANIVER_0831_000001', 'velho'),
  ('AVISOS-AUT', '20240107_M-ATRA_0830_000001', 'recente'), ('PARAM-WEB ', '20231201_TEMA', 'claro'),
  ('AVISOS-AUT', '20240307_M-ATRA_0830_000003', 'de outra estação');
INSERT INTO GST018 (G01TrnCod, G01CodChav, G01DesCont) VALUES ('BALCAO-02', 'X', 'Y');
)SQL";

// What the program sent and wrote, one line each: the messages in order of arrival (recipients,
// subject, body lines closed by "|" so trailing blanks show), the run-log entries and the work records.
std::string transcript(const std::vector<SmtpMessage>& messages, ProgramDatabase& db) {
  std::string out;
  for (const SmtpMessage& message : messages) {
    out += "== to";
    for (const std::string& rcpt : message.rcpt_to) out += " " + rcpt;
    out += ": " + message.header("Subject") + "\n";
    for (const std::string& line : letter_lines(message.body)) out += line + "|\n";
  }
  // The run's summary entry is left out: it is newer than the transcript, and holds the wall time.
  out += "== entries\n";
  for (const Row& row : db.query("SELECT TgeCodTabe || ' ' || rtrim(TgeCodChav) || ' ' || rtrim(TgeValCont) "
                                 "FROM GRT003 WHERE substr(TgeCodChav, 10, 7) <> 'RESUMO_' "
                                 "ORDER BY TgeCodTabe COLLATE \"C\", TgeCodChav COLLATE \"C\"")) {
    out += row[0] + "\n";
  }
  out += "== work records\n";
  for (const Row& row :
       db.query("SELECT rtrim(G01TrnCod) || ' [' || G01CodChav || '] [' || rtrim(G01DesCont) || ']' "
                "FROM GST018 ORDER BY G01TrnCod COLLATE \"C\", G01CodChav COLLATE \"C\"")) {
    out += row[0] + "\n";
  }
  return out;
}

// Written by the program before the fast paths, from this library, and checked by hand: the late counts
// over the holidays and weekends, the hours of the hourly copy, the authors of each catalogue form, the
// dropped entry whose key was taken, and the purge of the entries up to 60 days before the run.
constexpr char kFormA[] = R"(== to ana@example.org: Aviso de atraso
Sao Paulo,  7 de Março de 2024|
|
PARA Ana Conceicao Souza|
Turma 3B            |
|
Prezado(a) usuario(a),|
|
Os itens abaixo estao em atraso.|
* Tombo: 345. Titulo: Dom Casmurro|
- Autor: Assis, Machado de|
- Dev. prevista: 01/03/24.  Atraso: 4.|
* Tombo: 346. Titulo: Grande Sertao: Veredas, edicao comemorativa dos ci|
- Autor: Rosa, Joao Guimaraes|
- Dev. prevista: 16/02/24.  Atraso: 12.|
|
Data utilizada como referência: 07/03/2024|
|
Atenciosamente,|
Conceicao Araujo|
Biblioteca Pública de Tenvo|
== to cecilia@example.org cb@example.net: Aviso de atraso
Sao Paulo,  7 de Março de 2024|
|
PARA Cecilia Brandao|
|
Prezado(a) usuario(a),|
|
Os itens abaixo estao em atraso.|
* Tombo: 410. Titulo: Revista de Educacao Ambiental|
- Autor: |
- Dev. prevista: 05/03/24.  Atraso: 48.|
- Dev. prevista: 28/02/24.  Atraso: 5.|
|
Data utilizada como referência: 07/03/2024|
|
Atenciosamente,|
Conceicao Araujo|
Biblioteca Pública de Tenvo|
== to davi@example.org: Aviso de atraso
Sao Paulo,  7 de Março de 2024|
|
PARA Davi Araujo|
Turma 1A            |
|
Prezado(a) usuario(a),|
|
Os itens abaixo estao em atraso.|
* Tombo: 500. Titulo: Vidas Secas|
- Autor: Ramos, Graciliano|
- Dev. prevista: 06/03/24.  Atraso: 1.|
|
Data utilizada como referência: 07/03/2024|
|
Atenciosamente,|
Conceicao Araujo|
Biblioteca Pública de Tenvo|
== to ana@example.org: Aviso de vencimento
Sao Paulo,  7 de Março de 2024|
|
PARA Ana Conceicao Souza|
Turma 3B            |
|
Informe sobre vencimento de documentos na data 11/03/24|
|
* Tombo: 348. Titulo: Vidas Secas|
- Autor: Ramos, Graciliano|
|
|
Endereço para renovação: https://bib.example.org/hmih068.aspx?AV,7184693041559|
|
Data utilizada como referência: 11/03/2024|
|
Atenciosamente,|
Conceicao Araujo|
Biblioteca Pública de Tenvo|
== to cecilia@example.org cb@example.net: Aviso de vencimento
Sao Paulo,  7 de Março de 2024|
|
PARA Cecilia Brandao|
|
Informe sobre vencimento de documentos na data 11/03/24|
|
* Tombo: 412. Titulo: Vidas Secas|
- Autor: Ramos, Graciliano|
|
|
Endereço para renovação: https://bib.example.org/hmih068.aspx?AV,6184693212115|
|
Data utilizada como referência: 11/03/2024|
|
Atenciosamente,|
Conceicao Araujo|
Biblioteca Pública de Tenvo|
== to cecilia@example.org cb@example.net: Felicitações pelo aniversário
Feliz aniversário!                                                              |
== entries
AVISOS-AUT 20240307_ANIVER_0830_000001 E-mail enviado p/ 000310 (Cecília Brandão) cecilia@example.org;cb@example.net
AVISOS-AUT 20240307_M-ATRA_0830_000003 de outra estação
AVISOS-AUT 20240307_M-ATRA_0830_000004 Tombo    345. Usuário 000123        : ana@example.org
AVISOS-AUT 20240307_M-ATRA_0830_000005 Tombo    346. Usuário 000123        : ana@example.org
AVISOS-AUT 20240307_M-ATRA_0830_000006 Tombo    410. Usuário 000310        : cecilia@example.org;cb@example.net
AVISOS-AUT 20240307_M-ATRA_0830_000007 Tombo    411. Usuário 000310        : cecilia@example.org;cb@example.net
AVISOS-AUT 20240307_M-ATRA_0830_000008 Tombo    500. Usuário 000400        : davi@example.org
AVISOS-AUT 20240307_M-VENC_0830_000001 Tombo    348. Usuário 000123        : ana@example.org
AVISOS-AUT 20240307_M-VENC_0830_000002 Tombo    412. Usuário 000310        : cecilia@example.org;cb@example.net
PARAM-WEB 20231201_TEMA claro
== work records
BALCAO-01 [000123           348         9] [11/03/202411/03/2024    140,0H]
BALCAO-01 [000310           412         6] [11/03/202411/03/2024    140,0D]
BALCAO-02 [X] [Y]
)";

constexpr char kFormM[] = R"(== to ana@example.org: Aviso de atraso
Sao Paulo,  7 de Março de 2024|
|
PARA Ana Conceicao Souza|
Turma 3B            |
|
Prezado(a) usuario(a),|
|
Os itens abaixo estao em atraso.|
* Tombo: 345. Titulo: Dom Casmurro|
- Autor: Assis, Machado de|
- Dev. prevista: 01/03/24.  Atraso: 4.|
* Tombo: 346. Titulo: Grande Sertao: Veredas, edicao comemorativa dos ci|
- Autor: Rosa, Joao Guimaraes|
- Dev. prevista: 16/02/24.  Atraso: 14.|
|
Data utilizada como referência: 07/03/2024|
|
Atenciosamente,|
Conceicao Araujo|
Biblioteca Pública de Tenvo|
== to cecilia@example.org cb@example.net: Aviso de atraso
Sao Paulo,  7 de Março de 2024|
|
PARA Cecilia Brandao|
|
Prezado(a) usuario(a),|
|
Os itens abaixo estao em atraso.|
* Tombo: 410. Titulo: Revista de Educacao Ambiental|
- Autor: Associacao Brasileira de Educacao Ambiental|
- Dev. prevista: 05/03/24.  Atraso: 48.|
- Dev. prevista: 28/02/24.  Atraso: 5.|
|
Data utilizada como referência: 07/03/2024|
|
Atenciosamente,|
Conceicao Araujo|
Biblioteca Pública de Tenvo|
== to davi@example.org: Aviso de atraso
Sao Paulo,  7 de Março de 2024|
|
PARA Davi Araujo|
Turma 1A            |
|
Prezado(a) usuario(a),|
|
Os itens abaixo estao em atraso.|
* Tombo: 500. Titulo: Vidas Secas|
- Autor: Instituto Graciliano Ramos|
- Dev. prevista: 06/03/24.  Atraso: 1.|
|
Data utilizada como referência: 07/03/2024|
|
Atenciosamente,|
Conceicao Araujo|
Biblioteca Pública de Tenvo|
== to ana@example.org: Aviso de vencimento
Sao Paulo,  7 de Março de 2024|
|
PARA Ana Conceicao Souza|
Turma 3B            |
|
Informe sobre vencimento de documentos na data 11/03/24|
|
* Tombo: 348. Titulo: Vidas Secas|
- Autor: Instituto Graciliano Ramos|
|
|
Endereço para renovação: https://bib.example.org/hmih068.aspx?AV,7184693041559|
|
Data utilizada como referência: 11/03/2024|
|
Atenciosamente,|
Conceicao Araujo|
Biblioteca Pública de Tenvo|
== to cecilia@example.org cb@example.net: Aviso de vencimento
Sao Paulo,  7 de Março de 2024|
|
PARA Cecilia Brandao|
|
Informe sobre vencimento de documentos na data 11/03/24|
|
* Tombo: 412. Titulo: Vidas Secas|
- Autor: Instituto Graciliano Ramos|
|
|
Endereço para renovação: https://bib.example.org/hmih068.aspx?AV,6184693212115|
|
Data utilizada como referência: 11/03/2024|
|
Atenciosamente,|
Conceicao Araujo|
Biblioteca Pública de Tenvo|
== to cecilia@example.org cb@example.net: Felicitações pelo aniversário
Feliz aniversário!                                                              |
== entries
AVISOS-AUT 20240307_ANIVER_0830_000001 E-mail enviado p/ 000310 (Cecília Brandão) cecilia@example.org;cb@example.net
AVISOS-AUT 20240307_M-ATRA_0830_000003 de outra estação
AVISOS-AUT 20240307_M-ATRA_0830_000004 Tombo    345. Usuário 000123        : ana@example.org
AVISOS-AUT 20240307_M-ATRA_0830_000005 Tombo    346. Usuário 000123        : ana@example.org
AVISOS-AUT 20240307_M-ATRA_0830_000006 Tombo    410. Usuário 000310        : cecilia@example.org;cb@example.net
AVISOS-AUT 20240307_M-ATRA_0830_000007 Tombo    411. Usuário 000310        : cecilia@example.org;cb@example.net
AVISOS-AUT 20240307_M-ATRA_0830_000008 Tombo    500. Usuário 000400        : davi@example.org
AVISOS-AUT 20240307_M-VENC_0830_000001 Tombo    348. Usuário 000123        : ana@example.org
AVISOS-AUT 20240307_M-VENC_0830_000002 Tombo    412. Usuário 000310        : cecilia@example.org;cb@example.net
PARAM-WEB 20231201_TEMA claro
== work records
BALCAO-01 [000123           348         9] [11/03/202411/03/2024    140,0H]
BALCAO-01 [000310           412         6] [11/03/202411/03/2024    140,0D]
BALCAO-02 [X] [Y]
)";

class SameResultsTest : public ::testing::Test {
 protected:
  // A library afresh, with the form type and day settings of one case, and a run on Thursday 7 March
  // 2024 at 08:30 (reminders for Monday 11 March, after the Friday holiday and the weekend).
  std::string run(const std::string& form_type, const std::string& saturday, const std::string& sunday) {
    ProgramDatabase db;
    SmtpServer smtp;
    db.exec(kLibrary);
    db.exec("INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('NOME-SMTP', '127.0.0.1'), ('PORTA-SMTP', '" +
            std::to_string(smtp.port()) + "'), ('MULTASABAD', '" + saturday + "'), ('MULTADOFER', '" +
            sunday + "');");
    db.exec("INSERT INTO CPT005 (ParCod, ParIndSaba, ParIndFeri, ParIndDomi, ParIndAute, ParTipForm, "
            "ParNomCida, ParNomRepo, ParNroCRB, ParDesEndE) VALUES (1, 'N', 'N', 'N', 'N', '" + form_type +
            "', 'São Paulo', 'Conceição Araújo', 'CRB-8/1234', 'biblioteca@example.org')");
    RunOptions options;
    options.fake_time = "2024-03-07 08:30:00";
    options.workstation = "BALCAO-01";
    options.ini = "INSTITUICAO=Biblioteca Pública de Tenvo\r\n";
    const RunResult result = run_tenvo(options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // Three overdue notices (Bruno has no address), two reminders and one birthday greeting.
    std::vector<std::vector<std::string>> steps;
    for (const char* kind : {"M-ATRA", "M-VENC", "ANIVER"}) {
      steps.emplace_back();
      for (const Row& row : db.query("SELECT rtrim(TgeValCont) FROM GRT003 WHERE TgeCodChav LIKE '%\\_" +
                                     std::string(kind) + "\\_%' ORDER BY TgeCodChav COLLATE \"C\"")) {
        steps.back().push_back(row[0]);
      }
    }
    return transcript(in_letter_order(smtp.wait_for_messages(6), steps), db);
  }
};

TEST_F(SameResultsTest, LettersEntriesAndWorkRecordsAreThoseOfBefore) {
  TENVO_SKIP_WITHOUT_DATABASE();
  static const struct {
    const char* name;
    const char* form_type;
    const char* saturday;
    const char* sunday;
    const char* expected;
  } cases[] = {{"form A; Saturdays, Sundays and holidays do not count", "A", "N", "N", kFormA},
               {"form M; Sundays and holidays do not count", "M", "S", "N", kFormM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.form_type, c.saturday, c.sunday), c.expected);
  }
}

}  // namespace
}  // namespace tenvo::test
