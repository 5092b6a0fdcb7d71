/*
 * Exercises the work toolkit. StopSource and StopToken carry a stop request that cuts waits short,
 * and Guarded allows calls into an object until detach. Watched holds a value that threads change
 * and wait on, startDetached runs jobs counted outside any owner, WorkerGroup owns jobs that it
 * stops and joins, and runThen moves a job's result to a receiver's thread. Most waits last an
 * hour, so only the awaited event can end them, and a lost wake-up hangs the test instead of
 * passing by time-out. The runThen tests flush the event queue by hand so queued deliveries run.
 */
#include "worker_kit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

class TstWorkerKit : public QObject {
    Q_OBJECT
private slots:
    void waitEndsWithoutStop();
    void stopWakesAWait();
    void stopBeforeWaitReturnsAtOnce();
    void emptyTokenJustSleeps();

    void guardedCallsUntilDetached();
    void detachWaitsForACallInProgress();
    void guardedCallMayDetachItself();

    void watchedWaitEnds_data();
    void watchedWaitEnds();
    void watchedWaitWithoutDeadline_data();
    void watchedWaitWithoutDeadline();

    void detachedJobOutlivesItsOwner();
    void detachedJobStopsOnRequest();

    void groupDestructorStopsAndJoins();
    void groupStopsOneJobAlone();
    void groupWaitIdleAndReap();
    void jobShuttingItsOwnGroupDown();

    void runThenDeliversOnReceiverThread();
    void runThenDropsResultOfGoneReceiver();
    void runThenDropsResultOfStoppedJob();
};

// waitFor returns true when the whole time passed without a stop. The bound is 19 rather than 20
// to allow one whole millisecond of rounding in QElapsedTimer.
void TstWorkerKit::waitEndsWithoutStop() {
    work::StopSource source;
    QElapsedTimer t;
    t.start();
    QVERIFY(source.token().waitFor(20ms));
    QVERIFY(t.elapsed() >= 19);
    QVERIFY(!source.stopRequested());
}

void TstWorkerKit::stopWakesAWait() {
    // A wait of an hour: only the stop can end it, so the test would hang if the wake-up were lost.
    work::StopSource source;
    std::atomic<bool> returned{false};
    bool result = true;
    std::thread waiter([&] {
        result = source.token().waitFor(1h);
        returned = true;
    });
    // Gives the thread time to enter its wait, so the stop below most likely reaches a sleeping
    // waiter rather than one that has not yet begun to wait.
    std::this_thread::sleep_for(20ms);
    QVERIFY(!returned);
    source.requestStop();
    waiter.join();
    // A wait ended by a stop returns false.
    QVERIFY(!result);
    QVERIFY(source.token().stopRequested());
}

void TstWorkerKit::stopBeforeWaitReturnsAtOnce() {
    work::StopSource source;
    source.requestStop();
    QVERIFY(!source.token().waitFor(1h));
    // waitSeconds takes its length as a double count of seconds and, like waitFor, returns at once
    // once a stop has been requested.
    QVERIFY(!source.token().waitSeconds(3600.0));
}

void TstWorkerKit::emptyTokenJustSleeps() {
    // A default token belongs to no source, so it never reports a stop; waitFor just sleeps and
    // then returns true.
    const work::StopToken token;
    QVERIFY(!token.stopRequested());
    QVERIFY(token.waitFor(1ms));
}

void TstWorkerKit::guardedCallsUntilDetached() {
    int target = 0;
    work::Guarded<int> guard(&target);
    // The copy shares its attachment with guard. Detaching one detaches both, and with then
    // returns false without running the function.
    const work::Guarded<int> copy = guard;
    QVERIFY(copy.with([](int& v) { v = 7; }));
    QCOMPARE(target, 7);
    guard.detach();
    QVERIFY(!copy.attached());
    QVERIFY(!copy.with([](int& v) { v = 9; }));
    QCOMPARE(target, 7);
}

