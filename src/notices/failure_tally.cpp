/*
 * Merges mail failures into one entry per code and trimmed text by linear search, appending unseen
 * pairs so first-met order holds.
 */
#include "notices/failure_tally.h"

#include "common/text.h"

namespace tenvo {

void FailureTally::add(int code, const std::string& text, long count) {
  const std::string reason = trim(text);
  for (Reason& known : reasons_) {
    if (known.code == code && known.text == reason) {
      known.count += count;
      return;
    }
  }
  reasons_.push_back({code, reason, count});
}

void FailureTally::add_all(const FailureTally& other) {
  // Adding a tally to itself only doubles its counts, as nothing is appended mid-loop.
  for (const Reason& reason : other.reasons_) add(reason.code, reason.text, reason.count);
}

}  // namespace tenvo
