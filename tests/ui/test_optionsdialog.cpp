// The Options dialog on its own, the window that opens it and keeps its
// options, and the sheets those options make, compared with the command
// line's.

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

#include "directoryedit.h"
#include "files/imagefilelist.h"
#include "gradientcaption.h"
#include "mainwindow.h"
#include "optionsamples.h"
#include "optionsdialog.h"
#include "picture/pictureformats.h"
#include "run/sheetoptions.h"
#include "testsupport.h"
#include "uitestsupport.h"
#include "run/picturescan.h"

using namespace varnello;

namespace {

// Finds a control by its object name at whatever depth it sits below the parent. The name goes
// into the failure message, so a control renamed in the dialog is reported by the name the test
// looked for.
template <typename T>
T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Takes the first button box found in the dialog, so it relies on the dialog having a single one.
// Tests click the standard buttons through this and need no object names for them.
QPushButton *dialogButton(OptionsDialog *dialog, QDialogButtonBox::StandardButton which)
{
    return dialog->findChild<QDialogButtonBox *>()->button(which);
}

// Every option the dialog has a control for away from its default.
SheetOptions everyOptionSet()
{
    // Starts from the defaults and changes fields one by one. The summary, the note in the status
    // bar and the round trip through the dialog are all checked against this one set.
    SheetOptions options;
    options.format = SheetFormat::Pdf;
    // Goes with the PDF format above: the dialog enables its paper control for PDF and greys it
    // again once Reset has put the default format back.
    options.paper = PaperSize::A4;
    options.autoOrient = true;
    options.smooth = true;
    options.srgb = true;
    options.previews = true;
    options.keepGoing = true;
    // Two templates, which the dialog shows as two lines of one text box; reading them back has to
    // split the text into the same list.
    options.labels = {QStringLiteral("{name}"), QStringLiteral("{width} x {height}, {camera}")};
    options.footer = QStringLiteral("{caption}: {page}/{pages}");
    options.sort = PictureSort::Modified;
    options.reverse = true;
    options.fit = true;
    options.html = true;
    options.openWhenDone = true;
    return options;
}

TEST(OptionsDialog, ShowsTheOptionsItIsGivenAndResetGivesTheDefaults)
{
    OptionsDialog dialog;
    EXPECT_TRUE(dialog.options().isDefault());

    const SheetOptions options = everyOptionSet();
    dialog.setOptions(options);
    // options() has to give back what setOptions() put into the controls, so an option that is
    // shown but not read, or read but not shown, makes the two sets differ.
    EXPECT_EQ(dialog.options(), options);
    EXPECT_TRUE(child<QComboBox>(&dialog, "paper")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>(&dialog, "smooth")->isChecked());
    EXPECT_EQ(child<QPlainTextEdit>(&dialog, "label")->toPlainText(),
              QStringLiteral("{name}\n{width} x {height}, {camera}"));

    // A footer of nothing at all is a footer, not the default one.
    SheetOptions emptyFooter;
    // A null string on purpose. QString's == takes null and empty as equal, so the comparison
    // below does not depend on which of the two comes back from the line edit, just on the footer
    // still counting as set.
    emptyFooter.footer = QString();
    dialog.setOptions(emptyFooter);
    EXPECT_EQ(dialog.options(), emptyFooter);

    // Fills the dialog again first, so that Reset has something to undo; straight after the empty
    // footer it would have had to change one option alone.
    dialog.setOptions(options);
    dialogButton(&dialog, QDialogButtonBox::Reset)->click();
    EXPECT_TRUE(dialog.options().isDefault());
    // Reset has to renew the enabled states as well as the values: the default format has no use
    // for a paper, and the label box stays grey until own labels are switched on.
    EXPECT_FALSE(child<QComboBox>(&dialog, "paper")->isEnabled());
    EXPECT_FALSE(child<QPlainTextEdit>(&dialog, "label")->isEnabled());
}

// Drives one dialog through a chain of edits and after each compares problem(), the OK button and
// the problem label, which have to agree with one another.
TEST(OptionsDialog, OkIsRefusedWhileATemplateDoesNotParse)
{
    OptionsDialog dialog;
    QPushButton *ok = dialogButton(&dialog, QDialogButtonBox::Ok);
    auto *ownLabels = child<QCheckBox>(&dialog, "own-label");
    auto *labels = child<QPlainTextEdit>(&dialog, "label");
    auto *ownFooter = child<QCheckBox>(&dialog, "own-footer");
    auto *footer = child<QLineEdit>(&dialog, "footer");
    struct Case
    {
        std::function<void()> set;
        const char *says; // empty: accepted
    };
    // The cases run in order on the same dialog and each builds on the state the last one left.
    // The second mends the label text, so that the third can fail for its footer alone; the last
    // one leaves the bad footer text in place and just switches it off.
    const Case cases[] = {
        {[&] { ownLabels->setChecked(true); labels->setPlainText(QStringLiteral("{name}\n{nmae}")); },
         "Label line 2: "},
        {[&] { labels->setPlainText(QStringLiteral("{name}\n{stem}")); }, ""},
        {[&] { ownFooter->setChecked(true); footer->setText(QStringLiteral("{page")); }, "Footer: "},
        // A label's field is not the footer's.
        {[&] { footer->setText(QStringLiteral("{name}")); }, "name"},
        // Switched off, a bad template is not used and not in the way.
        {[&] { ownFooter->setChecked(false); }, ""},
    };
    for (const Case &c : cases) {
        c.set();
        const QString problem = dialog.problem();
        // Looks at the first character: for "" that is the terminating zero, which sends the case
        // to the accepted branch.
        if (*c.says) {
            EXPECT_TRUE(problem.contains(QLatin1String(c.says))) << problem.toStdString();
            EXPECT_FALSE(ok->isEnabled()) << c.says;
            // The dialog is not shown in this test, so isVisible() would be false whatever the
            // label's state. isVisibleTo() asks whether the label would be seen if the dialog
            // were.
            EXPECT_TRUE(child<QLabel>(&dialog, "problem")->isVisibleTo(&dialog));
        } else {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            EXPECT_TRUE(ok->isEnabled());
        }
    }

    // Without any picture format a folder would show nothing.
    for (QCheckBox *box : dialog.findChildren<QCheckBox *>()) {
        // The format boxes are known by the start of their object names, so the loop works for
        // however many formats the dialog offers. The last case left OK enabled, so its refusal
        // below comes from the formats.
        if (box->objectName().startsWith(QStringLiteral("picture-")))
            box->setChecked(false);
    }
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(dialog.problem().contains(QStringLiteral("picture format")));
}

// Sets a cursor in each text control and then sends a click from each list of fields, to see that
// the field is inserted at the cursor, and into the control its list belongs to.
TEST(OptionsDialog, AFieldClickedGoesWhereTheCursorIs)
{
    OptionsDialog dialog;
    auto *labels = child<QPlainTextEdit>(&dialog, "label");
    auto *footer = child<QLineEdit>(&dialog, "footer");
    labels->setPlainText(QStringLiteral("ab"));
    QTextCursor cursor = labels->textCursor();
    // Position 1 lies between "a" and "b", so a field put in at the cursor gives "a{name}b"; one
    // appended to the text would give "ab{name}".
    cursor.setPosition(1);
    // textCursor() hands out a copy, so the move above has no effect on the text box until the
    // cursor is set back.
    labels->setTextCursor(cursor);
    footer->setText(QStringLiteral("Page "));
    // "Page " has five characters, so the cursor stands behind the space and the field follows it.
    footer->setCursorPosition(5);

    // ASSERT_EQ in a lambda leaves the lambda alone, not the test, and needs it to return void.
    // Here it keeps first() from being called on an empty list.
    const auto click = [&](const char *list, const QString &field) {
        QListWidget *fields = child<QListWidget>(&dialog, list);
        const QList<QListWidgetItem *> items = fields->findItems(field, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << field.toStdString();
        // The signal is sent directly instead of a mouse click, so the list need not be shown or
        // laid out for its items to have a place on the screen.
        emit fields->itemClicked(items.first());
    };
    click("label-fields", QStringLiteral("{name}"));
    click("footer-fields", QStringLiteral("{page}"));
    EXPECT_EQ(labels->toPlainText(), QStringLiteral("a{name}b"));
    EXPECT_EQ(footer->text(), QStringLiteral("Page {page}"));
    // Clicking a field turns its template on.
    EXPECT_EQ(dialog.options().labels, QStringList{QStringLiteral("a{name}b")});
    EXPECT_EQ(dialog.options().footer, QStringLiteral("Page {page}"));
    // Each list offers its own fields alone.
    EXPECT_TRUE(child<QListWidget>(&dialog, "footer-fields")->findItems(QStringLiteral("{name}"), Qt::MatchExactly).isEmpty());
}

// Adds the steps that these tests share to the fixture with the shown window: opening the options
// by key, confirming a chosen set, and writing the form's layout down as text that two moments or
// two windows can be compared by.
class OptionsWindowTest : public ShownMainWindowTest
{
protected:
    OptionsDialog *openByShortcut()
    {
        // The key goes to the caption's line edit rather than to the window, so the shortcut has
        // to work while the user is typing in a field.
        QTest::keyClick(control<QLineEdit>("inputCaption"), Qt::Key_Comma, Qt::ControlModifier);
        OptionsDialog *dialog = window->optionsDialog();
        // Google Test's ASSERT macros cannot be used in a function that returns a value, so a
        // missing dialog is noted here and the callers stop at their own ASSERT_NE on the result.
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_TRUE(dialog->isVisible());
        }
        return dialog;
    }

    // Confirms the options the way a user does, through the OK button. A disabled button ignores
    // click(), so a set the dialog refuses leaves it open and fails the check on the last line.
    void accept(OptionsDialog *dialog, const SheetOptions &options)
    {
        dialog->setOptions(options);
        dialogButton(dialog, QDialogButtonBox::Ok)->click();
        EXPECT_FALSE(dialog->isVisible());
    }

    // Each control's place, and the order Tab visits them in.
    std::string formState(MainWindow &form)
    {
        QStringList state;
        // Takes in nested controls too. Their positions are relative to their own parents, so a
        // moved group box shows as one changed line and not as one for each control in it.
        for (QWidget *widget : form.clientArea()->findChildren<QWidget *>()) {
            // The status text gives the indicator room at its right end.
            const QString name = widget->objectName();
            if (!name.isEmpty() && name != QLatin1String("StatusText") && name != QLatin1String("OptionsIndicator"))
                state << QStringLiteral("%1 %2,%3 %4x%5").arg(widget->objectName())
                             .arg(widget->x()).arg(widget->y()).arg(widget->width()).arg(widget->height());
        }
        // Sorted before the tab lines are added: the order in which children are found does not
        // matter here, while the order of the tab lines is the very thing to be compared and must
        // stay as walked.
        state.sort();
        QWidget *first = form.findChild<QWidget *>(QStringLiteral("inputDirectory"));
        QWidget *widget = first;
        // The focus chain is a ring, so the walk ends when it comes back to the directory field,
        // or when it leaves the form. The body runs once before the test, since the walk starts on
        // the widget that also ends it.
        do {
            // The chain also holds labels, frames and hidden controls, which Tab passes over; they
            // are left out so that the list shows the stops a user meets.
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(&form))
                state << QStringLiteral("tab %1").arg(widget->objectName());
            widget = widget->nextInFocusChain();
        } while (widget != first && form.isAncestorOf(widget));
        state << QStringLiteral("window %1x%2").arg(form.width()).arg(form.height());
        return state.join(u'\n').toStdString();
    }
};

