// The window as a desktop user meets it: keyboard focus, the mouse wheel,
// the border and system menu, the typeface list, the About box, the
// desktop's scaling, errors at each handler's boundary, and the same sheet
// from the window as from the command line.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "directoryedit.h"
#include "errordisplay.h"
#include "fontcombobox.h"
#include "gradientcaption.h"
#include "core/indexerror.h"
#include "mainwindow.h"
#include "uitestsupport.h"

using namespace varnello;

namespace {

// Adds two helpers to the shown window: one answers the folder picker, the other reaches the
// Escape shortcut so that a test can activate it without a key event.
class DesktopTest : public ShownMainWindowTest
{
protected:
    void chooseFolder(const QString &answer)
    {
        auto *edit = control<DirectoryEdit>("inputDirectory");
        // The answer is copied into the function, since the edit can call it again after this
        // helper has returned.
        edit->setChooseFolder([answer](QWidget *, const QString &) { return answer; });
        edit->browse();
    }

    QShortcut *escapeShortcut()
    {
        for (QShortcut *shortcut : window->findChildren<QShortcut *>())
            if (shortcut->key() == QKeySequence(Qt::Key_Escape))
                return shortcut;
        // The function returns a pointer, so a fatal assertion is not possible here; a missing
        // shortcut is recorded and null returned.
        ADD_FAILURE() << "no Esc shortcut";
        return nullptr;
    }
};

// Small pictures made here, named 1.jpg, 2.jpg, ...
void writePictures(const QDir &folder, int count)
{
    for (int i = 1; i <= count; ++i) {
        // The width grows with the number, 67 for the first picture and 74 for the second, and the
        // hue moves by 50, so that the pictures differ in shape and colour.
        QImage picture(60 + 7 * i, 45, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 50 % 360, 180, 220));
        ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("%1.jpg").arg(i)), "JPEG"));
    }
}

TEST_F(DesktopTest, EscapeReachingTheWindowWithAListOpenOnlyClosesTheList)
{
    // Under a window manager the window's own Esc handling can see the key
    // before the open list does.
    QSignalSpy terminate(window.get(), &MainWindow::terminateRequested);
    for (const char *name : {"inputBGColor", "inputThumbsize", "inputFontName", "inputThumbsRow"}) {
        SCOPED_TRACE(name);
        auto *box = control<QComboBox>(name);
        box->setFocus();
        const QString before = box->currentText();
        // Alt+Down opens the list of a combo box.
        QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
        ASSERT_NE(QApplication::activePopupWidget(), nullptr);
        // Emitting the signal leaves out the key's normal way, on which the open list would take
        // it first. The window's handler is thus sure to run while the list is open.
        emit escapeShortcut()->activated();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        // The list has to close without choosing another entry.
        EXPECT_EQ(box->currentText(), before);
        EXPECT_EQ(terminate.count(), 0);
    }

    // As openbox delivers it: the key's first event closes the list on its
    // way, and then the key comes to the window's shortcut.
    auto *rows = control<QComboBox>("inputThumbsRow");
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_Down, Qt::AltModifier);
    QWidget *popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // Here the list is already closed when the shortcut fires, so looking for an open popup is not
    // enough. The window must tell from what came before that this Escape was spent on the list.
    QKeyEvent firstEvent(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    // The event goes to the child that has the popup's focus, or to the popup itself if none has.
    QApplication::sendEvent(popup->focusWidget() ? popup->focusWidget() : popup, &firstEvent);
    rows->hidePopup();
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    emit escapeShortcut()->activated();
    EXPECT_EQ(terminate.count(), 0);

    // The next Esc, with no list open, presses "&Exit".
    QTest::keyClick(rows, Qt::Key_Escape);
    // Ignoring an Escape may last for one key only; this fresh one has to end the program.
    EXPECT_EQ(terminate.count(), 1);
}

