/** @file
  QemuCmos: set CMOS bytes of a QEMU machine that waits at its first
  instruction (-S), read them back, then let the CPU start.

  The machine's human monitor listens on a UNIX socket. Every byte is
  written the way the firmware reads it: an 8-bit write of the index to
  port 0x70, then an 8-bit write of the value to port 0x71 ("o /b"). Each
  byte is read back ("i /b 0x71") before "cont" is sent, so a scenario
  never boots with CMOS contents other than the ones it asked for.

  With --wake-on-suspend SECONDS it then stays on the monitor for one S3
  cycle: it asks "info status" every 50 ms until the guest has suspended
  itself (the machine reads "paused (suspended)"), sends "system_wakeup" and
  waits for QEMU to end, printing how long the guest took to suspend after
  "cont" and how long QEMU ran after the wake-up.

  With --reset-on-assert FILE SECONDS it stays on the monitor until FILE
  (the run's post codes) holds 0xD2, a failed assertion's post code, waits
  a second for the machine to settle in its dead loop, and sends
  "system_reset": RAM stays as it was, so the next boot finds the log the
  hung one left.

  Usage: qemu-cmos [--wake-on-suspend SECONDS | --reset-on-assert FILE SECONDS]
                   SOCKET INDEX=VALUE...
         (numbers decimal or 0x hex; see HostNumber.hpp)
  Exit status: 0 when every byte reads back and the CPU was started (and,
  with --wake-on-suspend, the guest suspended within SECONDS and was woken),
  1 on any failure (the machine is then left stopped).

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cerrno>
#include <fstream>
#include <iterator>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "HostNumber.hpp"

namespace {
constexpr int         kConnectSeconds    = 20;
constexpr int         kReplyMilliseconds = 10000;
constexpr const char  *kPrompt           = "(qemu) ";

class Monitor {
public:
  ~Monitor ()
  {
    if (mFd >= 0) {
      close (mFd);
    }
  }

  // Connect, retrying while QEMU has not created the socket yet.
  bool
  Connect (
    const std::string  &path
    )
  {
    sockaddr_un  address{ };

    if (path.size () >= sizeof (address.sun_path)) {
      std::fprintf (stderr, "qemu-cmos: socket path too long: %s\n", path.c_str ());
      return false;
    }

    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path, path.c_str (), path.size () + 1);
    auto  deadline = std::chrono::steady_clock::now () + std::chrono::seconds (kConnectSeconds);

    for ( ; ;) {
      mFd = socket (AF_UNIX, SOCK_STREAM, 0);
      if (mFd < 0) {
        std::perror ("qemu-cmos: socket");
        return false;
      }

      if (connect (mFd, reinterpret_cast<sockaddr *>(&address), sizeof (address)) == 0) {
        std::string  banner;
        return ReadToPrompt (&banner);
      }

      close (mFd);
      mFd = -1;
      if (std::chrono::steady_clock::now () > deadline) {
        std::fprintf (
                      stderr,
                      "qemu-cmos: no monitor at %s after %d s: %s\n",
                      path.c_str (),
                      kConnectSeconds,
                      std::strerror (errno)
                      );
        return false;
      }

      std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
  }

  // Send one command line and collect everything up to the next prompt.
  bool
  Command (
    const std::string  &line,
    std::string        *reply
    )
  {
    std::string  text  = line + "\n";
    const char   *data = text.data ();
    size_t       left  = text.size ();

    while (left > 0) {
      ssize_t  sent = write (mFd, data, left);
      if (sent < 0) {
        if (errno == EINTR) {
          continue;
        }

        std::perror ("qemu-cmos: write");
        return false;
      }

      data += sent;
      left -= static_cast<size_t>(sent);
    }

    return ReadToPrompt (reply);
  }

private:
  bool
  ReadToPrompt (
    std::string  *reply
    )
  {
    reply->clear ();
    auto  deadline = std::chrono::steady_clock::now () + std::chrono::milliseconds (kReplyMilliseconds);

    for ( ; ;) {
      if ((reply->size () >= std::strlen (kPrompt)) &&
          (reply->compare (reply->size () - std::strlen (kPrompt), std::string::npos, kPrompt) == 0))
      {
        return true;
      }

      auto  now = std::chrono::steady_clock::now ();
      if (now > deadline) {
        std::fprintf (
                      stderr,
                      "qemu-cmos: no monitor prompt within %d ms; got: %s\n",
                      kReplyMilliseconds,
                      reply->c_str ()
                      );
        return false;
      }

      pollfd  waiter{ mFd, POLLIN, 0 };
      int     wait  = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count ()) + 1;
      int     ready = poll (&waiter, 1, wait);
      if ((ready < 0) && (errno != EINTR)) {
        std::perror ("qemu-cmos: poll");
        return false;
      }

      if (ready <= 0) {
        continue;
      }

      char     buffer[512];
      ssize_t  got = read (mFd, buffer, sizeof (buffer));
      if (got <= 0) {
        std::fprintf (stderr, "qemu-cmos: monitor closed the connection\n");
        return false;
      }

      reply->append (buffer, static_cast<size_t>(got));
    }
  }

  int mFd = -1;
};

bool
ParseByte (
  const std::string  &text,
  unsigned           *value
  )
{
  uint64_t  parsed;

  if (!dabrel::ParseNumber (text, 0xFF, &parsed)) {
    return false;
  }

  *value = static_cast<unsigned>(parsed);
  return true;
}

std::string
Hex (
  unsigned  value
  )
{
  char  text[8];

  std::snprintf (text, sizeof (text), "0x%02x", value);
  return text;
}

// The reply to "i /b 0x71" holds "portb[0x0071] = 0xNN".
bool
ParsePortRead (
  const std::string  &reply,
  unsigned           *value
  )
{
  static const std::string  kKey = "portb[0x0071] = ";
  size_t                    at   = reply.find (kKey);

  if (at == std::string::npos) {
    return false;
  }

  *value = static_cast<unsigned>(std::strtoul (reply.c_str () + at + kKey.size (), nullptr, 16));
  return true;
}
// After "cont": wait for the guest to suspend, wake it, and wait for QEMU
// to end (the monitor connection closes).
int
WakeOnSuspend (
  Monitor                                &monitor,
  double                                 limit,
  std::chrono::steady_clock::time_point  started
  )
{
  using Clock = std::chrono::steady_clock;
  std::string  reply;
  auto         since = [](Clock::time_point from) {
                         return std::chrono::duration<double>(Clock::now () - from).count ();
                       };

  for ( ; ;) {
    if (!monitor.Command ("info status", &reply)) {
      std::fprintf (stderr, "qemu-cmos: QEMU ended before the guest suspended (%.2f s after cont)\n", since (started));
      return 1;
    }

    if (reply.find ("suspended") != std::string::npos) {
      break;
    }

    if (reply.find ("paused") != std::string::npos) {
      // Stopped for another reason (an emulation failure, say): no wake-up will help.
      std::fprintf (stderr, "qemu-cmos: the machine stopped before suspending: %s\n", reply.c_str ());
      return 1;
    }

    if (since (started) > limit) {
      std::fprintf (stderr, "qemu-cmos: the guest did not suspend within %.0f s; it reads: %s\n", limit, reply.c_str ());
      return 1;
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (50));
  }

  std::printf ("guest suspended %.2f s after cont\n", since (started));

  const auto  woken = Clock::now ();

  if (!monitor.Command ("system_wakeup", &reply)) {
    return 1;
  }

  std::printf ("system_wakeup sent\n");
  std::fflush (stdout);
  while (monitor.Command ("info status", &reply)) {
    if (since (woken) > limit) {
      std::fprintf (stderr, "qemu-cmos: QEMU still runs %.0f s after the wake-up; it reads: %s\n", limit, reply.c_str ());
      return 1;
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (20));
  }

  std::printf ("QEMU ended %.2f s after system_wakeup\n", since (woken));
  return 0;
}
// After "cont": wait for post code 0xD2 in FILE, then reset the machine.
int
ResetOnAssert (
  Monitor                                &monitor,
  const std::string                      &file,
  double                                 limit,
  std::chrono::steady_clock::time_point  started
  )
{
  using Clock = std::chrono::steady_clock;
  std::string  reply;
  auto         since = [](Clock::time_point from) {
                         return std::chrono::duration<double>(Clock::now () - from).count ();
                       };

  for ( ; ;) {
    std::ifstream      in (file, std::ios::binary);
    const std::string  codes ((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    if (codes.find ('\xD2') != std::string::npos) {
      break;
    }

    if (since (started) > limit) {
      std::fprintf (stderr, "qemu-cmos: no assertion (post code 0xD2 in %s) within %.0f s\n", file.c_str (), limit);
      return 1;
    }

    if (!monitor.Command ("info status", &reply)) {
      std::fprintf (stderr, "qemu-cmos: QEMU ended before an assertion (%.2f s after cont)\n", since (started));
      return 1;
    }

    if (reply.find ("paused") != std::string::npos) {
      // Stopped by an emulation failure (KVM's, say): no reset will help.
      std::fprintf (stderr, "qemu-cmos: the machine stopped before an assertion: %s\n", reply.c_str ());
      return 1;
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (100));
  }

  std::printf ("assertion (post code 0xD2) %.2f s after cont\n", since (started));
  std::this_thread::sleep_for (std::chrono::seconds (1));
  if (!monitor.Command ("system_reset", &reply)) {
    return 1;
  }

  std::printf ("system_reset sent\n");
  return 0;
}
}  // namespace

int
main (
  int   argc,
  char  **argv
  )
{
  // A monitor that QEMU closed answers a write with an error, not a signal.
  std::signal (SIGPIPE, SIG_IGN);

  double       wake_limit  = 0;
  double       reset_limit = 0;
  std::string  reset_file;
  int          first = 1;

  if ((argc > 3) && (std::string (argv[1]) == "--reset-on-assert")) {
    char  *end = nullptr;
    reset_file  = argv[2];
    reset_limit = std::strtod (argv[3], &end);
    if ((*end != '\0') || (reset_limit <= 0)) {
      std::fprintf (stderr, "qemu-cmos: --reset-on-assert needs a file and a number of seconds, got '%s'\n", argv[3]);
      return 1;
    }

    first = 4;
  }

  if ((first == 1) && (argc > 2) && (std::string (argv[1]) == "--wake-on-suspend")) {
    char  *end = nullptr;
    wake_limit = std::strtod (argv[2], &end);
    if ((*end != '\0') || (wake_limit <= 0)) {
      std::fprintf (stderr, "qemu-cmos: --wake-on-suspend needs a number of seconds, got '%s'\n", argv[2]);
      return 1;
    }

    first = 3;
  }

  if (argc < first + 1) {
    std::fprintf (stderr, "usage: %s [--wake-on-suspend SECONDS | --reset-on-assert FILE SECONDS] SOCKET INDEX=VALUE...\n", argv[0]);
    return 1;
  }

  std::vector<std::pair<unsigned, unsigned> >  bytes;

  for (int i = first + 1; i < argc; ++i) {
    std::string  arg   = argv[i];
    size_t       eq    = arg.find ('=');
    unsigned     index = 0;
    unsigned     value = 0;
    if ((eq == std::string::npos) || !ParseByte (arg.substr (0, eq), &index) || (index > 0x7F) ||
        !ParseByte (arg.substr (eq + 1), &value))
    {
      std::fprintf (stderr, "qemu-cmos: expected INDEX=VALUE with INDEX below 0x80, got '%s'\n", argv[i]);
      return 1;
    }

    bytes.emplace_back (index, value);
  }

  Monitor  monitor;

  if (!monitor.Connect (argv[first])) {
    return 1;
  }

  std::string  reply;

  for (const auto &[index, value] : bytes) {
    if (!monitor.Command ("o /b 0x70 " + Hex (index), &reply) || !monitor.Command ("o /b 0x71 " + Hex (value), &reply)) {
      return 1;
    }
  }

  bool  good = true;

  for (const auto &[index, value] : bytes) {
    unsigned  read = 0;
    if (!monitor.Command ("o /b 0x70 " + Hex (index), &reply) || !monitor.Command ("i /b 0x71", &reply)) {
      return 1;
    }

    if (!ParsePortRead (reply, &read)) {
      std::fprintf (
                    stderr,
                    "qemu-cmos: cannot read CMOS %s back; monitor said: %s\n",
                    Hex (index).c_str (),
                    reply.c_str ()
                    );
      return 1;
    }

    std::printf ("CMOS %s = %s (reads back %s)\n", Hex (index).c_str (), Hex (value).c_str (), Hex (read).c_str ());
    if (read != value) {
      good = false;
    }
  }

  if (!good) {
    std::fprintf (stderr, "qemu-cmos: CMOS does not hold the requested bytes; the machine stays stopped\n");
    return 1;
  }

  const auto  started = std::chrono::steady_clock::now ();

  if (!monitor.Command ("cont", &reply)) {
    return 1;
  }

  std::printf ("CPU started\n");
  std::fflush (stdout);
  if (reset_limit > 0) {
    return ResetOnAssert (monitor, reset_file, reset_limit, started);
  }

  return (wake_limit > 0) ? WakeOnSuspend (monitor, wake_limit, started) : 0;
}
