/*
 * Serves the device end of a pseudo-terminal on a thread of its own. start() opens the terminal,
 * checks whether this platform reports the frame format, creates a wake pipe and starts run();
 * run() waits on the master and the pipe until the device's next due time, passes input to the
 * device only while the line settings match and writes due output back. Bytes read while the
 * settings differ are kept in ignored_ under the mutex. unplug() and the destructor stop the
 * thread through the wake pipe before closing descriptors.
 */
#include "sim_pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sim {

namespace {
// Resetting to -1 makes a second call a no-op, as when the destructor runs after unplug().
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Keeps the descriptors from being inherited by programs started with exec.
void setCloexec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}
} // namespace

SimPtyLine::~SimPtyLine() {
    // The thread is joined here before the wake pipe it polls is closed.
    unplug();
    closeFd(wake_fds_[0]);
    closeFd(wake_fds_[1]);
}

bool SimPtyLine::start(const DutLineSettings& expected, Device device) {
    expected_ = expected;
    device_ = std::move(device);
    char name[256] = {};
    if (::openpty(&master_fd_, &slave_fd_, name, nullptr, nullptr) != 0)
        return false;
    path_ = QString::fromLocal8Bit(name);
    setCloexec(master_fd_);
    setCloexec(slave_fd_);
    ::fcntl(master_fd_, F_SETFL, ::fcntl(master_fd_, F_GETFL) | O_NONBLOCK);

    // Raw, so nothing is echoed or translated; the rate stays at the terminal default, so a program that
    // never sets the line is not answered. See whether this platform shows the frame format.
    termios tio{};
    if (::tcgetattr(slave_fd_, &tio) == 0) {
        ::cfmakeraw(&tio);
        // The probe sets 7 data bits with even parity and reads them back through the master; when
        // they come back unchanged the platform reports the frame format, and tio is put back
        // afterwards.
        termios probe = tio;
        probe.c_cflag = (probe.c_cflag & ~CSIZE) | CS7 | PARENB;
        ::tcsetattr(slave_fd_, TCSANOW, &probe);
        const auto seen = readDutLineSettings(master_fd_);
        frame_visible_ = seen && seen->data_bits == 7 && seen->parity == DutParity::Even;
        ::tcsetattr(slave_fd_, TCSANOW, &tio);
    }
    // The pipe lets stopThread() wake a ppoll() that has no timeout.
    if (::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void SimPtyLine::stopThread() {
    if (!thread_.joinable())
        return;
    // stop_ is set before the byte is written, so the woken thread sees it and leaves its loop.
    stop_ = true;
    const char byte = 0;
    [[maybe_unused]] const auto n = ::write(wake_fds_[1], &byte, 1);
    thread_.join();
}

void SimPtyLine::unplug() {
    // Joined first so the thread never reads or writes a closed descriptor; closing both ends then
    // hangs up the program's side.
    stopThread();
    closeFd(slave_fd_);
    closeFd(master_fd_);
}

void SimPtyLine::setExpectedSettings(const DutLineSettings& expected) {
    std::lock_guard<std::mutex> lock(mutex_);
    expected_ = expected;
}

DutLineSettings SimPtyLine::expectedSettings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return expected_;
}

std::optional<DutLineSettings> SimPtyLine::lineSettings() const {
    if (master_fd_ < 0)
        return std::nullopt;
    return readDutLineSettings(master_fd_);
}

// Without a visible frame format, e.g. when expecting 115200 with 7E1, a line at 115200 8N1 still
// matches because only rate and stop bits are compared.
bool SimPtyLine::lineMatches() const {
    const auto line = lineSettings();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!line)
        return false;
    if (frame_visible_)
        return *line == expected_;
    return line->baud == expected_.baud && line->stop_bits == expected_.stop_bits;
}

QByteArray SimPtyLine::ignoredBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ignored_;
}

void SimPtyLine::run() {
    while (!stop_) {
        timespec timeout{};
        timespec* wait = nullptr; // nothing scheduled: sleep until input or stop
        if (const auto due = device_.next_due()) {
            // A due time 3 ms away gives tv_sec 0 and tv_nsec 3000000; one already past gives
            // zero, so ppoll returns at once.
            const auto left = std::max(Clock::duration::zero(), *due - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = ns / 1000000000;
            timeout.tv_nsec = ns % 1000000000;
            wait = &timeout;
        }
        pollfd fds[2] = {{master_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, wait, nullptr);
        // EINTR only repeats the loop; any other poll error ends the thread.
        if (ready < 0 && errno != EINTR)
            break;
        if (stop_)
            break;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
            if (n > 0) {
                const QByteArray bytes(buffer, static_cast<int>(n));
                // Checked for every chunk, so input sent before the program sets the line
                // correctly goes to ignored_ and never reaches the device.
                if (lineMatches()) {
                    device_.receive(bytes, Clock::now());
                } else {
                    std::lock_guard<std::mutex> lock(mutex_);
                    ignored_.append(bytes);
                }
            }
        } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
            // Cannot happen while the slave is held open; avoid spinning should it anyway.
            ::usleep(1000);
        }
        // Runs on every turn, whether woken by input, by the timeout or by a signal.
        for (const QByteArray& bytes : device_.take_due(Clock::now())) {
            // A full line drops bytes, as a real one without flow control would.
            [[maybe_unused]] const auto written = ::write(master_fd_, bytes.constData(), bytes.size());
        }
    }
}

} // namespace sim