TEST_F(DesktopTest, FocusReturnsAfterARunToTheControlThatHadIt)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    writePictures(QDir(temp.path()), 2);
    chooseFolder(temp.path());

    auto *caption = control<QLineEdit>("inputCaption");
    auto *process = control<QPushButton>("btnProcess");
    struct Start
    {
        QWidget *focused;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Alt+P starts the run while the focus is in the caption, so the focus must not move to the
    // button. Enter starts it from the button itself, which is disabled during a run and can lose
    // the focus by that.
    const Start starts[] = {
        {caption, Qt::Key_P, Qt::AltModifier},
        {process, Qt::Key_Return, Qt::NoModifier},
    };
    for (const Start &start : starts) {
        SCOPED_TRACE(start.focused->objectName().toStdString());
        start.focused->setFocus();
        // A new spy for each round, so the wait and its result belong to this run alone.
        QSignalSpy finished(window.get(), &MainWindow::runFinished);
        QTest::keyClick(start.focused, start.key, start.modifiers);
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_EQ(window->statusText(), QStringLiteral(" Status: Idle."));
        EXPECT_EQ(QApplication::focusWidget(), start.focused);
    }
    EXPECT_TRUE(captured.boxes.empty());
    caption->setFocus();
    // The keys go to whichever widget has the focus, not to the caption by name, so the setting
    // shows that a user could simply type on.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Trip"));
    EXPECT_EQ(window->settings().indexCaption, QStringLiteral("Trip"));
}

TEST(TypefaceList, EachFamilyOnceWithoutItsFoundry)
{
    // A bracketed part at the end is dropped, also with a blank inside as in "[URW ]". The three
    // forms of C059 become one entry, while "Odd [name] here" stays whole because its bracket is
    // not at the end. "abc" comes before "C059", so the order ignores case.
    const QStringList families = {"Nimbus Sans [UKWN]", "C059 [urw]", "DejaVu Sans", "C059 [UKWN]",
                                  "Nimbus Sans [URW ]", "abc", "Odd [name] here", "C059"};
    EXPECT_EQ(typefaceFamilies(families),
              QStringList({"abc", "C059", "DejaVu Sans", "Nimbus Sans", "Odd [name] here"}));
}

TEST_F(DesktopTest, TheTypefaceBoxListsEveryInstalledFamilyOnce)
{
    auto *box = control<QComboBox>("inputFontName");
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown.append(box->itemText(i));
    EXPECT_EQ(shown, typefaceFamilies(QFontDatabase::families()));
    // removeDuplicates() returns how many entries it took out, so 0 means that no family was
    // listed twice.
    EXPECT_EQ(shown.removeDuplicates(), 0);
    for (const QString &name : shown)
        EXPECT_FALSE(name.endsWith(u']')) << name.toStdString();
    // The test needs this family to be installed where it runs.
    EXPECT_TRUE(shown.contains(QStringLiteral("DejaVu Sans")));
    box->setCurrentIndex(box->findText(QStringLiteral("DejaVu Sans")));
    QTest::mouseClick(control<QPushButton>("btnProcess"), Qt::LeftButton);
    EXPECT_EQ(window->settings().fontName, QStringLiteral("DejaVu Sans"));
}

TEST_F(DesktopTest, AOnePixelBorderRunsRoundTheWholeWindow)
{
    const QImage image = window->grab().toImage();
    // Equal sizes mean that a pixel of the image is a pixel of the window, which the coordinates
    // below rely on.
    ASSERT_EQ(image.size(), window->size());
    const QRgb border = window->palette().color(QPalette::Shadow).rgb();
    // If the border had the colour of the background, the checks below would pass with no border
    // drawn.
    ASSERT_NE(border, window->palette().color(QPalette::Window).rgb());
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    // Every seventh pixel is sampled along each edge, enough to notice a side that is missing or
    // covered.
    for (int x = 0; x <= right; x += 7) {
        EXPECT_EQ(image.pixel(x, 0), border) << x;
        EXPECT_EQ(image.pixel(x, bottom), border) << x;
    }
    for (int y = 0; y <= bottom; y += 7) {
        EXPECT_EQ(image.pixel(0, y), border) << y;
        EXPECT_EQ(image.pixel(right, y), border) << y;
    }
    // Inside the border: the title bar at the top, the client area below it.
    const QWidget *bar = control<QWidget>("auxGradientCaption");
    // The sizes add up with one pixel of border on each side: 492 + 2 = 494 across, and the bar's
    // height + 336 + 2 = the bar's height + 338 down.
    EXPECT_EQ(bar->geometry(), QRect(1, 1, 492, bar->height()));
    EXPECT_EQ(window->clientArea()->geometry(), QRect(1, 1 + bar->height(), 492, 336));
    EXPECT_EQ(window->size(), QSize(494, bar->height() + 338));
}

