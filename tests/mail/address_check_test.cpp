// The address check: which addresses may go into the envelope and a header.
#include "mail/address_check.h"

#include <gtest/gtest.h>

namespace tenvo {
namespace {

TEST(AddressCheck, RefusesWhatCouldBreakTheEnvelopeOrAHeaderOrSplitOrRoute) {
  static const struct {
    const char* address;
    const char* problem;
  } cases[] = {
      {"ana@example.com", ""},
      {"joão@bibliotéca.br", ""},
      {"", "vazio"},
      {"ana silva@example.com", "contém espaço"},
      {"ana@example.com\r\nBcc: x@y", "contém CR ou LF"},
      {"ana\n@example.com", "contém CR ou LF"},
      {"ana\t@example.com", "contém espaço"},
      {"<ana@example.com>", "contém < ou >"},
      {"ana@example.com>", "contém < ou >"},
      {"ana.example.com", "sem @"},
      // Only a plain local@domain: nothing a reader could split into two mailboxes or a server could
      // relay to another one.
      {"ana.maria+avisos@mail.example-1.com.br", ""},
      {"o'brien!x#y$z&w*v=u?t^s_r`q{p|o}n~m/l-k@example.org", ""},
      {"ana@[192.0.2.17]", ""},
      {"ana@[IPv6:2001:db8::1]", ""},
      {"h07@ok.example,evil07@evil.example", "contém vírgula"},
      {"h07@ok.example,", "contém vírgula"},
      {"@relay.example:evil@evil.example", "rota de origem"},
      {"@a,@b:evil@evil.example", "contém vírgula"},
      {"evil%evil.example@ok.example", "roteamento com %"},
      {"\"evil@evil.example\"@ok.example", "parte local entre aspas"},
      {"\"ana\"@example.org", "parte local entre aspas"},
      {"evil@evil.example@ok.example", "mais de um @"},
      {".ana@example.org", "parte local fora da forma local@domínio"},
      {"ana.@example.org", "parte local fora da forma local@domínio"},
      {"ana..maria@example.org", "parte local fora da forma local@domínio"},
      {"ana(comentario)@example.org", "parte local fora da forma local@domínio"},
      {"ana;x@example.org", "parte local fora da forma local@domínio"},
      {"ana\\x@example.org", "parte local fora da forma local@domínio"},
      {"ana:x@example.org", "parte local fora da forma local@domínio"},
      {"ana[x]@example.org", "parte local fora da forma local@domínio"},
      {"@example.org", "rota de origem"},
      {"ana@", "domínio fora da forma local@domínio"},
      {"ana@example..org", "domínio fora da forma local@domínio"},
      {"ana@.example.org", "domínio fora da forma local@domínio"},
      {"ana@example.org.", "domínio fora da forma local@domínio"},
      {"ana@exa_mple.org", "domínio fora da forma local@domínio"},
      {"ana@example.org:25", "domínio fora da forma local@domínio"},
      {"ana@[192.0.2.256]", "domínio fora da forma local@domínio"},
      {"ana@[192.0.2]", "domínio fora da forma local@domínio"},
      {"ana@[tag:dados]", "domínio fora da forma local@domínio"},
      {"ana@[IPv6:zz::1]", "domínio fora da forma local@domínio"},
      {"ana@exam\xC2\x85"
       "ple.org",
       "domínio fora da forma local@domínio"},
      {"an\xFF"
       "a@example.org",
       "parte local fora da forma local@domínio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(address_problem(c.address), c.problem);
  }
}

}  // namespace
}  // namespace tenvo
