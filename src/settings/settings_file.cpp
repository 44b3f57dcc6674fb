// The settings file reader: QUORBELA.INI in the working directory, opened read-only and read to its end
// at every lookup, line by line, so a huge or binary file costs no more memory than one line.
//
// How the file is read:
// - Lines end with CR LF, a lone LF or a lone CR. A line holds at most 110 characters; the rest of a
//   longer line is read as the next line. Characters are UTF-8 code points; a byte that is not part of a
//   valid UTF-8 sequence counts as one character, so a line is never cut inside a character.
// - The bytes are passed through unchanged (no encoding is assumed beyond that); only a UTF-8 byte order
//   mark at the very start of the file is skipped, so a file saved by a Windows editor keeps its first key.
// - A line without "=" is no setting line and is skipped, also when its text is a requested key: it
//   neither yields nor clears a value.
// - Only a regular file is read, and it is opened without blocking: a FIFO without a writer or a device
//   reads as no file, so a lookup never hangs or reads forever.
#include "settings/settings_file.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "common/accent_folding.h"
#include "common/text.h"

namespace tenvo {

namespace {

constexpr char kSettingsFileName[] = "QUORBELA.INI";
constexpr size_t kLineChars = 110;
// Enough bytes to hold kLineChars characters of up to 4 bytes each, so a full line is always complete.
constexpr size_t kLookahead = kLineChars * 4 + 4;
constexpr size_t kChunk = 512;

// Reads the logical lines of a file through a small window of bytes.
class LineReader {
 public:
  // The file holds the stored credentials, which decipher by a public rule: what was read of it is
  // wiped, and the window never grows, so no copy is left behind in freed memory.
  explicit LineReader(std::FILE* file) : file_(file) {
    buffer_.reserve(kLookahead + kChunk);
    fill(3);
    if (buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) buffer_.erase(0, 3);
  }

  ~LineReader() { wipe(buffer_); }

  // The next line without its end; false at the end of the file.
  bool next(std::string& line) {
    fill(kLookahead);
    if (buffer_.empty()) return false;
    const size_t end = buffer_.find_first_of("\r\n");
    const std::string_view segment = std::string_view(buffer_).substr(0, end);
    if (char_length(segment) > kLineChars) {
      line = cut(segment, kLineChars);
      buffer_.erase(0, line.size());  // the rest is the next line
      return true;
    }
    line.assign(segment);
    if (end == std::string::npos) {
      buffer_.clear();
      return true;
    }
    size_t terminator = 1;
    if (buffer_[end] == '\r') {
      fill(end + 2);
      if (end + 1 < buffer_.size() && buffer_[end + 1] == '\n') terminator = 2;
    }
    buffer_.erase(0, end + terminator);
    return true;
  }

 private:
  // Reads until the window holds `wanted` bytes or the file ends.
  void fill(size_t wanted) {
    char chunk[kChunk];
    while (!at_end_ && buffer_.size() < wanted) {
      const size_t want = std::min(sizeof chunk, wanted - buffer_.size());
      const size_t got = std::fread(chunk, 1, want, file_);
      buffer_.append(chunk, got);
      if (got < want) at_end_ = true;  // end of file or a read error: both end the reading
    }
    explicit_bzero(chunk, sizeof chunk);
  }

  std::FILE* file_;
  std::string buffer_;
  bool at_end_ = false;
};

// Opens the settings file for reading without blocking. -1 when it cannot be opened (errno says why,
// st.st_mode is left alone) or is no regular file (st tells what it is).
int open_regular(struct stat& st) {
  const int fd = open(kSettingsFileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0) {
    const int saved = errno;
    st.st_mode = 0;
    close(fd);
    errno = saved;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "é uma pasta, não um arquivo comum";
  if (S_ISFIFO(mode)) return "é um FIFO, não um arquivo comum";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "é um dispositivo, não um arquivo comum";
  if (S_ISSOCK(mode)) return "é um socket, não um arquivo comum";
  return "não é um arquivo comum";
}

}  // namespace

std::string settings_folder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("(pasta de trabalho)");
}

SettingsFileState check_settings_file(std::string& path, std::string& reason) {
  const std::string folder = settings_folder();
  path = folder + (folder.empty() || folder.back() != '/' ? "/" : "") + kSettingsFileName;
  reason.clear();
  struct stat st {};
  st.st_mode = 0;
  const int fd = open_regular(st);
  if (fd < 0) {
    if (st.st_mode != 0) {
      reason = kind_of(st.st_mode);
      return SettingsFileState::Unreadable;
    }
    const int error = errno;
    struct stat link {};
    if (error == ENOENT && lstat(kSettingsFileName, &link) != 0) return SettingsFileState::Missing;
    reason = error == ENOENT ? "é um link para um arquivo que não existe"
             : error == EACCES || error == EPERM
                 ? "sem permissão de leitura"
                 : std::string("não pode ser aberto (") + std::strerror(error) + ")";
    return SettingsFileState::Unreadable;
  }
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) reason = std::string("erro de leitura (") + std::strerror(errno) + ")";
    break;
  }
  close(fd);
  return reason.empty() ? SettingsFileState::Readable : SettingsFileState::Unreadable;
}

namespace {

// Hands each setting line's key and value (both trimmed) to `line`, in file order.
void for_each_setting_line(const std::function<void(std::string_view key, std::string_view value)>& line) {
  struct stat st {};
  const int fd = open_regular(st);
  if (fd < 0) return;
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return;
  }
  {
    LineReader reader(file);
    std::string text;
    text.reserve(kLookahead);
    WipeAtExit wipe_line{text};
    while (reader.next(text)) {
      std::string setting = trim_right(text);
      WipeAtExit wipe_setting{setting};
      const size_t equals = setting.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = trim(std::string_view(setting).substr(0, equals));
      std::string value = trim(std::string_view(setting).substr(equals + 1));
      WipeAtExit wipe_value{value};
      line(key, value);
    }
  }
  std::fclose(file);
}

}  // namespace

void read_file_setting(const std::string& key, std::string& value) {
  std::string wanted;
  normalise_setting_key(key, static_cast<int>(char_length(trim_right(key))), wanted);
  value.clear();
  for_each_setting_line([&](std::string_view line_key, std::string_view line_value) {
    if (line_key != wanted) return;
    wipe(value);
    value = line_value;
  });
}

std::vector<std::string> settings_file_keys() {
  std::vector<std::string> keys;
  for_each_setting_line([&](std::string_view key, std::string_view) { keys.emplace_back(key); });
  return keys;
}

void normalise_setting_key(const std::string& text, int length, std::string& result) {
  const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  const std::string upper = upper_latin(cut(text, n));
  result.clear();
  // Folded one character at a time: the folding helper trims, and blanks here are part of the key.
  for (size_t pos = 0; pos < upper.size();) {
    const size_t bytes = char_bytes(upper, pos);
    const std::string_view character = std::string_view(upper).substr(pos, bytes);
    result += character == " " ? std::string(" ") : fold_accents(character);
    pos += bytes;
  }
  result = pad_right(result, n);
}

}  // namespace tenvo
