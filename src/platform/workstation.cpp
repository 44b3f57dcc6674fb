// The workstation name from gethostname().
#include "platform/workstation.h"

#include <limits.h>
#include <unistd.h>

#include <string>

#include "common/text.h"

namespace tenvo {

std::string workstation_name(int max_length) {
  if (max_length <= 0) return std::string();
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
  // A name the system truncated may lack its terminating NUL; the buffer's last byte stays 0.
  return cut(make_valid_utf8(buffer), static_cast<size_t>(max_length));
}

}  // namespace tenvo
