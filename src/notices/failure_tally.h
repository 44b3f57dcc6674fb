// The reasons mails of a run failed for: each distinct pair of result code and error text with the
// number of mails that failed so, in the order each reason was first met. The run's end names them on
// standard error, as the run log alone is not where an administrator looks first.
#pragma once

#include <string>
#include <vector>

namespace tenvo {

class FailureTally {
 public:
  struct Reason {
    int code = 0;
    std::string text;  // the error text as the run log has it, trimmed
    long count = 0;
  };

  // One more mail failed with this code and text.
  void add(int code, const std::string& text, long count = 1);
  // Adds every reason of another tally, keeping this tally's order for the reasons both have.
  void add_all(const FailureTally& other);
  // The reasons, in the order they were first met.
  const std::vector<Reason>& reasons() const { return reasons_; }

 private:
  std::vector<Reason> reasons_;
};

}  // namespace tenvo
