/*
 * Builds the main window in code, keeps the settings the user picks and runs the indexing in a
 * thread. Construction goes buildControls(), connectHandlers(), FormCreate(), so that texts set in
 * the last pass through the change handlers into m_settings. A change of folder fills
 * m_imageFileList; btnProcessClick() hands its paths and the settings to an IndexRunThread, whose
 * signals update the status bar and end in runEnded(). While m_run is set, a run is under way or
 * its end is still to be handled, and the setting controls stay disabled. The Exit button and
 * closing the window both lead to requestTerminate(), which stops the run first.
 */
#include "tformmain.h"

#include <exception>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QWheelEvent>

#include "colorcombobox.h"
#include "directoryedit.h"
#include "errordisplay.h"
#include "core/filename.h"
#include "fontcombobox.h"
#include "gradientcaption.h"
#include "indexrunthread.h"
#include "spinedit.h"
#include "typefacedelegate.h"
#include "windowscale.h"

using namespace varnello;

// Set by a window built while this is null, and cleared when that same window is destroyed.
TFormMain *FormMain = nullptr;

namespace {

// Lengths before scaling: scaled() and scaleLength() turn them, and the coordinates in
// buildControls(), into lengths for the screen's density.
constexpr int clientWidth = 492;
constexpr int clientHeight = 336;
constexpr int captionBarHeight = 18;
// The single border around the whole window, title bar included.
constexpr int borderWidth = 1;
constexpr int folderButtonWidth = 17;

const QString windowCaption = QStringLiteral("Varnello");
const QString windowFontName = QStringLiteral("Verdana");
const QString idleStatus = QStringLiteral(" Status: Idle.");

// The layout uses the logical density, as Qt's widget coordinates are device-independent; with no
// screen, 96 stands in.
int screenPixelsPerInch()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

// The run gets the density of real pixels instead, which differs from the layout's wherever the
// device pixel ratio is not 1.
int screenRunPixelsPerInch()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? pixelsPerInchOf(screen->logicalDotsPerInchY(), screen->devicePixelRatio()) : 96;
}

// A drop-down list takes the mouse wheel only while it has the focus:
// turning the wheel over a list on the way elsewhere changes nothing. (The
// spin boxes do not step on the wheel at all.)
class FocusedWheelOnly : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        const auto *control = qobject_cast<QWidget *>(watched);
        if (!control || control->hasFocus())
            return false;
        // Returning true keeps the turn from the box; ignoring the event lets Qt offer it to the
        // parent widget.
        event->ignore();
        return true;
    }
};

} // namespace

// 96 logical dots at a ratio of 1.5 give 144. Rounding comes after the product, so a fraction in
// the density still counts.
int pixelsPerInchOf(qreal logicalDpi, qreal devicePixelRatio)
{
    return qRound(logicalDpi * devicePixelRatio);
}

