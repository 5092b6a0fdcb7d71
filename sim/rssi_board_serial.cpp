#include "rssi_board_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sim {

namespace {
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void setCloexec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}
} // namespace

std::unique_ptr<RssiBoardSerial> RssiBoardSerial::start(const DutLineSettings& expected) {
    std::unique_ptr<RssiBoardSerial> board(new RssiBoardSerial);
    board->expected_ = expected;
    char name[256] = {};
    if (::openpty(&board->master_fd_, &board->slave_fd_, name, nullptr, nullptr) != 0)
        return nullptr;
    board->path_ = QString::fromLocal8Bit(name);
    setCloexec(board->master_fd_);
    setCloexec(board->slave_fd_);
    ::fcntl(board->master_fd_, F_SETFL, ::fcntl(board->master_fd_, F_GETFL) | O_NONBLOCK);

    // Raw, so nothing is echoed or translated; see whether this platform shows the frame format.
    termios tio{};
    if (::tcgetattr(board->slave_fd_, &tio) == 0) {
        ::cfmakeraw(&tio);
        termios probe = tio;
        probe.c_cflag = (probe.c_cflag & ~CSIZE) | CS7 | PARENB;
        ::tcsetattr(board->slave_fd_, TCSANOW, &probe);
        const auto seen = readDutLineSettings(board->master_fd_);
        board->frame_visible_ = seen && seen->data_bits == 7 && seen->parity == DutParity::Even;
        ::tcsetattr(board->slave_fd_, TCSANOW, &tio);
    }
    if (::pipe2(board->wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    board->thread_ = std::thread([b = board.get()] { b->run(); });
    return board;
}

RssiBoardSerial::~RssiBoardSerial() {
    unplug();
    closeFd(wake_fds_[0]);
    closeFd(wake_fds_[1]);
}

void RssiBoardSerial::stopThread() {
    if (!thread_.joinable())
        return;
    stop_ = true;
    const char byte = 0;
    [[maybe_unused]] const auto n = ::write(wake_fds_[1], &byte, 1);
    thread_.join();
}

void RssiBoardSerial::unplug() {
    stopThread();
    closeFd(slave_fd_);
    closeFd(master_fd_);
    engine_.powerCycle();
}

void RssiBoardSerial::setExpectedSettings(const DutLineSettings& expected) {
    std::lock_guard<std::mutex> lock(mutex_);
    expected_ = expected;
}

std::optional<DutLineSettings> RssiBoardSerial::lineSettings() const {
    if (master_fd_ < 0)
        return std::nullopt;
    return readDutLineSettings(master_fd_);
}

bool RssiBoardSerial::lineMatches() const {
    const auto line = lineSettings();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!line)
        return false;
    if (frame_visible_)
        return *line == expected_;
    return line->baud == expected_.baud && line->stop_bits == expected_.stop_bits;
}

void RssiBoardSerial::run() {
    using Clock = RssiBoardEngine::Clock;
    while (!stop_) {
        timespec timeout{};
        timespec* wait = nullptr; // nothing scheduled: sleep until input or stop
        if (const auto due = engine_.nextDue()) {
            const auto left = std::max(Clock::duration::zero(), *due - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = ns / 1000000000;
            timeout.tv_nsec = ns % 1000000000;
            wait = &timeout;
        }
        pollfd fds[2] = {{master_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, wait, nullptr);
        if (ready < 0 && errno != EINTR)
            break;
        if (stop_)
            break;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
            if (n > 0 && lineMatches())
                engine_.receive(QByteArray(buffer, static_cast<int>(n)), Clock::now());
        } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
            // Cannot happen while the slave is held open; avoid spinning should it anyway.
            ::usleep(1000);
        }
        for (const QByteArray& bytes : engine_.takeDue(Clock::now())) {
            // A full line drops bytes, as a real one without flow control would.
            [[maybe_unused]] const auto written = ::write(master_fd_, bytes.constData(), bytes.size());
        }
    }
}

std::unique_ptr<RssiBoardSerial> startRssiBoardSimulator() {
    return RssiBoardSerial::start();
}

} // namespace sim
