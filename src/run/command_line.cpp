/*
 * Turns the program's arguments into one CommandLine value in two stages. The getopt_long loop
 * first collects flags and raw texts; the checks after it then compare the options with each
 * other, so their order on the command line does not matter. The first complaint met ends the
 * parse through wrong(). The parser's state lives in getopt's globals, so two parses must not run
 * at the same time.
 */
#include "run/command_line.h"

#include <getopt.h>

#include <vector>

namespace tenvo {

namespace {

// Numbered from 1 without gaps because the parse tells a known option by the range kHelp to
// kSendAgain; a new id belongs inside that range.
enum OptionId { kHelp = 1, kVersion, kDryRun, kDate, kCheck, kSendAgain };

const option kOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"dry-run", required_argument, nullptr, kDryRun},
    {"date", required_argument, nullptr, kDate},
    {"check", no_argument, nullptr, kCheck},
    {"send-again", no_argument, nullptr, kSendAgain},
    {nullptr, 0, nullptr, 0},
};

// Reads exactly `count` digits, refusing signs and blanks: "2024-03-07" from 5 with count 2 gives
// 3. On false, value may already hold a partial number.
bool digits_at(const std::string& text, size_t from, size_t count, int& value) {
  if (from + count > text.size()) return false;
  value = 0;
  for (size_t k = from; k < from + count; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    value = value * 10 + (text[k] - '0');
  }
  return true;
}

// YYYY-MM-DD or YYYY-MM-DDTHH:MM, a real calendar day and time of day. False when it is neither.
bool read_moment(const std::string& text, DateTime& moment, bool& time_given) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  // The two accepted lengths, 10 and 16, also make the fixed positions read below valid indexes.
  if (text.size() != 10 && text.size() != 16) return false;
  if (!digits_at(text, 0, 4, year) || text[4] != '-' || !digits_at(text, 5, 2, month) || text[7] != '-' ||
      !digits_at(text, 8, 2, day)) {
    return false;
  }
  time_given = text.size() == 16;
  if (time_given) {
    if (text[10] != 'T' || !digits_at(text, 11, 2, hour) || text[13] != ':' ||
        !digits_at(text, 14, 2, minute) || hour > 23 || minute > 59) {
      return false;
    }
  }
  // Years below 100 would fall into the two-digit window; no run is dated then.
  if (year < 1900) return false;
  moment = datetime_from_parts(year, month, day, hour, minute, 0);
  return !moment.empty();
}

// Starts from a fresh CommandLine, so no folder or flag read before the error reaches the caller.
CommandLine wrong(const std::string& error) {
  CommandLine line;
  line.action = CommandLine::Action::Wrong;
  line.error = error;
  return line;
}

}  // namespace

