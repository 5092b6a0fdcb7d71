#pragma once

// One stand-in for the main window's services: it records every status text and box from any thread and
// answers each box with a preset value, running its callback at once, as the window does for a request
// made on its own thread. `answerFromWorkers` false makes it answer as the window answers a worker: the
// box is recorded, the callback runs, and the call returns false.

#include "main_services.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <thread>
#include <vector>

class FakeMainServices : public MainServices {
public:
    struct Box {
        QString title, text;
        int mode = 0;
        int icon = 0;
        QString meg;
        bool from_worker = false;
    };

    void setUpdatedView() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++updates_;
    }
    void setStatusView(const QString& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        statuses_ << text;
    }
    bool setMessageBoxView(const QString& title, const QString& text, int mode, int icon, const QString& meg,
                           const MessageCall& call, QWidget*) override {
        const bool worker = std::this_thread::get_id() != ui_thread_;
        bool answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            boxes_.push_back({title, text, mode, icon, meg, worker});
            answer = answer_;
        }
        if (call.callback)
            call.callback(answer, call.extra);
        return worker ? false : answer;
    }
    void setSelectChildFace(int idx) override {
        std::lock_guard<std::mutex> lock(mutex_);
        faces_.push_back(idx);
    }

    /// The answer every later box gets.
    void setAnswer(bool answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = answer;
    }
    std::vector<Box> boxes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    QStringList statuses() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return statuses_;
    }
    QString lastStatus() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return statuses_.isEmpty() ? QString() : statuses_.last();
    }
    std::vector<int> selectedFaces() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return faces_;
    }
    int updates() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return updates_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.clear();
        statuses_.clear();
        faces_.clear();
        updates_ = 0;
    }

private:
    const std::thread::id ui_thread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    bool answer_ = true;
    std::vector<Box> boxes_;
    QStringList statuses_;
    std::vector<int> faces_;
    int updates_ = 0;
};