void TstWorkerKit::detachWaitsForACallInProgress() {
    // The owner must not go while a worker is inside a call to it.
    int target = 0;
    work::Guarded<int> guard(&target);
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> call_done{false};
    // The worker stays inside with until release is set, so the detach below starts while the call
    // is still running.
    std::thread worker([&] {
        guard.with([&](int& v) {
            inside = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
            v = 1;
            call_done = true;
        });
    });
    // Spinning until inside is set makes detach race a call already in progress, not one that has
    // yet to begin.
    while (!inside)
        std::this_thread::sleep_for(1ms);
    // Release has to come from a third thread, because the main thread is about to block in
    // detach.
    std::thread releaser([&] {
        std::this_thread::sleep_for(30ms);
        release = true;
    });
    guard.detach();
    QVERIFY(call_done); // detach returned only after the call had ended
    QCOMPARE(target, 1);
    worker.join();
    releaser.join();
}

void TstWorkerKit::guardedCallMayDetachItself() {
    int target = 0;
    work::Guarded<int> guard(&target);
    // Detaching from inside the call must not block on that same call. with still returns true
    // because the function ran.
    QVERIFY(guard.with([&](int&) { guard.detach(); }));
    QVERIFY(!guard.attached());
}

void TstWorkerKit::watchedWaitEnds_data() {
    QTest::addColumn<QString>("by");
    QTest::addColumn<bool>("ready");
    QTest::newRow("a change on another thread") << "change" << true;
    QTest::newRow("ready before the wait") << "ready before" << true;
    QTest::newRow("the deadline") << "deadline" << false;
    QTest::newRow("a stop on another thread") << "stop" << false;
    QTest::newRow("a stop before the wait") << "stop before" << false;
}

void TstWorkerKit::watchedWaitEnds() {
    // Every wait but the deadline's is an hour long: a lost wake-up would hang the test.
    QFETCH(QString, by);
    QFETCH(bool, ready);
    // Rows that act early do so before the other thread starts; the remaining rows act about 20 ms
    // into the wait.
    work::Watched<int> value;
    work::StopSource source;
    if (by == QLatin1String("ready before"))
        value.change([](int& v) { v = 1; });
    if (by == QLatin1String("stop before"))
        source.requestStop();
    std::thread other([&] {
        std::this_thread::sleep_for(20ms);
        if (by == QLatin1String("change"))
            value.change([](int& v) { v = 1; });
        else if (by == QLatin1String("stop"))
            source.requestStop();
    });
    // Only the deadline row gets a short wait, so every other row can end only through the change
    // or the stop.
    const auto wait = by == QLatin1String("deadline") ? std::chrono::milliseconds(20) : std::chrono::milliseconds(1h);
    // Returns true when the predicate holds, and false when the deadline passes or the token is
    // stopped, whichever comes first.
    const bool result = value.waitFor([](const int& v) { return v == 1; }, wait, source.token());
    other.join();
    QCOMPARE(result, ready);
}

void TstWorkerKit::watchedWaitWithoutDeadline_data() {
    QTest::addColumn<QString>("by");
    QTest::addColumn<bool>("ready");
    QTest::newRow("a change on another thread") << "change" << true;
    QTest::newRow("ready before the wait") << "ready before" << true;
    QTest::newRow("a stop on another thread") << "stop" << false;
    QTest::newRow("a stop before the wait") << "stop before" << false;
}