TEST_F(DesktopTest, TheSystemMenuOpensFromTheIconARightClickAndAltSpace)
{
    auto *bar = control<GradientCaption>("auxGradientCaption");
    QMenu *menu = bar->systemMenu();
    ASSERT_NE(menu, nullptr);

    // The icon takes a left click, the rest of the bar a right click, and Alt+Space works from a
    // control elsewhere in the window.
    const std::function<void()> ways[] = {
        [&] { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->iconSquare().center()); },
        [&] { QTest::mouseClick(bar, Qt::RightButton, {}, QPoint(bar->captionArea().width() / 2, 5)); },
        [&] { QTest::keyClick(control<QLineEdit>("inputCaption"), Qt::Key_Space, Qt::AltModifier); },
    };
    for (const auto &open : ways) {
        ASSERT_FALSE(menu->isVisible());
        // The menu has to open without blocking, as the checks that follow run while it is
        // visible.
        open();
        EXPECT_TRUE(menu->isVisible());
        menu->hide();
    }

    struct Entry
    {
        const char *text;
        bool enabled;
    };
    // An empty text stands for a separator, and its flag is not compared. The order matters beyond
    // this table: the steps below pick Move as entry 1 and Close as entry 6.
    const Entry entries[] = {{"&Restore", false}, {"&Move", true},     {"&Size", false},
                             {"Mi&nimize", true}, {"Ma&ximize", false}, {"", false},
                             {"&Close\tAlt+F4", true}, {"", false},
                             {"&Options...\tCtrl+,", true}};
    bar->showSystemMenu();
    const QList<QAction *> actions = menu->actions();
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(actions.size(), qsizetype(std::size(entries)));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i]->text(), QLatin1String(entries[i].text)) << i;
        if (!actions[i]->isSeparator()) {
            EXPECT_EQ(actions[i]->isEnabled(), entries[i].enabled) << entries[i].text;
        }
    }

    // Move: the arrows move the window, Esc puts it back, Enter keeps it.
    const QPoint start = window->pos();
    // Move starts a mode in which the bar takes the keys. Each arrow shifts the window by 8
    // pixels, so Right and Down give (8, 8), and Escape returns to `start`.
    actions[1]->trigger();
    menu->hide();
    ASSERT_TRUE(bar->isMovingByKeyboard());
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_Down);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), start + QPoint(8, 8));
    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_FALSE(bar->isMovingByKeyboard());
    EXPECT_EQ(window->pos(), start);
    // The second move begins at `start` again. Left and then Enter leave the window 8 pixels to
    // the left, which shows that Enter keeps the place.
    actions[1]->trigger();
    QTest::keyClick(bar, Qt::Key_Left);
    QTest::keyClick(bar, Qt::Key_Return);
    EXPECT_EQ(window->pos(), start + QPoint(-8, 0));

    // Close ends the program as "&Exit" does.
    QSignalSpy terminate(window.get(), &MainWindow::terminateRequested);
    actions[6]->trigger();
    EXPECT_EQ(terminate.count(), 1);
}

