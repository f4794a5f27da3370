/*
 * Drives the spin boxes of a shown main window with simulated keys and clicks and checks the text,
 * the number in the window's settings and the change signals. The fixture finds both boxes and
 * puts the focus into the horizontal one, so a test can type at once. The tests build on a
 * starting text of 25 and on limits of 0 and 100. Typing writes the setting straight away, while
 * the limits apply when the focus leaves, so the order of typing and leaving matters.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "spinedit.h"
#include "mainwindow.h"
#include "uitestsupport.h"

namespace {

// The two spin boxes inside the window, so that each change can be read
// from the settings it writes.
class SpinBoxTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        // A fatal failure in the base class only returns from its own function. Without this check
        // the lookups below would go on with a window that may not have been set up.
        if (HasFatalFailure())
            return;
        horizontal = window->findChild<SpinEdit *>(QStringLiteral("inputHorizontalSpace"));
        vertical = window->findChild<SpinEdit *>(QStringLiteral("inputVerticalSpace"));
        ASSERT_NE(horizontal, nullptr);
        ASSERT_NE(vertical, nullptr);
        edit = horizontal->lineEdit();
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
    }

    // The old text is deleted before anything is typed, so an empty `typed` still leaves the box
    // empty.
    void replaceText(const QString &typed)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, typed);
    }

    // Tab moves the focus on, which is the moment the box applies its limits.
    void leave() { QTest::keyClick(edit, Qt::Key_Tab); }

    std::int32_t field() const { return window->settings().horizontalSpace; }

    SpinEdit *horizontal = nullptr;
    SpinEdit *vertical = nullptr;
    QLineEdit *edit = nullptr;
};

TEST_F(SpinBoxTest, TypedValuesCountAtOnceAndAreLimitedWhenTheFocusLeaves)
{
    struct Case
    {
        const char *typed;
        // The setting before the focus leaves, with no limit applied yet.
        std::int32_t whileFocused;
        const char *afterLeaving;
        std::int32_t afterwards;
    };
    // "150" counts as 150 while typed and becomes 100 on leaving; "-20" becomes 0. Text that is no
    // number in range counts as 0 but stays as typed, as "99999999999" does because it exceeds 32
    // bits. "075" is 75, within the limits, so its leading zero stays.
    const Case cases[] = {
        {"150", 150, "100", 100},
        {"250", 250, "100", 100},
        {"-20", -20, "0", 0},
        {"", 0, "", 0},
        {"-", 0, "-", 0},
        {"+40", 40, "+40", 40},
        {"99999999999", 0, "99999999999", 0},
        {"075", 75, "075", 75},
        {"100", 100, "100", 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // The case before ended with Tab, so the focus has to be brought back.
        edit->setFocus();
        replaceText(QLatin1String(c.typed));
        EXPECT_EQ(horizontal->text(), QLatin1String(c.typed));
        EXPECT_EQ(field(), c.whileFocused);
        leave();
        EXPECT_FALSE(edit->hasFocus());
        EXPECT_EQ(horizontal->text(), QLatin1String(c.afterLeaving));
        EXPECT_EQ(field(), c.afterwards);
    }
    EXPECT_EQ(window->settings().verticalSpace, 50);
}

TEST_F(SpinBoxTest, OnlyDigitsAndSignsCanBeTyped)
{
    QSignalSpy changes(horizontal, &SpinEdit::textChanged);
    // Puts the cursor at the end with nothing selected, so that the Backspace further down removes
    // only the 5 of "25".
    edit->end(false);
    for (const char *refused : {"a", "Z", " ", ".", ",", "/", "e"})
        QTest::keyClicks(edit, QLatin1String(refused));
    EXPECT_EQ(horizontal->text(), QStringLiteral("25"));
    EXPECT_EQ(changes.count(), 0);

    // "25" becomes "2" and then "20-+". Signs are taken in any place, but the result is no number,
    // so the setting falls to 0.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral("0-+"));
    EXPECT_EQ(horizontal->text(), QStringLiteral("20-+"));
    EXPECT_EQ(field(), 0);

    // Pasting takes any text; it counts as 0 and stays on leaving.
    QGuiApplication::clipboard()->setText(QStringLiteral("ten"));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(horizontal->text(), QStringLiteral("ten"));
    EXPECT_EQ(field(), 0);
    leave();
    EXPECT_EQ(horizontal->text(), QStringLiteral("ten"));
    EXPECT_EQ(field(), 0);
}

TEST_F(SpinBoxTest, ArrowKeysAndButtonsStepByFiveWithinTheLimits)
{
    struct Case
    {
        const char *start;
        int direction; // +1 up, -1 down
        const char *after;
        int changes;
    };
    // A step adds or takes 5 and then applies the limits: 98 + 5 = 103 gives 100, and 150 - 5 =
    // 145 gives 100. "7" goes to 12, so steps do not round to multiples of five. Unreadable text
    // counts as 0, so "abc" down becomes "0" and signals once, while "0" down changes nothing and
    // signals nothing.
    const Case cases[] = {
        {"25", +1, "30", 1},  {"25", -1, "20", 1}, {"100", +1, "100", 0}, {"98", +1, "100", 1},
        {"0", -1, "0", 0},    {"3", -1, "0", 1},   {"", +1, "5", 1},       {"abc", -1, "0", 1},
        {"-20", +1, "0", 1},  {"150", -1, "100", 1}, {"7", +1, "12", 1},
    };
    for (const bool withButtons : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.start << (c.direction > 0 ? " up" : " down")
                                            << (withButtons ? " by button" : " by key"));
            // Clicking an arrow takes the focus into the box first.
            if (withButtons)
                window->findChild<QWidget *>(QStringLiteral("btnAbout"))->setFocus();
            else
                edit->setFocus();
            EXPECT_EQ(edit->hasFocus(), !withButtons);
            // Set before the spy exists, so that this change is not counted with the step's own.
            edit->setText(QLatin1String(c.start));
            QSignalSpy changes(horizontal, &SpinEdit::textChanged);
            if (withButtons) {
                auto *button = horizontal->findChild<QToolButton *>(
                    c.direction > 0 ? QStringLiteral("up") : QStringLiteral("down"));
                ASSERT_NE(button, nullptr);
                QTest::mouseClick(button, Qt::LeftButton);
                EXPECT_TRUE(edit->hasFocus());
            } else {
                QTest::keyClick(edit, c.direction > 0 ? Qt::Key_Up : Qt::Key_Down);
            }
            EXPECT_EQ(horizontal->text(), QLatin1String(c.after));
            EXPECT_EQ(changes.count(), c.changes);
            EXPECT_EQ(field(), QString::fromLatin1(c.after).toInt());
        }
    }
}

TEST_F(SpinBoxTest, SettingAValueSignalsOnlyAChange)
{
    // The first setValue(25) signals because the new box does not yet hold that text. The repeat
    // and the setText() with the same text add nothing, which leaves the count at 1.
    SpinEdit box;
    QSignalSpy changes(&box, &SpinEdit::textChanged);
    box.setValue(25);
    box.setValue(25);
    box.setText(QStringLiteral("25"));
    EXPECT_EQ(changes.count(), 1);
    box.setValue(50);
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(SpinBoxTest, EnterAndEscapeGoToTheWindow)
{
    QSignalSpy terminate(window.get(), &MainWindow::terminateRequested);
    // Enter neither closes the window nor alters the text. Escape is not kept by the box, so it
    // reaches the window and asks to end the program once.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(terminate.count(), 0);
    EXPECT_EQ(horizontal->text(), QStringLiteral("25"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(terminate.count(), 1);
}

} // namespace
