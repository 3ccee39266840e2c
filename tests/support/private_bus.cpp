/*
 * Starts a dbus-daemon in a scratch folder that holds its configuration and socket, and runs
 * commands to their end with their status and error text collected. Start returns a bus only once
 * the daemon has printed its address, which Env then hands to the processes that should use it.
 */
#include "tests/support/private_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace x11test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::unique_ptr<PrivateBus> PrivateBus::Start(std::string& error) {
    // Owned from the start, so each early return below runs the destructor and removes what was
    // made so far.
    std::unique_ptr<PrivateBus> bus(new PrivateBus);
    std::string pattern = (fs::temp_directory_path() / "tapwright-bus-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error = "no scratch folder";
        return nullptr;
    }
    // Stored only after mkdtemp has filled in the pattern, so the destructor never removes a
    // folder that was not created. The mode mkdtemp gives, 0700, would keep other users from
    // reaching the socket inside.
    bus->folder_ = pattern;
    ::chmod(pattern.c_str(), 0755);
    const fs::path config = bus->folder_ / "bus.conf";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path="
                          << (bus->folder_ / "bus").string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow user=\"*\"/><allow send_destination=\"*\" "
                             "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow "
                             "own=\"*\"/></policy><limit name=\"max_incoming_bytes\">"
                             "1000000000</limit></busconfig>\n";
    bus->daemon_ = ChildProcess::Start(
        {"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()},
        error);
    if (!bus->daemon_)
        return nullptr;
    // The printed address also shows that the daemon is listening, so the socket file exists by
    // the time its mode is changed below.
    if (!bus->daemon_->ReadLine(ChildProcess::Stream::Out, bus->address_, 20s)) {
        error = "dbus-daemon named no address: " +
                bus->daemon_->ReadRest(ChildProcess::Stream::Err, 1s);
        return nullptr;
    }
    ::chmod((bus->folder_ / "bus").c_str(), 0777);
    return bus;
}

PrivateBus::~PrivateBus() {
    // The daemon goes first, as its socket lies in the folder removed next.
    daemon_.reset();
    std::error_code ignored;
    if (!folder_.empty())
        fs::remove_all(folder_, ignored);
}

Sent RunCommand(const std::string& program, const std::string& argument,
                const std::vector<std::string>& env, std::chrono::milliseconds patience,
                const std::vector<std::string>& prefix) {
    std::vector<std::string> argv = prefix;
    argv.push_back(program);
    argv.push_back(argument);
    std::string error;
    std::unique_ptr<ChildProcess> child = ChildProcess::Start(argv, error, env);
    Sent sent;
    if (!child) {
        sent.err = error;
        return sent;
    }
    // On a timeout the status is not relied on alone: err starts with "did not end", followed by
    // whatever the command wrote.
    if (!child->Wait(patience, sent.status))
        sent.err = "did not end";
    sent.err += child->ReadRest(ChildProcess::Stream::Err, 1s);
    return sent;
}

}  // namespace x11test