TEST_F(DesktopTest, TheWheelChangesAListOnlyWhileItHasTheFocus)
{
    auto *size = control<QComboBox>("inputThumbsize");
    auto *caption = control<QLineEdit>("inputCaption");
    // Sends one notch downwards, an angle of -120, to the middle of the widget. It goes straight
    // to the widget, so no real pointer has to be there.
    const auto turnWheelOver = [](QWidget *widget) {
        const QPointF at(widget->width() / 2, widget->height() / 2);
        QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &wheel);
    };
    for (const char *name : {"inputBGColor", "inputFGColor", "inputFontName", "inputThumbsize",
                             "inputThumbsPerRow", "inputThumbsRow"}) {
        auto *box = control<QComboBox>(name);
        // Strong focus takes Tab and clicks but not the wheel. With wheel focus, turning the wheel
        // over a list would first move the focus there and then change the entry.
        EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus) << name;
        caption->setFocus();
        const QString before = box->currentText();
        turnWheelOver(box);
        EXPECT_EQ(box->currentText(), before) << name;
        EXPECT_TRUE(caption->hasFocus()) << name;
    }
    // The size had no focus in the loop, so it still has its starting value.
    EXPECT_EQ(window->settings().thumbSize, 120);

    size->setFocus();
    turnWheelOver(size);
    // With the focus in the list, one notch goes one entry down, from 120 to 140, and the setting
    // follows.
    EXPECT_EQ(size->currentText(), QStringLiteral("140 x 140"));
    EXPECT_EQ(window->settings().thumbSize, 140);
}

