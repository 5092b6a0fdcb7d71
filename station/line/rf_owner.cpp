/*
 * Holds the RF test settings and the results the controller's workers report, all behind one
 * mutex, and turns event calls into signals. Each getter copies its value under the lock.
 * outcome() calls these getters one after another, so it is assembled from separate locks rather
 * than one snapshot. Signals are emitted outside the lock. USB lookup is limited to the single
 * path given at construction.
 */
#include "rf_owner.h"

#include "message_request.h"
#include "plain_text.h"
#include "texts.h"

RfOwner::RfOwner(const RfTestParams& params, const QByteArray& usb_path, const Texts& texts, const QString& lock_dir,
                 QObject* parent)
    : QObject(parent), m_texts(texts), m_usb_path(usb_path), m_usb(lock_dir), m_params(params) {}

void RfOwner::setPort(const QString& port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_params.port = port;
}

void RfOwner::setParams(const RfTestParams& params) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_params = params;
}

// The failure code goes back to 1, the value setStepResult treats as success. The settings, the
// device info and the MAC are kept.
void RfOwner::resetResults() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sweep.clear();
    m_sweep_end = {};
    m_failure.clear();
    m_failure_code = 1;
    m_rx_count.reset();
    m_rssi.reset();
    m_rssi_unavailable = false;
    m_window.reset();
}

QString RfOwner::mac() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mac;
}

RfTestParams RfOwner::params() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_params;
}

// Lines of the text and the meg become one line joined by spaces: "<p>Port</p>" with "busy<br>now"
// gives "Port busy now".
void RfOwner::requestMessage(const MessageRequest& request) {
    QStringList parts = plain_text::lines(request.text);
    parts << plain_text::lines(request.meg);
    emit message(parts.join(QLatin1Char(' ')));
}

std::vector<HidFind::Entry> RfOwner::findUsbDevices() {
    std::vector<HidFind::Entry> mine;
    // With an empty path, no device is found and the search is never run.
    if (m_usb_path.isEmpty())
        return mine;
    for (const auto& e : m_find.findIdDeviceList(0, 0, -1))
        if (e.path == m_usb_path)
            mine.push_back(e);
    return mine;
}

void RfOwner::setUsbDevVersionView(const QString& version, const QString& mac, const QString& pair_mac) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_info = QStringLiteral("version %1, MAC %2, pair MAC %3").arg(version, mac, pair_mac);
    m_mac = mac;
}

void RfOwner::setUsbDeviceAndOpen(const QStringList& names, int position, bool open) {
    // The device is chosen by its path once; there is no list to show.
    (void)names;
    (void)position;
    (void)open;
}

void RfOwner::setStopTest() {
    emit testEnded();
}

void RfOwner::setDevStatus(int status) {
    // Only status -1 is acted on; every other status is ignored.
    if (status == -1)
        emit unplugged();
}

void RfOwner::setStepResult(const QString& name, int code) {
    // Only the first step that fails is stored, for firstFailure. Every failure, that first one
    // included, is still signalled.
    if (code == 1) {
        emit stepSucceeded(name);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failure.isEmpty()) {
            m_failure = name;
            m_failure_code = code;
        }
    }
    emit stepFailed(name, code);
}

void RfOwner::setRxCountRead(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rx_count = count;
}

void RfOwner::setRssiRead(double dbm) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rssi = dbm;
}

void RfOwner::setRssiUnavailable() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rssi_unavailable = true;
}

void RfOwner::setTestStarted(double at_s) {
    emit testStarted(at_s);
}

void RfOwner::setTestWindow(double seconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_window = seconds;
}

bool RfOwner::rssiUnavailable() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rssi_unavailable;
}

std::optional<double> RfOwner::window() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_window;
}

QString RfOwner::firstFailure() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

int RfOwner::firstFailureCode() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure_code;
}

std::optional<int> RfOwner::rxCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rx_count;
}

std::optional<double> RfOwner::rssi() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rssi;
}

QString RfOwner::deviceInfo() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_info;
}

// Each field is read under its own lock, so a worker call landing in between can leave the fields
// out of step with each other.
RfTestRequest::Outcome RfOwner::outcome() const {
    RfTestRequest::Outcome o;
    o.failed_step = firstFailure();
    o.failed_code = firstFailureCode();
    o.received = rxCount();
    o.rssi = rssi();
    o.rssi_unavailable = rssiUnavailable();
    o.window_s = window();
    return o;
}

void RfOwner::setSweepChannel(const RfSweepRequest::Channel& channel) {
    int index;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The index is taken under the same lock as the push, so sweepResult(index) returns
        // exactly this channel.
        index = static_cast<int>(m_sweep.size());
        m_sweep.push_back(channel);
    }
    emit sweepChannel(index);
}

void RfOwner::setSweepEnded(const SweepEnd& end) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The end is stored before the signal, so a receiver that calls sweepEnd() sees it.
        m_sweep_end = end;
    }
    emit sweepEnded();
}

std::vector<RfSweepRequest::Channel> RfOwner::sweepChannels() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sweep;
}

std::optional<RfSweepRequest::Channel> RfOwner::sweepResult(int index) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An index outside the stored channels, including any index after resetResults, gives no
    // value.
    if (index < 0 || index >= static_cast<int>(m_sweep.size()))
        return std::nullopt;
    return m_sweep[static_cast<size_t>(index)];
}

RfTestOwner::SweepEnd RfOwner::sweepEnd() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sweep_end;
}