// Follows one set of options through its life: chosen, left alone by Cancel, read by a second
// window, reset, and read once more from the file.
TEST_F(OptionsWindowTest, CtrlCommaOpensTheOptionsWhichOkKeepsForTheNextStart)
{
    // With the defaults there is no note at all in the status bar, not a hidden one; findChild()
    // would find a hidden label too.
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("OptionsIndicator")), nullptr);
    OptionsDialog *dialog = openByShortcut();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->options().isDefault());
    EXPECT_TRUE(dialog->findChild<QLabel *>(QStringLiteral("file"))->text().contains(sheetOptionsFileName()));

    SheetOptions chosen;
    chosen.format = SheetFormat::Png;
    chosen.smooth = true;
    chosen.labels = {QStringLiteral("{stem}")};
    accept(dialog, chosen);
    EXPECT_EQ(window->sheetOptions(), chosen);
    // Taking the options over must not write to the status text, which still says what it said
    // before the dialog opened.
    EXPECT_EQ(window->statusText(), QStringLiteral(" Status: Idle."));
    QLabel *indicator = control<QLabel>("OptionsIndicator");
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->isVisibleTo(window.get()));
    // Names the three options that differ from the defaults and no others. The space at the end
    // belongs to the text.
    EXPECT_EQ(indicator->text(), QStringLiteral("Options: PNG, smooth, labels "));
    EXPECT_TRUE(indicator->toolTip().contains(sheetOptionsFileName()));

    // Cancel changes nothing.
    dialog = openByShortcut();
    ASSERT_NE(dialog, nullptr);
    // The defaults differ from the chosen set, so if Cancel took them over, the comparison two
    // lines on would fail.
    dialog->setOptions(SheetOptions{});
    dialogButton(dialog, QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(window->sheetOptions(), chosen);

    // The next start finds them, and the form's own settings as always.
    window.reset();
    // The first window is gone by now, so the options can reach this one through the file alone.
    MainWindow restarted;
    EXPECT_EQ(restarted.sheetOptions(), chosen);
    // The sheet options are kept apart from the form's own settings: choosing them must leave
    // these at their defaults.
    EXPECT_EQ(restarted.settings(), IndexSettings{});
    ASSERT_NE(restarted.findChild<QLabel *>(QStringLiteral("OptionsIndicator")), nullptr);
    EXPECT_TRUE(restarted.findChild<QLabel *>(QStringLiteral("OptionsIndicator"))->isVisibleTo(&restarted));

    // Reset and OK: the defaults, kept as well.
    restarted.showOptions();
    ASSERT_NE(restarted.optionsDialog(), nullptr);
    dialogButton(restarted.optionsDialog(), QDialogButtonBox::Reset)->click();
    dialogButton(restarted.optionsDialog(), QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(restarted.sheetOptions().isDefault());
    // The bar holds its one text alone again.
    EXPECT_EQ(restarted.findChild<QStatusBar *>(QStringLiteral("StatusBar"))
                  ->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 1);
    // Reads the file directly as well, since the window's own answer would be the same if it had
    // reset its copy and saved nothing.
    QSettings file(sheetOptionsFileName(), QSettings::IniFormat);
    EXPECT_TRUE(loadSheetOptions(file).options.isDefault());
}

TEST_F(OptionsWindowTest, TheSystemMenuOpensTheOptionsToo)
{
    QMenu *menu = control<GradientCaption>("auxGradientCaption")->systemMenu();
    const QList<QAction *> actions = menu->actions();
    // Two entries at least, so that the index size() - 2 below is valid.
    ASSERT_GE(actions.size(), 2);
    // Below the standard entries, as the desktop's convention has it.
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    // The part after the tab is what QMenu draws in the shortcut column.
    EXPECT_EQ(actions.last()->text(), QStringLiteral("&Options...\tCtrl+,"));
    actions.last()->trigger();
    ASSERT_NE(window->optionsDialog(), nullptr);
    EXPECT_TRUE(window->optionsDialog()->isVisible());
    // Window-modal: the form waits for it.
    EXPECT_TRUE(window->optionsDialog()->isModal() || window->optionsDialog()->windowModality() != Qt::NonModal);
    window->optionsDialog()->reject();
}

// Many options make a note wider than the bar's room beside the status:
// it is cut with "…" inside the bar, and its tip names every option.
TEST_F(OptionsWindowTest, ALongOptionsNoteIsCutInsideTheBarWithEveryOptionInItsTip)
{
    OptionsDialog *dialog = openByShortcut();
    ASSERT_NE(dialog, nullptr);
    accept(dialog, everyOptionSet());
    // Qt lays widgets out through posted events, so the indicator has its final width only after
    // these have been delivered.
    QCoreApplication::processEvents();
    QLabel *indicator = control<QLabel>("OptionsIndicator");
    QStatusBar *bar = control<QStatusBar>("StatusBar");
    const QString summary = everyOptionSet().summary().join(QStringLiteral(", "));
    EXPECT_EQ(indicator->text(), QStringLiteral("Options: %1 ").arg(summary));
    // The label's text is still the full one, as checked above, so the cut does not show in
    // text(). It shows in the label being narrower than its text would need.
    EXPECT_LT(indicator->width(), indicator->fontMetrics().horizontalAdvance(indicator->text()));
    // Maps the label's right edge into the bar's coordinates; a note that ran out past the bar
    // would have an edge beyond the bar's width.
    EXPECT_LE(indicator->mapTo(bar, QPoint(indicator->width(), 0)).x(), bar->width());
    EXPECT_TRUE(indicator->toolTip().contains(summary)) << indicator->toolTip().toStdString();
    EXPECT_TRUE(control<QLabel>("StatusText")->isVisibleTo(window.get()));
}

TEST_F(OptionsWindowTest, TheFormKeepsItsPlacesAndTabOrderWithOptionsOn)
{
    // Taken while the options are still at their defaults; both later states are compared with
    // this one.
    const std::string before = formState(*window);
    OptionsDialog *dialog = openByShortcut();
    ASSERT_NE(dialog, nullptr);
    accept(dialog, everyOptionSet());
    // Without the note in the bar the comparison below would prove nothing, as there would be
    // nothing that could have pushed the controls about.
    ASSERT_TRUE(control<QLabel>("OptionsIndicator")->isVisibleTo(window.get()));
    EXPECT_EQ(formState(*window), before);

    // And so from the start.
    MainWindow restarted;
    // Unlike the first window, this one has the note from its construction on, because accept()
    // has already stored the options. Sizes are compared once it is exposed and laid out.
    restarted.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&restarted));
    EXPECT_EQ(formState(restarted), before);
}

