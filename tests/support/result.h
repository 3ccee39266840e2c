#pragma once
// The outcome of a test helper: success, or the text of what went wrong.

#include <string>
#include <utility>

namespace x11test {

class [[nodiscard]] Result {
  public:
    static Result Ok() { return Result(); }
    static Result Failure(std::string error) {
        Result result;
        result.error_ = error.empty() ? std::string("failed") : std::move(error);
        return result;
    }

    bool ok() const { return error_.empty(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

  private:
    Result() = default;
    std::string error_;
};

}  // namespace x11test
