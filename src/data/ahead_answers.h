// Queries sent ahead of their use, and the rule that keeps their answers true: a write of this program
// drops the answers of the reads that share a declared table with it.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "data/data_store.h"
#include "data/statement_def.h"

namespace tenvo {

class AheadAnswers {
 public:
  explicit AheadAnswers(DataStore& store) : store_(store) {}
  AheadAnswers(const AheadAnswers&) = delete;
  AheadAnswers& operator=(const AheadAnswers&) = delete;

  // Sends the query of `def` under its prepared name with these values ahead; true when it went.
  bool send(const StatementDef& def, const std::string& name, const pg::Values& values);
  // Drops the answers sent ahead of the reads that share a table with the write (all of them when the
  // write names no table), so none of them can miss a change the program made.
  void drop_for(const StatementDef& write);
  // The queries sent ahead leave now, so that the server answers them while the program does other
  // work (otherwise they leave with the next round trip).
  void send_now();
  // Drops the answers of queries sent ahead that were not taken.
  void drop_all();
  // The queries sent ahead from now on carry this tag (0 until set), so that their answers, when not
  // taken, can be dropped together: those with a tag below the given one.
  void tag(long tag) { tag_ = tag; }
  void drop_below(long tag);

 private:
  DataStore& store_;
  // Of each statement id sent ahead, the tables it reads.
  std::unordered_map<std::string, std::vector<std::string>> tables_;
  long tag_ = 0;
};

}  // namespace tenvo
