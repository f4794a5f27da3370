#pragma once

#include <cstdint>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "files/imagefilelist.h"
#include "core/indexsettings.h"
#include "run/sheetoptions.h"
#include "tree/treerun.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class ColorComboBox;
class DirectoryEdit;
class FontComboBox;
class GradientCaption;
class IndexRunThread;
class OptionsDialog;
namespace varnello {
class RunObserver;
}
class SpinEdit;

// The program's one window: a control for every index setting, the three
// buttons and the status bar. It owns the settings and the picture list;
// each control writes its setting the moment it changes.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    const varnello::IndexSettings &settings() const { return m_settings; }
    const varnello::ImageFileList &imageFileList() const { return *m_imageFileList; }
    QString statusText() const;
    bool isRunning() const { return m_run != nullptr; }
    // Pixels per inch of the screen, read once when the window was made.
    int pixelsPerInch() const { return m_pixelsPerInch; }
    // The pixels per inch a run draws its text at: the desktop's real
    // setting, which Qt's own scaling of the window hides from
    // pixelsPerInch().
    int runPixelsPerInch() const { return m_runPixelsPerInch; }
    // Tests follow the runs through `observer` (see IndexRunThread).
    void setRunObserver(varnello::TreeObserver *observer) { m_runObserver = observer; }
    // The client area below the title bar.
    QWidget *clientArea() const { return m_client; }

    // The options of the Options dialog, read from their file when the
    // window was made and saved there each time the dialog is accepted.
    const varnello::SheetOptions &sheetOptions() const { return m_sheetOptions; }
    // Opens the Options dialog (Ctrl+, and the system menu), unless a run
    // is going on; null while it is not open.
    void showOptions();
    OptionsDialog *optionsDialog() const;
    // Checks the chosen folder (with sub-folders, the tree) against its
    // manifests on the run's thread and shows what differs in a box
    // (the system menu's "Verify..."), unless a run is going on.
    void verifyFolder();

    // The About box's text, paragraphs separated by two "\r".
    static QString aboutText();

    // Ends the program: a run stops after its current picture and is waited
    // for, then terminateRequested() tells the application to end its loop.
    void requestTerminate();

signals:
    void terminateRequested();
    // A run has ended, normally, stopped or failed (after any error box).
    void runFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void btnProcessClick();
    void btnAboutClick();
    void btnExitClick();

private:
    // A row of the table that binds each control to the setting it writes.
    struct SettingBinding;
    template <typename Control, typename Signal, typename Value, typename Read>
    SettingBinding bindSetting(Control *control, Signal changed,
                               Value varnello::IndexSettings::*setting, Read read,
                               void (MainWindow::*then)() = nullptr);

    void buildControls();
    void connectHandlers();
    void readFolder();
    void FormCreate();
    void FormDestroy();
    void setStatusText(const QString &text);
    void setSettingControlsEnabled(bool enabled);
    void runEnded();
    void escapePressed();
    void stopRunAndWait();
    void loadSheetOptions();
    void setSheetOptions(const varnello::SheetOptions &options);
    varnello::TreeRequest treeRequest() const;
    void startRun(std::unique_ptr<IndexRunThread> run);
    QRect scaled(int left, int top, int width, int height) const;

    varnello::IndexSettings m_settings;
    std::unique_ptr<varnello::ImageFileList> m_imageFileList;
    int m_pixelsPerInch = 96;
    int m_runPixelsPerInch = 96;
    std::unique_ptr<IndexRunThread> m_run;
    varnello::TreeObserver *m_runObserver = nullptr;
    // Where the keyboard focus was when the run started, to go back there.
    QPointer<QWidget> m_focusBeforeRun;
    // The Esc being handled was pressed while a drop-down list was open.
    bool m_escapeStartedInPopup = false;
    quint64 m_escapeTimestamp = 0;

    GradientCaption *auxGradientCaption = nullptr;
    QWidget *m_client = nullptr;
    DirectoryEdit *inputDirectory = nullptr;
    ColorComboBox *inputBGColor = nullptr;
    ColorComboBox *inputFGColor = nullptr;
    FontComboBox *inputFontName = nullptr;
    QComboBox *inputThumbsize = nullptr;
    QComboBox *inputThumbsPerRow = nullptr;
    QComboBox *inputThumbsRow = nullptr;
    QLineEdit *inputIndexName = nullptr;
    QLineEdit *inputCaption = nullptr;
    SpinEdit *inputHorizontalSpace = nullptr;
    SpinEdit *inputVerticalSpace = nullptr;
    QCheckBox *inputAddBorder = nullptr;
    QCheckBox *inputAddFrame = nullptr;
    QPushButton *btnAbout = nullptr;
    QPushButton *btnProcess = nullptr;
    QPushButton *btnExit = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *m_statusLabel = nullptr;

    varnello::SheetOptions m_sheetOptions;
    // What was wrong with the options file when it was read, if anything.
    QString m_sheetOptionsProblem;
    QPointer<OptionsDialog> m_optionsDialog;
    QAction *m_optionsAction = nullptr;
    QAction *m_verifyAction = nullptr;
    QAction *m_verifySeparator = nullptr;
    QAction *m_optionsSeparator = nullptr;
    // At the status bar's right while an option differs from its default;
    // there is none otherwise.
    QLabel *m_optionsIndicator = nullptr;
};

// The pixels per inch of a screen with `logicalDpi` logical dots per inch,
// drawn at `devicePixelRatio` device pixels per logical pixel.
int pixelsPerInchOf(qreal logicalDpi, qreal devicePixelRatio);