// Writes an options file by hand with one good and one bad value and starts a window on it.
TEST_F(OptionsWindowTest, AnOptionsFileWithABadValueLeavesTheDefaultsAndSaysWhy)
{
    window.reset();
    // The file's folder need not exist yet, and QFile does not create folders when it opens a file
    // for writing.
    QDir().mkpath(QFileInfo(sheetOptionsFileName()).path());
    QFile file(sheetOptionsFileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // "smooth" has a good value and "sort" a bad one. The file is taken whole or not at all: the
    // options must come out as the defaults, with smooth off too, and not as the half that could
    // be read.
    file.write("[options]\nsmooth=true\nsort=colour\n");
    file.close();

    MainWindow restarted;
    EXPECT_TRUE(restarted.sheetOptions().isDefault());
    restarted.showOptions();
    ASSERT_NE(restarted.optionsDialog(), nullptr);
    const QString note = restarted.optionsDialog()->findChild<QLabel *>(QStringLiteral("file"))->text();
    // The note names the key with its group, as QSettings spells it, so the user can find the
    // entry to mend.
    EXPECT_TRUE(note.contains(QStringLiteral("options/sort"))) << note.toStdString();
    restarted.optionsDialog()->reject();
}

TEST_F(OptionsWindowTest, TheFolderScanTakesTheChosenFormats)
{
    QTemporaryDir temp;
    const QDir folder(temp.path());
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("a.jpg")), "JPEG"));
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("b.png")), "PNG"));
    auto *edit = control<DirectoryEdit>("inputDirectory");
    // Takes the place of the folder chooser: browse() gets the temporary folder at once and no
    // dialog waits for a user.
    edit->setChooseFolder([&](QWidget *, const QString &) { return temp.path(); });
    edit->browse();
    // With the default formats the scan finds a.jpg and passes over b.png, which is what makes the
    // choice of PNG below show a difference.
    ASSERT_EQ(window->imageFileList().count(), 1);

    // Written into the file: the dialog offers the formats this build reads
    // alone, and these may not be among them yet.
    SheetOptions options;
    options.formats = *parsePictureFormats(QStringLiteral("png"));
    {
        // Kept in a block of its own, because QSettings writes its changes to the file at the
        // latest when it is destroyed, and that has to happen before the next window reads them.
        QSettings file(sheetOptionsFileName(), QSettings::IniFormat);
        options.save(file);
    }
    window.reset();
    // Put into the fixture's own member, so that control() looks in the new window from here on.
    window = std::make_unique<MainWindow>();
    window->show();
    // The earlier pointer died with the old window, and the new field has its own folder chooser,
    // which has to be replaced again.
    auto *restartedEdit = control<DirectoryEdit>("inputDirectory");
    restartedEdit->setChooseFolder([&](QWidget *, const QString &) { return temp.path(); });
    restartedEdit->browse();
    ImageFileList expected;
    // The expected list comes from the scan itself, given the same folder, name and formats. The
    // test is therefore about the window passing its formats on, and not about which files count
    // as PNG.
    scanPictures(expected, window->settings().directory, window->settings().indexName, options.formats);
    EXPECT_EQ(window->imageFileList().paths().join(u' ').toStdString(), expected.paths().join(u' ').toStdString());
    EXPECT_EQ(window->statusText(), QStringLiteral("%1 files found ").arg(expected.count()));
    EXPECT_EQ(window->sheetOptions(), options);
}

