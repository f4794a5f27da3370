#include "mainwindow.h"

#include <exception>
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QWheelEvent>

#include "colorcombobox.h"
#include "controltext.h"
#include "directoryedit.h"
#include "elidedlabel.h"
#include "errordisplay.h"
#include "core/filename.h"
#include "core/indexerror.h"
#include "fontcombobox.h"
#include "gradientcaption.h"
#include "indexrunthread.h"
#include "optionsdialog.h"
#include "runoutcome.h"
#include "options/treerequest.h"
#include "spinedit.h"
#include "typefacedelegate.h"
#include "windowscale.h"
#include "run/picturescan.h"

using namespace varnello;

namespace {

constexpr int clientWidth = 492;
constexpr int clientHeight = 336;
constexpr int captionBarHeight = 18;
// The single border around the whole window, title bar included.
constexpr int borderWidth = 1;
constexpr int folderButtonWidth = 17;

const QString windowCaption = QStringLiteral("Varnello");
const QString windowFontName = QStringLiteral("Verdana");
const QString idleStatus = QStringLiteral(" Status: Idle.");

int screenPixelsPerInch()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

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
        event->ignore();
        return true;
    }
};

} // namespace

int pixelsPerInchOf(qreal logicalDpi, qreal devicePixelRatio)
{
    return qRound(logicalDpi * devicePixelRatio);
}

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint)
    , m_pixelsPerInch(screenPixelsPerInch())
    , m_runPixelsPerInch(screenRunPixelsPerInch())
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(windowCaption);
    QFont font(windowFontName);
    font.setPixelSize(windowFontPixelSize(m_pixelsPerInch));
    setFont(font);

    buildControls();
    connectHandlers();
    loadSheetOptions();

    // An error here is shown like any handler's; the window still comes up.
    try {
        FormCreate();
    } catch (const std::exception &error) {
        showError(this, error);
    }

    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow()
{
    stopRunAndWait();
    try {
        FormDestroy();
    } catch (const std::exception &error) {
        showError(this, error);
    }
}

QRect MainWindow::scaled(int left, int top, int width, int height) const
{
    return QRect(scaleLength(left, m_pixelsPerInch), scaleLength(top, m_pixelsPerInch),
                 scaleLength(width, m_pixelsPerInch), scaleLength(height, m_pixelsPerInch));
}

