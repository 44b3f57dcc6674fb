// The list splitter: pieces, empty pieces, trailing separators and the 100-entry limit.
#include "mail/list_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tenvo {
namespace {

// Pins how an address list is cut: where a piece ends, which blanks go, and which pieces stay when
// there are too many. split fills in the usual ";" separator, and numbered_list makes pieces that
// carry their own number, so the first and last piece show which ones were kept.
AddressList split(const std::string& list, const std::string& separator = ";") {
  return split_address_list(list, separator);
}

std::string numbered_list(int n, const std::string& tail = "") {
  std::string list;
  for (int k = 1; k <= n; ++k) list += (k > 1 ? ";" : "") + std::to_string(k) + "@x.com.br";
  return list + tail;
}

// A separator closes the piece before it, even an empty one, but the text after the last separator
// counts only when it is not blank: "a;" gives one piece and "a; ;" gives a and an empty one.
TEST(ListSplitter, PiecesAreTrimmedAndEverySeparatorClosesOne) {
  static const struct {
    const char* list;
    std::vector<std::string> entries;
  } cases[] = {
      {"a@x.com", {"a@x.com"}},
      {"a@x.com;b@y.com", {"a@x.com", "b@y.com"}},
      {"  a@x.com ;  b@y.com  ", {"a@x.com", "b@y.com"}},
      {"a;;b", {"a", "", "b"}},
      {";a", {"", "a"}},
      {"a;", {"a"}},
      {"a;   ", {"a"}},
      {"a; ;", {"a", ""}},
      {";", {""}},
      {"", {}},
      {"     ", {}},
      {"joão@bibliotéca.br;ana@x", {"joão@bibliotéca.br", "ana@x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("list \"") + c.list + "\"");
    const AddressList got = split(c.list);
    EXPECT_EQ(got.pieces, c.entries);
    EXPECT_FALSE(got.overflow);
    EXPECT_EQ(got.message, "");
  }
}

TEST(ListSplitter, OtherSeparators) {
  EXPECT_EQ(split("a,b;c", ",").pieces, (std::vector<std::string>{"a", "b;c"}));
  EXPECT_EQ(split("a§b", "§").pieces, (std::vector<std::string>{"a", "b"}));
  // An empty separator cuts nothing, so the list stays one piece.
  EXPECT_EQ(split("a;b", "").pieces, (std::vector<std::string>{"a;b"}));
}

TEST(ListSplitter, KeepsTheFirstHundredPieces) {
  // A separator after the hundredth piece opens no new one, so it is not an overflow; piece 101
  // is.
  static const struct {
    std::string list;
    bool overflow;
    const char* message;
  } cases[] = {
      {numbered_list(100), false, ""},
      {numbered_list(100, ";"), false, ""},
      {numbered_list(101), true, "Esgotou capacidade de 100 itens no rol"},
      {numbered_list(150, ";"), true, "Esgotou capacidade de 100 itens no rol"},
  };
  for (const auto& c : cases) {
    // The lists start alike and differ at the end, so the trace shows their last 20 characters.
    SCOPED_TRACE(c.list.substr(c.list.size() - 20));
    const AddressList got = split(c.list);
    ASSERT_EQ(got.pieces.size(), 100u);
    EXPECT_EQ(got.pieces.front(), "1@x.com.br");
    EXPECT_EQ(got.pieces.back(), "100@x.com.br");
    EXPECT_EQ(got.overflow, c.overflow);
    EXPECT_EQ(got.message, c.message);
  }
}

TEST(ListSplitter, LongPiecesAreKeptWhole) {
  const std::string address = std::string(300, 'a') + "@x.com";
  EXPECT_EQ(split(address + ";b@x").pieces, (std::vector<std::string>{address, "b@x"}));
}

}  // namespace
}  // namespace tenvo
