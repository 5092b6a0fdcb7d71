#include "device_download.h"

#include "plain_text.h"
#include "texts.h"

#include <QRegularExpression>

#include <algorithm>

DeviceDownload::DeviceDownload(const HidFind::Entry& device, const Texts& texts, const QString& lock_dir,
                               QObject* parent)
    : QObject(parent), m_device(device), m_texts(texts), m_log(std::make_unique<dfu::LogControl>(*this, texts)),
      m_ctrl(std::make_unique<DfuControl>(*this, nullptr, lock_dir)) {}

DeviceDownload::~DeviceDownload() {
    m_ctrl.reset(); // stops the download and waits for its worker: no owner call after this
}

void DeviceDownload::start(const std::vector<DfuControl::Image>& images, bool verify) {
    m_phase_sizes.clear();
    for (int pass = 0; pass < (verify ? 2 : 1); ++pass)
        for (const auto& image : images)
            m_phase_sizes.push_back(image.data.size());
    m_total = 0;
    for (qint64 s : m_phase_sizes)
        m_total += s;
    m_phase = -1;
    m_last_was_reset = false;
    m_percent = 0;
    m_result = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started = Clock::now();
        m_step.clear();
    }
    m_ctrl->start(images, m_device, verify ? dfu::ModeDownloadVerify : dfu::ModeDownload);
}

void DeviceDownload::stop() {
    m_ctrl->stop();
}

QString DeviceDownload::lastStep() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_step;
}

double DeviceDownload::seconds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto end = m_result.load() >= 0 ? m_ended : Clock::now();
    return std::chrono::duration<double>(end - m_started).count();
}

int DeviceDownload::percentOf(const std::vector<qint64>& sizes, int phase, qint64 position) {
    qint64 total = 0;
    qint64 done = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        total += sizes[i];
        if (static_cast<int>(i) < phase)
            done += sizes[i];
        else if (static_cast<int>(i) == phase)
            done += std::clamp<qint64>(position, 0, sizes[i]);
    }
    return total > 0 ? static_cast<int>(done * 100 / total) : 0;
}

void DeviceDownload::setProgressView(qint64 total, qint64 position) {
    // The controller resets the bar (100, 0) before each image's write or verify, then reports
    // (image size, offset) before each chunk. A first chunk of a 100-byte image looks like a reset; it is
    // told apart by following one.
    const bool looks_like_reset = total == 100 && position == 0;
    const bool first_chunk_of_100 = m_last_was_reset && m_phase >= 0 &&
                                    m_phase < static_cast<int>(m_phase_sizes.size()) && m_phase_sizes[m_phase] == 100;
    if (looks_like_reset && !first_chunk_of_100) {
        ++m_phase;
        m_last_was_reset = true;
        emit phaseChanged(m_phase);
    } else {
        m_last_was_reset = false;
    }
    const int percent = percentOf(m_phase_sizes, m_phase, m_last_was_reset ? 0 : position);
    if (m_percent.exchange(percent) != percent)
        emit progressChanged(percent);
}

void DeviceDownload::setResult(int result) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = Clock::now();
    }
    if (result == dfu::ResultSuccess && m_percent.exchange(100) != 100)
        emit progressChanged(100);
    m_result = result;
    emit finished(result);
}

void DeviceDownload::append(const QString& fragment, bool clear) {
    (void)clear; // nothing is shown that would need emptying
    static const QRegularExpression heading(QStringLiteral("^\\d+\\.\\s"));
    for (const QString& line : plain_text::lines(fragment)) {
        if (heading.match(line).hasMatch()) {
            // The time tail " (0.1s, 2.3s)" is for the log, not for the step's name.
            QString step = line;
            step.remove(QRegularExpression(QStringLiteral("\\s*\\([0-9.]+s, [0-9.]+s\\)$")));
            // Closing the device ends every download, also a failed one: the step that tells where it
            // ended is the one before.
            if (!step.endsWith(m_texts.str("close_dev"))) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_step = step;
            }
            emit stepChanged(step);
        }
        emit logLine(line);
    }
}
