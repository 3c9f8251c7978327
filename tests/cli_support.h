#pragma once

// Running mailfolio-convert as a user would: in a folder of its own, with
// its standard input from a file, a pipe or a terminal.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/test_support.h"

extern char** environ;

namespace mailfolio::cli_test {

using test::ReadBytes;
using test::TTempFolder;
using test::WriteBytes;

struct TResult {
    int Exit = -1;
    std::string Out, Err;
};

// Runs the converter in folder's subfolder within (folder itself when
// empty), with stdin from the file input (or /dev/null), or, when trickle is
// given, from a pipe that gets those bytes one at a time.
inline TResult RunCliIn(const TTempFolder& folder, const std::string& within,
                        std::vector<std::string> args, const std::string& input = "/dev/null",
                        const std::string* trickle = nullptr) {
    args.insert(args.begin(), MAILFOLIO_CONVERT_BINARY);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string out = folder / ".stdout", err = folder / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (trickle) {
        EXPECT_EQ(::pipe(pipeEnds), 0);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string at = within.empty() ? folder.Path() : folder / within;
    posix_spawn_file_actions_addchdir_np(&actions, at.c_str());
    pid_t pid;
    TResult result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        if (trickle) {
            ::signal(SIGPIPE, SIG_IGN);  // a converter that stops early must not end the test
            ::close(pipeEnds[0]);
            for (char byte : *trickle) {
                EXPECT_EQ(::write(pipeEnds[1], &byte, 1), 1);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            ::close(pipeEnds[1]);
        }
        int status;
        waitpid(pid, &status, 0);
        result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.Out = ReadBytes(out);
    result.Err = ReadBytes(err);
    return result;
}

inline TResult RunCli(const TTempFolder& folder, std::vector<std::string> args,
                      const std::string& input = "/dev/null",
                      const std::string* trickle = nullptr) {
    return RunCliIn(folder, "", std::move(args), input, trickle);
}

inline const std::string Msb =
    "Subject: hi\r\nContent-Transfer-Encoding: 7bit\r\nbody\r\n@\x04\x19\r\n"
    "Subject: again\r\nContent-Transfer-Encoding: 7bit\r\nmore\r\n@\x04\x19\r\n";
inline const std::string Txt =
    " Subject: hi\r\n" + std::string(80, '-') + "\r\nbody\r\n=-=-=-=-=-=-=-=-=-=-=-=\r\n";

// Runs the converter in folder from a child that prepare sets up first (its
// standard streams, limits); standard output and error go to files unless
// prepare has redirected them. A run that has not ended after two minutes (a
// guard against a hang only) is killed and reported as exit -1.
inline TResult RunPrepared(const TTempFolder& folder, std::vector<std::string> args,
                           const std::function<void()>& prepare) {
    args.insert(args.begin(), MAILFOLIO_CONVERT_BINARY);
    std::string out = folder / ".stdout", err = folder / ".stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.Path().c_str()) != 0) ::_exit(126);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        prepare();
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    TResult result;
    for (int waited = 0; waited < 12000; ++waited) {
        int status;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (result.Exit == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    result.Out = ReadBytes(out);
    result.Err = ReadBytes(err);
    return result;
}

// On a terminal a run that lasts shows one progress line, redrawn in place and
// erased at the end; the completion line still goes to the standard output.
// What a terminal shows until its other side is closed (or ten seconds pass
// with nothing).
inline std::string TerminalText(int terminal) {
    std::string shown;
    char buffer[4096];
    for (;;) {
        struct pollfd ready {
            .fd = terminal, .events = POLLIN, .revents = 0
        };
        // Only a guard against a hang: the run ends the text by closing its side.
        if (::poll(&ready, 1, 120000) <= 0) break;
        ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    return shown;
}

}  // namespace mailfolio::cli_test
