// The window over a tree of folders: the Options dialog's folder options,
// the run folder by folder, and "Verify..." against the manifests.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "directoryedit.h"
#include "files/imagefilelist.h"
#include "gradientcaption.h"
#include "indexrunthread.h"
#include "mainwindow.h"
#include "optionsdialog.h"
#include "run/sheetoptions.h"
#include "uitestsupport.h"

using namespace varnello;

namespace {

// Looks a child up by its object name. A fatal assertion cannot be used in a function that returns
// a value, so a missing child is only recorded as a failure and the caller receives null.
template <typename T>
T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// A small picture of its own colour at `relativePath` under `root`.
void writePicture(const QDir &root, const QString &relativePath, int hue)
{
    // Saving an image does not create folders, so the folder part of the path is made first. A
    // failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(root.mkpath(QFileInfo(root.filePath(relativePath)).path()));
    QImage picture(48, 32, QImage::Format_RGB32);
    // The remainder keeps the hue within 0 to 359, the range that fromHsv() accepts.
    picture.fill(QColor::fromHsv(hue % 360, 200, 200));
    ASSERT_TRUE(picture.save(root.filePath(relativePath), "JPEG")) << relativePath.toStdString();
}

// root/a.jpg, root/sub/b.jpg, root/sub/deeper/c.jpg and root/raw/d.jpg.
void writeTree(const QDir &root)
{
    // One picture for each of four folders, with hues 70, 140, 210 and 280, so no two files have
    // the same content.
    const char *const pictures[] = {"a.jpg", "sub/b.jpg", "sub/deeper/c.jpg", "raw/d.jpg"};
    int hue = 0;
    for (const char *picture : pictures)
        writePicture(root, QLatin1String(picture), hue += 70);
}

TEST(OptionsDialog, TheFolderOptionsAreOffByDefaultAndGiveWhatIsChosen)
{
    OptionsDialog dialog;
    auto *recursive = child<QCheckBox>(&dialog, "recursive");
    auto *excludes = child<QLineEdit>(&dialog, "exclude");
    auto *toOutput = child<QCheckBox>(&dialog, "own-output");
    auto *output = child<DirectoryEdit>(&dialog, "output");
    auto *manifest = child<QCheckBox>(&dialog, "manifest");
    QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    // The exclude text and the output folder each hang on a check box: they are disabled while it
    // is off.
    EXPECT_FALSE(recursive->isChecked() || toOutput->isChecked() || manifest->isChecked());
    EXPECT_FALSE(excludes->isEnabled());
    EXPECT_FALSE(output->isEnabled());
    EXPECT_FALSE(dialog.options().treeRun());

    SheetOptions tree;
    tree.recursive = true;
    // The list is shown as one line joined by ", " and must be split into the same two entries
    // when the options are read back.
    tree.excludes = {QStringLiteral("raw"), QStringLiteral("*.tmp")};
    tree.output = QStringLiteral("/srv/sheets");
    tree.manifest = true;
    dialog.setOptions(tree);
    EXPECT_EQ(excludes->text(), QStringLiteral("raw, *.tmp"));
    EXPECT_TRUE(excludes->isEnabled() && output->isEnabled());
    // A round trip: what setOptions() put into the controls comes back from them as an equal
    // value.
    EXPECT_EQ(dialog.options(), tree);
    EXPECT_TRUE(dialog.options().treeRun());

    // The folder picker fills the folder.
    output->setChooseFolder([](QWidget *, const QString &) { return QStringLiteral("/srv/other"); });
    output->browse();
    EXPECT_EQ(dialog.options().output, QStringLiteral("/srv/other"));

    // What is typed under an option turned off does nothing and is not kept.
    recursive->setChecked(false);
    toOutput->setChecked(false);
    EXPECT_TRUE(dialog.options().excludes.isEmpty());
    EXPECT_TRUE(dialog.options().output.isEmpty());

    // Another folder, but none chosen: OK waits for one.
    toOutput->setChecked(true);
    output->clear();
    // With the check box on and the folder empty the choice is incomplete, so OK is disabled and
    // problem() gives the reason in words.
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(dialog.problem().contains(QStringLiteral("folder"))) << dialog.problem().toStdString();

    // Going back to the defaults also turns the output option off, which removes the problem and
    // enables OK again.
    dialog.resetToDefaults();
    EXPECT_TRUE(dialog.options().isDefault());
    EXPECT_TRUE(ok->isEnabled());
}

class TreeWindowTest : public ShownMainWindowTest
{
protected:
    // Sets the options as a user would, by filling the dialog and pressing OK, and then checks
    // that the window took them over. As its assertions only leave this helper, a test goes on
    // after a failure here.
    void setOptions(const SheetOptions &options)
    {
        window->showOptions();
        OptionsDialog *dialog = window->optionsDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->setOptions(options);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        ASSERT_EQ(window->sheetOptions(), options);
        // The window's keys reach it once it is active again.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void chooseFolder(const QString &path)
    {
        auto *edit = control<DirectoryEdit>("inputDirectory");
        // Replaces the folder picker by a function that answers at once, so no dialog waits for a
        // user. The path is captured by value because the edit holds the function beyond this
        // call.
        edit->setChooseFolder([path](QWidget *, const QString &) { return path; });
        edit->browse();
    }

    // Starts `start` (Process, Verify...) and waits for the run's end.
    void runToEnd(const std::function<void()> &start)
    {
        // The spy is connected before the run starts, so the end signal cannot be missed however
        // short the run is.
        QSignalSpy finished(window.get(), &MainWindow::runFinished);
        start();
        ASSERT_TRUE(window->isRunning());
        EXPECT_FALSE(control<QWidget>("btnProcess")->isEnabled());
        EXPECT_FALSE(window->findChild<QAction *>(QStringLiteral("verifyAction"))->isEnabled());
        // Waits up to two minutes while running the event loop, which delivers the signals sent
        // from the run's thread.
        ASSERT_TRUE(finished.wait(120000));
        EXPECT_FALSE(window->isRunning());
        EXPECT_TRUE(control<QWidget>("btnProcess")->isEnabled());
    }

    void process()
    {
        runToEnd([this] { QTest::mouseClick(control<QPushButton>("btnProcess"), Qt::LeftButton); });
    }

    // The system menu's "Verify...", if it is there.
    QAction *verifyAction()
    {
        // The menu is read anew on each call, because the entry comes and goes with the manifest
        // option. The text is compared with its "&" included.
        const QList<QAction *> actions = control<GradientCaption>("auxGradientCaption")->systemMenu()->actions();
        for (QAction *action : actions) {
            if (action->text() == QLatin1String("&Verify..."))
                return action;
        }
        return nullptr;
    }
};

// Sub-folders get sheets of their own, beside their pictures or in a tree
// mirroring them under another folder; the excluded folder gets none.
TEST_F(TreeWindowTest, ProcessMakesTheSheetsOfEveryFolderBesideOrIntoAnotherFolder)
{
    struct Case
    {
        const char *name;
        bool intoAnotherFolder;
    };
    for (const Case c : {Case{"beside the pictures", false}, Case{"into another folder", true}}) {
        SCOPED_TRACE(c.name);
        // Each round gets fresh folders, so the sheets of the first cannot satisfy the checks of
        // the second.
        QTemporaryDir pictures;
        QTemporaryDir sheets;
        const QDir root(pictures.path());
        writeTree(root);
        SheetOptions options;
        options.recursive = true;
        options.excludes = {QStringLiteral("raw")};
        // An empty output means that each sheet goes beside its pictures.
        if (c.intoAnotherFolder)
            options.output = sheets.path();
        setOptions(options);
        chooseFolder(root.path());
        process();
        // The message part runs only when the check fails, and then there is a box, so front() is
        // valid.
        EXPECT_TRUE(captured.boxes.empty()) << captured.boxes.front().text.toStdString();
        EXPECT_EQ(window->statusText(), QStringLiteral(" Status: Idle."));

        // From here both rounds check the same relative paths; only the root they start from
        // differs.
        const QDir target = c.intoAnotherFolder ? QDir(sheets.path()) : root;
        for (const char *folder : {".", "sub", "sub/deeper"}) {
            // The "." stands for the top folder itself. Loading the sheet proves more than its
            // existence: a missing or unreadable file gives a null image.
            const QString sheet = QDir(target.filePath(QLatin1String(folder))).filePath(QStringLiteral("Index1.jpg"));
            EXPECT_FALSE(QImage(sheet).isNull()) << sheet.toStdString();
        }
        EXPECT_FALSE(QFile::exists(target.filePath(QStringLiteral("raw/Index1.jpg"))));
        if (c.intoAnotherFolder) {
            // Nothing is written among the pictures.
            EXPECT_FALSE(root.exists(QStringLiteral("Index1.jpg")));
            EXPECT_FALSE(root.exists(QStringLiteral("sub/Index1.jpg")));
        }
        captured.boxes.clear();
    }
}

// The folder run's status lines, each after its folder's place in the tree.
TEST(IndexRunThread, ATreeSpeaksAsAFolderRunAfterEachFoldersPlace)
{
    QTemporaryDir temp;
    const QDir root(temp.path());
    writePicture(root, QStringLiteral("1.jpg"), 10);
    writePicture(root, QStringLiteral("sub/2.jpg"), 200);
    TreeRequest request;
    // The expected texts below add file names straight to this directory, so it has to end with a
    // separator.
    request.settings.directory = directoryFromFolderText(root.path());
    request.recursive = true;
    IndexRunThread run(request, IndexRunThread::TreeWork::Make);
    // The spy records each signal directly in the thread that sends it. Once wait() has returned
    // the list is complete, and it can be read without running an event loop.
    QSignalSpy statuses(&run, &IndexRunThread::statusChanged);
    run.start();
    ASSERT_TRUE(run.wait());
    ASSERT_FALSE(run.failed()) << run.errorMessage().toStdString();
    // The top folder and "sub" hold one picture each, which makes two.
    EXPECT_EQ(run.treeSummary().made, 2);

    const QString top = request.settings.directory;
    // Each folder gives two lines, one for its only picture and one for saving its sheet, and a
    // single Idle line closes the run. The flag is true for the lines that start a picture. The
    // top folder comes before its sub-folder.
    const std::pair<QString, bool> expected[] = {
        {" Status: Folder 1/2, processing 1/1 (" + top + "1.jpg).", true},
        {" Status: Folder 1/2, saving index (" + top + "Index1.jpg).", false},
        {" Status: Folder 2/2, processing 1/1 (" + top + "sub/2.jpg).", true},
        {" Status: Folder 2/2, saving index (" + top + "sub/Index1.jpg).", false},
        {" Status: Idle.", false},
    };
    QStringList seen;
    // The flag is turned into a suffix so that text and flag are compared together. Joining all
    // lines into one string makes a failure show both sequences whole, with any missing or extra
    // line in its place.
    for (const QList<QVariant> &status : statuses)
        seen << status[0].toString() + (status[1].toBool() ? QStringLiteral(" [picture]") : QString());
    QStringList wanted;
    for (const auto &[text, startsPicture] : expected)
        wanted << text + (startsPicture ? QStringLiteral(" [picture]") : QString());
    EXPECT_EQ(seen.join(u'\n').toStdString(), wanted.join(u'\n').toStdString());
}

// "Verify..." reads the tree again and names what differs from the
// manifests: a picture changed, one missing, one new.
TEST_F(TreeWindowTest, VerifyListsWhatIsMissingChangedAndNew)
{
    QTemporaryDir pictures;
    const QDir root(pictures.path());
    writeTree(root);
    // Only while manifests are kept: the menu is as it always was otherwise.
    EXPECT_EQ(verifyAction(), nullptr);
    SheetOptions options;
    options.recursive = true;
    options.manifest = true;
    setOptions(options);
    chooseFolder(root.path());
    // This run writes the manifests that the later steps compare the folders with.
    process();
    ASSERT_TRUE(captured.boxes.empty()) << captured.boxes.front().text.toStdString();
    ASSERT_TRUE(root.exists(QStringLiteral("sub/Index.manifest.jsonl")));

    QAction *verify = verifyAction();
    ASSERT_NE(verify, nullptr);
    // Above the options, each in a group of its own.
    const QList<QAction *> actions = control<GradientCaption>("auxGradientCaption")->systemMenu()->actions();
    ASSERT_GE(actions.size(), 4);
    // Counted from the end of the menu: the options entry is last, a separator comes before it,
    // then "Verify...", and another separator above that.
    EXPECT_EQ(actions[actions.size() - 3], verify);
    EXPECT_TRUE(actions[actions.size() - 4]->isSeparator());
    runToEnd([&] { verify->trigger(); });
    ASSERT_EQ(captured.boxes.size(), 1u);
    EXPECT_EQ(captured.boxes[0].icon, QMessageBox::Information) << captured.boxes[0].text.toStdString();
    // Nothing has changed since the manifests were written, so the first verify must report a
    // match.
    EXPECT_TRUE(captured.boxes[0].text.contains(QStringLiteral("match"))) << captured.boxes[0].text.toStdString();

    // b.jpg is written again with hue 123 instead of 140, the same name with other content. Then
    // c.jpg goes and e.jpg comes in the same folder, so one folder has a change and another has
    // both a missing and a new picture.
    writePicture(root, QStringLiteral("sub/b.jpg"), 123);
    ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("sub/deeper/c.jpg"))));
    writePicture(root, QStringLiteral("sub/deeper/e.jpg"), 321);
    runToEnd([&] { verify->trigger(); });
    // The box of the first verify is still in the list, so this one is the second.
    ASSERT_EQ(captured.boxes.size(), 2u);
    const ShownBox &box = captured.boxes[1];
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.owner, window.get());
    const QString &text = box.text;
    // "sub" and "sub/deeper" differ, while the top folder and "raw" still match. "raw" counts
    // because nothing is excluded here, which makes four folders.
    EXPECT_TRUE(text.startsWith(QStringLiteral("2 of 4 folders differ"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("sub:\n    changed: b.jpg"))) << text.toStdString();
    // A folder's differences stand under its name, indented by four spaces, with the missing
    // pictures before the new ones.
    EXPECT_TRUE(text.contains(QStringLiteral("sub/deeper:\n    missing: c.jpg\n    new: e.jpg")))
        << text.toStdString();
    // Folders that match are left out, so the untouched picture of the top folder must not be
    // named.
    EXPECT_FALSE(text.contains(QStringLiteral("a.jpg"))) << text.toStdString();
    // Verifying writes nothing.
    EXPECT_FALSE(root.exists(QStringLiteral("sub/deeper/Index2.jpg")));
    EXPECT_EQ(window->statusText(), QStringLiteral(" Status: Idle."));
}