TFormMain::TFormMain(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint)
    , m_pixelsPerInch(screenPixelsPerInch())
    , m_runPixelsPerInch(screenRunPixelsPerInch())
{
    setObjectName(QStringLiteral("FormMain"));
    if (!FormMain)
        FormMain = this;
    setWindowTitle(windowCaption);
    QFont font(windowFontName);
    font.setPixelSize(windowFontPixelSize(m_pixelsPerInch));
    setFont(font);

    buildControls();
    connectHandlers();

    // An error here is shown like any handler's; the window still comes up.
    try {
        FormCreate();
    } catch (const std::exception &error) {
        showError(error);
    }

    // The size is fixed by now, so taking the window's own middle from the middle of the usable
    // screen area puts it in the centre.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

TFormMain::~TFormMain()
{
    // The run goes first: its thread must end before the window it reports to is taken down, and
    // stopRunAndWait() enables controls that the base class deletes only later.
    stopRunAndWait();
    try {
        // An exception leaving a destructor would end the program, so an error here is shown and
        // goes no further.
        FormDestroy();
    } catch (const std::exception &error) {
        showError(error);
    }
    if (FormMain == this)
        FormMain = nullptr;
}

QRect TFormMain::scaled(int left, int top, int width, int height) const
{
    // Position and size are scaled each on their own, so a right edge is the scaled left plus the
    // scaled width, not the scaled sum.
    return QRect(scaleLength(left, m_pixelsPerInch), scaleLength(top, m_pixelsPerInch),
                 scaleLength(width, m_pixelsPerInch), scaleLength(height, m_pixelsPerInch));
}

void TFormMain::buildControls()
{
    const int barHeight = scaleLength(captionBarHeight, m_pixelsPerInch);
    const QSize clientSize(scaleLength(clientWidth, m_pixelsPerInch),
                           scaleLength(clientHeight, m_pixelsPerInch));
    // The border is not scaled and counts on both sides: with the other lengths unscaled, a client
    // area of 492 by 336 makes a window of 494 by 356, 18 of it title bar.
    setFixedSize(clientSize.width() + 2 * borderWidth,
                 barHeight + clientSize.height() + 2 * borderWidth);

    auxGradientCaption = new GradientCaption(this);
    auxGradientCaption->setObjectName(QStringLiteral("auxGradientCaption"));
    auxGradientCaption->setTitle(windowCaption);
    auxGradientCaption->setGeometry(borderWidth, borderWidth, clientSize.width(), barHeight);

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("clientArea"));
    m_client->setGeometry(QRect(QPoint(borderWidth, borderWidth + barHeight), clientSize));

    struct LabelLayout
    {
        const char *name;
        int left, top, width, height;
        const char *caption;
        bool paintsBackground;
    };
    // Some entries overlap a neighbour by a pixel: "textThumbsRow" ends at 304 + 97 = 401, while
    // its box starts at 400. The two labels that stand between boxes paint their background.
    const LabelLayout labels[] = {
        {"textDirectory", 8, 8, 185, 22, "Select the directory to process", false},
        {"textBGColor", 8, 32, 185, 22, "Select the background color", false},
        {"textFGColor", 8, 56, 185, 22, "Select the foreground color", false},
        {"textFont", 8, 80, 185, 22, "Select the font for the captions", false},
        {"textThumbSize", 8, 104, 185, 22, "Select the size of the thumbs", false},
        {"textThumbsPerRow", 8, 128, 185, 22, "Number of thumbnails per row", false},
        {"textThumbsRow", 304, 128, 97, 22, " Number of rows", true},
        {"textIndexName", 8, 152, 185, 22, "Enter a name for the index(es)", false},
        {"textCaption", 8, 176, 185, 22, "Enter a caption for the index", false},
        {"textHorizontalSpace", 8, 200, 209, 22, "Horizontal space between thumbs", false},
        {"textVerticalSpace", 304, 200, 97, 22, " Vertical space", true},
    };
    // Labels first, so that the boxes they touch lie above them.
    for (const LabelLayout &entry : labels) {
        auto *label = new QLabel(QString::fromLatin1(entry.caption), m_client);
        label->setObjectName(QLatin1String(entry.name));
        label->setGeometry(scaled(entry.left, entry.top, entry.width, entry.height));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setWordWrap(false);
        label->setAutoFillBackground(entry.paintsBackground);
    }

    auto place = [this](QWidget *control, const char *name, int left, int top, int width, int height) {
        control->setObjectName(QLatin1String(name));
        control->setGeometry(scaled(left, top, width, height));
    };

    inputDirectory = new DirectoryEdit(m_client);
    place(inputDirectory, "inputDirectory", 216, 8, 273, 20);
    inputDirectory->setButtonWidth(scaleLength(folderButtonWidth, m_pixelsPerInch));

    inputBGColor = new ColorComboBox(m_client);
    place(inputBGColor, "inputBGColor", 216, 32, 273, 20);
    inputFGColor = new ColorComboBox(m_client);
    place(inputFGColor, "inputFGColor", 216, 56, 273, 20);

    inputFontName = new FontComboBox(m_client);
    inputFontName->setItemDelegate(new TypefaceDelegate(inputFontName));
    place(inputFontName, "inputFontName", 216, 80, 273, 20);

    inputThumbsize = new QComboBox(m_client);
    // The order matters to FormCreate(), which selects by index, and the text matters to
    // thumbSizeFromEntry(), which gets the chosen entry as it is written here.
    inputThumbsize->addItems({QStringLiteral("100 x 100"), QStringLiteral("120 x 120"),
                              QStringLiteral("140 x 140"), QStringLiteral("160 x 160"),
                              QStringLiteral("180 x 180"), QStringLiteral("200 x 200")});
    place(inputThumbsize, "inputThumbsize", 216, 104, 273, 21);

    // Shared by both grid lists; index 2 is "5", the value FormCreate() starts with.
    const QStringList gridCounts = {QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                                    QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                                    QStringLiteral("9")};
    inputThumbsPerRow = new QComboBox(m_client);
    inputThumbsPerRow->addItems(gridCounts);
    place(inputThumbsPerRow, "inputThumbsPerRow", 216, 128, 88, 21);
    inputThumbsRow = new QComboBox(m_client);
    inputThumbsRow->addItems(gridCounts);
    place(inputThumbsRow, "inputThumbsRow", 400, 128, 89, 21);

    inputIndexName = new QLineEdit(m_client);
    place(inputIndexName, "inputIndexName", 216, 152, 273, 21);
    inputCaption = new QLineEdit(m_client);
    place(inputCaption, "inputCaption", 216, 176, 273, 21);

    inputHorizontalSpace = new SpinEdit(m_client);
    place(inputHorizontalSpace, "inputHorizontalSpace", 216, 200, 89, 21);
    inputVerticalSpace = new SpinEdit(m_client);
    place(inputVerticalSpace, "inputVerticalSpace", 400, 200, 89, 21);

    inputAddBorder = new QCheckBox(QStringLiteral("Add a border to each thumbnail"), m_client);
    place(inputAddBorder, "inputAddBorder", 216, 224, 273, 22);
    inputAddFrame = new QCheckBox(QStringLiteral("Add a frame to each thumbnail"), m_client);
    place(inputAddFrame, "inputAddFrame", 216, 248, 272, 22);

    btnAbout = new QPushButton(QStringLiteral("&About"), m_client);
    place(btnAbout, "btnAbout", 8, 280, 137, 33);
    btnProcess = new QPushButton(QStringLiteral("&Process"), m_client);
    place(btnProcess, "btnProcess", 216, 280, 137, 33);
    btnExit = new QPushButton(QStringLiteral("&Exit"), m_client);
    place(btnExit, "btnExit", 360, 280, 129, 33);
    // Enter presses the button that has the focus, and only that one: the
    // window has no default button that Enter in another control would press.
    for (QPushButton *button : {btnAbout, btnProcess, btnExit}) {
        button->setAutoDefault(true);
        button->setDefault(false);
    }

    StatusBar = new QStatusBar(m_client);
    // 317 + 19 = 336, so before scaling the bar ends flush with the client area.
    place(StatusBar, "StatusBar", 0, 317, 492, 19);
    StatusBar->setSizeGripEnabled(false);
    m_statusLabel = new QLabel(idleStatus, StatusBar);
    m_statusLabel->setObjectName(QStringLiteral("StatusText"));
    StatusBar->addWidget(m_statusLabel, 1);

    QWidget *const tabOrder[] = {inputDirectory, inputBGColor, inputFGColor, inputFontName,
                                 inputThumbsize, inputThumbsPerRow, inputThumbsRow, inputIndexName,
                                 inputCaption, inputHorizontalSpace, inputVerticalSpace,
                                 inputAddBorder, inputAddFrame, btnAbout, btnProcess, btnExit};
    // Links neighbours pairwise, so 16 controls take 15 calls; a new control has to stand in the
    // array at its place in the order.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    auto *wheelGuard = new FocusedWheelOnly(this);
    for (QComboBox *box : {static_cast<QComboBox *>(inputBGColor), static_cast<QComboBox *>(inputFGColor),
                           static_cast<QComboBox *>(inputFontName), inputThumbsize, inputThumbsPerRow,
                           inputThumbsRow}) {
        // Not Qt::WheelFocus: the wheel would first give the box the focus.
        box->setFocusPolicy(Qt::StrongFocus);
        box->installEventFilter(wheelGuard);
    }

    // Esc presses "&Exit" from anywhere in the window, but only closes an
    // open drop-down list.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TFormMain::escapePressed);
    // Sees where each Esc began, whichever window the key was sent to.
    qApp->installEventFilter(this);
    auto *systemMenu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(systemMenu, &QShortcut::activated, this,
            [this] { guardHandler([this] { auxGradientCaption->showSystemMenu(); }); });
    auto *closeWindow = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
    connect(closeWindow, &QShortcut::activated, this, [this] { guardHandler([this] { close(); }); });
}

