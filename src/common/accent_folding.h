// Accent folding of the names, titles, authors and template lines that enter a letter.
// Suite procedures carried here: PGSP037 fold_accents.
#pragma once

#include <string>
#include <string_view>

namespace tenvo {

// Accent folding: the 46 accented Latin letters become plain ones, then the text is trimmed.
std::string fold_accents(std::string_view text);

}  // namespace tenvo