// Holds a run on its own thread once `picture` pictures have started, until
// the window has asked it to stop.
class HoldRun : public TreeObserver
{
public:
    // Counts over the whole run, not for each folder. The counter is a plain int, so this and
    // stopRequested() have to run on the same thread.
    void pictureStarted(std::int32_t, std::int32_t, const QString &) override { ++m_started; }
    bool stopRequested() override
    {
        // In writeTree() each folder has one picture, so the second start belongs to the second
        // folder. The run is held there with "sub/deeper" still to come.
        if (m_started < 2)
            return false;
        // The cast gives null when the caller is not such a run's thread; the loop below is then
        // skipped instead of waiting without end.
        const auto *run = qobject_cast<IndexRunThread *>(QThread::currentThread());
        // Set before the waiting begins, because the test presses its key only once it sees this.
        held = true;
        while (run && !run->isStopRequested())
            QThread::msleep(1);
        // The answer stays false even after the wait. The run therefore has to stop on the request
        // that the window put on the thread, not on word from this observer.
        return false;
    }

    // Written on the run's thread and polled by the test's thread, hence atomic.
    std::atomic<bool> held = false;

private:
    int m_started = 0;
};

TEST_F(TreeWindowTest, ExitDuringATreeRunStopsIt)
{
    QTemporaryDir pictures;
    const QDir root(pictures.path());
    writeTree(root);
    SheetOptions options;
    options.recursive = true;
    setOptions(options);
    chooseFolder(root.path());

    HoldRun hold;
    window->setRunObserver(&hold);
    QSignalSpy terminate(window.get(), &MainWindow::terminateRequested);
    QTest::mouseClick(control<QPushButton>("btnProcess"), Qt::LeftButton);
    ASSERT_TRUE(window->isRunning());
    // Waiting runs the event loop until the run is held. The key below therefore meets a run that
    // is under way, not one about to start or already done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held.load(); }, 60000));
    QTest::keyClick(control<QPushButton>("btnExit"), Qt::Key_Escape);
    EXPECT_EQ(terminate.count(), 1);
    // There is no wait after the key: by the time it has been handled, the run must be over.
    EXPECT_FALSE(window->isRunning());
    // The folders after the one in progress are not made.
    EXPECT_FALSE(root.exists(QStringLiteral("sub/deeper/Index1.jpg")));
    // Stopping on request is no error, so no message may appear.
    EXPECT_TRUE(captured.boxes.empty());
    // The window has only the address of `hold`, which ends with this function while the fixture's
    // window lives on, so the observer is taken away first.
    window->setRunObserver(nullptr);
}