void TstWorkerKit::watchedWaitWithoutDeadline() {
    // No clock at all: the other thread acts at once, before or after the wait begins, many times over, so
    // a wake-up lost between the wait's look at the value and its sleep would hang the test.
    QFETCH(QString, by);
    QFETCH(bool, ready);
    // Each round uses a fresh value and source, so no state carries over between the 200
    // repetitions.
    for (int round = 0; round < 200; ++round) {
        work::Watched<int> value;
        work::StopSource source;
        if (by == QLatin1String("ready before"))
            value.change([](int& v) { v = 1; });
        if (by == QLatin1String("stop before"))
            source.requestStop();
        std::thread other([&] {
            if (by == QLatin1String("change"))
                value.change([](int& v) { v = 1; });
            else if (by == QLatin1String("stop"))
                source.requestStop();
        });
        // wait has no deadline, so only the predicate or the stop can end it.
        const bool result = value.wait([](const int& v) { return v == 1; }, source.token());
        other.join();
        QCOMPARE(result, ready);
    }
    // read() hands out a part of the value under its lock.
    work::Watched<QString> text(QStringLiteral("abc"));
    QCOMPARE(text.read([](const QString& t) { return t.size(); }), 3);
}

void TstWorkerKit::detachedJobOutlivesItsOwner() {
    // The job stands for a call that no stop can cut short: its owner goes meanwhile, and the job ends
    // when the call does, on what it owns.
    work::Watched<int> call; // 1: the call has ended
    // watch lets the test see when the job's copy of the string has been freed, without keeping it
    // alive.
    auto owned = std::make_shared<QString>(QStringLiteral("kept by the job"));
    const std::weak_ptr<QString> watch = owned;
    auto source = std::make_unique<work::StopSource>(
        work::startDetached([call, owned = std::move(owned)](const work::StopToken& token) {
            call.waitFor([](const int& v) { return v == 1; }, 1h);
            // The job records 2 if it sees the stop and 3 if it does not.
            call.change([&](int& v) { v = token.stopRequested() ? 2 : 3; });
        }));
    // Requesting the stop and then destroying the only StopSource must leave the job with a
    // working token, still waiting.
    source->requestStop();
    source.reset();
    // After its source is gone, the job still counts as running and still holds the string.
    QCOMPARE(work::detachedRunning(), 1);
    QVERIFY(!watch.expired());
    // Ending the simulated call lets the job finish.
    call.change([](int& v) { v = 1; });
    // waitDetached returns true once no detached job is left.
    QVERIFY(work::waitDetached(1min));
    QCOMPARE(call.get(), 2);  // it saw the stop of an owner that had gone
    QVERIFY(watch.expired()); // what it owned went before it counted as ended
}

void TstWorkerKit::detachedJobStopsOnRequest() {
    // The job only waits on its token, so the stop alone can end it.
    const work::StopSource source = work::startDetached([](const work::StopToken& token) { token.waitFor(1h); });
    QCOMPARE(work::detachedRunning(), 1);
    // Returns false because the job is still waiting when the 20 ms run out.
    QVERIFY(!work::waitDetached(20ms));
    source.requestStop();
    QVERIFY(work::waitDetached(1min));
    QCOMPARE(work::detachedRunning(), 0);
}

void TstWorkerKit::groupDestructorStopsAndJoins() {
    auto ended = std::make_shared<std::atomic<int>>(0);
    {
        work::WorkerGroup group;
        // Each job waits an hour and then counts itself, so only a stop from the group can end it
        // early.
        for (int i = 0; i < 3; ++i)
            group.start([ended](const work::StopToken& token) {
                token.waitFor(1h);
                ++*ended;
            });
        // Waiting until all three are running makes the destructor deal with jobs that have
        // started, not ones still queued.
        QTRY_COMPARE(group.running(), 3);
    }
    QCOMPARE(ended->load(), 3); // joined: every job had ended when the group was gone
}

void TstWorkerKit::groupStopsOneJobAlone() {
    work::WorkerGroup group;
    std::atomic<bool> first_ended{false};
    // start returns a StopSource that reaches only this job.
    const work::StopSource first = group.start([&](const work::StopToken& token) {
        token.waitFor(1h);
        first_ended = true;
    });
    group.start([](const work::StopToken& token) { token.waitFor(1h); });
    first.requestStop();
    QTRY_VERIFY(first_ended.load());
    // The stopped job is removed from the count, leaving only the second one.
    QTRY_COMPARE(group.running(), 1);
    group.stopAll();
    QVERIFY(group.waitIdle(10s));
    QCOMPARE(group.running(), 0);
}

