/*
 * Implements RfRssiCollectionOwner as a recorder. Each callback appends what it receives under one
 * mutex, and the getters return copies, so the test thread can read while worker threads keep
 * reporting. Scans are grouped by collection id, and end reports are kept in arrival order. A scan
 * arriving for a collection whose end is already recorded increments a counter that tests expect
 * to stay zero.
 */
#pragma once

// A stand-in for the collection face: records what the controller hands it, from any thread.

#include "language_ctrl.h"
#include "rf_rssi_collection_owner.h"

#include <QVector>

#include <map>
#include <mutex>
#include <vector>

class CollectionOwner : public RfRssiCollectionOwner {
public:
    CollectionOwner() {
        language_.load();
        language_.setMode(1);
    }

    const Texts& texts() const override { return language_; }
    void requestMessage(const MessageRequest& request) override {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(request);
    }
    void setCollectionUpdated(int collection, const QVector<int>& values) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The check reads ends_ under the same lock as the append, so it compares the scan only
        // with ends recorded before it.
        if (endedLocked(collection))
            ++scans_after_end_;
        scans_[collection].push_back(values);
    }
    void setCollectionReted(const RfRssiCollectionEnd& end) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ends_.push_back(end);
    }

    std::vector<QVector<int>> scans(int collection) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = scans_.find(collection);
        // Uses find rather than operator[], so asking about an unknown id returns an empty list
        // without adding an entry.
        return it == scans_.end() ? std::vector<QVector<int>>() : it->second;
    }
    // Counts by copying the whole scan list of the collection.
    int scanCount(int collection) const { return static_cast<int>(scans(collection).size()); }
    std::vector<RfRssiCollectionEnd> ends() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return ends_;
    }
    /// The end of `collection`, once reported.
    bool ended(int collection, RfRssiCollectionEnd* end = nullptr) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return endedLocked(collection, end);
    }
    /// Scans handed over for a collection whose end had already been reported.
    int scansAfterEnd() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return scans_after_end_;
    }
    std::vector<MessageRequest> messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    // Caller must hold mutex_. The first recorded end for the collection wins, and it is copied
    // out only when end is not null.
    bool endedLocked(int collection, RfRssiCollectionEnd* end = nullptr) const {
        for (const auto& e : ends_)
            if (e.collection == collection) {
                if (end)
                    *end = e;
                return true;
            }
        return false;
    }

    LanguageControl language_;
    // Mutable so the const getters can lock it.
    mutable std::mutex mutex_;
    std::map<int, std::vector<QVector<int>>> scans_;
    std::vector<RfRssiCollectionEnd> ends_;
    std::vector<MessageRequest> messages_;
    int scans_after_end_ = 0;
};