// Holds a verify on its own thread once its first folder is checked, until
// the window has asked it to stop.
class HoldVerify : public TreeObserver
{
public:
    void folderStarted(const PlannedFolder &) override
    {
        const auto *run = qobject_cast<IndexRunThread *>(QThread::currentThread());
        // Checked before the hold. The first call finds no request and waits below; a call after
        // the request means that the verify went on to another folder, so it is counted and let
        // through.
        if (run && run->isStopRequested()) {
            ++checkedAfterStop;
            return;
        }
        held = true;
        // Returning after the request leaves it to the verify to see the request before the next
        // folder.
        while (run && !run->isStopRequested())
            QThread::msleep(1);
    }

    std::atomic<bool> held = false;
    // Folders the verify went on to check once asked to stop.
    std::atomic<int> checkedAfterStop = 0;
};

TEST_F(TreeWindowTest, ExitDuringAVerifyStopsIt)
{
    QTemporaryDir pictures;
    const QDir root(pictures.path());
    writeTree(root);
    SheetOptions options;
    options.recursive = true;
    options.manifest = true;
    setOptions(options);
    chooseFolder(root.path());
    // A verify needs manifests to read, so a full run makes them first.
    process();
    ASSERT_TRUE(captured.boxes.empty()) << captured.boxes.front().text.toStdString();

    // The observer is set only after process() has finished, as it would otherwise hold that run
    // instead of the verify.
    HoldVerify hold;
    window->setRunObserver(&hold);
    QSignalSpy terminate(window.get(), &MainWindow::terminateRequested);
    QAction *verify = verifyAction();
    ASSERT_NE(verify, nullptr);
    verify->trigger();
    ASSERT_TRUE(window->isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held.load(); }, 60000));
    QTest::keyClick(control<QPushButton>("btnExit"), Qt::Key_Escape);
    EXPECT_EQ(terminate.count(), 1);
    EXPECT_FALSE(window->isRunning());
    // With four folders in the tree and the hold at the first, going on after the request would
    // show here as a count above 0.
    EXPECT_EQ(hold.checkedAfterStop, 0);
    EXPECT_TRUE(captured.boxes.empty());
    window->setRunObserver(nullptr);
}

