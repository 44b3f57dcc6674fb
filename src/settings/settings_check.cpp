/*
 * Compares the settings file with the registry and gathers the findings as Portuguese lines,
 * without ending the run itself. check_settings makes three passes: values their key refuses,
 * unknown keys close to a known one, and a file other accounts can read while it holds credentials
 * or lies beside a .pgpass. The first two reread the file; the last also needs the login in
 * settings, so the check must come before DatabaseLogin::forget.
 */
#include "settings/settings_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "common/accent_folding.h"
#include "common/text.h"
#include "settings/settings_file.h"

namespace tenvo {

namespace {

// Edits (a letter added, dropped, changed, or two neighbours swapped) from one text to the other.
size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits between the first i bytes of a and the first j bytes of b.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two swapped neighbours count as one edit instead of two: "SENAH" is 1 away from "SENHA".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

bool starts_with_letter(const std::string& text) {
  // A byte from 0x80 up counts as a letter, so a key starting with an accented one is still
  // examined.
  return !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z') ||
                           static_cast<unsigned char>(text[0]) >= 0x80);
}

// Whether others than the file's owner and group may read the file.
bool readable_by_others(const std::string& path) {
  struct stat st {};
  // stat follows a link, so the target's rights count; a failed call gives false.
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IROTH) != 0;
}

bool exists(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a link with no target counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string misspelt_key_of(const std::string& file_key) {
  // Comments and section lines ("; KEY=...", "[QUORBELA]") are no attempt at a key.
  if (!starts_with_letter(file_key)) return "";
  if (find_setting(file_key) != nullptr) return "";
  const std::string folded = upper_latin(fold_accents(file_key));
  std::string closest;
  size_t best = 0;
  for (const SettingKey& key : setting_registry()) {
    const std::string_view known = key.key;
    // A short key allows one slip, a longer one a slip in every four letters.
    const size_t allowed = std::max<size_t>(1, known.size() / 4);
    const size_t distance = edit_distance(folded, known);
    // SENHA allows 1 edit, SMTP-REPETIR-APOS (17 characters) 4. On a tie the key declared first
    // stays.
    if (distance <= allowed && (closest.empty() || distance < best)) {
      closest = key.key;
      best = distance;
    }
  }
  return closest;
}

SettingsCheck check_settings(const Settings& settings) {
  SettingsCheck check;
  std::string value;
  WipeAtExit wipe_value{value};
  for (const SettingKey& key : setting_registry()) {
    // The raw text is read again because settings already holds values replaced by defaults or
    // brought into range.
    read_file_setting(key.key, value);
    const std::string allowed = setting_refusal(key, value);
    if (allowed.empty()) continue;
    check.refusals.push_back(std::string("Valor inválido em QUORBELA.INI: ") + key.key + "=" +
                             make_valid_utf8(value) + " (permitido: " + allowed + ").");
  }

  std::set<std::string> warned;
  for (const std::string& file_key : settings_file_keys()) {
    const std::string known = misspelt_key_of(file_key);
    // insert reports false for a key seen before, so a repeated line warns once.
    if (known.empty() || !warned.insert(file_key).second) continue;
    check.warnings.push_back("chave " + make_valid_utf8(file_key) +
                             " de QUORBELA.INI é desconhecida e não vale; " + "seria " + known + "?");
  }

  std::string path;
  std::string reason;
  if (check_settings_file(path, reason) == SettingsFileState::Readable && readable_by_others(path)) {
    const std::string folder = settings_folder();
    const bool credentials =
        !is_blank(settings.login.stored_user) || !is_blank(settings.login.stored_password);
    // The slash is left out when the folder is the root, which already ends in one.
    const bool beside_password_file = exists(folder + (folder.back() == '/' ? "" : "/") + ".pgpass");
    if (credentials || beside_password_file) {
      check.warnings.push_back(path + " pode ser lido por outras contas e " +
                               (credentials ? "guarda USUARIO e SENHA" : "está ao lado de um .pgpass") +
                               "; tire os direitos das outras contas com chmod o-rwx " + path + ".");
    }
  }
  return check;
}

}  // namespace tenvo