TEST_F(DesktopTest, TheFolderButtonIsSeventeenPixelsWideAtTheEditsRightEnd)
{
    auto *edit = control<DirectoryEdit>("inputDirectory");
    QToolButton *button = edit->button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->width(), 17);
    EXPECT_TRUE(edit->rect().contains(button->geometry()));
    // The edit's last column is width - 1, so at most three columns of frame may lie to the right
    // of the button.
    EXPECT_GE(button->geometry().right(), edit->width() - 4);
    EXPECT_FALSE(button->icon().isNull());

    int asked = 0;
    // The empty answer stands for a picker closed without a choice; here only the number of
    // questions counts.
    edit->setChooseFolder([&asked](QWidget *, const QString &) {
        ++asked;
        return QString();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
}

TEST_F(DesktopTest, AfterAFailedRunChoosingTheFolderAgainReadsItAgain)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDir folder(temp.path());
    writePictures(folder, 1);
    // The name ends in .jpg but the content is plain text, so the file is listed as a picture and
    // the run then fails on it.
    QFile broken(folder.filePath(QStringLiteral("2.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("no picture");
    broken.close();
    chooseFolder(folder.path());

    QSignalSpy finished(window.get(), &MainWindow::runFinished);
    QTest::mouseClick(control<QPushButton>("btnProcess"), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(60000));
    // The failed run shows exactly one message.
    ASSERT_EQ(captured.boxes.size(), 1u);

    // The user removes the bad picture and picks the same folder again.
    ASSERT_TRUE(folder.remove(QStringLiteral("2.jpg")));
    chooseFolder(folder.path());
    // The path is the same as before, so an edit that reacted only to a new path would still count
    // two files. The count of 1 proves that the folder was read again.
    EXPECT_EQ(window->statusText(), QStringLiteral("1 files found "));
    QTest::mouseClick(control<QPushButton>("btnProcess"), Qt::LeftButton);
    // The spy is the one from the first run; wait() asks for a further signal, not for the one
    // already recorded.
    ASSERT_TRUE(finished.wait(60000));
    // Still the one box of the first run, so the second ended without a message.
    EXPECT_EQ(captured.boxes.size(), 1u);
    EXPECT_TRUE(folder.exists(QStringLiteral("Index1.jpg")));
}

TEST_F(DesktopTest, EachParagraphOfTheAboutBoxStandsOnOneLine)
{
    QString text = MainWindow::aboutText();
    // The text may separate its lines with carriage returns; they become line feeds before the box
    // is made, and the search below compares with this changed text.
    text.replace(u'\r', u'\n');
    std::unique_ptr<QMessageBox> box =
        createMessageBox(window.get(), QMessageBox::Information, QStringLiteral("About Varnello"), text);
    // Non-modal and shown with show(), so the test goes on while the box is open and can measure
    // it.
    box->setWindowModality(Qt::NonModal);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    QLabel *label = nullptr;
    // A message box can have more than one label, so the right one is found by its text.
    for (QLabel *candidate : box->findChildren<QLabel *>())
        if (candidate->text() == text)
            label = candidate;
    ASSERT_NE(label, nullptr);
    // The box wraps its text only when a line would be too long for it.
    EXPECT_FALSE(label->wordWrap());
    // Each paragraph is measured in the label's own font. One wider than the label's contents
    // would have to break or be cut off.
    for (const QString &paragraph : text.split(QStringLiteral("\n\n")))
        EXPECT_LE(label->fontMetrics().horizontalAdvance(paragraph), label->contentsRect().width())
            << paragraph.toStdString();
    box->hide();
}

TEST(RunPixelsPerInch, IsTheLogicalSettingTimesTheDevicePixelRatio)
{
    struct Case
    {
        qreal logicalDpi;
        qreal ratio;
        int expected;
    };
    // The product is rounded to the nearest whole number: 95.9 x 1.25 = 119.875 gives 120, where
    // cutting off the fraction would give 119.
    const Case cases[] = {{96, 1, 96}, {96, 1.25, 120}, {96, 1.5, 144}, {96, 2, 192},
                          {120, 1, 120}, {72, 1, 72}, {95.9, 1.25, 120}};
    for (const Case &c : cases)
        EXPECT_EQ(pixelsPerInchOf(c.logicalDpi, c.ratio), c.expected) << c.logicalDpi << " " << c.ratio;
}

TEST(RunPixelsPerInch, FollowsTheDesktopsScalingWhileTheWindowKeepsItsLayout)
{
    // Run once as it comes and once with QT_FONT_DPI=120 (a 125 % desktop).
    const int desktop = qEnvironmentVariableIsSet("QT_FONT_DPI") ? qEnvironmentVariableIntValue("QT_FONT_DPI") : 96;
    MainWindow window;
    // The window is not shown here, so the resolution for a run must be known before it appears on
    // a screen.
    EXPECT_EQ(window.runPixelsPerInch(), desktop);
    // Qt scales the window itself; its own layout stays at 96.
    EXPECT_EQ(window.pixelsPerInch(), 96);
    EXPECT_EQ(window.clientArea()->size(), QSize(492, 336));
}

TEST_F(DesktopTest, AnErrorInAHandlerStopsAtItsBoundary)
{
    // Called directly, not through the event loop: were the error to leave
    // the handler, it would reach this test instead of the error display.
    std::vector<QString> shown;
    bool failNext = true;
    // Both the About box and the error display use this function. The first call, for the About
    // box, throws; the second brings the message about that error and is recorded, so `shown`
    // begins with the error and not with the About text.
    setMessageBoxFunction([&](QWidget *, QMessageBox::Icon, const QString &, const QString &text) {
        if (failNext) {
            failNext = false;
            throw IndexError(QStringLiteral("Out of system resources"));
        }
        shown.push_back(text);
    });
    EXPECT_NO_THROW(control<QPushButton>("btnAbout")->click());
    ASSERT_EQ(shown.size(), 1u);
    // The error display adds the full stop; the thrown text has none.
    EXPECT_EQ(shown[0], QStringLiteral("Out of system resources."));

    auto *edit = control<DirectoryEdit>("inputDirectory");
    edit->setChooseFolder([](QWidget *, const QString &) -> QString {
        throw IndexError(QStringLiteral("Cannot open file /media/cdrom"));
    });
    EXPECT_NO_THROW(edit->button()->click());
    // Alt+Down in the edit opens the picker as its button does. Each of the two ways adds one
    // message, which brings the count from 1 to 3.
    EXPECT_NO_THROW(QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier));
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2], QStringLiteral("Cannot open file /media/cdrom."));
    // The picker failed before giving an answer, so the folder stays empty.
    EXPECT_EQ(edit->text(), QString());
    // The window goes on.
    EXPECT_NO_THROW(control<QPushButton>("btnAbout")->click());
    // `failNext` has been false since the first click, so this time the About text itself is
    // recorded as the fourth entry.
    EXPECT_EQ(shown.size(), 4u);
}