TEST_F(OptionsWindowTest, KeepGoingListsThePicturesPassedOverAtTheEnd)
{
    QTemporaryDir temp;
    const QDir folder(temp.path());
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("good.jpg")), "JPEG"));
    QFile bad(folder.filePath(QStringLiteral("bad.jpg")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The name ends in .jpg, so the scan lists the file, but its contents cannot be decoded, so
    // the run fails on it later, when it reads the picture.
    bad.write("not a picture at all");
    bad.close();

    SheetOptions options;
    options.keepGoing = true;
    OptionsDialog *dialog = openByShortcut();
    ASSERT_NE(dialog, nullptr);
    accept(dialog, options);
    auto *edit = control<DirectoryEdit>("inputDirectory");
    edit->setChooseFolder([&](QWidget *, const QString &) { return temp.path(); });
    edit->browse();
    // The spy outlives both runs below. wait() counts just what arrives while it waits, so it
    // relies on the run ending from the event loop and not inside click().
    QSignalSpy finished(window.get(), &MainWindow::runFinished);
    control<QPushButton>("btnProcess")->click();
    ASSERT_TRUE(finished.wait(60000));

    // The bad picture is told of once, at the end of the run. The good one still gets its sheet,
    // as the check for Index1.jpg shows.
    ASSERT_EQ(captured.boxes.size(), 1u);
    EXPECT_EQ(captured.boxes[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(captured.boxes[0].text.startsWith(QStringLiteral("1 picture was passed over:\n\n")))
        << captured.boxes[0].text.toStdString();
    EXPECT_TRUE(captured.boxes[0].text.contains(folder.filePath(QStringLiteral("bad.jpg"))))
        << captured.boxes[0].text.toStdString();
    EXPECT_FALSE(captured.boxes[0].text.contains(QStringLiteral("good.jpg")));
    EXPECT_TRUE(folder.exists(QStringLiteral("Index1.jpg")));

    // A box no taller than a screen: past 25, the rest are counted.
    for (int i = 2; i <= 30; ++i)
        ASSERT_TRUE(QFile::copy(folder.filePath(QStringLiteral("bad.jpg")),
                                folder.filePath(QStringLiteral("bad%1.jpg").arg(i))));
    // Browsing again makes the window scan the folder anew. It now holds bad.jpg and bad2.jpg to
    // bad30.jpg, 1 + 29 = 30 pictures that cannot be read.
    edit->browse();
    control<QPushButton>("btnProcess")->click();
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_EQ(captured.boxes.size(), 2u);
    const QString &text = captured.boxes[1].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("30 pictures were passed over"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n... and 5 more"))) << text.toStdString();
    // The pictures are listed with their full paths, so counting the folder's path counts the
    // lines: 25 named, and 30 - 25 = 5 in the last line.
    EXPECT_EQ(text.count(folder.path()), 25);
}

// Catches what the window hands the desktop's viewer.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    // In the order they were opened, which the test compares as well.
    QList<QUrl> urls;

public slots:
    // setUrlHandler() calls this by its name, given as a string, so it has to be a slot the
    // meta-object knows. That is why the class has Q_OBJECT and the .moc file is included further
    // down.
    void open(const QUrl &url) { urls << url; }
};

// With "Open the sheets when done", the run ends with its web page (or its
// first sheet without one) in the desktop's viewer; off, nothing opens.
TEST_F(OptionsWindowTest, TheSheetsOpenWhenDoneAsAsked)
{
    QTemporaryDir temp;
    const QDir folder(temp.path());
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("a.jpg")), "JPEG"));
    OpenedUrls opened;
    // Takes over all "file" addresses for the whole process, so no real viewer starts while the
    // test runs.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    auto *edit = control<DirectoryEdit>("inputDirectory");
    edit->setChooseFolder([&](QWidget *, const QString &) { return temp.path(); });
    edit->browse();
    QSignalSpy finished(window.get(), &MainWindow::runFinished);
    // One full run with the given options. The spy is shared by the three runs, and each call
    // waits for one more signal.
    const auto runWith = [&](const SheetOptions &options) {
        window->showOptions();
        OptionsDialog *dialog = window->optionsDialog();
        ASSERT_NE(dialog, nullptr);
        accept(dialog, options);
        control<QPushButton>("btnProcess")->click();
        ASSERT_TRUE(finished.wait(60000));
    };
    // The same object is changed from run to run: first nothing is asked for, then opening the
    // sheets, then a web page too. The third run must open the page instead of the sheet, so three
    // runs give two addresses.
    SheetOptions options;
    runWith(options);
    EXPECT_TRUE(opened.urls.isEmpty());
    options.openWhenDone = true;
    runWith(options);
    options.html = true;
    runWith(options);
    // The handler is known to the whole process and points to a local object, so it has to be
    // removed before that object is destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(opened.urls, (QList<QUrl>{QUrl::fromLocalFile(folder.filePath(QStringLiteral("Index1.jpg"))),
                                        QUrl::fromLocalFile(folder.filePath(QStringLiteral("Index.html")))}));
    EXPECT_TRUE(captured.boxes.empty());
}

