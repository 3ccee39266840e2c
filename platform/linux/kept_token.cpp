/*
 * Reads, replaces and removes one short text in a file that must be this user's alone. Loading,
 * saving and removing each open the folder first and then reach the file by name relative to that
 * descriptor, so the folder that was checked is the one used even if its path is changed
 * meanwhile. Saving also creates the folder and tightens its mode, while loading and removing
 * leave it as found. Loading answers any doubt with an empty string; saving and removing report a
 * reason. The objects hold just the two names, so every call looks at the disk afresh.
 */
#include "platform/linux/kept_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::session {
namespace {

constexpr const char* kProgramFolder = "tapwright";
constexpr const char* kRemoteDesktopFile = "remote-desktop-token";

// A descriptor that closes itself.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Leaves the source at -1, so a descriptor handed out of OpenFolder is closed by one owner
    // only.
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closes it now, for a close whose failure matters; false when it failed.
    bool Close() {
        // Given up before the close: even when close fails, the destructor must not close the
        // number again, as another thread may have been given it since.
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool IsTokenChar(char c) {
    // strchr also finds the terminating zero of its list, so without the test for 0 a NUL byte
    // would pass as a token character.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("-._~+/=", c) != nullptr);
}

// Reads errno, so it must run straight after the call that failed, before anything that may change
// it.
std::string Why(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Makes each missing folder of path (absolute) with mode 0700: a folder made on the way to the
// state folder is the user's alone, as XDG_STATE_HOME's folders are meant to be.
bool MakeFolders(const std::string& path, std::string& error) {
    // Starts at 1 to skip the leading slash: /home/u/x tries /home, /home/u, then at npos the
    // whole path. A folder that exists gives EEXIST and keeps its mode.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = Why("cannot make the state folder");
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

// The folder, opened without following a link, when it is this user's; with fix, a mode
// other than 0700 is set to 0700.
Fd OpenFolder(const std::string& folder, bool fix, std::string& error) {
    // O_NOFOLLOW concerns the last component alone; links among the parents are followed.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.ok()) {
        error = Why("cannot open the state folder");
        return Fd();
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) {
        error = Why("cannot look at the state folder");
        return Fd();
    }
    if (st.st_uid != ::geteuid()) {
        error = "the state folder belongs to another user";
        return Fd();
    }
    // 07777 takes in the set-id and sticky bits, so 01700 is reset as well.
    if (fix && (st.st_mode & 07777) != 0700 && ::fchmod(dir.get(), 0700) != 0) {
        error = Why("cannot restrict the state folder");
        return Fd();
    }
    return dir;
}

}  // namespace

std::string StateFolder(const char* xdgStateHome, const char* home) {
    // A relative or empty value falls through to HOME: "state" with /home/u gives
    // /home/u/.local/state/tapwright.
    if (xdgStateHome && xdgStateHome[0] == '/')
        return std::string(xdgStateHome) + "/" + kProgramFolder;
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/" + kProgramFolder;
    return {};
}

bool IsToken(std::string_view text) {
    if (text.empty() || text.size() > kMaxTokenLength)
        return false;
    for (char c : text) {
        if (!IsTokenChar(c))
            return false;
    }
    return true;
}

KeptToken::KeptToken(std::string folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {
    // A relative folder would depend on the working directory; cleared, it makes Load return
    // empty, Save fail and Remove succeed without touching the disk.
    if (!folder_.empty() && folder_[0] != '/')
        folder_.clear();
}

KeptToken KeptToken::RemoteDesktop() {
    return KeptToken(StateFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")),
                     kRemoteDesktopFile);
}

std::string KeptToken::Load() const {
    if (folder_.empty())
        return {};
    std::string error;
    const Fd dir = OpenFolder(folder_, false, error);
    if (!dir.ok())
        return {};
    // Not blocking on a pipe someone put there; not following a link.
    const Fd file(::openat(dir.get(), name_.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.ok())
        return {};
    struct stat st {};
    // Checked on the open descriptor, so the file examined is the file read. The one extra byte is
    // for the newline Save adds: 257 bytes pass, 258 do not.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 07777) != 0600 || st.st_size > static_cast<off_t>(kMaxTokenLength + 1))
        return {};
    // One byte more than the longest valid file, to notice one that grew after the size check: 258
    // bytes read leave at least 257 after the newline is dropped, which IsToken refuses.
    char text[kMaxTokenLength + 2];
    std::size_t length = 0;
    while (length < sizeof text) {
        const ssize_t n = ::read(file.get(), text + length, sizeof text - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    std::string_view token(text, length);
    // Drops a single newline; a second one stays and fails IsToken.
    if (!token.empty() && token.back() == '\n')
        token.remove_suffix(1);
    return IsToken(token) ? std::string(token) : std::string();
}

bool KeptToken::Save(std::string_view token, std::string& error) const {
    if (folder_.empty()) {
        error = "no state folder (neither XDG_STATE_HOME nor HOME is an absolute path)";
        return false;
    }
    if (!IsToken(token)) {
        error = "not a token";
        return false;
    }
    if (!MakeFolders(folder_, error))
        return false;
    const Fd dir = OpenFolder(folder_, true, error);
    if (!dir.ok())
        return false;
    static std::atomic<unsigned> serial{0};
    // Process id and serial keep concurrent saves apart, as in .remote-desktop-token.4242.0, and
    // O_EXCL refuses a name already there.
    const std::string temporary =
        "." + name_ + "." + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1));
    Fd file(::openat(dir.get(), temporary.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.ok()) {
        error = Why("cannot write the token file");
        return false;
    }
    std::string text(token);
    text += '\n';
    bool written = true;
    // A write may take only part of the text, so it resumes at done; a return of 0 counts as
    // failure rather than looping forever.
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        if (written)
            done += static_cast<std::size_t>(n);
    }
    // The file's mode is 0600 whatever the umask, and its contents are on the disk before its
    // name replaces the old one's.
    if (!written || ::fchmod(file.get(), 0600) != 0 || ::fsync(file.get()) != 0 || !file.Close() ||
        ::renameat(dir.get(), temporary.c_str(), dir.get(), name_.c_str()) != 0) {
        // The reason is taken before unlinkat, which may overwrite errno.
        error = Why("cannot write the token file");
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return false;
    }
    ::fsync(dir.get());  // the rename itself; the new file is whole either way
    return true;
}

bool KeptToken::Remove(std::string& error) const {
    if (folder_.empty())
        return true;
    const Fd dir = OpenFolder(folder_, false, error);
    if (!dir.ok())
        return errno == ENOENT;
    // Removes the name whatever file it stands for, without Load's checks; a symbolic link goes
    // itself, not its target.
    if (::unlinkat(dir.get(), name_.c_str(), 0) != 0 && errno != ENOENT) {
        error = Why("cannot remove the token file");
        return false;
    }
    ::fsync(dir.get());
    return true;
}

}  // namespace platform::session