// The options file keeps the folder options under the command line's
// names, and the next start reads them back.
TEST_F(TreeWindowTest, TheFolderOptionsAreKeptForTheNextStartAndTheCommandLine)
{
    SheetOptions options;
    options.recursive = true;
    options.excludes = {QStringLiteral("raw"), QStringLiteral("old*")};
    options.output = QStringLiteral("/srv/sheets");
    options.manifest = true;
    setOptions(options);
    {
        // Reads the file through a separate settings object, whose scope ends before the window is
        // closed and a new one starts. The switches are stored as the text "true" and the
        // exclusions as a list.
        QSettings file(sheetOptionsFileName(), QSettings::IniFormat);
        file.beginGroup(QStringLiteral("options"));
        EXPECT_EQ(file.value(QStringLiteral("recursive")).toString(), QStringLiteral("true"));
        EXPECT_EQ(file.value(QStringLiteral("exclude")).toStringList(), options.excludes);
        EXPECT_EQ(file.value(QStringLiteral("output")).toString(), options.output);
        EXPECT_EQ(file.value(QStringLiteral("manifest")).toString(), QStringLiteral("true"));
    }
    // The main window also shows in words that sub-folders are included.
    EXPECT_TRUE(control<QLabel>("OptionsIndicator")->text().contains(QStringLiteral("sub-folders")));
    // The first window is gone before the second is made, so the options can reach `restarted`
    // only through what was stored.
    window.reset();
    MainWindow restarted;
    EXPECT_EQ(restarted.sheetOptions(), options);
}

} // namespace