TEST_F(OptionsWindowTest, APdfIsNotWrittenWithoutAName)
{
    QTemporaryDir temp;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(QDir(temp.path()).filePath(QStringLiteral("a.jpg")), "JPEG"));
    SheetOptions options;
    options.format = SheetFormat::Pdf;
    OptionsDialog *dialog = openByShortcut();
    ASSERT_NE(dialog, nullptr);
    accept(dialog, options);
    auto *edit = control<DirectoryEdit>("inputDirectory");
    edit->setChooseFolder([&](QWidget *, const QString &) { return temp.path(); });
    edit->browse();
    control<QLineEdit>("inputIndexName")->clear();
    control<QPushButton>("btnProcess")->click();
    // Refused before a run begins, so there is no signal to wait for and the box is there as soon
    // as click() returns.
    EXPECT_FALSE(window->isRunning());
    ASSERT_EQ(captured.boxes.size(), 1u);
    EXPECT_TRUE(captured.boxes[0].text.contains(QStringLiteral("PDF"))) << captured.boxes[0].text.toStdString();
    // Hidden files are listed too, so a temporary or half-written file left behind would be
    // noticed.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.jpg")});
}

#ifdef VARNELLO_SHEETS_PROGRAM
// The sheets of `a` and `b` hold the same pixels (PNG, JPEG), or are the
// same document but for its creation time (PDF).
void expectSameSheet(const QString &a, const QString &b, const char *what)
{
    // The first name decides for both; the two sheets are expected to be of the same kind.
    if (a.endsWith(QLatin1String(".pdf"))) {
        const auto contents = [](const QString &path) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            // Compressed parts of a PDF are cut at chance newline bytes too. That does no harm,
            // since equal files are cut at the same places.
            QList<QByteArray> lines = file.readAll().split('\n');
            lines.removeIf([](const QByteArray &line) {
                return line.contains("/CreationDate") || line.contains("/ModDate");
            });
            return lines;
        };
        const QList<QByteArray> first = contents(a);
        EXPECT_FALSE(first.isEmpty()) << what;
        // Compared inside EXPECT_TRUE so that a failure prints the case's name and not the bytes
        // of both documents.
        EXPECT_TRUE(first == contents(b)) << what;
        return;
    }
    const QImage first(a);
    const QImage second(b);
    // Two images that failed to load would have the same size, 0 x 0, and no differing pixel, so
    // the comparison would pass without this.
    ASSERT_FALSE(first.isNull()) << what << ": " << a.toStdString();
    ASSERT_EQ(first.size(), second.size()) << what;
    // Counted rather than stopped at the first, as the number tells a stray pixel from a different
    // layout. pixel() gives the colour in one form whatever format the image was loaded in.
    qint64 differing = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            differing += first.pixel(x, y) != second.pixel(x, y);
    EXPECT_EQ(differing, 0) << what << " on the " << QGuiApplication::platformName().toStdString()
                            << " platform";
}

