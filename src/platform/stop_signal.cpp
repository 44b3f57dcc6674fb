#include "platform/stop_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace tenvo {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile std::sig_atomic_t received = 0;
int wake_pipe[2] = {-1, -1};
void (*end_hook)() = nullptr;
// The line the first signal writes on standard error, made before any signal can come: the handler
// may not build text. The signal's name goes between its two halves.
std::string notice_start;
const char kNoticeEnd[] =
    "): nenhuma carta nova sai; as que estão em envio terminam e recebem suas entradas. "
    "Um segundo sinal encerra o programa já.\n";

const char* signal_name(int number) {
  switch (number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    default:
      return "SIGHUP";
  }
}

void write_text(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = write(STDERR_FILENO, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

// Only async-signal-safe calls here.
void on_stop_signal(int number) {
  const int saved_errno = errno;
  if (received != 0) {
    // The second signal: the way back (the terminal's mode), then the signal's own default action, which
    // ends the program as soon as this handler returns (the signal is blocked until then).
    if (end_hook != nullptr) end_hook();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    raise(number);
    errno = saved_errno;
    return;
  }
  received = number;
  const char byte = 1;
  // Non-blocking: a full pipe already wakes every wait.
  [[maybe_unused]] const ssize_t woke = write(wake_pipe[1], &byte, 1);
  write_text(notice_start.data(), notice_start.size());
  write_text(signal_name(number), std::strlen(signal_name(number)));
  write_text(kNoticeEnd, sizeof kNoticeEnd - 1);
  errno = saved_errno;
}

}  // namespace

void catch_stop_signals(void (*before_end)()) {
  if (wake_pipe[0] >= 0) return;
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
    return;
  }
  end_hook = before_end;
  notice_start = journal_prefix(STDERR_FILENO, Priority::Warning) + "Quorbela: Parada pedida (";
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  // One handler at a time; interrupted system calls other than the waits go on (a wait returns on a
  // signal whatever the flag says, and the pipe wakes it when the signal comes just before it).
  sigemptyset(&action.sa_mask);
  for (const int number : kStopSignals) sigaddset(&action.sa_mask, number);
  action.sa_flags = SA_RESTART;
  for (const int number : kStopSignals) {
    struct sigaction previous {};
    if (sigaction(number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    sigaction(number, &action, nullptr);
  }
}

int stop_signal_received() {
  return received;
}

int stop_wake_descriptor() {
  return wake_pipe[0];
}

}  // namespace tenvo
