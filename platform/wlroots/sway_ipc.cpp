/*
 * Carries length-checked messages to sway over a non-blocking Unix socket, as requests that wait
 * for their reply or as a stream of events. Incoming bytes pass through reader_, which cuts them
 * into messages; both Request and ReadEvents take from it, so bytes read past one message wait
 * there for the next call. A failed request closes the socket, while a lost event stream keeps its
 * descriptor numbers and goes quiet, so that Adopt can later put a fresh connection under them.
 * The free functions at the end pick single fields out of event payloads.
 */
#include "platform/wlroots/sway_ipc.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::wlroots {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kConnectPatience = 2s;

// Clamped at 0 because poll takes a negative timeout as waiting without end. Fractions are cut
// off: 0.9 ms left gives 0, a poll that only looks.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::optional<SwayIpc> SwayIpc::Connect(const std::string& path, std::string& error) {
    sockaddr_un address{};
    // The length must stay below the size of sun_path, so that the terminating NUL copied below
    // still fits. A NUL inside the path would cut it short for the kernel.
    if (path.empty() || path[0] != '/' || path.size() >= sizeof address.sun_path ||
        path.find('\0') != std::string::npos) {
        error = "no usable sway socket path";
        return std::nullopt;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A listening socket whose backlog is full refuses at once with EAGAIN and makes no
    // connection: it is tried again until sway has room or the patience is spent.
    const Clock::time_point deadline = Clock::now() + kConnectPatience;
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        if ((errno == EAGAIN || errno == EINTR) && Clock::now() < deadline) {
            // Without descriptors this is only a pause of 10 ms, so 2 s of patience allows about
            // 200 tries.
            poll(nullptr, 0, 10);
            continue;
        }
        // The text is made before close, which may change errno.
        error = std::string("cannot connect to sway: ") + std::strerror(errno);
        close(fd);
        return std::nullopt;
    }
    // From here ipc owns fd: its destructor closes it on the failing return below.
    SwayIpc ipc(fd);
    // This wait has a patience of its own, so Connect as a whole may take about 4 s.
    const std::optional<JsonValue> version = ipc.Request(kIpcGetVersion, "", kConnectPatience);
    if (!version || !version->Get("major")) {
        error = "the socket does not answer as sway's IPC";
        return std::nullopt;
    }
    return ipc;
}

// The source is left without descriptors and broken: its destructor then closes nothing, and its
// Request and ReadEvents return at once.
SwayIpc::SwayIpc(SwayIpc&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      watch_(std::exchange(other.watch_, -1)),
      broken_(std::exchange(other.broken_, true)),
      dropped_(other.dropped_),
      reader_(std::move(other.reader_)) {}

SwayIpc& SwayIpc::operator=(SwayIpc&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        watch_ = std::exchange(other.watch_, -1);
        broken_ = std::exchange(other.broken_, true);
        dropped_ = other.dropped_;
        reader_ = std::move(other.reader_);
    }
    return *this;
}

SwayIpc::~SwayIpc() {
    Close();
}

// May be called repeatedly, since the numbers become -1. dropped_ and reader_ stay as they are, so
// Dropped and Oversized still tell the cause afterwards.
void SwayIpc::Close() {
    if (fd_ >= 0)
        close(fd_);
    if (watch_ >= 0)
        close(watch_);
    fd_ = -1;
    watch_ = -1;
    broken_ = true;
}

bool SwayIpc::Watch() {
    epoll_event event{};
    // Level-triggered: bytes that ReadEvents leaves in the socket when its budget is spent make
    // the set readable again.
    event.events = EPOLLIN;
    event.data.fd = fd_;
    return epoll_ctl(watch_, EPOLL_CTL_ADD, fd_, &event) == 0;
}

// Must run while fd_ still names the watched file, as epoll looks an entry up by number and file
// together. Removing an entry that is already gone just fails, and the result is ignored.
void SwayIpc::Unwatch() {
    if (watch_ >= 0)
        epoll_ctl(watch_, EPOLL_CTL_DEL, fd_, nullptr);
}