void TFormMain::escapePressed()
{
    // Read and cleared before anything else, so that a flag left from this Esc cannot swallow the
    // next one.
    const bool listWasOpen = m_escapeStartedInPopup;
    m_escapeStartedInPopup = false;
    guardHandler([this, listWasOpen] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            // A combo box's open list has the box as its parent, and hidePopup() closes it the
            // box's own way. Other popups, such as a menu, are just closed.
            if (auto *box = qobject_cast<QComboBox *>(popup->parentWidget()))
                box->hidePopup();
            else
                popup->close();
            return;
        }
        // Under a window manager the open list can close on the key's first
        // event, and the key then comes on to this shortcut: it was the
        // list's key all the same.
        if (listWasOpen)
            return;
        // btnExit stays enabled during a run, so Esc can end the program then too; click() would
        // do nothing on a disabled button.
        btnExit->click();
    });
}

bool TFormMain::eventFilter(QObject *watched, QEvent *event)
{
    // A key press begins with this event, sent on from the focus widget to
    // its parents, before any list or shortcut has acted on the key; the
    // list may close while it travels.
    const QEvent::Type type = event->type();
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyRelease)
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (type == QEvent::KeyRelease) {
            m_escapeStartedInPopup = false;
        } else {
            // One press can pass here several times, once for each object it is sent to, with the
            // same timestamp. Say a list is open at time 5000: the flag turns true and stays so
            // even if the list has closed by the next pass at 5000. A press at 5400 starts again
            // from false.
            if (key->timestamp() != m_escapeTimestamp)
                m_escapeStartedInPopup = false;
            m_escapeTimestamp = key->timestamp();
            m_escapeStartedInPopup = m_escapeStartedInPopup || QApplication::activePopupWidget();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFormMain::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Shadow));
    painter.setBrush(Qt::NoBrush);
    // With a one-pixel pen drawRect() covers one pixel more than the rectangle's size, so a window
    // 494 wide needs a rectangle of 493; without the -1 the right and bottom lines would fall
    // outside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TFormMain::connectHandlers()
{
    connect(inputDirectory, &QLineEdit::textChanged, this, &TFormMain::inputDirectoryChange);
    // Choosing the folder already shown leaves the text as it is and so raises no textChanged;
    // through this signal the folder is scanned again all the same.
    connect(inputDirectory, &DirectoryEdit::sameFolderChosen, this, &TFormMain::inputDirectoryChange);
    connect(inputBGColor, &ColorComboBox::colorValueChanged, this, &TFormMain::inputBGColorClick);
    connect(inputFGColor, &ColorComboBox::colorValueChanged, this, &TFormMain::inputFGColorClick);
    connect(inputThumbsize, &QComboBox::currentIndexChanged, this, &TFormMain::inputThumbsizeChange);
    connect(inputThumbsPerRow, &QComboBox::currentIndexChanged, this,
            &TFormMain::inputThumbsPerRowChange);
    connect(inputThumbsRow, &QComboBox::currentIndexChanged, this, &TFormMain::inputThumbsRowChange);
    connect(inputIndexName, &QLineEdit::textChanged, this, &TFormMain::inputIndexNameChange);
    connect(inputCaption, &QLineEdit::textChanged, this, &TFormMain::inputCaptionChange);
    connect(inputAddFrame, &QCheckBox::toggled, this, &TFormMain::inputAddFrameClick);
    connect(inputAddBorder, &QCheckBox::toggled, this, &TFormMain::inputAddBorderClick);
    // Comes with each change while typing: "250" reaches the setting as 250 and becomes 100 when
    // the focus leaves the box.
    connect(inputHorizontalSpace, &SpinEdit::textChanged, this,
            &TFormMain::inputHorizontalSpaceChange);
    connect(inputVerticalSpace, &SpinEdit::textChanged, this, &TFormMain::inputVerticalSpaceChange);
    connect(btnProcess, &QPushButton::clicked, this, &TFormMain::btnProcessClick);
    connect(btnAbout, &QPushButton::clicked, this, &TFormMain::btnAboutClick);
    connect(btnExit, &QPushButton::clicked, this, &TFormMain::btnExitClick);
}