#ifdef VARNELLO_SHEETS_PROGRAM
TEST(FrontEnds, TheWindowAndTheCommandLineDrawTheSameSheet)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDir root(temp.path());
    // Each front end gets a folder of its own with equal pictures, so both can write Index1.jpg
    // without meeting the other's sheet.
    ASSERT_TRUE(root.mkdir(QStringLiteral("window")) && root.mkdir(QStringLiteral("cli")));
    const QDir byWindow(root.filePath(QStringLiteral("window")));
    const QDir byCli(root.filePath(QStringLiteral("cli")));
    writePictures(byWindow, 2);
    writePictures(byCli, 2);

    // This test has no fixture, so it records the message boxes itself, and does so before the
    // window exists.
    CapturedBoxes captured;
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *edit = window.findChild<DirectoryEdit *>(QStringLiteral("inputDirectory"));
    edit->setChooseFolder([&](QWidget *, const QString &) { return byWindow.path(); });
    edit->browse();
    window.findChild<QLineEdit *>(QStringLiteral("inputCaption"))->setText(QStringLiteral("Same sheet"));
    QSignalSpy finished(&window, &MainWindow::runFinished);
    window.findChild<QPushButton *>(QStringLiteral("btnProcess"))->click();
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_TRUE(captured.boxes.empty()) << captured.boxes.front().text.toStdString();

    // Everything that could make the sheets differ is handed over: the window's resolution, the
    // caption and the typeface. The folder comes last.
    QStringList arguments = {QStringLiteral("--quiet"), QStringLiteral("--dpi"),
                             QString::number(window.runPixelsPerInch()), QStringLiteral("--caption"),
                             QStringLiteral("Same sheet")};
    // The typeface is passed only when the window has one; otherwise the program is left to its
    // own choice.
    if (!window.settings().fontName.isEmpty())
        arguments << QStringLiteral("--font") << window.settings().fontName;
    arguments << byCli.path();
    // The command line as a user starts it, without the desktop's scaling.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program would inherit these from the test's environment. Without them, --dpi is what
    // tells it the window's resolution.
    environment.remove(QStringLiteral("QT_FONT_DPI"));
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(VARNELLO_SHEETS_PROGRAM), arguments);
    // False when the program does not start at all as well as when it takes more than a minute.
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

    // The same encoder wrote both, so equal rasters give equal pictures.
    const QImage windowSheet(byWindow.filePath(QStringLiteral("Index1.jpg")));
    const QImage cliSheet(byCli.filePath(QStringLiteral("Index1.jpg")));
    ASSERT_FALSE(windowSheet.isNull());
    // Has to hold before the loop, which reads both images with the coordinates of the first. A
    // sheet the program did not write loads as a null image of size 0 x 0 and fails here.
    ASSERT_EQ(windowSheet.size(), cliSheet.size());
    // Each unequal pixel adds one, so a failure tells how far the sheets are apart and not just
    // that they differ.
    qint64 differing = 0;
    for (int y = 0; y < windowSheet.height(); ++y)
        for (int x = 0; x < windowSheet.width(); ++x)
            differing += windowSheet.pixel(x, y) != cliSheet.pixel(x, y);
    EXPECT_EQ(differing, 0) << "on the " << QGuiApplication::platformName().toStdString()
                            << " platform at " << window.runPixelsPerInch() << " pixels per inch";
}
#endif

} // namespace
