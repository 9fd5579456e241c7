// Runs a handler once a modal window of a type is open, as a user who answers a dialog does.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace whenmodal {

// The waits not yet met, with the test that asked for each.
struct Wait
{
    QPointer<QTimer> timer;
    std::string what;
};

inline QList<Wait> &pending()
{
    static QList<Wait> waits;
    return waits;
}

inline std::string currentTest()
{
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

inline void forget(QTimer *timer)
{
    pending().removeIf([timer](const Wait &w) { return w.timer == timer || !w.timer; });
    timer->stop();
    timer->deleteLater();
}

} // namespace whenmodal

// Runs `handler` once a modal window of type T is open (looked for every 10 ms). A window
// that has not opened within `limitMs` fails the test, and so does one that has not opened
// when the test ends (expectNoModalPending, from the fixture's TearDown).
template <typename T> void whenModal(std::function<void(T *)> handler, int limitMs = 30000)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    const std::string test = whenmodal::currentTest();
    const std::string what = std::string(T::staticMetaObject.className()) + " for " + test;
    whenmodal::pending().append({timer, what});
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, handler, clock, limitMs, what, test] {
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget())) {
            whenmodal::forget(timer);
            handler(w);
        } else if (clock->elapsed() > limitMs || whenmodal::currentTest() != test) {
            whenmodal::forget(timer);
            ADD_FAILURE() << "no " << what << " opened within " << clock->elapsed() << " ms";
        }
    });
    timer->start();
}

// Fails for every window that a wait of this test still waits for, and ends those waits.
inline void expectNoModalPending()
{
    const QList<whenmodal::Wait> waits = whenmodal::pending();
    whenmodal::pending().clear();
    for (const whenmodal::Wait &w : waits) {
        if (!w.timer)
            continue;
        ADD_FAILURE() << "no " << w.what << " opened before the test ended";
        w.timer->stop();
        w.timer->deleteLater();
    }
}
