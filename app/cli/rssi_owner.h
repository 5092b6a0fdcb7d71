#pragma once

#include "rf_rssi_collection_owner.h"

#include <QObject>
#include <QVector>

/// The command line's owner of the collection controller: each scan and the end leave through queued
/// signals to the command's thread; a message the face would show in a box becomes plain text.
class RssiOwner : public QObject, public RfRssiCollectionOwner {
    Q_OBJECT
public:
    explicit RssiOwner(const Texts& texts, QObject* parent = nullptr);

    const Texts& texts() const override { return m_texts; }
    void requestMessage(const MessageRequest& request) override;
    void setCollectionUpdated(int collection, const QVector<int>& values) override;
    void setCollectionReted(const RfRssiCollectionEnd& end) override;

signals:
    void scanned(const QVector<int>& values);
    void ended(const RfRssiCollectionEnd& end);
    void message(const QString& text);

private:
    const Texts& m_texts;
};
