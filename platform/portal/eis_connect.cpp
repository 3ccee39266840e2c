// RemoteDesktop's request for the compositor's EIS socket: kept apart from the session's
// other steps, since only builds that send through EIS (see eis_link.h) make it.

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/portal/remote_desktop.h"

namespace platform::portal {

void RemoteDesktop::ConnectToEis(EisConnected done) {
    using namespace std::chrono_literals;
    std::lock_guard lock(mutex_);
    if (!started_.load() || lost_.load() || session_.empty()) {
        done(-1, "the session has not started");
        return;
    }
    const std::string session = session_;
    bus_->Call(
        kPortalPath, "org.freedesktop.portal.RemoteDesktop", "ConnectToEIS",
        [session](sd_bus_message* m, const std::string&) {
            int r = sd_bus_message_append(m, "o", session.c_str());
            if (r >= 0)
                r = sd_bus_message_open_container(m, 'a', "{sv}");
            if (r >= 0)
                r = sd_bus_message_close_container(m);
            return r;
        },
        10s,
        [done = std::move(done)](sd_bus_message* reply, const std::string& error) {
            int fd = -1;
            if (!reply || sd_bus_message_read(reply, "h", &fd) < 0 || fd < 0) {
                done(-1, error.empty() ? "no socket in the answer" : error);
                return;
            }
            // The message owns its descriptor: the caller gets a copy of its own.
            const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (own < 0) {
                done(-1, std::strerror(errno));
                return;
            }
            done(own, {});
        });
}

}  // namespace platform::portal