void TstWorkerKit::groupWaitIdleAndReap() {
    work::WorkerGroup group;
    std::atomic<int> runs{0};
    // Fifty jobs that end at once check that waitIdle sees every one of them and that running
    // drops to zero as finished jobs are reaped.
    for (int i = 0; i < 50; ++i)
        group.start([&](const work::StopToken&) { ++runs; });
    QVERIFY(group.waitIdle(10s));
    QCOMPARE(runs.load(), 50);
    QCOMPARE(group.running(), 0);
    // A job that only waits keeps the group busy, so a short waitIdle fails until that job is
    // stopped.
    work::StopSource blocker = group.start([](const work::StopToken& token) { token.waitFor(1h); });
    QVERIFY(!group.waitIdle(20ms));
    blocker.requestStop();
    QVERIFY(group.waitIdle(10s));
}

void TstWorkerKit::jobShuttingItsOwnGroupDown() {
    // A job whose last act ends its owner (and with it the group) must not join itself or touch freed state.
    auto* group = new work::WorkerGroup;
    std::atomic<bool> done{false};
    // The job gets group by value and deletes it as its last use of the group. done is set only
    // after the delete returns, so a delete that blocked on this very job would leave QTRY waiting
    // until it gives up.
    group->start([&, group](const work::StopToken&) {
        delete group;
        done = true;
    });
    QTRY_VERIFY(done.load());
}

void TstWorkerKit::runThenDeliversOnReceiverThread() {
    work::WorkerGroup group;
    QObject receiver;
    std::thread::id worker_thread;
    std::thread::id delivered_thread;
    int delivered = 0;
    // The first function runs on a group thread. Its return value goes to the second function,
    // which runs on the receiver's thread.
    work::runThen(
        group, &receiver,
        [&](const work::StopToken&) {
            worker_thread = std::this_thread::get_id();
            return 42;
        },
        [&](int value) {
            delivered_thread = std::this_thread::get_id();
            delivered = value;
        });
    // QTRY_COMPARE turns the event loop, and that runs the queued delivery.
    QTRY_COMPARE(delivered, 42);
    QCOMPARE(delivered_thread, std::this_thread::get_id());
    QVERIFY(worker_thread != std::this_thread::get_id());
}

void TstWorkerKit::runThenDropsResultOfGoneReceiver() {
    work::WorkerGroup group;
    auto* receiver = new QObject;
    bool delivered = false;
    work::runThen(
        group, receiver, [](const work::StopToken&) { return 1; }, [&](int) { delivered = true; });
    QVERIFY(group.waitIdle(10s)); // the delivery is queued now
    // Deleting the receiver before the events run must drop the delivery instead of calling the
    // function.
    delete receiver;
    // Both calls flush the queued events, so any delivery would have run by the check below.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
}

void TstWorkerKit::runThenDropsResultOfStoppedJob() {
    work::WorkerGroup group;
    QObject receiver;
    bool delivered = false;
    std::atomic<bool> started{false};
    // runThen hands back the job's StopSource.
    const work::StopSource stop = work::runThen(
        group, &receiver,
        [&](const work::StopToken& token) {
            started = true;
            token.waitFor(1h);
            return 1;
        },
        [&](int) { delivered = true; });
    QTRY_VERIFY(started.load());
    // The stop ends the job's wait. The job still returns 1, but that result must not be
    // delivered.
    stop.requestStop();
    QVERIFY(group.waitIdle(10s));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
}

// The GUI-less main provides a QCoreApplication, whose event queue the runThen tests flush.
QTEST_GUILESS_MAIN(TstWorkerKit)
#include "tst_worker_kit.moc"
