#pragma once
// A program started by a test with its standard output and error read through pipes, such as
// button-recorder or a private X server.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/result.h"

namespace x11test {

class ChildProcess {
  public:
    enum class Stream { Out, Err };

    // Starts argv[0] (looked up in PATH) with the rest as arguments and with this process's
    // environment plus extraEnv ("NAME=value", replacing a variable of the same name).
    // Null, with the reason in error, when it cannot be started.
    static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv,
                                               std::string& error,
                                               const std::vector<std::string>& extraEnv = {});
    // Kills the program if it still runs, reaps it and closes the pipes.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of stream without its newline; false when the stream ended or timeout
    // passed first.
    bool ReadLine(Stream stream, std::string& line, std::chrono::milliseconds timeout);

    // What stream still delivers until it ends or timeout passes.
    std::string ReadRest(Stream stream, std::chrono::milliseconds timeout);

    Result Signal(int signal);

    // Waits until the program has ended; false when timeout passed first. exitStatus is its
    // exit code, or 128 + the signal that ended it.
    bool Wait(std::chrono::milliseconds timeout, int& exitStatus);

  private:
    struct Pipe {
        int fd = -1;
        std::string buffer;
        bool ended = false;
    };

    ChildProcess(pid_t pid, int out, int err);
    Pipe& PipeOf(Stream stream) { return stream == Stream::Out ? out_ : err_; }
    // Reads what the pipe has, waiting up to timeout for something; false when nothing came.
    bool Fill(Pipe& pipe, std::chrono::milliseconds timeout);

    pid_t pid_;
    bool reaped_ = false;
    int status_ = 0;
    Pipe out_;
    Pipe err_;
};

}  // namespace x11test
