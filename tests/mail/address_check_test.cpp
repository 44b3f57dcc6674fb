// The address check: which addresses may go into the envelope and a header.
#include "mail/address_check.h"

#include <gtest/gtest.h>

namespace tenvo {
namespace {

TEST(AddressCheck, RefusesWhatCouldBreakTheEnvelopeOrAHeaderOrSplitOrRoute) {
  static const struct {
    // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
    // and the next letter, "a", is one. That byte cannot occur in UTF-8, while \xC2\x85 is the
    // valid encoding of a control character, so the two rows cover malformed text and a
    // well-formed but refused character.
    const char* address;
    // Empty means the address is accepted. The local part may hold letters outside ASCII, as in
    // joão, and the domain may be an IPv4 or IPv6 literal in brackets, though 256 is beyond an
    // octet's range. With nothing before the "@" the address starts like a source route and gets
    // that message.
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
      // What IDNA2008 refuses, and characters that make an address look like another one.
      {"ana@bibliotéca.br", ""},
      {"ana@Bibliotéca.BR", ""},
      {"ana@xn--bibliotca-h4a.br", ""},
      {"ana@-example.org", "parte do domínio começa ou termina com hífen"},
      {"ana@example-.org", "parte do domínio começa ou termina com hífen"},
      {"ana@mail.-ex.org", "parte do domínio começa ou termina com hífen"},
      {"ana@bibliotéca-.br", "parte do domínio começa ou termina com hífen"},
      {"maria@yahoo.com.br\u00A0", "contém espaço invisível ou largo"},
      {"maria@yahoo.com.br\u200B", "contém espaço invisível ou largo"},
      {"maria@ya\u200Dhoo.com.br", "contém espaço invisível ou largo"},
      {"maria@yahoo.com.br\uFEFF", "contém espaço invisível ou largo"},
      {"ma\u2060ria@yahoo.com.br", "contém espaço invisível ou largo"},
      {"maria\u3000@yahoo.com.br", "contém espaço invisível ou largo"},
      {"maria@yahoo.com.br\u202E", "contém controle de direção do texto"},
      {"\u200Fmaria@yahoo.com.br", "contém controle de direção do texto"},
      {"maria@exa\u2066mple.br", "contém controle de direção do texto"},
      {"ana@exemplo\u2488.br", "domínio internacional fora das regras IDNA"},
      {"ana@\u0661\u0662a.br", "domínio internacional fora das regras IDNA"},
  };
  for (const auto& c : cases) {
    // All rows fail at the same source line, so the trace tells which address was wrong. EXPECT_EQ
    // does not end the test, and the remaining rows still run.
    SCOPED_TRACE(c.address);
    EXPECT_EQ(address_problem(c.address), c.problem);
  }
}

// The envelope's and the headers' form of an address for a server without SMTPUTF8: only a domain outside
// ASCII changes.
TEST(AddressCheck, DomainsOutsideAsciiBecomeALabels) {
  static const struct {
    // Conversion goes label by label: in mail.münchen.de just the middle label gets the xn-- form.
    // Bibliotéca.BR is also lowercased and gives the same result as bibliotéca.br, while
    // Example.ORG, already ASCII, keeps its capitals.
    const char* address;
    const char* ascii;
  } cases[] = {
      {"ana@bibliotéca.br", "ana@xn--bibliotca-h4a.br"},
      {"ana@Bibliotéca.BR", "ana@xn--bibliotca-h4a.br"},
      {"ana@mail.münchen.de", "ana@mail.xn--mnchen-3ya.de"},
      {"Ana@Example.ORG", "Ana@Example.ORG"},
      {"josé@exemplo.com.br", "josé@exemplo.com.br"},
      {"ana@[192.0.2.17]", "ana@[192.0.2.17]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // Ties both functions to the same rows: the conversion is pinned for addresses the check
    // accepts, and nothing here settles what it gives for a refused one.
    EXPECT_EQ(address_problem(c.address), "");
    EXPECT_EQ(ascii_address(c.address), c.ascii);
  }
}

}  // namespace
}  // namespace tenvo