void SwayIpc::Silence() {
    broken_ = true;
    const int quiet = eventfd(0, EFD_CLOEXEC);
    if (quiet < 0) {
        // Without a quiet descriptor to put in place, both numbers are given up and Descriptor
        // becomes -1.
        Close();
        return;
    }
    Unwatch();         // the quiet descriptor never turns readable: the set stays empty
    dup2(quiet, fd_);  // atomically: the number never names another file meanwhile
    close(quiet);
}

SwayIpc::Sent SwayIpc::SendAll(const std::string& bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may take only part of the bytes, so each turn goes on from sent. MSG_NOSIGNAL
        // turns a closed peer into EPIPE; otherwise SIGPIPE could end the process.
        const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // What failed is told here, from this call's own errno: a poll that timed out sets none.
        if (n == 0)
            return Sent::Failed;
        if (errno == EINTR)
            continue;
        if (errno == EPIPE || errno == ECONNRESET)
            return Sent::Dropped;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Sent::Failed;
        pollfd p{fd_, POLLOUT, 0};
        const int ready = poll(&p, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Sent::Failed;  // no room in time
        if (p.revents & POLLHUP)
            return Sent::Dropped;
        if (p.revents & POLLERR)
            continue;  // the next send names the error
    }
    return Sent::All;
}

// One deadline covers sending and waiting. Messages already in reader_ are looked at before the
// socket is polled, since the reply may have come with earlier bytes.
std::optional<JsonValue> SwayIpc::Request(std::uint32_t type, const std::string& payload,
                                          std::chrono::milliseconds patience) {
    if (broken_)
        return std::nullopt;
    const Clock::time_point deadline = Clock::now() + patience;
    if (const Sent sent = SendAll(EncodeIpcMessage(type, payload), deadline); sent != Sent::All) {
        dropped_ = sent == Sent::Dropped;
        Close();
        return std::nullopt;
    }
    for (;;) {
        IpcMessage message;
        const IpcReader::Status status = reader_.Next(message);
        if (status == IpcReader::Status::Broken)
            break;
        if (status == IpcReader::Status::Message) {
            if (message.type != type)
                continue;  // an event of a subscription: not what is waited for
            std::optional<JsonValue> reply = ParseJson(message.payload);
            if (!reply)
                break;
            return reply;
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;  // a signal, not the socket
        if (ready <= 0)
            break;  // no answer in time: a late one would be taken for the next request's
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        // The socket is non-blocking, so a wakeup without data ends here; the next poll still
        // keeps to the deadline.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            dropped_ = true;
            break;
        }
        reader_.Feed(buffer, static_cast<std::size_t>(n));
    }
    // Reached on a broken stream, a reply that is no JSON, a timeout or a lost socket; only the
    // last sets dropped_.
    Close();
    return std::nullopt;
}

bool SwayIpc::Command(const std::string& command, std::string& error) {
    const std::optional<JsonValue> reply = Request(kIpcRunCommand, command, 2s);
    if (!reply) {
        error = "sway did not answer";
        return false;
    }
    // One result per command of the line.
    if (reply->kind != JsonValue::Kind::Array || reply->items.empty()) {
        error = "sway's answer is no list of results";
        return false;
    }
    for (const JsonValue& result : reply->items) {
        const JsonValue* success = result.Get("success");
        // A missing or non-boolean success counts as refusal. The first failure supplies the
        // error, even when other commands of the line succeeded.
        if (!success || success->kind != JsonValue::Kind::Bool || !success->boolean) {
            error = result.GetString("error").value_or("sway refused the command");
            return false;
        }
    }
    return true;
}

// A refusal by sway leaves the connection open, while a failed request or epoll set closes it.
// Events read along with the reply stay in reader_ for ReadEvents.
bool SwayIpc::SubscribeToEvents() {
    const std::optional<JsonValue> reply =
        Request(kIpcSubscribe, R"(["binding", "mode", "workspace"])", 2s);
    const JsonValue* success = reply ? reply->Get("success") : nullptr;
    if (!success || success->kind != JsonValue::Kind::Bool || !success->boolean)
        return false;
    if (watch_ < 0) {
        watch_ = epoll_create1(EPOLL_CLOEXEC);
        if (watch_ < 0 || !Watch()) {
            Close();
            return false;
        }
    }
    return true;
}

