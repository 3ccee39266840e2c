/*
 * Spawns a program with this process's environment and polls it until it ends or its time is up,
 * turning each outcome into a Result. RunXdotool only puts the program name in front and takes the
 * same path.
 */
#include "tests/support/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace x11test {
namespace {

// Joins the words with spaces and no quoting, so the text suits messages but not a shell.
std::string CommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty())
            line += ' ';
        line += arg;
    }
    return line;
}

}  // namespace

Result RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    if (argv.empty())
        return Result::Failure("no program to run");
    std::vector<char*> args;
    // The pointers borrow argv's strings, which outlive the call; the cast only meets the
    // signature, since the strings are not modified.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    // The error number is the return value here; errno is not the place to look.
    if (const int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ)) {
        return Result::Failure("cannot run " + argv[0] + ": " + std::strerror(error));
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        // WNOHANG gives 0 while the program still runs, which falls through to the deadline test
        // and the short sleep.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return Result::Failure("lost track of " + CommandLine(argv));
        // Tested after waitpid, so a program that has already ended is judged by its status even
        // if the deadline has passed.
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // The killed child still has to be reaped, or it would stay behind as a zombie.
            waitpid(pid, &status, 0);
            return Result::Failure(CommandLine(argv) + " did not finish in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return Result::Ok();
    if (WIFEXITED(status)) {
        // posix_spawnp reports a missing program as exit status 127 of the child.
        return Result::Failure(CommandLine(argv) + " exited with status " +
                               std::to_string(WEXITSTATUS(status)));
    }
    return Result::Failure(CommandLine(argv) + " ended by signal " +
                           std::to_string(WTERMSIG(status)));
}

Result RunXdotool(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, timeout);
}

}  // namespace x11test