CommandLine parse_command_line(int argc, char* const argv[]) {
  // getopt_long keeps its place in globals and may reorder argv: it works on a copy, from the start.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  // Zero makes glibc's getopt start afresh, so a second call does not go on where the last one
  // ended. With opterr 0 it prints no messages of its own.
  optind = 0;
  opterr = 0;

  CommandLine line;
  bool help = false;
  bool version = false;
  bool dry_run = false;
  bool check = false;
  std::string date_text;
  bool date_given = false;
  while (true) {
    // There are no short options; the leading colon makes a missing value come back as ':' instead
    // of '?'.
    const int id = getopt_long(argc, args.data(), ":", kOptions, nullptr);
    if (id == -1) break;
    const std::string seen = optind >= 1 && optind <= argc ? std::string(args[optind - 1]) : std::string();
    switch (id) {
      case kHelp:
        help = true;
        break;
      case kVersion:
        version = true;
        break;
      case kDryRun:
        dry_run = true;
        line.dry_run_folder = optarg;
        break;
      case kDate:
        date_given = true;
        // Kept as text until the loop ends, since --dry-run may come after --date. With a repeated
        // option the last value wins.
        date_text = optarg;
        break;
      case kCheck:
        check = true;
        break;
      case kSendAgain:
        line.send_again = true;
        break;
      case ':':
        return wrong("a opção " + seen + " exige um valor (" + seen + "=...)");
      default:
        // getopt_long returns '?' for both mistakes and optopt tells them apart: "--help=x" leaves
        // kHelp (1) there, an unknown long option leaves 0.
        if (optopt >= kHelp && optopt <= kSendAgain) return wrong("a opção não aceita valor: " + seen);
        return wrong("opção desconhecida: " + seen);
    }
  }
  // Operands are left from optind on once the options are read, so a remainder means one was
  // given.
  if (optind < argc) return wrong(std::string("argumento inesperado: ") + args[optind]);
  // "--dry-run=" passes getopt with an empty value, and an empty folder means a live run to the
  // caller, so it must be refused here.
  if (dry_run && line.dry_run_folder.empty())
    return wrong("a opção --dry-run exige uma pasta (--dry-run=PASTA)");
  if (date_given) {
    if (!dry_run) return wrong("a opção --date só é aceita com --dry-run");
    if (!read_moment(date_text, line.run_moment, line.time_given)) {
      return wrong("data inválida em --date: " + date_text + " (AAAA-MM-DD ou AAAA-MM-DDTHH:MM)");
    }
  }
  if (check && dry_run) return wrong("a opção --check não se combina com --dry-run");
  if (check && line.send_again) return wrong("a opção --check não se combina com --send-again");
  // Help wins over version, and version over check. The conflicts above are tested first, so
  // --help does not excuse a wrong combination.
  if (help) {
    line.action = CommandLine::Action::Help;
  } else if (version) {
    line.action = CommandLine::Action::Version;
  } else if (check) {
    line.action = CommandLine::Action::Check;
  }
  return line;
}

// The option list and exit numbers are plain text here, so a change to kOptions or to the exit
// statuses must be repeated by hand.
std::string usage_text() {
  return "Uso: tenvo [--dry-run=PASTA [--date=AAAA-MM-DD[THH:MM]]] [--send-again]\n"
         "       tenvo --check\n"
         "       tenvo --help | --version\n"
         "\n"
         "Envia os avisos de atraso, os avisos de vencimento e as felicitações de aniversário e registra\n"
         "cada resultado no log de execução. Sem argumentos, faz a execução noturna completa. Uma nova\n"
         "execução no mesmo dia envia só o que ainda não foi: a carta cujos itens o log de execução de\n"
         "hoje já registra como enviados, e a felicitação já enviada hoje, não vão de novo.\n"
         "\n"
         "  --dry-run=PASTA   execução simulada: tudo como de costume, mas nenhuma mensagem sai e o banco\n"
         "                    de dados fica como estava. Cada mensagem vai para PASTA como arquivo .eml;\n"
         "                    envelope.tsv lista remetente e destinatários de cada arquivo, run-log.tsv os\n"
         "                    registros do log de execução. PASTA é criada se não existir e precisa\n"
         "                    estar vazia.\n"
         "  --date=AAAA-MM-DD[THH:MM]\n"
         "                    executa como nessa data e hora (só com --dry-run); sem a hora, vale a hora\n"
         "                    do relógio.\n"
         "  --send-again      envia de novo também as cartas e felicitações que o log de execução de\n"
         "                    hoje registra como enviadas (só nesta execução).\n"
         "  --check           verifica a instalação sem enviar nem gravar nada: as configurações, o\n"
         "                    login no banco de dados, o direito de inserir no log de execução e as\n"
         "                    chaves únicas, a conta SMTP e o login no servidor de e-mail, a pasta de\n"
         "                    impressão; uma linha por verificação (ok ou falhou).\n"
         "  --help            mostra este texto.\n"
         "  --version         mostra a versão.\n"
         "\n"
         "Estado de saída: 0 execução normal; 1 erro fatal do banco de dados; 2 execução encerrada cedo\n"
         "(com registro no log de execução); 3 nenhuma das mensagens pôde ser enviada; 64 linha de\n"
         "comando inválida.\n"
         "Com --check: 0 quando todas as verificações passam, 1 quando alguma falha.\n";
}

}  // namespace tenvo