// The print layout's part: its choices shown and taken, grey while the
// screen layout is chosen, a paper that does not parse refused.
TEST(OptionsDialog, ThePrintLayoutPartShowsAndTakesItsChoices)
{
    OptionsDialog dialog;
    // A new dialog has the screen layout chosen, so the print controls start out grey.
    EXPECT_FALSE(child<QComboBox>(&dialog, "print-paper")->isEnabled());
    EXPECT_FALSE(child<QSpinBox>(&dialog, "ppi")->isEnabled());

    SheetOptions options;
    options.printLayout = true;
    options.format = SheetFormat::Pdf;
    options.printPaper = *parsePrintPaper("100x150mm");
    options.landscape = true;
    options.margin = 12500;
    options.pixelsPerInch = 450;
    options.textSize = 8;
    options.header = QStringLiteral("{folder}: {page}/{pages}");
    dialog.setOptions(options);
    EXPECT_EQ(dialog.options(), options);
    // A size without a name is shown as its measures. The box must be able to hold text that is
    // not one of its entries.
    EXPECT_EQ(child<QComboBox>(&dialog, "print-paper")->currentText(), QStringLiteral("100x150mm"));
    EXPECT_TRUE(child<QSpinBox>(&dialog, "ppi")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(&dialog, "header")->isEnabled());
    // The print layout sizes its own pages.
    EXPECT_FALSE(child<QComboBox>(&dialog, "paper")->isEnabled());

    options.printPaper = *parsePrintPaper("a3");
    dialog.setOptions(options);
    // A named paper is written in lower case for the parser but shown under its name, "A3", and
    // has to be read back as the same paper.
    EXPECT_EQ(child<QComboBox>(&dialog, "print-paper")->currentText(), QStringLiteral("A3"));
    EXPECT_EQ(dialog.options(), options);

    QPushButton *ok = dialogButton(&dialog, QDialogButtonBox::Ok);
    // Typed text goes through the parser: "a6" is not a paper it knows, and the message has to
    // quote what was typed. A size such as "4x6in" is taken.
    child<QComboBox>(&dialog, "print-paper")->setCurrentText(QStringLiteral("a6"));
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(dialog.problem().contains(QStringLiteral("Paper: 'a6'"))) << dialog.problem().toStdString();
    child<QComboBox>(&dialog, "print-paper")->setCurrentText(QStringLiteral("4x6in"));
    EXPECT_TRUE(ok->isEnabled());
    // Sizes are held in thousandths of a millimetre: 4 inches are 4 x 25.4 = 101.6 mm, so 101600,
    // and 6 inches are 152.4 mm, so 152400.
    EXPECT_EQ(dialog.options().printPaper, (PrintPaper{101600, 152400}));
    // {name} is a field for labels and is refused here as it is in the footer.
    child<QLineEdit>(&dialog, "header")->setText(QStringLiteral("{name}"));
    EXPECT_TRUE(dialog.problem().contains(QStringLiteral("Header: "))) << dialog.problem().toStdString();

    dialogButton(&dialog, QDialogButtonBox::Reset)->click();
    EXPECT_TRUE(dialog.options().isDefault());
    EXPECT_FALSE(child<QSpinBox>(&dialog, "ppi")->isEnabled());
}

// Serves the check that an option made a difference, where one differing pixel is enough and a
// count of them would say nothing more.
bool sameImage(const QString &a, const QString &b)
{
    return QImage(a) == QImage(b);
}

