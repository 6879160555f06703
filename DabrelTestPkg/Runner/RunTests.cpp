/** @file
  Runner of the host test binaries: every test in a process of its own.

  The code under test keeps module globals (the debug mask, the USB flags,
  the producer's array) that start at their load-time values only in a fresh
  process, as in a freshly loaded image. So each binary is asked for its
  tests with --gtest_list_tests and each test is run alone with
  --gtest_filter. A test passes when its process exits with 0 and GoogleTest
  reports exactly one test passed; a crash, an abort of the simulated
  platform or a hang (killed after a generous limit) is a failure.

  Usage: RunTests [--counts FILE] BINARY...
  Prints "PASS: <suite.test>" or "FAIL: <suite.test>" with the test's output
  for failures; with --counts, writes "<passed> <failed>" to FILE.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int  HangLimitSeconds = 120;

struct Outcome {
  bool           Exited;
  int            Status;      ///< Exit code, or signal number.
  bool           TimedOut;
  std::string    Output;      ///< stdout and stderr, interleaved.
};

Outcome
Run (const std::vector<std::string> &Argv)
{
  Outcome  Result{ false, 0, false, "" };
  int      Pipe[2];

  if (pipe (Pipe) != 0) {
    Result.Output = std::string ("pipe: ") + std::strerror (errno);
    return Result;
  }

  pid_t  Child = fork ();

  if (Child == 0) {
    std::vector<char *>  Args;

    for (const std::string &A : Argv) {
      Args.push_back (const_cast<char *>(A.c_str ()));
    }

    Args.push_back (nullptr);
    dup2 (Pipe[1], STDOUT_FILENO);
    dup2 (Pipe[1], STDERR_FILENO);
    close (Pipe[0]);
    close (Pipe[1]);
    execv (Args[0], Args.data ());
    std::fprintf (stderr, "cannot execute %s: %s\n", Args[0], std::strerror (errno));
    _exit (127);
  }

  close (Pipe[1]);
  auto  Deadline = std::chrono::steady_clock::now () + std::chrono::seconds (HangLimitSeconds);

  for (;;) {
    auto  Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now ()).count ();

    if (Left <= 0) {
      Result.TimedOut = true;
      kill (Child, SIGKILL);
      break;
    }

    struct pollfd  Fd = { Pipe[0], POLLIN, 0 };
    int            Ready = poll (&Fd, 1, (int)Left);

    if (Ready < 0) {
      if (errno == EINTR) {
        continue;
      }

      break;
    }

    if (Ready == 0) {
      continue;
    }

    char     Buffer[4096];
    ssize_t  Got = read (Pipe[0], Buffer, sizeof (Buffer));

    if (Got <= 0) {
      break;
    }

    Result.Output.append (Buffer, (size_t)Got);
  }

  close (Pipe[0]);
  int  WaitStatus = 0;

  waitpid (Child, &WaitStatus, 0);
  if (WIFEXITED (WaitStatus)) {
    Result.Exited = true;
    Result.Status = WEXITSTATUS (WaitStatus);
  } else if (WIFSIGNALED (WaitStatus)) {
    Result.Status = WTERMSIG (WaitStatus);
  }

  return Result;
}

/// Test names from --gtest_list_tests output.
std::vector<std::string>
ParseList (const std::string &Listing)
{
  std::vector<std::string>  Names;
  std::istringstream        In (Listing);
  std::string               Line;
  std::string               Suite;

  while (std::getline (In, Line)) {
    std::string::size_type  Comment = Line.find ("  #");

    if (Comment != std::string::npos) {
      Line.erase (Comment);
    }

    while (!Line.empty () && (Line.back () == ' ' || Line.back () == '\r')) {
      Line.pop_back ();
    }

    if (Line.empty ()) {
      continue;
    }

    if (Line[0] != ' ') {
      Suite = Line;       // "Suite." with its trailing dot
    } else if (!Suite.empty ()) {
      Names.push_back (Suite + Line.substr (Line.find_first_not_of (' ')));
    }
  }

  return Names;
}

void
Indent (const std::string &Text)
{
  std::istringstream  In (Text);
  std::string         Line;

  while (std::getline (In, Line)) {
    std::cout << "    " << Line << "\n";
  }
}

} // namespace

int
main (int argc, char *argv[])
{
  std::string               CountsFile;
  std::vector<std::string>  Binaries;

  for (int Index = 1; Index < argc; Index++) {
    std::string  Arg = argv[Index];

    if ((Arg == "--counts") && (Index + 1 < argc)) {
      CountsFile = argv[++Index];
    } else {
      Binaries.push_back (Arg);
    }
  }

  unsigned  Passed = 0;
  unsigned  Failed = 0;

  for (const std::string &Binary : Binaries) {
    Outcome                   Listing = Run ({ Binary, "--gtest_list_tests" });
    std::vector<std::string>  Names   = ParseList (Listing.Output);

    if (!Listing.Exited || (Listing.Status != 0) || Names.empty ()) {
      std::cout << "FAIL: " << Binary << " (cannot list its tests)\n";
      Indent (Listing.Output);
      Failed++;
      continue;
    }

    for (const std::string &Name : Names) {
      Outcome  Result = Run ({ Binary, "--gtest_filter=" + Name });
      bool     Ok     = Result.Exited && (Result.Status == 0) &&
                        (Result.Output.find ("[  PASSED  ] 1 test.") != std::string::npos);

      if (Ok) {
        std::cout << "PASS: " << Name << "\n";
        Passed++;
        continue;
      }

      std::cout << "FAIL: " << Name;
      if (Result.TimedOut) {
        std::cout << " (hung; killed after " << HangLimitSeconds << " s)";
      } else if (!Result.Exited) {
        std::cout << " (killed by signal " << Result.Status << ")";
      }

      std::cout << "\n";
      Indent (Result.Output);
      Failed++;
    }

    std::cout.flush ();
  }

  if (!CountsFile.empty ()) {
    std::ofstream (CountsFile) << Passed << " " << Failed << "\n";
  }

  return Failed == 0 ? 0 : 1;
}