void TFormMain::FormCreate()
{
    // Needed before any change of the directory, whose handler scans through it.
    m_imageFileList = std::make_unique<ImageFileList>();

    // Already empty: no change, so no scan at start-up.
    m_settings.directory.clear();
    inputDirectory->setText(QString());

    inputBGColor->setColorValue(0x00FFFFFF);
    inputFGColor->setColorValue(0);

    // Selecting from code raises no event, so these fields are set here.
    m_settings.thumbSize = 120;
    {
        // Index 1 is "120 x 120", matching the 120 set above. The blocker keeps the handler from
        // running, so entry and field have to be changed together.
        const QSignalBlocker blocker(inputThumbsize);
        inputThumbsize->setCurrentIndex(1);
    }
    m_settings.thumbsPerRow = 5;
    {
        const QSignalBlocker blocker(inputThumbsPerRow);
        inputThumbsPerRow->setCurrentIndex(2);
    }
    m_settings.thumbRows = 5;
    {
        const QSignalBlocker blocker(inputThumbsRow);
        inputThumbsRow->setCurrentIndex(2);
    }

    // No blocker here: the change of text carries "Index" into m_settings through
    // inputIndexNameChange(), and the spaces of 25 and 50 below arrive the same way.
    inputIndexName->setText(QStringLiteral("Index"));
    inputCaption->setText(QString());

    m_settings.addFrame = false;
    m_settings.addBorder = false;
    {
        const QSignalBlocker frameBlocker(inputAddFrame);
        const QSignalBlocker borderBlocker(inputAddBorder);
        inputAddFrame->setChecked(false);
        inputAddBorder->setChecked(false);
    }

    inputHorizontalSpace->setValue(25);
    inputVerticalSpace->setValue(50);

    // Only the typeface itself: the box must not settle on a substitute.
    inputFontName->setCurrentIndex(
        inputFontName->findText(windowFontName, Qt::MatchFixedString));
}