void MainWindow::buildControls()
{
    const int barHeight = scaleLength(captionBarHeight, m_pixelsPerInch);
    const QSize clientSize(scaleLength(clientWidth, m_pixelsPerInch),
                           scaleLength(clientHeight, m_pixelsPerInch));
    setFixedSize(clientSize.width() + 2 * borderWidth,
                 barHeight + clientSize.height() + 2 * borderWidth);

    auxGradientCaption = new GradientCaption(this);
    auxGradientCaption->setObjectName(QStringLiteral("auxGradientCaption"));
    auxGradientCaption->setTitle(windowCaption);
    auxGradientCaption->setGeometry(borderWidth, borderWidth, clientSize.width(), barHeight);

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("clientArea"));
    m_client->setGeometry(QRect(QPoint(borderWidth, borderWidth + barHeight), clientSize));

    inputDirectory = new DirectoryEdit(m_client);
    inputBGColor = new ColorComboBox(m_client);
    inputFGColor = new ColorComboBox(m_client);
    inputFontName = new FontComboBox(m_client);
    inputFontName->setItemDelegate(new TypefaceDelegate(inputFontName));
    inputThumbsize = new QComboBox(m_client);
    inputThumbsize->addItems({QStringLiteral("100 x 100"), QStringLiteral("120 x 120"),
                              QStringLiteral("140 x 140"), QStringLiteral("160 x 160"),
                              QStringLiteral("180 x 180"), QStringLiteral("200 x 200")});
    const QStringList gridCounts = {QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                                    QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                                    QStringLiteral("9")};
    inputThumbsPerRow = new QComboBox(m_client);
    inputThumbsPerRow->addItems(gridCounts);
    inputThumbsRow = new QComboBox(m_client);
    inputThumbsRow->addItems(gridCounts);
    inputIndexName = new QLineEdit(m_client);
    inputCaption = new QLineEdit(m_client);
    inputHorizontalSpace = new SpinEdit(m_client);
    inputVerticalSpace = new SpinEdit(m_client);
    inputAddBorder = new QCheckBox(m_client);
    inputAddFrame = new QCheckBox(m_client);
    btnAbout = new QPushButton(m_client);
    btnProcess = new QPushButton(m_client);
    btnExit = new QPushButton(m_client);
    StatusBar = new QStatusBar(m_client);

    // Every label and control of the form: the object name it is known by,
    // its place in pixels at 96 pixels per inch, and a label's or button's
    // text. A row without a control makes a label.
    struct Place
    {
        QWidget *control;
        const char *name;
        int left, top, width, height;
        const char *text;
        bool paintsBackground = false;
    };
    const Place places[] = {
        {nullptr, "textDirectory", 8, 8, 185, 22, "Select the directory to process"},
        {inputDirectory, "inputDirectory", 216, 8, 273, 20, nullptr},
        {nullptr, "textBGColor", 8, 32, 185, 22, "Select the background color"},
        {inputBGColor, "inputBGColor", 216, 32, 273, 20, nullptr},
        {nullptr, "textFGColor", 8, 56, 185, 22, "Select the foreground color"},
        {inputFGColor, "inputFGColor", 216, 56, 273, 20, nullptr},
        {nullptr, "textFont", 8, 80, 185, 22, "Select the font for the captions"},
        {inputFontName, "inputFontName", 216, 80, 273, 20, nullptr},
        {nullptr, "textThumbSize", 8, 104, 185, 22, "Select the size of the thumbs"},
        {inputThumbsize, "inputThumbsize", 216, 104, 273, 21, nullptr},
        {nullptr, "textThumbsPerRow", 8, 128, 185, 22, "Number of thumbnails per row"},
        {inputThumbsPerRow, "inputThumbsPerRow", 216, 128, 88, 21, nullptr},
        {nullptr, "textThumbsRow", 304, 128, 97, 22, " Number of rows", true},
        {inputThumbsRow, "inputThumbsRow", 400, 128, 89, 21, nullptr},
        {nullptr, "textIndexName", 8, 152, 185, 22, "Enter a name for the index(es)"},
        {inputIndexName, "inputIndexName", 216, 152, 273, 21, nullptr},
        {nullptr, "textCaption", 8, 176, 185, 22, "Enter a caption for the index"},
        {inputCaption, "inputCaption", 216, 176, 273, 21, nullptr},
        {nullptr, "textHorizontalSpace", 8, 200, 209, 22, "Horizontal space between thumbs"},
        {inputHorizontalSpace, "inputHorizontalSpace", 216, 200, 89, 21, nullptr},
        {nullptr, "textVerticalSpace", 304, 200, 97, 22, " Vertical space", true},
        {inputVerticalSpace, "inputVerticalSpace", 400, 200, 89, 21, nullptr},
        {inputAddBorder, "inputAddBorder", 216, 224, 273, 22, "Add a border to each thumbnail"},
        {inputAddFrame, "inputAddFrame", 216, 248, 272, 22, "Add a frame to each thumbnail"},
        {btnAbout, "btnAbout", 8, 280, 137, 33, "&About"},
        {btnProcess, "btnProcess", 216, 280, 137, 33, "&Process"},
        {btnExit, "btnExit", 360, 280, 129, 33, "&Exit"},
        {StatusBar, "StatusBar", 0, 317, 492, 19, nullptr},
    };
    for (const Place &place : places) {
        QWidget *widget = place.control;
        if (!widget) {
            auto *label = new QLabel(QString::fromLatin1(place.text), m_client);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            label->setWordWrap(false);
            label->setAutoFillBackground(place.paintsBackground);
            widget = label;
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            button->setText(QString::fromLatin1(place.text));
        }
        widget->setObjectName(QLatin1String(place.name));
        widget->setGeometry(scaled(place.left, place.top, place.width, place.height));
    }
    // The labels under the boxes they touch; the controls in the order they
    // were made.
    for (const Place &place : places) {
        if (place.control)
            place.control->raise();
    }
    inputDirectory->setButtonWidth(scaleLength(folderButtonWidth, m_pixelsPerInch));

    // Enter presses the button that has the focus, and only that one: the
    // window has no default button that Enter in another control would press.
    for (QPushButton *button : {btnAbout, btnProcess, btnExit}) {
        button->setAutoDefault(true);
        button->setDefault(false);
    }

    StatusBar->setSizeGripEnabled(false);
    m_statusLabel = new QLabel(idleStatus, StatusBar);
    m_statusLabel->setObjectName(QStringLiteral("StatusText"));
    StatusBar->addWidget(m_statusLabel, 1);

    QWidget *const tabOrder[] = {inputDirectory, inputBGColor, inputFGColor, inputFontName,
                                 inputThumbsize, inputThumbsPerRow, inputThumbsRow, inputIndexName,
                                 inputCaption, inputHorizontalSpace, inputVerticalSpace,
                                 inputAddBorder, inputAddFrame, btnAbout, btnProcess, btnExit};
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
    connect(escape, &QShortcut::activated, this, &MainWindow::escapePressed);
    // Sees where each Esc began, whichever window the key was sent to.
    qApp->installEventFilter(this);
    auto *systemMenu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(systemMenu, &QShortcut::activated, this,
            [this] { guardHandler(this, [this] { auxGradientCaption->showSystemMenu(); }); });
    auto *closeWindow = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
    connect(closeWindow, &QShortcut::activated, this, [this] { guardHandler(this, [this] { close(); }); });

    // The options the form has no room for: a dialog, reached by Ctrl+, and
    // by an entry below the standard ones of the window's own system menu.
    auto *options = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    connect(options, &QShortcut::activated, this, &MainWindow::showOptions);
    QMenu *menu = auxGradientCaption->systemMenu();
    // "Verify..." stands above the options while manifests are kept
    // (setSheetOptions); the menu is the one it always was otherwise.
    m_verifyAction = new QAction(QStringLiteral("&Verify..."), this);
    m_verifyAction->setObjectName(QStringLiteral("verifyAction"));
    m_verifyAction->setToolTip(QStringLiteral("Check the chosen folder against its manifests"));
    connect(m_verifyAction, &QAction::triggered, this, &MainWindow::verifyFolder);
    m_verifySeparator = new QAction(this);
    m_verifySeparator->setSeparator(true);
    m_optionsSeparator = menu->addSeparator();
    m_optionsAction = menu->addAction(QStringLiteral("&Options...\tCtrl+,"));
    m_optionsAction->setObjectName(QStringLiteral("optionsAction"));
    connect(m_optionsAction, &QAction::triggered, this, &MainWindow::showOptions);
}

