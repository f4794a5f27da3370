/*
 * Drives the index window with key presses, mouse clicks and a stubbed folder dialog, then reads
 * back its settings, status text, file list, captured message boxes and the sheets on disk. Window
 * tests share a fixture that chooses folders; a second fixture built on it also presses "&Process"
 * and waits for the run to end. Other tests leave the window out and use a colour box or the run
 * thread directly. Where a run must be caught midway, an observer called on the run's thread or a
 * lock on the folder holds it there, and atomics carry the news back to the test's thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStringListModel>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "colorcombobox.h"
#include "directoryedit.h"
#include "gradientcaption.h"
#include "draw/sheetraster.h"
#include "picture/jpeg/jpegreader.h"
#include "output/jpegwriter.h"
#include "files/replacingfile.h"
#include "run/indexrun.h"
#include "indexrunthread.h"
#include "spinedit.h"
#include "mainwindow.h"
#include "typefacedelegate.h"
#include "uitestsupport.h"

using namespace varnello;

namespace {

// Adds folder choosing to the shown window. A test either calls chooseFolder() for the whole step,
// or answerFolderDialog() alone when it wants to open the dialog by some other way, such as a key.
// The stub stays in the folder edit until the next call replaces it, so a later browse() gets the
// same answer again.
class MainWindowTest : public ShownMainWindowTest
{
protected:
    // Puts a stand-in for the folder dialog into the folder edit: it
    // records where it started and answers `answer` (empty: Cancel).
    void answerFolderDialog(const QString &answer)
    {
        // The lambda outlives this call, so it holds `answer` by value; a reference to the
        // parameter could dangle by the time the edit asks for a folder. `this` is held for
        // dialogStarts, which the fixture owns.
        control<DirectoryEdit>("inputDirectory")
            ->setChooseFolder([this, answer](QWidget *, const QString &startFolder) {
                dialogStarts.append(startFolder);
                return answer;
            });
    }

    // Goes through browse() instead of setting the text, so the edit's own handling of the answer
    // and the window's scan both take part. Everything happens before browse() returns: callers
    // check the text, settings and file list on the next line.
    void chooseFolder(const QString &answer)
    {
        answerFolderDialog(answer);
        control<DirectoryEdit>("inputDirectory")->browse();
    }

    // Start folders in the order the dialogs were opened, cancelled ones included, as the stub
    // records before it answers.
    QStringList dialogStarts;
};

// The window's default typeface can only be selected where the machine has it, so the expected
// text of the font box depends on this. Letter case is ignored in the comparison.
bool verdanaInstalled()
{
    const QStringList families = QFontDatabase::families();
    return families.contains(QStringLiteral("Verdana"), Qt::CaseInsensitive);
}

TEST_F(MainWindowTest, StartsWithTheDefaultsInControlsAndSettings)
{
    // Compares the whole structure with a default-built one, so a default changed in IndexSettings
    // alone passes here and is caught by the control texts below, which are spelled out.
    EXPECT_EQ(window->settings(), IndexSettings{});
    EXPECT_EQ(window->imageFileList().count(), 0);

    // Qt treats a null and an empty QString as equal, so comparing with QString() asks only that
    // there be no text.
    EXPECT_EQ(control<DirectoryEdit>("inputDirectory")->text(), QString());
    EXPECT_TRUE(control<DirectoryEdit>("inputDirectory")->isReadOnly());
    EXPECT_EQ(control<ColorComboBox>("inputBGColor")->currentText(), QStringLiteral("White"));
    EXPECT_EQ(control<ColorComboBox>("inputFGColor")->currentText(), QStringLiteral("Black"));
    EXPECT_EQ(control<QComboBox>("inputThumbsize")->currentText(), QStringLiteral("120 x 120"));
    EXPECT_EQ(control<QComboBox>("inputThumbsPerRow")->currentText(), QStringLiteral("5"));
    EXPECT_EQ(control<QComboBox>("inputThumbsRow")->currentText(), QStringLiteral("5"));
    EXPECT_EQ(control<QLineEdit>("inputIndexName")->text(), QStringLiteral("Index"));
    EXPECT_EQ(control<QLineEdit>("inputCaption")->text(), QString());
    EXPECT_EQ(control<SpinEdit>("inputHorizontalSpace")->text(), QStringLiteral("25"));
    EXPECT_EQ(control<SpinEdit>("inputVerticalSpace")->text(), QStringLiteral("50"));
    EXPECT_FALSE(control<QCheckBox>("inputAddBorder")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("inputAddFrame")->isChecked());
    // Without Verdana on the machine the box is expected to show nothing, not some substitute
    // typeface.
    EXPECT_EQ(control<QComboBox>("inputFontName")->currentText(),
              verdanaInstalled() ? QStringLiteral("Verdana") : QString());
    EXPECT_EQ(window->statusText(), QStringLiteral(" Status: Idle."));
    // One text across the whole bar, nothing beside it.
    QStatusBar *bar = control<QStatusBar>("StatusBar");
    // Only direct children count: the search would otherwise also go into whatever those widgets
    // contain. The ASSERT on the size guards the inBar[0] that follows.
    const QList<QWidget *> inBar = bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(inBar.size(), 1);
    EXPECT_EQ(qobject_cast<QLabel *>(inBar[0])->text(), window->statusText());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Varnello"));
    EXPECT_EQ(control<GradientCaption>("auxGradientCaption")->title(), QStringLiteral("Varnello"));
}

TEST_F(MainWindowTest, ControlsStandWhereTheyBelongAndCarryTheirTexts)
{
    // The places below are pixel values for 96 pixels per inch. At another density each row would
    // fail, so the test ends here instead.
    ASSERT_EQ(window->pixelsPerInch(), 96);
    EXPECT_EQ(window->clientArea()->size(), QSize(492, 336));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // A one-pixel border all round, title bar included.
    EXPECT_EQ(window->clientArea()->x(), 1);
    // QRect::right() is x + width - 1, one less than the true edge. With x = 1 and a width of 492
    // it gives 492; adding 1 for the true edge and 1 for the border makes 494, the expected window
    // width. The same holds for bottom() and the height.
    EXPECT_EQ(window->clientArea()->geometry().right() + 2, window->width());
    EXPECT_EQ(window->clientArea()->geometry().bottom() + 2, window->height());
    EXPECT_EQ(control<QWidget>("auxGradientCaption")->pos(), QPoint(1, 1));

    struct Place
    {
        const char *name;
        QRect geometry;
        const char *text; // a label's or a button's text; nullptr otherwise
    };
    const Place places[] = {
        {"inputDirectory", {216, 8, 273, 20}, nullptr},
        {"inputBGColor", {216, 32, 273, 20}, nullptr},
        {"inputFGColor", {216, 56, 273, 20}, nullptr},
        {"inputFontName", {216, 80, 273, 20}, nullptr},
        {"inputThumbsize", {216, 104, 273, 21}, nullptr},
        {"inputThumbsPerRow", {216, 128, 88, 21}, nullptr},
        {"inputThumbsRow", {400, 128, 89, 21}, nullptr},
        {"inputIndexName", {216, 152, 273, 21}, nullptr},
        {"inputCaption", {216, 176, 273, 21}, nullptr},
        {"inputHorizontalSpace", {216, 200, 89, 21}, nullptr},
        {"inputVerticalSpace", {400, 200, 89, 21}, nullptr},
        {"inputAddBorder", {216, 224, 273, 22}, "Add a border to each thumbnail"},
        {"inputAddFrame", {216, 248, 272, 22}, "Add a frame to each thumbnail"},
        {"btnAbout", {8, 280, 137, 33}, "&About"},
        {"btnProcess", {216, 280, 137, 33}, "&Process"},
        {"btnExit", {360, 280, 129, 33}, "&Exit"},
        {"StatusBar", {0, 317, 492, 19}, nullptr},
        {"textDirectory", {8, 8, 185, 22}, "Select the directory to process"},
        {"textBGColor", {8, 32, 185, 22}, "Select the background color"},
        {"textFGColor", {8, 56, 185, 22}, "Select the foreground color"},
        {"textFont", {8, 80, 185, 22}, "Select the font for the captions"},
        {"textThumbSize", {8, 104, 185, 22}, "Select the size of the thumbs"},
        {"textThumbsPerRow", {8, 128, 185, 22}, "Number of thumbnails per row"},
        {"textThumbsRow", {304, 128, 97, 22}, " Number of rows"},
        {"textIndexName", {8, 152, 185, 22}, "Enter a name for the index(es)"},
        {"textCaption", {8, 176, 185, 22}, "Enter a caption for the index"},
        {"textHorizontalSpace", {8, 200, 209, 22}, "Horizontal space between thumbs"},
        {"textVerticalSpace", {304, 200, 97, 22}, " Vertical space"},
    };
    for (const Place &place : places) {
        SCOPED_TRACE(place.name);
        QWidget *widget = control<QWidget>(place.name);
        // The lines after this use the pointer, so a name that finds no widget has to end the
        // test. SCOPED_TRACE adds the control's name to a failure, which would otherwise not say
        // which row it came from.
        ASSERT_NE(widget, nullptr);
        // geometry() is relative to the parent. The places in the table count from the client
        // area's corner, inside the window's border, and hold only while that area is the direct
        // parent.
        EXPECT_EQ(widget->parentWidget(), window->clientArea());
        EXPECT_EQ(widget->geometry(), place.geometry);
        // QFont::family() returns the family that was asked for, not the one the system found for
        // it, so this check does not need Verdana to be installed.
        EXPECT_EQ(widget->font().family(), QStringLiteral("Verdana"));
        if (!place.text)
            continue;
        // The table's texts belong to labels or buttons. QAbstractButton covers the check boxes as
        // well as the push buttons, and the "&" of a mnemonic is part of the text it returns.
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            EXPECT_EQ(label->text(), QLatin1String(place.text));
            EXPECT_FALSE(label->wordWrap());
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            EXPECT_EQ(button->text(), QLatin1String(place.text));
        }
    }

    // Reads the entries in list order, so the comparisons below fix the order as well as the
    // contents. The keyboard tests further down depend on that order when they count key presses.
    const auto items = [](QComboBox *box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts.append(box->itemText(i));
        return texts;
    };
    EXPECT_EQ(items(control<QComboBox>("inputThumbsize")),
              QStringList({"100 x 100", "120 x 120", "140 x 140", "160 x 160", "180 x 180",
                           "200 x 200"}));
    const QStringList grid = {"3", "4", "5", "6", "7", "8", "9"};
    EXPECT_EQ(items(control<QComboBox>("inputThumbsPerRow")), grid);
    EXPECT_EQ(items(control<QComboBox>("inputThumbsRow")), grid);
    const QStringList colors = {"Black", "Maroon", "Green",   "Olive", "Navy", "Purple",
                                "Teal",  "Gray",   "Silver",  "Red",   "Lime", "Yellow",
                                "Blue",  "Fuchsia", "Aqua",   "White"};
    EXPECT_EQ(items(control<ColorComboBox>("inputBGColor")), colors);
    EXPECT_EQ(items(control<ColorComboBox>("inputFGColor")), colors);
    // The cast gives the first entry the same type as the others; a braced list of mixed pointer
    // types has no common type for the loop to deduce.
    for (QComboBox *box : {static_cast<QComboBox *>(control<ColorComboBox>("inputBGColor")),
                           control<QComboBox>("inputThumbsize"), control<QComboBox>("inputThumbsRow"),
                           control<QComboBox>("inputFontName")})
        EXPECT_FALSE(box->isEditable()) << box->objectName().toStdString();
}

TEST_F(MainWindowTest, TabVisitsTheControlsInOrder)
{
    // The first control is repeated at the end to check that Tab wraps round: 17 names, so 16 key
    // presses. A control added to the window needs its place here too.
    const char *order[] = {"inputDirectory", "inputBGColor",       "inputFGColor",
                           "inputFontName",  "inputThumbsize",     "inputThumbsPerRow",
                           "inputThumbsRow", "inputIndexName",     "inputCaption",
                           "inputHorizontalSpace", "inputVerticalSpace", "inputAddBorder",
                           "inputAddFrame",  "btnAbout",           "btnProcess",
                           "btnExit",        "inputDirectory"};
    control<QWidget>("inputDirectory")->setFocus();
    for (std::size_t i = 1; i < std::size(order); ++i) {
        // The key goes to whichever widget has the focus now, not to order[i - 1], so the presses
        // follow the window's real chain.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *expected = control<QWidget>(order[i]);
        QWidget *focused = QApplication::focusWidget();
        EXPECT_TRUE(focused == expected || focused->focusProxy() == expected
                    || expected->focusProxy() == focused)
            << "after " << order[i - 1] << " came "
            << (focused ? focused->objectName().toStdString() : "nothing");
    }
}

// Opens the delegate's option setup to the test.
struct OpenTypefaceDelegate : TypefaceDelegate
{
    using TypefaceDelegate::initStyleOption;
};

// Uses a delegate and a two-name model of its own, since the entries of the window's font box vary
// with the installed fonts. One name is a scalable font, the other does not exist, so both
// outcomes of the delegate's choice are seen.
TEST_F(MainWindowTest, TypefaceListShowsATrueTypePictureBeforeScalableNames)
{
    QComboBox *box = control<QComboBox>("inputFontName");
    ASSERT_NE(qobject_cast<TypefaceDelegate *>(box->itemDelegate()), nullptr);
    // The positive half of the test needs this font installed and scalable; without it the missing
    // picture would say nothing about the delegate.
    ASSERT_TRUE(QFontDatabase::isSmoothlyScalable(QStringLiteral("DejaVu Sans")));

    QStringListModel names({QStringLiteral("DejaVu Sans"), QStringLiteral("No Such Typeface")});
    OpenTypefaceDelegate delegate;
    QStyleOptionViewItem scalable;
    delegate.initStyleOption(&scalable, names.index(0));
    // The feature flag and the icon are checked separately because a view draws the decoration
    // only when the flag is set, while the flag alone would leave an empty space.
    EXPECT_TRUE(scalable.features & QStyleOptionViewItem::HasDecoration);
    EXPECT_FALSE(scalable.icon.pixmap(16, 16).isNull());
    EXPECT_EQ(scalable.text, QStringLiteral("DejaVu Sans"));
    QStyleOptionViewItem other;
    delegate.initStyleOption(&other, names.index(1));
    EXPECT_FALSE(other.features & QStyleOptionViewItem::HasDecoration);
    EXPECT_TRUE(other.icon.isNull());
    // Every name in the box's own font, not in its own typeface.
    EXPECT_EQ(scalable.font, other.font);
}

TEST_F(MainWindowTest, ListBoxesWriteTheirSettingsFromTheKeyboard)
{
    // `field` is a pointer to member, which lets one loop check different settings:
    // settings().*step.field reads thumbSize in one row and thumbRows in another.
    struct Step
    {
        const char *box;
        Qt::Key key;
        int presses;
        const char *shown;
        std::int32_t IndexSettings::*field;
        std::int32_t value;
    };
    // The rows run on one window and build on each other, so their order matters. The size box
    // starts at "120 x 120", second of six: four Downs reach the last entry, a fifth stays there,
    // and five Ups go back to "100 x 100". The per-row box starts at "5", so two Ups give "3" and
    // End gives "9".
    const Step steps[] = {
        {"inputThumbsize", Qt::Key_Down, 4, "200 x 200", &IndexSettings::thumbSize, 200},
        {"inputThumbsize", Qt::Key_Down, 1, "200 x 200", &IndexSettings::thumbSize, 200},
        {"inputThumbsize", Qt::Key_Up, 5, "100 x 100", &IndexSettings::thumbSize, 100},
        {"inputThumbsRow", Qt::Key_Down, 1, "6", &IndexSettings::thumbRows, 6},
        {"inputThumbsRow", Qt::Key_Down, 1, "7", &IndexSettings::thumbRows, 7},
        {"inputThumbsPerRow", Qt::Key_Up, 2, "3", &IndexSettings::thumbsPerRow, 3},
        {"inputThumbsPerRow", Qt::Key_End, 1, "9", &IndexSettings::thumbsPerRow, 9},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << step.box << " to " << step.shown);
        QComboBox *box = control<QComboBox>(step.box);
        box->setFocus();
        for (int i = 0; i < step.presses; ++i)
            QTest::keyClick(box, step.key);
        EXPECT_EQ(box->currentText(), QLatin1String(step.shown));
        EXPECT_EQ(window->settings().*step.field, step.value);
    }
    // The other grid box keeps its value.
    EXPECT_EQ(window->settings().thumbRows, 7);
}

TEST_F(MainWindowTest, ColourBoxesWriteTheirColours)
{
    ColorComboBox *background = control<ColorComboBox>("inputBGColor");
    background->setFocus();
    QTest::keyClick(background, Qt::Key_Up); // White -> Aqua
    EXPECT_EQ(background->currentText(), QStringLiteral("Aqua"));
    // The value holds blue in the highest of its three bytes, then green, then red. Aqua, which is
    // green and blue, is therefore 0x00FFFF00; Maroon below is 0x00000080, a half-strength red;
    // and Blue is 0x00FF0000.
    EXPECT_EQ(window->settings().backgroundColor, 0x00FFFF00u);

    ColorComboBox *foreground = control<ColorComboBox>("inputFGColor");
    foreground->setFocus();
    QTest::keyClick(foreground, Qt::Key_Down); // Black -> Maroon
    EXPECT_EQ(window->settings().foregroundColor, 0x00000080u);
    // Entry 12, counting from zero, in the list of sixteen colours. The setting has to follow a
    // change made from code as well as one made by key.
    foreground->setCurrentIndex(12); // Blue, by mouse or code alike
    EXPECT_EQ(window->settings().foregroundColor, 0x00FF0000u);
    EXPECT_EQ(window->settings().backgroundColor, 0x00FFFF00u);
}

// With nothing selected the index is -1 and colorValue() is 0, the same number as Black. Setting
// Black must still signal then, so whether something changed cannot be judged by comparing values
// alone; the selection counts too.
TEST(ColorComboBox, SettingTheValueSignalsOnlyARealChange)
{
    ColorComboBox box;
    QSignalSpy changes(&box, &ColorComboBox::colorValueChanged);
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_EQ(box.colorValue(), 0u);

    struct Case
    {
        TColor set;
        const char *shown;
        int changes;
    };
    // Each row starts from the state the one before left. Silver to 0x00123456 clears the
    // selection and signals; the same value again still signals, because nothing is selected;
    // White then signals as a real selection. Only the second Black, set while Black is selected,
    // stays silent.
    const Case cases[] = {
        {0x00000000, "Black", 1}, // from nothing selected
        {0x00000000, "Black", 0},
        {0x00C0C0C0, "Silver", 1},
        {0x00123456, "", 1},      // not on the list: nothing selected
        {0x00123456, "", 1},      // while nothing is selected it always signals
        {0x00FFFFFF, "White", 1},
    };
    for (const Case &c : cases) {
        // Empties the spy so that the count below belongs to this row alone.
        changes.clear();
        box.setColorValue(c.set);
        EXPECT_EQ(box.currentText(), QLatin1String(c.shown)) << std::hex << c.set;
        EXPECT_EQ(changes.count(), c.changes) << std::hex << c.set;
    }
    EXPECT_EQ(box.colorValue(), 0x00FFFFFFu);
}

TEST_F(MainWindowTest, EditsAndCheckBoxesWriteTheirSettings)
{
    QLineEdit *name = control<QLineEdit>("inputIndexName");
    name->setFocus();
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Delete);
    // An emptied name goes into the settings as it is; the default "Index" does not come back by
    // itself.
    EXPECT_EQ(window->settings().indexName, QString());
    QTest::keyClicks(name, QStringLiteral("Trip"));
    EXPECT_EQ(window->settings().indexName, QStringLiteral("Trip"));

    QLineEdit *caption = control<QLineEdit>("inputCaption");
    caption->setFocus();
    // The blanks at both ends are typed on purpose: the caption has to reach the settings
    // untrimmed.
    QTest::keyClicks(caption, QStringLiteral("  Summer 2026 "));
    EXPECT_EQ(window->settings().indexCaption, QStringLiteral("  Summer 2026 "));

    QCheckBox *border = control<QCheckBox>("inputAddBorder");
    border->setFocus();
    QTest::keyClick(border, Qt::Key_Space);
    EXPECT_TRUE(window->settings().addBorder);
    EXPECT_FALSE(window->settings().addFrame);
    QCheckBox *frame = control<QCheckBox>("inputAddFrame");
    // The box is 273 pixels wide, but a check box reacts only to clicks on its mark and text. A
    // click at x = 8 lands on the mark; the widget's centre, which mouseClick uses by default,
    // might lie beyond the text.
    QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(8, frame->height() / 2));
    EXPECT_TRUE(window->settings().addFrame);
    // A second Space takes the border off again, and the setting has to follow in both directions.
    QTest::keyClick(border, Qt::Key_Space);
    EXPECT_FALSE(window->settings().addBorder);
}

TEST_F(MainWindowTest, ChoosingAFolderScansIt)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDir root(temp.path());
    ASSERT_TRUE(root.mkdir(QStringLiteral("Holiday Photos")));
    QDir folder(root.filePath(QStringLiteral("Holiday Photos")));
    // The files land directly in the folder under their bare names, without "odd/", as the path
    // expected for the first list entry shows.
    copyCorpusFiles({QStringLiteral("odd/hopper.jpg"), QStringLiteral("odd/hopper_gray.jpg")}, folder);
    DirectoryEdit *edit = control<DirectoryEdit>("inputDirectory");

    // Cancel changes nothing; with no folder yet the dialog starts at home.
    chooseFolder(QString());
    // The stub records the start folder even when the answer is Cancel, so this first entry also
    // counts towards the six at the end of the test.
    EXPECT_EQ(dialogStarts, QStringList({QDir::homePath()}));
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(window->settings().directory, QString());
    EXPECT_EQ(window->statusText(), QStringLiteral(" Status: Idle."));
    EXPECT_EQ(edit, QApplication::focusWidget());

    // The path as chosen, letter case kept, without its trailing "/".
    chooseFolder(folder.path() + u'/');
    EXPECT_EQ(edit->text(), folder.path());
    // The settings keep the closing "/" that the edit leaves off. For the root the two are the
    // same single "/", and no second one may be added.
    EXPECT_EQ(window->settings().directory, folder.path() + u'/');
    EXPECT_EQ(window->statusText(), QStringLiteral("2 files found "));
    ASSERT_EQ(window->imageFileList().count(), 2);
    EXPECT_EQ(window->imageFileList().at(0), folder.filePath(QStringLiteral("hopper.jpg")));

    // OK on the same folder reads it again, so a picture added meanwhile is
    // listed and the count shown again. The dialog starts at the folder.
    copyCorpusFiles({QStringLiteral("odd/pil_sample_rgb.jpg")}, folder);
    // Blanks the label behind the window's back, so that the text read afterwards must have been
    // written by the new scan.
    window->findChild<QLabel *>(QStringLiteral("StatusText"))->setText(QString());
    chooseFolder(folder.path());
    EXPECT_EQ(dialogStarts.last(), folder.path());
    EXPECT_EQ(edit->text(), folder.path());
    EXPECT_EQ(window->imageFileList().count(), 3);
    EXPECT_EQ(window->statusText(), QStringLiteral("3 files found "));

    // Another folder scans; Alt+Down opens the dialog as the button does.
    answerFolderDialog(root.path());
    // Calls neither browse() nor chooseFolder(): the key itself must open the dialog, which
    // answers with the folder set just above.
    QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(edit->text(), root.path());
    // `root` holds nothing but the "Holiday Photos" folder. Its three pictures are not counted, so
    // the scan does not go down into subfolders.
    EXPECT_EQ(window->statusText(), QStringLiteral("0 files found "));
    EXPECT_EQ(window->imageFileList().count(), 0);

    // The root keeps its "/"; a vanished folder makes the dialog start at home.
    chooseFolder(QStringLiteral("/"));
    EXPECT_EQ(edit->text(), QStringLiteral("/"));
    EXPECT_EQ(window->settings().directory, QStringLiteral("/"));
    answerFolderDialog(QString());
    edit->setText(root.filePath(QStringLiteral("gone")));
    edit->browse();
    EXPECT_EQ(dialogStarts.last(), QDir::homePath());
    // Six dialogs were opened: the cancelled one, the folder with "/", the same folder again, the
    // one by Alt+Down, the root and the vanished folder. A lower or higher count means that some
    // step opened none or more than one.
    EXPECT_EQ(dialogStarts.size(), 6);

    // Typing and pasting do not reach the text.
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit->text(), root.filePath(QStringLiteral("gone")));
}

// The keys go to controls of different kinds, as a widget may use up Escape before the window sees
// it. The signal only asks for the end and the window stays open, so one window serves for the six
// controls and the spin edit, seven signals in all.
TEST_F(MainWindowTest, EscapeAnywherePressesExit)
{
    QSignalSpy terminate(window.get(), &MainWindow::terminateRequested);
    const char *focusedControls[] = {"inputCaption", "inputDirectory", "inputThumbsize",
                                     "inputFontName", "inputAddFrame", "btnProcess"};
    for (const char *name : focusedControls) {
        QWidget *widget = control<QWidget>(name);
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Escape);
    }
    // Typing in a spin edit goes to the line edit inside it, so that is where the key has to be
    // sent.
    QTest::keyClick(control<SpinEdit>("inputHorizontalSpace")->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(terminate.count(), int(std::size(focusedControls)) + 1);
}

TEST_F(MainWindowTest, EscapeOnAnOpenListOnlyClosesIt)
{
    QSignalSpy terminate(window.get(), &MainWindow::terminateRequested);
    QComboBox *rows = control<QComboBox>("inputThumbsRow");
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_Down, Qt::AltModifier);
    // An open list is a popup window of its own and gets the keys first. Escape is sent there, as
    // it would be from the keyboard; sent to the box, it would not test the same path.
    QWidget *popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(terminate.count(), 0);
    EXPECT_EQ(rows->currentText(), QStringLiteral("5"));
}

TEST_F(MainWindowTest, AltKeysPressTheButtons)
{
    QSignalSpy terminate(window.get(), &MainWindow::terminateRequested);
    QLineEdit *caption = control<QLineEdit>("inputCaption");
    caption->setFocus();

    // A mnemonic presses its button visibly: the click follows a moment later.
    QSignalSpy aboutClicked(control<QPushButton>("btnAbout"), &QPushButton::clicked);
    QTest::keyClick(caption, Qt::Key_A, Qt::AltModifier);
    // wait() turns the event loop until the delayed click arrives, so the box can only be looked
    // for after it. The spy has to exist before the key press, as it records nothing emitted
    // earlier.
    ASSERT_TRUE(aboutClicked.wait());
    ASSERT_EQ(captured.boxes.size(), 1u);
    const ShownBox &about = captured.boxes[0];
    EXPECT_EQ(about.caption, QStringLiteral("About Varnello"));
    EXPECT_EQ(about.icon, QMessageBox::Information);
    EXPECT_EQ(about.owner, window.get());
    EXPECT_TRUE(about.text.startsWith(QStringLiteral("Varnello.\n\n"))) << about.text.toStdString();
    // Three blank lines make four parts. The raw text separates them with "\r" and the shown one
    // with "\n", so the window converts between the two before it opens the box.
    EXPECT_EQ(about.text.split(QStringLiteral("\n\n")).size(), 4);
    EXPECT_TRUE(MainWindow::aboutText().startsWith(QStringLiteral("Varnello.\r\r")));
    EXPECT_FALSE(MainWindow::aboutText().contains(u'\n'));
    // The line edit had the focus during Alt+A; the letter must not end up in its text as well.
    EXPECT_EQ(caption->text(), QString());

    // With no folder chosen "&Process" does nothing, not even to the status.
    QSignalSpy processClicked(control<QPushButton>("btnProcess"), &QPushButton::clicked);
    QTest::keyClick(caption, Qt::Key_P, Qt::AltModifier);
    // Waiting for the click first is what gives the checks below a meaning: before it, the status
    // would be unchanged in any case.
    ASSERT_TRUE(processClicked.wait());
    EXPECT_EQ(window->statusText(), QStringLiteral(" Status: Idle."));
    EXPECT_FALSE(window->isRunning());
    EXPECT_EQ(captured.boxes.size(), 1u);

    EXPECT_EQ(terminate.count(), 0);
    QTest::keyClick(caption, Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(terminate.wait());
    EXPECT_EQ(terminate.count(), 1);
}

TEST_F(MainWindowTest, AFocusedButtonIsPressedByEnterReturnAndSpace)
{
    QSignalSpy terminate(window.get(), &MainWindow::terminateRequested);
    for (const char *name : {"btnAbout", "btnProcess", "btnExit"}) {
        QPushButton *button = control<QPushButton>(name);
        QSignalSpy clicked(button, &QPushButton::clicked);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            // Focus is set again before each key because a press can open a box or otherwise move
            // it, and the keys act only on the focused button.
            button->setFocus();
            ASSERT_TRUE(button->hasFocus()) << name;
            // Key_Return is the main key and Key_Enter the one on the number pad, which a real
            // keyboard reports with the keypad modifier.
            QTest::keyClick(button, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        }
        EXPECT_EQ(clicked.count(), 3) << name;
    }
    // Three presses each: About shows three boxes and Exit asks three times to end. Process adds
    // no box, as no folder has been chosen.
    EXPECT_EQ(captured.boxes.size(), 3u);
    EXPECT_EQ(terminate.count(), 3);
    // Enter elsewhere presses no button.
    QLineEdit *caption = control<QLineEdit>("inputCaption");
    caption->setFocus();
    QTest::keyClick(caption, Qt::Key_Return);
    EXPECT_EQ(captured.boxes.size(), 3u);
    EXPECT_EQ(terminate.count(), 3);
}

// Adds a complete run to the folder choosing. A test that has to do something between choosing and
// processing, or while the run goes on, takes the steps one by one instead of calling runOn().
class RunTest : public MainWindowTest
{
protected:
    // Chooses `folder` and presses "&Process"; returns once the run is over.
    void runOn(const QDir &folder)
    {
        // Choosing scans the folder again even if it is the current one, so files that a test
        // added or removed since the last scan are taken into account.
        chooseFolder(folder.path());
        // Built before the click, since a spy misses what was emitted before it existed. wait()
        // below turns the event loop for up to two minutes, which lets the window receive the
        // run's messages meanwhile.
        QSignalSpy finished(window.get(), &MainWindow::runFinished);
        QPushButton *process = control<QPushButton>("btnProcess");
        QTest::mouseClick(process, Qt::LeftButton);
        // ASSERT leaves only the function it stands in, and that function has to return void.
        // After a failure here the calling test goes on with its own checks.
        ASSERT_TRUE(window->isRunning());
        // Nothing that writes a setting can change while the run lasts.
        for (const char *name : {"inputDirectory", "inputIndexName", "inputThumbsPerRow",
                                 "inputHorizontalSpace", "inputAddFrame", "btnProcess"})
            EXPECT_FALSE(control<QWidget>(name)->isEnabled()) << name;
        // Exit stays usable during a run, as it is the way to stop one.
        EXPECT_TRUE(control<QWidget>("btnExit")->isEnabled());
        // The run reports in the status bar's one text, with nothing beside it.
        EXPECT_EQ(control<QStatusBar>("StatusBar")
                      ->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)
                      .size(),
                  1);
        ASSERT_TRUE(finished.wait(120000));
        EXPECT_FALSE(window->isRunning());
        EXPECT_TRUE(control<QWidget>("inputIndexName")->isEnabled());
        EXPECT_TRUE(process->isEnabled());
    }
};

TEST_F(RunTest, ProcessWritesTheSheetIntoTheFolder)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDir folder(temp.path());
    copyCorpusFiles({QStringLiteral("odd/hopper.jpg"), QStringLiteral("odd/hopper_gray.jpg"),
                     QStringLiteral("odd/pil_sample_rgb.jpg")},
                    folder);
    runOn(folder);
    // front() is safe to write here because gtest evaluates the streamed message only when the
    // check fails, which means that there is a box to read.
    EXPECT_TRUE(captured.boxes.empty()) << captured.boxes.front().text.toStdString();
    EXPECT_TRUE(folder.exists(QStringLiteral("Index1.jpg")));
    EXPECT_FALSE(folder.exists(QStringLiteral("Index2.jpg")));
    EXPECT_EQ(window->statusText(), QStringLiteral(" Status: Idle."));
    EXPECT_EQ(window->settings().thumbsPerRow, 5);
    EXPECT_EQ(control<QComboBox>("inputThumbsPerRow")->currentText(), QStringLiteral("5"));

    const QImage sheet(folder.filePath(QStringLiteral("Index1.jpg")));
    // The width is that of the three pictures, not of the five allowed per row: 3 thumbs of 120
    // and 4 spaces of 25 make 460.
    EXPECT_EQ(sheet.size(), QSize(460, 320));
}

TEST_F(RunTest, ARunErrorIsShownAndTheWindowGoesOn)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDir folder(temp.path());
    copyCorpusFiles({QStringLiteral("odd/hopper.jpg")}, folder);
    // The name sorts after hopper.jpg, so the run gets through a good picture first and fails on
    // the second. That is why the status below reads 2/2.
    QFile notJpeg(folder.filePath(QStringLiteral("zz.jpg")));
    ASSERT_TRUE(notJpeg.open(QIODevice::WriteOnly));
    notJpeg.write("this is no picture");
    notJpeg.close();

    runOn(folder);
    ASSERT_EQ(captured.boxes.size(), 1u);
    EXPECT_EQ(captured.boxes[0].caption, QStringLiteral("Varnello"));
    EXPECT_EQ(captured.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(captured.boxes[0].owner, window.get());
    EXPECT_EQ(captured.boxes[0].text, QStringLiteral("JPEG error #52."));
    // After an error the status stays at the picture that caused it and does not go back to idle,
    // so the user can see which file it was.
    EXPECT_EQ(window->statusText(),
              QStringLiteral(" Status: Processing 2/2 (") + folder.filePath(QStringLiteral("zz.jpg"))
                  + QStringLiteral(")."));
    EXPECT_FALSE(folder.exists(QStringLiteral("Index1.jpg")));

    // Once more: a second box, and the settings still follow the controls.
    QTest::mouseClick(control<QPushButton>("btnProcess"), Qt::LeftButton);
    QSignalSpy finished(window.get(), &MainWindow::runFinished);
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_EQ(captured.boxes.size(), 2u);
    QLineEdit *name = control<QLineEdit>("inputIndexName");
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("X"));
    // The typed letter is added to the default name "Index", which shows that the edit is enabled
    // again and still tied to the settings.
    EXPECT_EQ(window->settings().indexName, QStringLiteral("IndexX"));
}

// The window's run leaves earlier sheets out, also under a base name typed
// after the folder was scanned, removes those beyond its last page, and
// shows a refusal to write over a photo in its error box.
TEST_F(RunTest, EarlierSheetsAreNotPicturesAndOnlyOurOwnAreReplaced)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDir folder(temp.path());
    copyCorpusFiles({QStringLiteral("odd/hopper.jpg"), QStringLiteral("odd/hopper_gray.jpg"),
                     QStringLiteral("odd/pil_sample_rgb.jpg")},
                    folder);
    // Sheets of a larger earlier run: any JPEG this program encodes is marked.
    const auto writeEarlierSheet = [&](const QString &name) {
        writeFileReplacing(folder.filePath(name), encodeJpeg(SheetRaster(40, 30), false));
    };
    writeEarlierSheet(QStringLiteral("Index1.jpg"));
    writeEarlierSheet(QStringLiteral("Index2.jpg"));
    writeEarlierSheet(QStringLiteral("Trip1.jpg"));

    // Does the steps of runOn() separately, as the base name has to change between the scan and
    // the click. Choosing the folder again would scan it under the new name and miss the case.
    chooseFolder(folder.path());
    // Trip1.jpg is a sheet of ours too, though of another base name.
    EXPECT_EQ(window->statusText(), QStringLiteral("3 files found "));
    // Six JPEG files are in the folder and three of them are sheets, hence the count of 3 above.
    // Those sheets are told by their mark and not by their name: the base name is still "Index" at
    // that point, and Trip1.jpg was left out too.
    QLineEdit *name = control<QLineEdit>("inputIndexName");
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Trip"));
    ASSERT_EQ(window->settings().indexName, QStringLiteral("Trip"));
    QSignalSpy finished(window.get(), &MainWindow::runFinished);
    QTest::mouseClick(control<QPushButton>("btnProcess"), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(120000));
    // Three pictures in one row, as the photos alone make it; the sheets of
    // the other name, left out, are named in the end box.
    EXPECT_EQ(QImage(folder.filePath(QStringLiteral("Trip1.jpg"))).size(), QSize(460, 320));
    ASSERT_EQ(captured.boxes.size(), 1u);
    EXPECT_EQ(captured.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(captured.boxes[0].text, QStringLiteral("2 earlier sheets were left out, not pictures:\n\n%1\n%2")
                                          .arg(folder.filePath(QStringLiteral("Index1.jpg")),
                                               folder.filePath(QStringLiteral("Index2.jpg"))));
    // runOn() does not clear the boxes, so the next check for none has to start from an empty
    // list.
    captured.boxes.clear();

    // Otherwise this sheet would be one of another base name in the next run and be named in a
    // box, as Index1.jpg and Index2.jpg just were.
    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("Trip1.jpg"))));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Index"));
    runOn(folder);
    EXPECT_TRUE(captured.boxes.empty()) << captured.boxes.front().text.toStdString();
    EXPECT_EQ(window->statusText(), QStringLiteral(" Status: Idle."));
    EXPECT_EQ(QImage(folder.filePath(QStringLiteral("Index1.jpg"))).size(), QSize(460, 320));
    // Three pictures fill one page only, so the second sheet of the earlier, larger set is
    // removed. Left in place, it would look like page two of the new one.
    EXPECT_FALSE(folder.exists(QStringLiteral("Index2.jpg")));

    // A photo at the sheet's name is not replaced.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("hopper"));
    QFile::remove(folder.filePath(QStringLiteral("hopper.jpg")));
    copyCorpusFiles({QStringLiteral("odd/hopper.jpg")}, folder);
    // With the base name "hopper" the first sheet would be hopper1.jpg, exactly the name the photo
    // gets here. It carries no mark of this program, so the run has to refuse.
    ASSERT_TRUE(QFile::rename(folder.filePath(QStringLiteral("hopper.jpg")), folder.filePath(QStringLiteral("hopper1.jpg"))));
    runOn(folder);
    const QString photo = folder.filePath(QStringLiteral("hopper1.jpg"));
    ASSERT_EQ(captured.boxes.size(), 1u);
    EXPECT_EQ(captured.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(captured.boxes[0].text,
              "Will not replace " + photo + ": it is not an index sheet written by Varnello.");
    // The message alone would not prove that the file was left as it was; its size is compared
    // with that of the test picture.
    EXPECT_EQ(QImage(photo).size(), QImage(testDataPath(QStringLiteral("hopper.jpg"))).size());
}

// A file name that is not UTF-8 reads with U+FFFD in the status bar, as it
// does wherever else it is shown.
TEST_F(RunTest, ANameThatIsNotUtf8ShowsReplacementCharactersInTheStatusBar)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // Byte 0xE9 opens a three-byte sequence in UTF-8, but "." cannot continue one, so decoding
    // puts U+FFFD in its place. The "." also ends the hex escape; a letter from a to f after it
    // would be read as a further digit.
    const QByteArray path = QFile::encodeName(temp.path()) + QByteArrayLiteral("/caf\xe9.jpg");
    // The path goes to the system as raw bytes. Held in a QString, the odd byte would already be
    // lost and a different file would be made.
    std::FILE *file = std::fopen(path.constData(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("this is no picture", file);
    std::fclose(file);

    runOn(QDir(temp.path()));
    // The file is no picture, so the run ends with an error and its last status, the one with the
    // name in it, remains to be read.
    ASSERT_EQ(captured.boxes.size(), 1u);
    EXPECT_EQ(window->statusText(), QStringLiteral(" Status: Processing 1/1 (") + temp.path()
                                        + QStringLiteral("/caf\uFFFD.jpg)."));
}

// Holds a run on its own thread before the picture after `picture`, until
// the window has asked the run to stop.
class HoldRunAfterPicture : public TreeObserver
{
public:
    explicit HoldRunAfterPicture(int picture)
        : m_picture(picture)
    {
    }

    void pictureStarted(std::int32_t index, std::int32_t, const QString &) override
    {
        // `index` counts from zero and m_picture from one: to hold after picture 3, the flag is
        // set when index 2 starts. It stays set from then on.
        if (index + 1 == m_picture)
            m_pictureReached = true;
    }

    // Waits here because the run asks this question between pictures. It answers false even after
    // the wait, so the stop the run obeys is the window's own and not one made up by this
    // observer. Once the window has asked, further calls return at once.
    bool stopRequested() override
    {
        if (!m_pictureReached)
            return false;
        // Outside an IndexRunThread the cast gives null and the loop is skipped, as there would be
        // no stop request to wait for.
        const auto *run = qobject_cast<IndexRunThread *>(QThread::currentThread());
        // Set before the loop, so the test learns that the run is held while it is still waiting.
        held = true;
        while (run && !run->isStopRequested())
            QThread::msleep(1);
        return false;
    }

    // Written on the run's thread and polled on the test's, so it has to be atomic.
    // m_pictureReached is used only by the two callbacks on the run's thread and can be a plain
    // bool.
    std::atomic<bool> held = false;

private:
    const int m_picture;
    bool m_pictureReached = false;
};

// Small pictures made here, named 1.jpg, 2.jpg, ...
void writePictures(const QDir &folder, int count)
{
    for (int i = 1; i <= count; ++i) {
        // Widths differ from picture to picture, 41 for the first and 42 for the second, and so do
        // the hues, 40 degrees apart. The remainder keeps the hue below 360, the end of the range
        // fromHsv() accepts: the ninth picture is back at 0.
        QImage picture(40 + i, 30, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 40 % 360, 200, 200));
        ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("%1.jpg").arg(i)), "JPEG"));
    }
}

// The window paints a picture's status the moment it comes and leaves the
// others to the next paint; the run's thread marks which texts those are.
TEST(IndexRunThread, MarksTheStatusOfEachPictureStarted)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDir folder(temp.path());
    writePictures(folder, 2);
    IndexSettings settings;
    settings.directory = directoryFromFolderText(folder.path());
    const QStringList files = {folder.filePath(QStringLiteral("1.jpg")),
                               folder.filePath(QStringLiteral("2.jpg"))};
    IndexRunThread run(settings, files, RunOptions{});
    // A signal spy records in the thread that emits, so the run's signals arrive without an event
    // loop here. The list is read only after run.wait(), when that thread can no longer add to it.
    QSignalSpy statuses(&run, &IndexRunThread::statusChanged);
    run.start();
    ASSERT_TRUE(run.wait());
    ASSERT_FALSE(run.failed()) << run.errorMessage().toStdString();

    // The flag is true for a picture's start and false for saving and idle. The saved path is put
    // together without a separator, as settings.directory already ends in "/".
    const std::pair<QString, bool> expected[] = {
        {" Status: Processing 1/2 (" + files[0] + ").", true},
        {" Status: Processing 2/2 (" + files[1] + ").", true},
        {" Status: Saving index (" + settings.directory + "Index1.jpg).", false},
        {" Status: Idle.", false},
    };
    ASSERT_EQ(statuses.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(statuses[i][0].toString(), expected[i].first);
        EXPECT_EQ(statuses[i][1].toBool(), expected[i].second) << i;
    }
}

// A run that finds another holding the folder says once that it waits,
// then makes the sheets once the other is done.
TEST(IndexRunThread, SaysOnceThatItWaitsForAnotherRunInTheFolder)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDir folder(temp.path());
    writePictures(folder, 1);
    IndexSettings settings;
    settings.directory = directoryFromFolderText(folder.path());
    // A flock() lock belongs to the open file description, not to the process. The run opens the
    // folder for itself and so meets this lock although both are in one program.
    const int held = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The callback comes on the run's thread while the loop below reads the count, hence the
    // atomic. Declared before the run, the observer is also destroyed after it.
    struct Waits : TreeObserver
    {
        void folderWaiting(const QString &) override { ++count; }
        std::atomic<int> count = 0;
    } waits;
    IndexRunThread run(settings, {folder.filePath(QStringLiteral("1.jpg"))}, RunOptions{});
    run.setExtraObserver(&waits);
    QSignalSpy statuses(&run, &IndexRunThread::statusChanged);
    run.start();
    // Gives the run up to 2000 * 10 ms, or 20 seconds, to report that it waits. The lock is given
    // up afterwards either way, so run.wait() does not hang if the report never came.
    for (int i = 0; i < 2000 && waits.count == 0; ++i)
        QThread::msleep(10);
    ::close(held);
    ASSERT_TRUE(run.wait());
    ASSERT_FALSE(run.failed()) << run.errorMessage().toStdString();
    // Checked after the run has ended, so a report repeated during the wait or after it would be
    // counted too.
    EXPECT_EQ(waits.count, 1);
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses[0][0].toString(),
              " Status: Waiting: another run is making this folder's sheets (" + settings.directory + ").");
    EXPECT_EQ(statuses.back()[0].toString(), QStringLiteral(" Status: Idle."));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Index1.jpg"))));
}

TEST_F(RunTest, ExitDuringARunStopsItAndDropsTheSheetInProgress)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDir folder(temp.path());
    writePictures(folder, 6);
    chooseFolder(folder.path());
    ASSERT_EQ(window->imageFileList().count(), 6);

    // Stops short of the fourth of six pictures. They fit on one page of 5 by 5, so no sheet has
    // been saved yet and the one in progress is the only one there could be.
    HoldRunAfterPicture hold(3);
    window->setRunObserver(&hold);
    QSignalSpy terminate(window.get(), &MainWindow::terminateRequested);
    QTest::mouseClick(control<QPushButton>("btnProcess"), Qt::LeftButton);
    ASSERT_TRUE(window->isRunning());
    // Keeps the event loop turning while it polls. The key must not be sent before the run is
    // held, or the stop could come at a different picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held.load(); }, 60000));

    QTest::keyClick(control<QPushButton>("btnExit"), Qt::Key_Escape);
    EXPECT_EQ(terminate.count(), 1);
    // Checked directly after the key press, with no waiting in between: the window has to stop the
    // run before it returns from handling Exit.
    EXPECT_FALSE(window->isRunning());
    EXPECT_FALSE(folder.exists(QStringLiteral("Index1.jpg")));
    // A run stopped by the user is not an error and shows no box.
    EXPECT_TRUE(captured.boxes.empty());
    // `hold` ends with this function while the window lives on in the fixture, so the window must
    // let go of the pointer first.
    window->setRunObserver(nullptr);
}

} // namespace
