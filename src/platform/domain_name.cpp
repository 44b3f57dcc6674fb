// Internationalized domain names: libidn2's lookup conversion, the one place that sees the library.
#include "platform/domain_name.h"

#include <idn2.h>

#include <cstdlib>

namespace tenvo {

std::optional<std::string> a_label_domain(std::string_view domain) {
  const std::string input(domain);
  char* output = nullptr;
  // Non-transitional: "ß" and the joiners stay as written, as IDNA2008 registers them.
  const int result =
      idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()), reinterpret_cast<uint8_t**>(&output),
                     IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (result != IDN2_OK) return std::nullopt;
  std::string converted(output);
  idn2_free(output);
  return converted;
}

}  // namespace tenvo