void MainWindow::escapePressed()
{
    const bool listWasOpen = m_escapeStartedInPopup;
    m_escapeStartedInPopup = false;
    guardHandler(this, [this, listWasOpen] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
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
        btnExit->click();
    });
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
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
            if (key->timestamp() != m_escapeTimestamp)
                m_escapeStartedInPopup = false;
            m_escapeTimestamp = key->timestamp();
            m_escapeStartedInPopup = m_escapeStartedInPopup || QApplication::activePopupWidget();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Shadow));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// A row of the window's settings table, connected by connectHandlers().
struct MainWindow::SettingBinding
{
    std::function<void()> connect;
};

// When `control` gives `changed`, read(control) is written into `setting`,
// and `then` runs, within one handler: an error in either is shown alike.
template <typename Control, typename Signal, typename Value, typename Read>
MainWindow::SettingBinding MainWindow::bindSetting(Control *control, Signal changed,
                                                   Value IndexSettings::*setting, Read read,
                                                   void (MainWindow::*then)())
{
    return {[=, this] {
        connect(control, changed, this, [=, this] {
            guardHandler(this, [&] {
                m_settings.*setting = std::invoke(read, control);
                if (then)
                    (this->*then)();
            });
        });
    }};
}

void MainWindow::connectHandlers()
{
    const auto folder = [](DirectoryEdit *edit) { return directoryFromFolderText(edit->text()); };
    const auto thumbSize = [](QComboBox *box) { return thumbSizeFromEntry(box->currentText()); };
    const auto gridCount = [](QComboBox *box) { return gridCountFromEntry(box->currentText()); };
    const auto space = [](SpinEdit *edit) { return spinTextToInt(edit->text()); };
    // Each control writes its setting the moment it changes. Choosing the
    // folder shown already reads it again all the same.
    const SettingBinding settingTable[] = {
        bindSetting(inputDirectory, &QLineEdit::textChanged, &IndexSettings::directory, folder,
                    &MainWindow::readFolder),
        bindSetting(inputDirectory, &DirectoryEdit::sameFolderChosen, &IndexSettings::directory,
                    folder, &MainWindow::readFolder),
        bindSetting(inputBGColor, &ColorComboBox::colorValueChanged, &IndexSettings::backgroundColor,
                    &ColorComboBox::colorValue),
        bindSetting(inputFGColor, &ColorComboBox::colorValueChanged, &IndexSettings::foregroundColor,
                    &ColorComboBox::colorValue),
        bindSetting(inputThumbsize, &QComboBox::currentIndexChanged, &IndexSettings::thumbSize,
                    thumbSize),
        bindSetting(inputThumbsPerRow, &QComboBox::currentIndexChanged, &IndexSettings::thumbsPerRow,
                    gridCount),
        bindSetting(inputThumbsRow, &QComboBox::currentIndexChanged, &IndexSettings::thumbRows,
                    gridCount),
        bindSetting(inputIndexName, &QLineEdit::textChanged, &IndexSettings::indexName,
                    &QLineEdit::text),
        bindSetting(inputCaption, &QLineEdit::textChanged, &IndexSettings::indexCaption,
                    &QLineEdit::text),
        bindSetting(inputAddFrame, &QCheckBox::toggled, &IndexSettings::addFrame,
                    &QCheckBox::isChecked),
        bindSetting(inputAddBorder, &QCheckBox::toggled, &IndexSettings::addBorder,
                    &QCheckBox::isChecked),
        bindSetting(inputHorizontalSpace, &SpinEdit::textChanged, &IndexSettings::horizontalSpace,
                    space),
        bindSetting(inputVerticalSpace, &SpinEdit::textChanged, &IndexSettings::verticalSpace, space),
    };
    for (const SettingBinding &binding : settingTable)
        binding.connect();

    connect(btnProcess, &QPushButton::clicked, this, &MainWindow::btnProcessClick);
    connect(btnAbout, &QPushButton::clicked, this, &MainWindow::btnAboutClick);
    connect(btnExit, &QPushButton::clicked, this, &MainWindow::btnExitClick);
}

