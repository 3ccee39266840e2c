/*
 * Runs a program with its standard output and error on two pipes and reads them against deadlines.
 * Start spawns the program, and the object then owns its pid and both read ends. ReadLine and
 * ReadRest take from one buffer per stream, which Fill tops up, so they can be mixed without
 * losing text. Wait marks the program as reaped, after which neither Signal nor the destructor
 * uses the pid, as the system may have given it to another process.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace x11test {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.4 ms left becomes 1 and poll sleeps instead of spinning with a zero timeout
// until the deadline. A deadline already past gives 0.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Compares whole names up to the '=': an extra "A=2" drops an inherited "A=1" but keeps "AB=1".
// Inherited entries keep their order and the extra ones follow.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || x.substr(0, x.find('=')) == name;
        if (!replaced)
            result.push_back(entry);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// The result points into the strings, so they must outlive it and stay unchanged. The closing null
// is the end mark that the spawn call expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                  std::string& error,
                                                  const std::vector<std::string>& extraEnv) {
    if (argv.empty()) {
        error = "no program to start";
        return nullptr;
    }
    int out[2];
    int err[2];
    // Close-on-exec keeps these descriptors out of other children too; a write end inherited by
    // one of them would keep the stream from ending.
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry the close-on-exec flag, so they survive in the program
    // as descriptors 1 and 2.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    // The spawn call takes pointers to non-const characters, hence a copy of the arguments. Both
    // args and env have to live until it returns.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = Environment(extraEnv);
    std::vector<char*> argPointers = Pointers(args);
    std::vector<char*> envPointers = Pointers(env);
    pid_t pid = 0;
    // Returns the error number itself rather than setting errno, which is why the message below is
    // built from failed.
    const int failed = posix_spawnp(&pid, argPointers[0], &actions, nullptr, argPointers.data(),
                                    envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go, or the reads would never see the end of the stream.
    close(out[1]);
    close(err[1]);
    if (failed) {
        error = "cannot start " + argv[0] + ": " + std::strerror(failed);
        close(out[0]);
        close(err[0]);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, out[0], err[0]));
}

ChildProcess::ChildProcess(pid_t pid, int out, int err) : pid_(pid) {
    out_.fd = out;
    err_.fd = err;
}

// A child that has not been reaped keeps its pid even after it exits, so the signal cannot reach a
// stranger. SIGKILL cannot be caught, so the wait that follows needs no timeout.
ChildProcess::~ChildProcess() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
    }
    close(out_.fd);
    close(err_.fd);
}

// Does at most one poll and one read. False does not mean that the stream ended: a timeout or an
// interrupted call leaves ended unset, and the callers loop until their own deadline.
bool ChildProcess::Fill(Pipe& pipe, std::chrono::milliseconds timeout) {
    if (pipe.ended)
        return false;
    pollfd p{pipe.fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready <= 0)
        return false;
    char chunk[4096];
    const ssize_t n = read(pipe.fd, chunk, sizeof chunk);
    // Zero bytes mean that no write end is left open. Errors other than an interruption count as
    // the end too, so that callers stop trying.
    if (n <= 0) {
        if (n == 0 || errno != EINTR)
            pipe.ended = true;
        return false;
    }
    pipe.buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

bool ChildProcess::ReadLine(Stream stream, std::string& line, std::chrono::milliseconds timeout) {
    Pipe& pipe = PipeOf(stream);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Searched before the deadline is checked, so a buffered line is returned even with a zero
        // timeout or after the stream has ended. From "ab\ncd" the caller gets "ab", and "cd"
        // stays buffered, where ReadRest can still fetch it.
        const std::size_t newline = pipe.buffer.find('\n');
        if (newline != std::string::npos) {
            line = pipe.buffer.substr(0, newline);
            pipe.buffer.erase(0, newline + 1);
            return true;
        }
        if (pipe.ended || Clock::now() >= deadline)
            return false;
        Fill(pipe, std::chrono::milliseconds(MillisecondsLeft(deadline)));
    }
}

// Includes what ReadLine left in the buffer. On a timeout it returns the text so far, and a later
// call carries on from there.
std::string ChildProcess::ReadRest(Stream stream, std::chrono::milliseconds timeout) {
    Pipe& pipe = PipeOf(stream);
    const auto deadline = Clock::now() + timeout;
    while (!pipe.ended && Clock::now() < deadline)
        Fill(pipe, std::chrono::milliseconds(MillisecondsLeft(deadline)));
    std::string rest;
    rest.swap(pipe.buffer);
    return rest;
}

Result ChildProcess::Signal(int signal) {
    if (reaped_)
        return Result::Failure("the program has already ended");
    if (kill(pid_, signal) != 0)
        return Result::Failure(std::string("cannot signal the program: ") + std::strerror(errno));
    return Result::Ok();
}

// waitpid has no timeout of its own, so it is asked without blocking every 2 ms, and at least once
// even for a zero timeout. After the program has been reaped, further calls answer from the stored
// status.
bool ChildProcess::Wait(std::chrono::milliseconds timeout, int& exitStatus) {
    const auto deadline = Clock::now() + timeout;
    while (!reaped_) {
        const pid_t done = waitpid(pid_, &status_, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            break;
        }
        if (done < 0 && errno != EINTR)
            return false;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An exit code of 3 gives 3; death by SIGKILL, signal 9, gives 137.
    exitStatus = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    return true;
}

}  // namespace x11test
