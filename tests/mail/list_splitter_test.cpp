// The list splitter: pieces, empty pieces, trailing separators and the 100-entry limit.
#include "mail/list_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tenvo {
namespace {

struct Split {
  std::vector<std::string> entries;
  std::string overflow_flag;
  std::string message;
};

Split split(const std::string& list, const std::string& separator = ";") {
  std::array<std::string, kListEntries> entries;
  entries.fill("left over");  // whatever the caller's array held is cleared
  int count = -1;
  std::string overflow_flag = "?";
  std::string message = "?";
  split_address_list(list, separator, entries, count, overflow_flag, message);
  for (int k = count; k < kListEntries; ++k) EXPECT_EQ(entries[k], "") << "entry " << k << " of " << list;
  return {std::vector<std::string>(entries.begin(), entries.begin() + count), overflow_flag, message};
}

std::string numbered_list(int n, const std::string& tail = "") {
  std::string list;
  for (int k = 1; k <= n; ++k) list += (k > 1 ? ";" : "") + std::to_string(k) + "@x.com.br";
  return list + tail;
}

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
    const Split got = split(c.list);
    EXPECT_EQ(got.entries, c.entries);
    EXPECT_EQ(got.overflow_flag, "N");
    EXPECT_EQ(got.message, "");
  }
}

TEST(ListSplitter, OtherSeparators) {
  EXPECT_EQ(split("a,b;c", ",").entries, (std::vector<std::string>{"a", "b;c"}));
  EXPECT_EQ(split("a§b", "§").entries, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(split("a;b", "").entries, (std::vector<std::string>{"a;b"}));
}

TEST(ListSplitter, KeepsTheFirstHundredPieces) {
  static const struct {
    std::string list;
    const char* overflow_flag;
    const char* message;
  } cases[] = {
      {numbered_list(100), "N", ""},
      {numbered_list(100, ";"), "N", ""},
      {numbered_list(101), "S", "Esgotou capacidade de 100 itens no rol"},
      {numbered_list(150, ";"), "S", "Esgotou capacidade de 100 itens no rol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list.substr(c.list.size() - 20));
    const Split got = split(c.list);
    ASSERT_EQ(got.entries.size(), 100u);
    EXPECT_EQ(got.entries.front(), "1@x.com.br");
    EXPECT_EQ(got.entries.back(), "100@x.com.br");
    EXPECT_EQ(got.overflow_flag, c.overflow_flag);
    EXPECT_EQ(got.message, c.message);
  }
}

TEST(ListSplitter, LongPiecesAreKeptWhole) {
  const std::string address = std::string(300, 'a') + "@x.com";
  EXPECT_EQ(split(address + ";b@x").entries, (std::vector<std::string>{address, "b@x"}));
}

}  // namespace
}  // namespace tenvo