void MainWindow::FormCreate()
{
    m_imageFileList = std::make_unique<ImageFileList>();
    const IndexSettings startup;

    // Already empty: no change, so no scan at start-up.
    m_settings.directory = startup.directory;
    inputDirectory->setText(startup.directory);

    inputBGColor->setColorValue(startup.backgroundColor);
    inputFGColor->setColorValue(startup.foregroundColor);

    // Qt signals a selection made from code as one made by the user. The
    // blockers keep the old form's start-up, which wrote these settings here
    // and did not run the controls' handlers.
    m_settings.thumbSize = startup.thumbSize;
    {
        const QSignalBlocker blocker(inputThumbsize);
        inputThumbsize->setCurrentIndex(
            inputThumbsize->findText(QStringLiteral("%1 x %1").arg(startup.thumbSize)));
    }
    m_settings.thumbsPerRow = startup.thumbsPerRow;
    {
        const QSignalBlocker blocker(inputThumbsPerRow);
        inputThumbsPerRow->setCurrentIndex(
            inputThumbsPerRow->findText(QString::number(startup.thumbsPerRow)));
    }
    m_settings.thumbRows = startup.thumbRows;
    {
        const QSignalBlocker blocker(inputThumbsRow);
        inputThumbsRow->setCurrentIndex(inputThumbsRow->findText(QString::number(startup.thumbRows)));
    }

    inputIndexName->setText(startup.indexName);
    inputCaption->setText(startup.indexCaption);

    m_settings.addFrame = startup.addFrame;
    m_settings.addBorder = startup.addBorder;
    {
        const QSignalBlocker frameBlocker(inputAddFrame);
        const QSignalBlocker borderBlocker(inputAddBorder);
        inputAddFrame->setChecked(startup.addFrame);
        inputAddBorder->setChecked(startup.addBorder);
    }

    inputHorizontalSpace->setValue(startup.horizontalSpace);
    inputVerticalSpace->setValue(startup.verticalSpace);

    // Only the typeface itself: the box must not settle on a substitute.
    inputFontName->setCurrentIndex(
        inputFontName->findText(windowFontName, Qt::MatchFixedString));
}

void MainWindow::FormDestroy()
{
    m_imageFileList.reset();
}

QString MainWindow::statusText() const
{
    return m_statusLabel->text();
}

void MainWindow::setStatusText(const QString &text)
{
    // Paths carry the bytes of non-UTF-8 names; the bar shows them as U+FFFD.
    m_statusLabel->setText(displayFileName(text));
}

void MainWindow::loadSheetOptions()
{
    const SheetOptionsLoad loaded = varnello::loadSheetOptions(sheetOptionsFileName());
    if (loaded.unreadable)
        m_sheetOptionsProblem = QStringLiteral("a form that cannot be read");
    else if (!loaded.ok())
        m_sheetOptionsProblem = QStringLiteral("a bad value for %1 (%2)").arg(loaded.badKey, loaded.error);
    // A file that cannot be read leaves the defaults: the window comes up
    // as it always has, and the dialog says why.
    setSheetOptions(loaded.options);
}