void TFormMain::FormDestroy()
{
    m_imageFileList.reset();
}

QString TFormMain::statusText() const
{
    return m_statusLabel->text();
}

void TFormMain::setStatusText(const QString &text, bool repaintNow)
{
    // Paths carry the bytes of non-UTF-8 names; the bar shows them as U+FFFD.
    m_statusLabel->setText(displayFileName(text));
    // An ordinary update waits for the event loop; repaint() draws before this call returns.
    if (repaintNow)
        m_statusLabel->repaint();
}

void TFormMain::inputDirectoryChange()
{
    guardHandler([this] {
        // Stored before the scan, which reads it, and the count is shown after the scan. Should
        // the scan throw, the new folder stays in the settings while the status bar keeps its old
        // text.
        m_settings.directory = directoryFromFolderText(inputDirectory->text());
        // The run leaves out sheets of a base name typed in later itself.
        m_imageFileList->scan(m_settings.directory, m_settings.indexName);
        setStatusText(filesFoundText(m_imageFileList->count()));
    });
}

void TFormMain::inputBGColorClick()
{
    guardHandler([this] {
        m_settings.backgroundColor = inputBGColor->colorValue();
    });
}

void TFormMain::inputFGColorClick()
{
    guardHandler([this] {
        m_settings.foregroundColor = inputFGColor->colorValue();
    });
}

void TFormMain::inputThumbsizeChange()
{
    guardHandler([this] {
        m_settings.thumbSize = thumbSizeFromEntry(inputThumbsize->currentText());
    });
}

void TFormMain::inputThumbsPerRowChange()
{
    guardHandler([this] {
        m_settings.thumbsPerRow = gridCountFromEntry(inputThumbsPerRow->currentText());
    });
}

void TFormMain::inputThumbsRowChange()
{
    guardHandler([this] {
        m_settings.thumbRows = gridCountFromEntry(inputThumbsRow->currentText());
    });
}

void TFormMain::inputIndexNameChange()
{
    guardHandler([this] {
        m_settings.indexName = inputIndexName->text();
    });
}

void TFormMain::inputCaptionChange()
{
    guardHandler([this] {
        m_settings.indexCaption = inputCaption->text();
    });
}

void TFormMain::inputAddFrameClick()
{
    guardHandler([this] {
        m_settings.addFrame = inputAddFrame->isChecked();
    });
}

void TFormMain::inputAddBorderClick()
{
    guardHandler([this] {
        m_settings.addBorder = inputAddBorder->isChecked();
    });
}

void TFormMain::inputHorizontalSpaceChange()
{
    guardHandler([this] {
        m_settings.horizontalSpace = spinTextToInt(inputHorizontalSpace->text());
    });
}

void TFormMain::inputVerticalSpaceChange()
{
    guardHandler([this] {
        m_settings.verticalSpace = spinTextToInt(inputVerticalSpace->text());
    });
}

void TFormMain::setSettingControlsEnabled(bool enabled)
{
    // btnAbout and btnExit are not in the list, so both work during a run. btnProcess is, which
    // keeps a second run from being started by hand.
    QWidget *const controls[] = {inputDirectory, inputBGColor, inputFGColor, inputFontName,
                                 inputThumbsize, inputThumbsPerRow, inputThumbsRow,
                                 inputIndexName, inputCaption, inputHorizontalSpace,
                                 inputVerticalSpace, inputAddBorder, inputAddFrame, btnProcess};
    for (QWidget *control : controls)
        control->setEnabled(enabled);
}

