/*
 * Adapts the collection controller's callbacks to Qt signals: scans and the end are forwarded, and
 * messages are flattened to one line of text.
 */
#include "rssi_owner.h"

#include "plain_text.h"

RssiOwner::RssiOwner(const Texts& texts, QObject* parent) : QObject(parent), m_texts(texts) {
    // Registering these types lets them travel through queued connections.
    qRegisterMetaType<QVector<int>>();
    qRegisterMetaType<RfRssiCollectionEnd>();
}

void RssiOwner::requestMessage(const MessageRequest& request) {
    // The lines of both text parts are joined with spaces into one line.
    emit message((plain_text::lines(request.text) + plain_text::lines(request.meg)).join(QLatin1Char(' ')));
}

void RssiOwner::setCollectionUpdated(int collection, const QVector<int>& values) {
    (void)collection; // one collection per run
    emit scanned(values);
}

void RssiOwner::setCollectionReted(const RfRssiCollectionEnd& end) {
    emit ended(end);
}