void MainWindow::setSheetOptions(const SheetOptions &options)
{
    const bool rescan = options.formats != m_sheetOptions.formats && !m_settings.directory.isEmpty();
    m_sheetOptions = options;
    // A note at the bar's right while an option differs from its default;
    // without one the bar holds its one text alone, as it always has.
    const QStringList summary = options.summary();
    if (summary.isEmpty()) {
        if (m_optionsIndicator) {
            StatusBar->removeWidget(m_optionsIndicator);
            delete m_optionsIndicator;
            m_optionsIndicator = nullptr;
        }
    } else {
        if (!m_optionsIndicator) {
            m_optionsIndicator = new ElidedLabel(StatusBar);
            m_optionsIndicator->setObjectName(QStringLiteral("OptionsIndicator"));
            StatusBar->addPermanentWidget(m_optionsIndicator);
        }
        m_optionsIndicator->setText(QStringLiteral("Options: %1 ").arg(summary.join(QStringLiteral(", "))));
        // The label gives way to the status text and is cut; its tip says all.
        m_optionsIndicator->setToolTip(
            QStringLiteral("The sheets differ from the default: %1.\nSet in the Options dialog (Ctrl+,), "
                           "kept in %2.").arg(summary.join(QStringLiteral(", ")), sheetOptionsFileName()));
        m_optionsIndicator->show();
    }
    QMenu *menu = auxGradientCaption->systemMenu();
    if (options.manifest && !menu->actions().contains(m_verifyAction)) {
        menu->insertActions(m_optionsSeparator, {m_verifySeparator, m_verifyAction});
    } else if (!options.manifest) {
        menu->removeAction(m_verifyAction);
        menu->removeAction(m_verifySeparator);
    }
    if (rescan)
        readFolder();
}

OptionsDialog *MainWindow::optionsDialog() const
{
    return m_optionsDialog;
}

void MainWindow::showOptions()
{
    guardHandler(this, [this] {
        // An accepted dialog is deleted later; until then it is hidden.
        if (m_run || (m_optionsDialog && m_optionsDialog->isVisible()))
            return;
        auto *dialog = new OptionsDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileName(sheetOptionsFileName(), m_sheetOptionsProblem);
        dialog->setOptions(m_sheetOptions);
        connect(dialog, &QDialog::accepted, this, [this, dialog] {
            guardHandler(this, [&] {
                const SheetOptions options = dialog->options();
                QSettings file(sheetOptionsFileName(), QSettings::IniFormat);
                options.save(file);
                file.sync();
                if (file.status() != QSettings::NoError)
                    throw IndexError(QStringLiteral("Cannot create file %1").arg(sheetOptionsFileName()));
                m_sheetOptionsProblem.clear();
                setSheetOptions(options);
            });
        });
        m_optionsDialog = dialog;
        dialog->open();
    });
}

void MainWindow::readFolder()
{
    // The run leaves out sheets of a base name typed in later itself.
    scanPictures(*m_imageFileList, m_settings.directory, m_settings.indexName, m_sheetOptions.formats);
    setStatusText(filesFoundText(m_imageFileList->count()));
}

void MainWindow::setSettingControlsEnabled(bool enabled)
{
    QWidget *const controls[] = {inputDirectory, inputBGColor, inputFGColor, inputFontName,
                                 inputThumbsize, inputThumbsPerRow, inputThumbsRow,
                                 inputIndexName, inputCaption, inputHorizontalSpace,
                                 inputVerticalSpace, inputAddBorder, inputAddFrame, btnProcess};
    for (QWidget *control : controls)
        control->setEnabled(enabled);
    // The run has its options already; the dialog waits for its end.
    m_optionsAction->setEnabled(enabled);
    m_verifyAction->setEnabled(enabled);
}