void TFormMain::btnProcessClick()
{
    guardHandler([this] {
        // A run still held is under way or its end has not been handled yet; starting another
        // would replace its thread object.
        if (m_run)
            return;
        // The typeface has no change handler, so its setting is brought up to date here.
        m_settings.fontName = inputFontName->currentText();
        // An empty list ends the click here, with neither a run nor a message.
        if (m_imageFileList->count() == 0)
            return;

        RunOptions options;
        options.pixelsPerInch = m_runPixelsPerInch;
        m_run = std::make_unique<IndexRunThread>(m_settings, m_imageFileList->paths(), options);
        m_run->setExtraObserver(m_runObserver);
        // Signals sent from the run's thread are queued to the window's own, so the controls are
        // touched only there. Connecting before start() means that no early signal is lost.
        connect(m_run.get(), &IndexRunThread::statusChanged, this, [this](const QString &text, bool repaintNow) {
            guardHandler([&] { setStatusText(text, repaintNow); });
        });
        connect(m_run.get(), &QThread::finished, this, &TFormMain::runEnded);

        // Disabling the controls moves the focus on (to "&Exit", where a
        // space bar pressed after the run would end the program); it goes
        // back where it was when the run ends.
        QWidget *focused = QApplication::focusWidget();
        // Has to be read before the controls are disabled, which moves the focus. A focus widget
        // outside this window is not remembered.
        m_focusBeforeRun = focused && isAncestorOf(focused) ? focused : nullptr;
        // The run works on a copy, but the window must not show settings that
        // the sheets being written do not have.
        setSettingControlsEnabled(false);
        m_run->start();
    });
}

void TFormMain::runEnded()
{
    guardHandler([this] {
        // A finished() that was already queued when the run was stopped.
        if (!m_run || m_run->isRunning())
            return;
        // Copied out first, as reset() destroys the thread object that holds them.
        const bool failed = m_run->failed();
        const QString message = m_run->errorMessage();
        m_run.reset();

        // Enabled before the focus goes back, as a disabled control cannot take it.
        setSettingControlsEnabled(true);
        if (m_focusBeforeRun)
            m_focusBeforeRun->setFocus(Qt::OtherFocusReason);
        m_focusBeforeRun = nullptr;
        if (failed)
            showError(message);
        // Sent last, when m_run is empty and the controls are enabled again, so a receiver can
        // start the next run at once.
        emit runFinished();
    });
}

void TFormMain::stopRunAndWait()
{
    if (!m_run)
        return;
    // Cut off first, so that a run being given up does not go on calling the status and end
    // handlers; runFinished() is therefore not emitted on this path.
    disconnect(m_run.get(), nullptr, this, nullptr);
    m_run->requestStop();
    // Blocks the window until the thread has ended; destroying a QThread that still runs would
    // abort the program.
    m_run->wait();
    m_run.reset();
    setSettingControlsEnabled(true);
}

QString TFormMain::aboutText()
{
    // Each paragraph short enough for one line of the box.
    return QStringLiteral("Varnello.\r\r"
                          "Written by the Varnello developers, 2026.\r\r"
                          "Varnello is free of charge.\r\r"
                          "Write to us through the project's issue tracker.");
}

void TFormMain::btnAboutClick()
{
    guardHandler([this] {
        // A message box shows "\r" poorly; line feeds keep the empty lines.
        QString text = aboutText();
        text.replace(u'\r', u'\n');
        showMessageBox(this, QMessageBox::Information, QStringLiteral("About Varnello"), text);
    });
}

void TFormMain::btnExitClick()
{
    guardHandler([this] {
        requestTerminate();
    });
}

void TFormMain::requestTerminate()
{
    // The run is stopped before the signal goes out, so a receiver finds no thread still working.
    stopRunAndWait();
    emit terminateRequested();
}

void TFormMain::closeEvent(QCloseEvent *event)
{
    guardHandler([this] { requestTerminate(); });
    // Accepted even when the handler met an error, so a failure while stopping does not keep the
    // window open.
    event->accept();
}

void TFormMain::changeEvent(QEvent *event)
{
    // Other changes can arrive before the title bar exists, such as the font change from setFont()
    // in the constructor, so only a change of activation touches it.
    if (event->type() == QEvent::ActivationChange)
        auxGradientCaption->update();
    QWidget::changeEvent(event);
}
