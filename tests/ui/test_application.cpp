/*
 * Drives the application object through whole runs to check how it starts, reports errors and
 * ends. A test hands run a function that makes the main window; where there is a window, that
 * function also queues the test's steps on a zero timer, since run returns only after the window
 * has been left. The message boxes shown meanwhile are read from a CapturedBoxes object. The tests
 * share the one application instance, so run has to work repeatedly in one process.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "gradientcaption.h"
#include "core/indexerror.h"
#include "mainwindow.h"
#include "uitestsupport.h"
#include "varnelloapplication.h"

using namespace varnello;

namespace {

// The cast is unchecked: the test program must have created a VarnelloApplication before any test
// runs.
VarnelloApplication &application()
{
    return *static_cast<VarnelloApplication *>(QCoreApplication::instance());
}

// Errors that no handler of ours guards, shown by the application over the
// window it holds.
void throwFromUnguardedEvents(MainWindow &window, CapturedBoxes &captured)
{
    // A failed assertion leaves only this function, so the caller still ends the run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *openFails = new QPushButton(QStringLiteral("open"), window.clientArea());
    QObject::connect(openFails, &QPushButton::clicked, [] {
        throw IndexError(QStringLiteral("Cannot open file /tmp/photos/a.jpg"));
    });
    auto *memoryFails = new QPushButton(QStringLiteral("memory"), window.clientArea());
    QObject::connect(memoryFails, &QPushButton::clicked, [] { throw std::bad_alloc(); });
    // Children added to a window already on screen stay hidden until they are shown.
    openFails->show();
    memoryFails->show();

    QTest::mouseClick(openFails, Qt::LeftButton);
    QTest::mouseClick(memoryFails, Qt::LeftButton);
    // The first button once more: an error already shown must not keep later ones from being
    // shown.
    QTest::mouseClick(openFails, Qt::LeftButton);
    ASSERT_EQ(captured.boxes.size(), 3u);
    EXPECT_EQ(captured.boxes[0].text, QStringLiteral("Cannot open file /tmp/photos/a.jpg."));
    EXPECT_EQ(captured.boxes[1].text, QStringLiteral("std::bad_alloc."));
    for (const ShownBox &box : captured.boxes) {
        EXPECT_EQ(box.caption, QStringLiteral("Varnello"));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.owner, &window);
    }

    // An error from an event that is no input: a timer.
    QTimer::singleShot(0, &window, [] { throw IndexError(QStringLiteral("Stream read error")); });
    // Gives the zero timer a turn of the event loop; the throw happens in here, not in the line
    // that starts the timer.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    ASSERT_EQ(captured.boxes.size(), 4u);
    EXPECT_EQ(captured.boxes[3].text, QStringLiteral("Stream read error."));
    EXPECT_EQ(captured.boxes[3].owner, &window);

    // The window still works.
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnAbout")), Qt::LeftButton);
    ASSERT_EQ(captured.boxes.size(), 5u);
    EXPECT_EQ(captured.boxes[4].caption, QStringLiteral("About Varnello"));
}

TEST(ErrorGuard, AnErrorInAHandlerIsShownAndTheProgramGoesOn)
{
    CapturedBoxes captured;
    const int code = application().run([&] {
        auto window = std::make_unique<MainWindow>();
        // Taken before ownership passes to run with the return value; the queued steps need the
        // window afterwards.
        MainWindow *raw = window.get();
        // Cannot fire before the event loop turns, so the steps start only after the window has
        // been handed over.
        QTimer::singleShot(0, raw, [raw, &captured] {
            throwFromUnguardedEvents(*raw, captured);
            // Ends the run; without it the test would not come back from run.
            raw->requestTerminate();
        });
        return window;
    });
    EXPECT_EQ(code, 0);
}

TEST(Application, EveryWayOutEndsWithCodeZeroAndDestroysTheWindowOnce)
{
    struct Way
    {
        const char *name;
        // Has to bring the run to its end, as nothing else in the loop below does so.
        std::function<void(MainWindow &)> leave;
    };
    const Way ways[] = {
        {"Exit button",
         [](MainWindow &w) {
             QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("btnExit")), Qt::LeftButton);
         }},
        {"Alt+E",
         [](MainWindow &w) {
             // Qt matches shortcuts in the active window only, so the window must be active before
             // the key is sent.
             w.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
             QTest::keyClick(&w, Qt::Key_E, Qt::AltModifier);
         }},
        {"Esc",
         [](MainWindow &w) {
             w.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
             // Sent to an input field and not to the window, so Esc has to work from within a
             // child.
             QTest::keyClick(w.findChild<QWidget *>(QStringLiteral("inputCaption")), Qt::Key_Escape);
         }},
        {"title bar close button",
         [](MainWindow &w) {
             auto *caption = w.findChild<GradientCaption *>(QStringLiteral("auxGradientCaption"));
             // Searched for below the caption, so that a button of the same name elsewhere is not
             // taken.
             QTest::mouseClick(caption->findChild<QToolButton *>(QStringLiteral("close")),
                               Qt::LeftButton);
         }},
        {"closing the window", [](MainWindow &w) { w.close(); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        CapturedBoxes captured;
        int destroyed = 0;
        const int code = application().run([&] {
            auto window = std::make_unique<MainWindow>();
            // The counter lives outside run, so it is still there when the window is destroyed.
            QObject::connect(window.get(), &QObject::destroyed, [&destroyed] { ++destroyed; });
            MainWindow *raw = window.get();
            QTimer::singleShot(0, raw, [raw, &way] {
                ASSERT_TRUE(QTest::qWaitForWindowExposed(raw));
                way.leave(*raw);
            });
            return window;
        });
        EXPECT_EQ(code, 0);
        // Read straight after run: 0 would mean a window that outlives the run.
        EXPECT_EQ(destroyed, 1);
        EXPECT_TRUE(captured.boxes.empty());
    }
}

TEST(Application, AWindowThatCannotBeMadeEndsWithCodeOne)
{
    CapturedBoxes captured;
    // The return type is spelled out because a body that only throws would be deduced as void.
    const int code = application().run([]() -> std::unique_ptr<MainWindow> {
        throw IndexError(QStringLiteral("Cannot create the window"));
    });
    EXPECT_EQ(code, 1);
    ASSERT_EQ(captured.boxes.size(), 1u);
    const ShownBox &box = captured.boxes[0];
    EXPECT_EQ(box.caption, QStringLiteral("Application Error"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    // No window was made, so the box has no owner.
    EXPECT_EQ(box.owner, nullptr);
    // The address after "at" varies, so only the text on both sides of it is compared.
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Exception IndexError in module test_ui at ")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith(QStringLiteral(".\nCannot create the window.")))
        << box.text.toStdString();
}

} // namespace