bool SwayIpc::ReadEvents(std::vector<IpcMessage>& events) {
    if (broken_)
        return false;
    bool gone = false;
    std::size_t read = 0;
    // Sixteen full buffers of 4096 bytes reach the budget of 65536 and end the loop.
    while (read < kReadBudget) {
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            reader_.Feed(buffer, static_cast<std::size_t>(n));
            read += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes mean the other end has closed; EAGAIN only means that the socket is empty for
        // now.
        gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    IpcMessage message;
    IpcReader::Status status;
    // Whole messages are handed over before the loss is judged, so events may be filled even when
    // false is returned. An incomplete message stays in reader_ for the next call.
    while ((status = reader_.Next(message)) == IpcReader::Status::Message)
        events.push_back(std::move(message));
    if (gone || status == IpcReader::Status::Broken) {
        Silence();
        return false;
    }
    return true;
}

void SwayIpc::Adopt(SwayIpc&& fresh) {
    // With a socket missing on either side there is no number to carry over, so a plain move does,
    // and Descriptor may change.
    if (fd_ < 0 || fresh.fd_ < 0) {
        *this = std::move(fresh);
        return;
    }
    // With socket 7 and set 9 here, and socket 12 in fresh, 7 comes to name the fresh connection,
    // 12 is closed and Descriptor stays 9.
    Unwatch();
    dup2(fresh.fd_, fd_);  // atomically: the number now names the fresh connection
    fresh.Close();
    // The set holds the file, not just its number, so the new one must be added anew.
    if (watch_ >= 0 && !Watch()) {
        Silence();
        return;
    }
    broken_ = false;
    dropped_ = false;
    // With what fresh has read past its subscription's reply: events sway sent at once.
    reader_ = std::move(fresh.reader_);
}

int SwayIpc::PeerPid() const {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // After Silence fd_ names an eventfd and no socket, hence the look at broken_ first.
    if (broken_ || getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return 0;
    return credentials.pid > 0 ? credentials.pid : 0;
}

std::optional<std::string> BindingCommandOf(const std::string& payload) {
    const std::optional<JsonValue> event = ParseJson(payload);
    // An absent "change" compares unequal to "run", so it gives nothing as well.
    if (!event || event->GetString("change") != "run")
        return std::nullopt;
    const JsonValue* binding = event->Get("binding");
    return binding ? binding->GetString("command") : std::nullopt;
}

std::string BindingComboOf(const std::string& payload) {
    const std::optional<JsonValue> event = ParseJson(payload);
    const JsonValue* binding = event ? event->Get("binding") : nullptr;
    const std::optional<std::string> symbol = binding ? binding->GetString("symbol") : std::nullopt;
    // A symbol found also proves that binding is not null, which the lookup of the mask relies on.
    if (!symbol || symbol->empty())
        return {};
    std::string combo;
    if (const JsonValue* mask = binding->Get("event_state_mask");
        mask && mask->kind == JsonValue::Kind::Array) {
        // A mask of ["Shift", "Ctrl"] with the symbol "F2" gives "Shift+Ctrl+F2", in the order
        // listed; without a mask it is "F2".
        for (const JsonValue& modifier : mask->items) {
            if (modifier.kind == JsonValue::Kind::String)
                combo += modifier.string + "+";
        }
    }
    return combo + *symbol;
}

bool IsReloadEvent(const std::string& payload) {
    const std::optional<JsonValue> event = ParseJson(payload);
    return event && event->GetString("change") == "reload";
}

// Only "change" is read, which other events carry too: the caller must know that this is a mode
// event, or a binding's "run" would pass for a mode.
std::optional<std::string> ModeOf(const std::string& payload) {
    const std::optional<JsonValue> event = ParseJson(payload);
    return event ? event->GetString("change") : std::nullopt;
}

}  // namespace platform::wlroots