// Makes each sheet twice from equal copies of the same pictures, once by clicking through the
// window and once by running the command line program, and compares the two. One window serves for
// all cases, so options left over from the case before would show as a difference too.
TEST(FrontEnds, EachOptionMakesTheSheetTheCommandLineMakesWithIt)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QDir root(temp.path());
    CapturedBoxes captured;
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *edit = window.findChild<DirectoryEdit *>(QStringLiteral("inputDirectory"));
    // The command line is given the same caption through --caption; the captions have to match for
    // the sheets to match.
    window.findChild<QLineEdit *>(QStringLiteral("inputCaption"))->setText(QStringLiteral("Options"));

    struct Case
    {
        const char *name;
        // This and the arguments state the same choice twice, once for the dialog and once for the
        // program. Whoever changes one has to change the other.
        std::function<void(SheetOptions &)> set;
        QStringList arguments;
        const char *sheet;
        // The option changes this folder's sheet; some need what a picture
        // may not hold (a profile, a preview).
        bool differs = true;
    };
    // The default case has to stay first, because its sheet becomes the one that the later cases
    // must differ from. It has no arguments, so it is not skipped either.
    const Case cases[] = {
        {"default", [](SheetOptions &) {}, {}, "Index1.jpg", false},
        {"png", [](SheetOptions &o) { o.format = SheetFormat::Png; }, {QStringLiteral("--format=png")}, "Index1.png"},
        {"pdf a4", [](SheetOptions &o) { o.format = SheetFormat::Pdf; o.paper = PaperSize::A4; },
         {QStringLiteral("--format=pdf"), QStringLiteral("--paper=a4")}, "Index.pdf", false},
        {"auto-orient", [](SheetOptions &o) { o.autoOrient = true; }, {QStringLiteral("--auto-orient")}, "Index1.jpg"},
        {"smooth", [](SheetOptions &o) { o.smooth = true; }, {QStringLiteral("--smooth")}, "Index1.jpg"},
        {"label", [](SheetOptions &o) { o.labels = {QStringLiteral("{stem} {width}x{height} {camera}")}; },
         {QStringLiteral("--label={stem} {width}x{height} {camera}")}, "Index1.jpg"},
        {"footer", [](SheetOptions &o) { o.footer = QStringLiteral("{caption} {page}/{pages}, {count}"); },
         {QStringLiteral("--footer={caption} {page}/{pages}, {count}")}, "Index1.jpg"},
        {"sort taken, reversed", [](SheetOptions &o) { o.sort = PictureSort::Taken; o.reverse = true; },
         {QStringLiteral("--sort=taken"), QStringLiteral("--reverse")}, "Index1.jpg"},
        {"srgb", [](SheetOptions &o) { o.srgb = true; }, {QStringLiteral("--srgb")}, "Index1.jpg", false},
        {"previews", [](SheetOptions &o) { o.previews = true; }, {QStringLiteral("--previews")}, "Index1.jpg", false},
        {"print", [](SheetOptions &o) { o.printLayout = true; o.format = SheetFormat::Png; o.pixelsPerInch = 150;
                                        o.landscape = true; o.header = QStringLiteral("{count} pictures"); },
         {QStringLiteral("--layout=print"), QStringLiteral("--format=png"), QStringLiteral("--ppi=150"),
          QStringLiteral("--landscape"), QStringLiteral("--header={count} pictures")}, "Index1.png"},
    };
    const QStringList pictures = {QStringLiteral("hopper_orientation_6.jpg"), QStringLiteral("jpg_Canon_40D.jpg"),
                                  QStringLiteral("icc_profile_big.jpg"), QStringLiteral("pil_sample_rgb.jpg")};
    // The command line of this build may not have every option yet.
    QProcess help;
    // The help text is fetched once, before the loop, and searched for the name of each option a
    // case needs.
    help.start(QStringLiteral(VARNELLO_SHEETS_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(60000));
    const QString helpText = QString::fromUtf8(help.readAllStandardOutput());

    QString defaultSheet;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        // "--format=png" is cut at the "=" and looked up as "--format". A case is known if all its
        // arguments are, so one without arguments is.
        bool known = true;
        for (const QString &argument : c.arguments)
            known = known && helpText.contains(argument.section(u'=', 0, 0));
        if (!known) {
            // Printed by hand, since GTEST_SKIP() would leave the whole test and with it the cases
            // still to come.
            std::cout << "[ SKIPPED  ] " << c.name << ": the command line has no such option yet\n";
            continue;
        }
        SCOPED_TRACE(c.name);
        // The case's number names its folder, as the case names hold spaces and commas.
        const QString name = QString::number(i);
        ASSERT_TRUE(root.mkpath(name + QStringLiteral("/window")) && root.mkpath(name + QStringLiteral("/cli")));
        const QDir byWindow(root.filePath(name + QStringLiteral("/window")));
        const QDir byCli(root.filePath(name + QStringLiteral("/cli")));
        copyCorpusFiles(pictures, byWindow);
        copyCorpusFiles(pictures, byCli);
        // Pictures without a capture time go by their modification time:
        // the same in both folders, and not the order of their names.
        for (const QDir &folder : {byWindow, byCli}) {
            for (qsizetype p = 0; p < pictures.size(); ++p) {
                QFile file(folder.filePath(pictures[p]));
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                // Each picture is made an hour older than the one before it: the fourth is 3 x
                // 3600 = 10800 seconds older than the first. Going by time thus turns the order of
                // the list round. QFile sets a time on an open file only.
                ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000 - 3600 * p),
                                             QFileDevice::FileModificationTime));
            }
        }

        SheetOptions options;
        c.set(options);
        window.showOptions();
        ASSERT_NE(window.optionsDialog(), nullptr);
        window.optionsDialog()->setOptions(options);
        dialogButton(window.optionsDialog(), QDialogButtonBox::Ok)->click();
        // Makes sure the window took the options from the dialog; otherwise the sheets below would
        // be compared for a choice that was not made.
        ASSERT_EQ(window.sheetOptions(), options);

        edit->setChooseFolder([&](QWidget *, const QString &) { return byWindow.path(); });
        edit->browse();
        QSignalSpy finished(&window, &MainWindow::runFinished);
        window.findChild<QPushButton *>(QStringLiteral("btnProcess"))->click();
        ASSERT_TRUE(finished.wait(60000));
        // front() is evaluated just when the assertion fails, that is when there is a box to read
        // from.
        ASSERT_TRUE(captured.boxes.empty()) << captured.boxes.front().text.toStdString();

        // The window's own resolution is handed on, so that both sides size their text for the
        // same number of pixels per inch.
        QStringList arguments = {QStringLiteral("--quiet"), QStringLiteral("--dpi"),
                                 QString::number(window.runPixelsPerInch()), QStringLiteral("--caption"),
                                 QStringLiteral("Options")};
        // Without a font chosen in the window the argument is left out, and the program falls back
        // on its own default.
        if (!window.settings().fontName.isEmpty())
            arguments << QStringLiteral("--font") << window.settings().fontName;
        arguments << c.arguments << byCli.path();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // This variable and the next change how Qt scales in the process that inherits them. They
        // are taken from the program's environment so that --dpi settles the resolution.
        environment.remove(QStringLiteral("QT_FONT_DPI"));
        environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
        QProcess cli;
        cli.setProcessEnvironment(environment);
        cli.start(QStringLiteral(VARNELLO_SHEETS_PROGRAM), arguments);
        ASSERT_TRUE(cli.waitForFinished(60000));
        ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

        const QString sheet = byWindow.filePath(QLatin1String(c.sheet));
        expectSameSheet(sheet, byCli.filePath(QLatin1String(c.sheet)), c.name);
        // True in the first round alone. Just the path is kept: the file stays in its folder until
        // the temporary directory goes, and is read again after the loop.
        if (defaultSheet.isEmpty()) {
            defaultSheet = sheet;
        } else if (c.differs) {
            // Guards against an option that both sides ignore: their sheets would still match each
            // other, but they would match the default sheet as well.
            EXPECT_FALSE(sameImage(sheet, defaultSheet)) << "the option changed nothing";
        }
    }

    // Reset: today's sheet again.
    window.showOptions();
    ASSERT_NE(window.optionsDialog(), nullptr);
    // The window still has the options of the last case that ran, so this also shows that nothing
    // of them outlives a Reset.
    dialogButton(window.optionsDialog(), QDialogButtonBox::Reset)->click();
    dialogButton(window.optionsDialog(), QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(root.mkpath(QStringLiteral("reset")));
    const QDir afterReset(root.filePath(QStringLiteral("reset")));
    copyCorpusFiles(pictures, afterReset);
    edit->setChooseFolder([&](QWidget *, const QString &) { return afterReset.path(); });
    edit->browse();
    QSignalSpy finished(&window, &MainWindow::runFinished);
    window.findChild<QPushButton *>(QStringLiteral("btnProcess"))->click();
    ASSERT_TRUE(finished.wait(60000));
    expectSameSheet(afterReset.filePath(QStringLiteral("Index1.jpg")), defaultSheet, "after Reset");
    QFile resetSheet(afterReset.filePath(QStringLiteral("Index1.jpg")));
    QFile firstSheet(defaultSheet);
    // Goes further than the pixel comparison above: equal bytes mean that the encoder's settings
    // are back as they were, and not just the picture.
    ASSERT_TRUE(resetSheet.open(QIODevice::ReadOnly) && firstSheet.open(QIODevice::ReadOnly));
    EXPECT_TRUE(resetSheet.readAll() == firstSheet.readAll()) << "the same encoder, the same bytes";
}
#endif

} // namespace

