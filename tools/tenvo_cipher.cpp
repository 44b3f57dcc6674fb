// tenvo-cipher: turns a plain database user name or password into the stored form that QUORBELA.INI
// keeps after "USUARIO=" or "SENHA=". The value is read from standard input only, never from the
// arguments, so it does not show in the process list or the shell history.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "common/text.h"
#include "settings/credential_cipher.h"

namespace {

constexpr size_t kMaxChars = 20;
// More than any acceptable value (20 characters of up to 4 bytes and a line end), so reading stops early.
constexpr size_t kMaxBytes = 4096;

constexpr char kUsage[] =
    "Uso: tenvo-cipher < arquivo\n"
    "     tenvo-cipher            (digita-se o valor, sem eco)\n"
    "\n"
    "Lê da entrada padrão um nome de usuário ou uma senha do banco de dados (uma linha, 1 a 20\n"
    "caracteres, sem brancos no início nem no fim) e escreve a forma cifrada, para pôr em\n"
    "QUORBELA.INI depois de \"USUARIO=\" ou de \"SENHA=\". O valor nunca é aceito como argumento.\n";

int refuse(const std::string& why) {
  std::cerr << "tenvo-cipher: " << why << "\n";
  return 2;
}

// Reads standard input up to kMaxBytes. On a terminal it asks for the value and does not echo it.
std::string read_input() {
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::cerr << "Valor: " << std::flush;
  }
  std::string input;
  char chunk[512];
  while (input.size() <= kMaxBytes) {
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) break;
    input.append(chunk, static_cast<size_t>(got));
    if (terminal && input.find('\n') != std::string::npos) break;  // one line is all a terminal gives
  }
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc > 1) {
    std::cerr << kUsage;
    return refuse("o valor é lido da entrada padrão, não de argumentos");
  }

  std::string value = read_input();
  if (value.size() > kMaxBytes) return refuse("o valor tem mais de 20 caracteres");
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.back() == '\r') value.pop_back();

  // The messages never repeat the value: it may be a password.
  if (value.empty()) return refuse("nenhum valor na entrada padrão");
  if (value.find_first_of("\r\n") != std::string::npos) return refuse("a entrada tem mais de uma linha");
  if (!tenvo::valid_utf8(value)) return refuse("o valor não é texto UTF-8 válido");
  for (const char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return refuse("o valor contém caracteres de controle");
  }
  if (tenvo::char_length(value) > kMaxChars) return refuse("o valor tem mais de 20 caracteres");
  // The program removes the blanks around the deciphered value, so such a value could never be used.
  if (value.front() == ' ' || value.back() == ' ') return refuse("o valor começa ou termina com branco");

  std::string stored;
  tenvo::apply_credential_cipher(value, "C", stored);
  // The settings reader removes leading blanks, which would shift every position of the stored form.
  if (stored.front() == ' ') return refuse("a forma cifrada começaria com branco; escolha outro valor");
  // Trailing blanks may go: missing positions decipher as blanks, which give the same characters back.
  std::cout << tenvo::trim_right(stored) << "\n";
  return 0;
}
