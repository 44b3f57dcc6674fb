// The network name of this computer, the source of the transaction code.
#pragma once

#include <string>

namespace tenvo {

// The host name, at most max_length characters (blank when it cannot be read).
std::string workstation_name(int max_length);

}  // namespace tenvo