#include "test_optionsdialog.moc"

namespace {

// Every option the dialog shows, from the table: its widget is found by the
// option's name, and a value set in the dialog comes back from it and from
// the file it is saved to (the file's way on to the command line and the
// manifest is tried in tests/options).
TEST(OptionsDialog, EveryOptionOfTheTableIsBoundByItsName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("options.conf"));
    // One dialog serves for all rows, so setOptions() has to replace what the row before left in
    // the controls, or the comparison of whole sets fails.
    OptionsDialog dialog;
    for (const OptionRow &row : optionRows()) {
        // Rows without a label have no control in the dialog, so there is no widget to look for.
        if (!row.label)
            continue;
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(dialog.findChild<QWidget *>(QLatin1String(row.name)));
        OptionSet set;
        // An option of the print layout is set with that layout chosen, the others with the screen
        // layout, so that its control is in use when the dialog is read.
        set.sheet.printLayout = row.scope == OptionScope::Print;
        // Leaving out is kept with sub-folders alone.
        set.sheet.recursive = row.name == QLatin1String("exclude");
        row.put(set, otherValue(row));
        dialog.setOptions(set.sheet);
        // Compares the whole set, so a control bound to the wrong option shows up twice over: its
        // own value is missing and another one has changed.
        EXPECT_EQ(dialog.options(), set.sheet);
        OptionSet shown;
        shown.sheet = dialog.options();
        // Reads the value back through the table's own getter, so the row's put and get are held
        // to the same field.
        EXPECT_EQ(row.get(shown), otherValue(row));

        // Starts each row with no file, so that a value saved for an earlier row cannot be taken
        // for this one's.
        QFile::remove(file);
        {
            QSettings settings(file, QSettings::IniFormat);
            // Saves what the dialog gives back rather than the set put into it, so the check after
            // it covers the way from control to file and back.
            dialog.options().save(settings);
        }
        // A new object, made after the one that saved has been destroyed and has written its file.
        QSettings settings(file, QSettings::IniFormat);
        EXPECT_EQ(loadSheetOptions(settings).options, set.sheet);
    }
}

} // namespace