void MainWindow::btnProcessClick()
{
    guardHandler(this, [this] {
        if (m_run)
            return;
        m_settings.fontName = inputFontName->currentText();
        // A tree's pictures may all be in its sub-folders.
        if (m_sheetOptions.treeRun() ? m_settings.directory.isEmpty() : m_imageFileList->count() == 0)
            return;
        // One document of all sheets is named by the base name alone: without
        // one it would be a hidden ".pdf".
        if (!sheetFormatEntry(m_sheetOptions.format).onePerSheet() && m_settings.indexName.isEmpty())
            throw IndexError(QStringLiteral("Enter a name for the index(es): the %1 file is named after it")
                                 .arg(QString::fromLatin1(sheetFormatEntry(m_sheetOptions.format).name).toUpper()));

        if (m_sheetOptions.treeRun()) {
            startRun(std::make_unique<IndexRunThread>(treeRequest(), IndexRunThread::TreeWork::Make));
            return;
        }
        RunOptions options = m_sheetOptions.toRunOptions();
        options.pixelsPerInch = m_runPixelsPerInch;
        auto run = std::make_unique<IndexRunThread>(m_settings, m_imageFileList->paths(), options);
        run->addSheetsLeftOut(sheetsKeptAside(m_imageFileList->earlierSheets(), m_settings.indexName, options.format));
        startRun(std::move(run));
    });
}

void MainWindow::verifyFolder()
{
    guardHandler(this, [this] {
        if (m_run || (m_optionsDialog && m_optionsDialog->isVisible()))
            return;
        if (m_settings.directory.isEmpty()) {
            showMessageBox(this, QMessageBox::Information, windowCaption,
                           QStringLiteral("Select the directory to verify first."));
            return;
        }
        m_settings.fontName = inputFontName->currentText();
        startRun(std::make_unique<IndexRunThread>(treeRequest(), IndexRunThread::TreeWork::Verify));
    });
}

TreeRequest MainWindow::treeRequest() const
{
    RunOptions options = m_sheetOptions.toRunOptions();
    options.pixelsPerInch = m_runPixelsPerInch;
    return treeRequestOf(m_settings, std::move(options), m_sheetOptions);
}

void MainWindow::startRun(std::unique_ptr<IndexRunThread> run)
{
    m_run = std::move(run);
    m_run->setExtraObserver(m_runObserver);
    connect(m_run.get(), &IndexRunThread::statusChanged, this,
            [this](const QString &text, bool startsPicture) {
                guardHandler(this, [&] {
                    setStatusText(text);
                    // Each picture's name is painted the moment its turn
                    // comes, as it always has been; other texts wait for
                    // the next paint.
                    if (startsPicture)
                        m_statusLabel->repaint();
                });
            });
    connect(m_run.get(), &QThread::finished, this, &MainWindow::runEnded);

    // Disabling the controls moves the focus on (to "&Exit", where a
    // space bar pressed after the run would end the program); it goes
    // back where it was when the run ends.
    QWidget *focused = QApplication::focusWidget();
    m_focusBeforeRun = focused && isAncestorOf(focused) ? focused : nullptr;
    // The run works on a copy, but the window must not show settings that
    // the sheets being written do not have.
    setSettingControlsEnabled(false);
    m_run->start();
}

void MainWindow::runEnded()
{
    guardHandler(this, [this] {
        // A finished() that was already queued when the run was stopped.
        if (!m_run || m_run->isRunning())
            return;
        const std::unique_ptr<IndexRunThread> run = std::move(m_run);

        setSettingControlsEnabled(true);
        if (m_focusBeforeRun)
            m_focusBeforeRun->setFocus(Qt::OtherFocusReason);
        m_focusBeforeRun = nullptr;
        showRunOutcome(this, windowCaption, *run, m_settings.directory, m_sheetOptions.openWhenDone);
        emit runFinished();
    });
}

void MainWindow::stopRunAndWait()
{
    if (!m_run)
        return;
    disconnect(m_run.get(), nullptr, this, nullptr);
    m_run->requestStop();
    m_run->wait();
    m_run.reset();
    setSettingControlsEnabled(true);
}

QString MainWindow::aboutText()
{
    // Each paragraph short enough for one line of the box.
    return QStringLiteral("Varnello.\r\r"
                          "Written by the Varnello developers, 2026.\r\r"
                          "Varnello is free of charge; Ctrl+, opens its Options.\r\r"
                          "Write to us through the project's issue tracker.");
}

void MainWindow::btnAboutClick()
{
    guardHandler(this, [this] {
        // A message box shows "\r" poorly; line feeds keep the empty lines.
        QString text = aboutText();
        text.replace(u'\r', u'\n');
        showMessageBox(this, QMessageBox::Information, QStringLiteral("About Varnello"), text);
    });
}

void MainWindow::btnExitClick()
{
    guardHandler(this, [this] {
        requestTerminate();
    });
}

void MainWindow::requestTerminate()
{
    stopRunAndWait();
    emit terminateRequested();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    guardHandler(this, [this] { requestTerminate(); });
    event->accept();
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange)
        auxGradientCaption->update();
    QWidget::changeEvent(event);
}
