/*
 * Builds a dialog for editing sheet options and carries values between its widgets and a
 * SheetOptions through the option table. The key is the object name: setOptions() and options()
 * walk the table's rows, find the widget named after each row and pass its value through
 * showValue() or shownValue(), which pick their way by widget type. Some options also have an
 * "own-NAME" box, and while that is off the option counts as not set, whatever is typed under it.
 * Changes in the controls that others depend on, or that can be wrong, lead to updateState(),
 * which greys out what does not apply and decides whether OK can be pressed. The widgets must
 * exist before updateState() first runs, since it reads them through the member pointers.
 */
#include "optionsdialog.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "layout/printlayout.h"
#include "options/optiontable.h"
#include "directoryedit.h"
#include "output/sheetoutput.h"
#include "picture/pictureformats.h"
#include "run/pictureorder.h"
#include "run/sheettext.h"

using namespace varnello;

namespace {

// "a4" reads "A4", "letter" "Letter".
QString displayName(const char *name)
{
    // Only the text on screen is changed; the combo boxes keep the table's own spelling as item
    // data, so "A4" is shown while "a4" is what gets stored.
    QString text = QString::fromLatin1(name);
    // An empty string has no first character to index.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// The box that turns an option typed under it on ("own-footer"), if any.
QCheckBox *ownBox(const QWidget *dialog, const OptionRow &row)
{
    // findChild() searches the whole tree below the dialog, so "own-header" is found although it
    // sits inside the print group. Null means the option has no such box, and both callers then
    // treat it as having no switch.
    return dialog->findChild<QCheckBox *>(QStringLiteral("own-%1").arg(QLatin1String(row.name)));
}

// Shows `value` in the option's widget, whatever kind of widget it is.
void showValue(QWidget *widget, QCheckBox *own, const OptionRow &row, const QVariant &value)
{
    // The tests mirror what shownValue() returns for a box that is off, so none goes in and comes
    // out as none. A template is judged by isValid() and not by its text: one that is set but
    // empty still ticks the box.
    if (own)
        own->setChecked(row.kind == OptionKind::List       ? !value.toStringList().isEmpty()
                        : row.kind == OptionKind::Template ? value.isValid()
                                                           : !value.toString().isEmpty());
    if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        box->setChecked(value.toBool());
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        // A named choice as its item shows it ("A4"), anything else as it is.
        const int index = combo->findData(value.toString());
        // An editable combo can hold a size that is no item, such as "100x150mm": findData() gives
        // -1 and the text itself is shown. A fixed combo can only select an item.
        if (combo->isEditable())
            combo->setCurrentText(index >= 0 ? combo->itemText(index) : value.toString());
        else
            combo->setCurrentIndex(index);
    } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
        spin->setValue(value.toInt());
    } else if (auto *millimetres = qobject_cast<QDoubleSpinBox *>(widget)) {
        // The option holds thousandths of a millimetre, the spin box whole millimetres with a
        // fraction: 12500 is shown as 12.5.
        millimetres->setValue(value.toInt() / 1000.0);
    } else if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        // The output folder's DirectoryEdit comes through here too, as it is a QLineEdit. A list
        // is joined with commas, which shownValue() splits again.
        line->setText(row.kind == OptionKind::List ? value.toStringList().join(QStringLiteral(", "))
                                                   : value.toString());
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(widget)) {
        // One list item a line; shownValue() splits at the same character.
        text->setPlainText(value.toStringList().join(u'\n'));
    } else {
        // A row of boxes, one a choice ("picture-png").
        const QStringList chosen = value.toStringList();
        for (QCheckBox *choice : widget->findChildren<QCheckBox *>()) {
            const QString name = choice->property("choice").toString();
            // A list of just "all" ticks each box, though no box carries that name.
            choice->setChecked(chosen.contains(name) || chosen == QStringList{QStringLiteral("all")});
        }
    }
}

// The value the option's widget shows; an option whose own box is off is
// none.
QVariant shownValue(const QWidget *widget, const QCheckBox *own, const OptionRow &row)
{
    // Each kind has its own form of none: an empty list, an empty string or an invalid QVariant.
    // The text stays in the widget, so ticking the box again brings it back.
    if (own && !own->isChecked())
        return row.kind == OptionKind::List   ? QVariant(QStringList())
               : row.kind == OptionKind::Path ? QVariant(QString())
                                              : QVariant();
    if (auto *box = qobject_cast<const QCheckBox *>(widget))
        return box->isChecked();
    if (auto *combo = qobject_cast<const QComboBox *>(widget)) {
        // A typed paper that does not parse keeps the default; updateState()
        // refuses OK.
        if (combo->isEditable())
            return row.parse(combo->currentText()).value_or(row.get(OptionSet{}));
        // The item data, not the text: "The sheet's size" is wording for the user, and the option
        // needs the name from the table.
        return combo->currentData();
    }
    if (auto *spin = qobject_cast<const QSpinBox *>(widget))
        return spin->value();
    // Rounded and not cut off, because a decimal fraction is seldom exact in binary and a product
    // just below a whole number would lose one. 12.5 gives 12500.
    if (auto *millimetres = qobject_cast<const QDoubleSpinBox *>(widget))
        return int(std::lround(millimetres->value() * 1000));
    if (auto *line = qobject_cast<const QLineEdit *>(widget)) {
        if (row.kind != OptionKind::List)
            return line->text();
        // Blank items are dropped, so "raw, , *.tmp," gives "raw" and "*.tmp". A comma always
        // separates, so no item can contain one.
        QStringList items;
        for (const QString &item : line->text().split(u',')) {
            if (!item.trimmed().isEmpty())
                items << item.trimmed();
        }
        return items;
    }
    // Empty lines are kept here, unlike blank items in a comma list. An empty editor whose box is
    // on therefore gives a list of one empty string, not an empty list.
    if (auto *text = qobject_cast<const QPlainTextEdit *>(widget))
        return text->toPlainText().split(u'\n');
    // The names come in the order of the boxes. With all of them ticked the result spells out each
    // name and does not go back to "all"; with none ticked it is empty, which updateState()
    // refuses.
    QStringList chosen;
    for (const QCheckBox *choice : widget->findChildren<QCheckBox *>()) {
        if (choice->isChecked())
            chosen << choice->property("choice").toString();
    }
    return chosen;
}

} // namespace

// The widgets are handed a parent here or by the layout they are put in, and that parent deletes
// them; the member pointers only refer to them.
OptionsDialog::OptionsDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("OptionsDialog"));
    setWindowTitle(QStringLiteral("Options"));

    m_format = new QComboBox(this);
    // This name has to equal the option's name in the table. A widget named otherwise would be
    // passed over without any message, both when options are shown and when they are read.
    m_format->setObjectName(QStringLiteral("format"));
    for (const SheetFormatEntry &entry : sheetFormats()) {
        const QString name = QString::fromLatin1(entry.name).toUpper();
        m_format->addItem(entry.onePerSheet() ? QStringLiteral("%1, a file per sheet").arg(name)
                                              : QStringLiteral("%1, one document").arg(name),
                          QLatin1String(entry.name));
    }
    m_paper = new QComboBox(this);
    m_paper->setObjectName(QStringLiteral("paper"));
    // Papers without a pdf entry are left out here; the print layout has its own list from
    // printPapers().
    for (const NamedPaper &named : papers()) {
        if (named.pdf)
            m_paper->addItem(named.pdf == PaperSize::Sheet ? QStringLiteral("The sheet's size")
                                                           : displayName(named.name),
                             QLatin1String(named.name));
    }
    auto *paperLabel = new QLabel(QLatin1String(optionRow("paper").label), this);
    paperLabel->setBuddy(m_paper);
    auto *formatRow = new QHBoxLayout;
    formatRow->addWidget(m_format, 1);
    formatRow->addWidget(paperLabel);
    formatRow->addWidget(m_paper);

    // One box for each format this build reads.
    auto *pictureFormatsRow = new QWidget(this);
    pictureFormatsRow->setObjectName(QStringLiteral("formats"));
    auto *pictureRow = new QHBoxLayout(pictureFormatsRow);
    pictureRow->setContentsMargins(0, 0, 0, 0);
    for (const PictureFormatEntry &entry : pictureFormats()) {
        auto *box = new QCheckBox(QString::fromLatin1(entry.name).toUpper(), pictureFormatsRow);
        box->setObjectName(QStringLiteral("picture-%1").arg(QLatin1String(entry.name)));
        // The property holds the bare name that goes into the option's list. The object name has a
        // prefix, so that a format's box cannot be taken for the widget of an option with the same
        // name.
        box->setProperty("choice", QLatin1String(entry.name));
        m_pictureFormats.push_back(box);
        pictureRow->addWidget(box);
    }
    pictureRow->addStretch(1);

    // A box named as its option, with the option's label; "own-NAME" turns
    // the option typed under it on.
    const auto checkBox = [this](const char *name) {
        // The four characters of "own-" are skipped for the lookup only: "own-footer" takes the
        // label of row "footer" but keeps its full name as object name, which ownBox() searches
        // for.
        const bool own = QLatin1String(name).startsWith(QLatin1String("own-"));
        auto *box = new QCheckBox(QLatin1String(optionRow(own ? name + 4 : name).label), this);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    m_autoOrient = checkBox("auto-orient");
    m_smooth = checkBox("smooth");
    m_srgb = checkBox("srgb");
    m_previews = checkBox("previews");
    auto *thumbnails = new QVBoxLayout;
    for (QCheckBox *box : {m_autoOrient, m_smooth, m_srgb, m_previews})
        thumbnails->addWidget(box);

    m_sort = new QComboBox(this);
    m_sort->setObjectName(QStringLiteral("sort"));
    for (const PictureSortEntry &entry : pictureSorts()) {
        m_sort->addItem(entry.sort == PictureSort::Taken ? QStringLiteral("Taken (EXIF capture time)")
                                                         : displayName(entry.name),
                        QLatin1String(entry.name));
    }
    m_reverse = checkBox("reverse");
    auto *orderRow = new QHBoxLayout;
    orderRow->addWidget(m_sort, 1);
    orderRow->addWidget(m_reverse);

    m_ownLabels = checkBox("own-label");
    m_labels = new QPlainTextEdit(this);
    m_labels->setObjectName(QStringLiteral("label"));
    // Tab moves on to the next control instead of typing a tab into the label.
    m_labels->setTabChangesFocus(true);
    m_labels->setFixedHeight(m_labels->fontMetrics().lineSpacing() * 3 + 12);
    auto *labels = new QVBoxLayout;
    labels->addWidget(m_ownLabels);
    labels->addWidget(m_labels);
    labels->addWidget(fieldList(labelFields, m_labels, m_ownLabels));

    m_ownFooter = checkBox("own-footer");
    m_footer = new QLineEdit(this);
    m_footer->setObjectName(QStringLiteral("footer"));
    auto *footer = new QVBoxLayout;
    footer->addWidget(m_ownFooter);
    footer->addWidget(m_footer);
    footer->addWidget(fieldList(footerFields, m_footer, m_ownFooter));

    m_keepGoing = checkBox("keep-going");

    // Off, the run is the one folder's, its sheets beside its pictures.
    m_recursive = checkBox("recursive");
    m_excludes = new QLineEdit(this);
    m_excludes->setObjectName(QStringLiteral("exclude"));
    m_excludes->setPlaceholderText(QStringLiteral("e.g. raw, *.tmp, old/*"));
    m_excludes->setToolTip(QStringLiteral("Globs separated by commas, matched against each folder's and file's "
                                          "path below the chosen folder; a glob without '/' matches any name."));
    auto *excludesLabel = new QLabel(QLatin1String(optionRow("exclude").label), this);
    excludesLabel->setBuddy(m_excludes);
    auto *excludesRow = new QHBoxLayout;
    excludesRow->addSpacing(20);
    excludesRow->addWidget(excludesLabel);
    excludesRow->addWidget(m_excludes, 1);
    m_toOutput = checkBox("own-output");
    m_output = new DirectoryEdit(this);
    m_output->setObjectName(QStringLiteral("output"));
    auto *outputRow = new QHBoxLayout;
    outputRow->addSpacing(20);
    outputRow->addWidget(m_output, 1);
    m_manifest = checkBox("manifest");
    m_manifest->setToolTip(QStringLiteral("NAME.manifest.jsonl beside each folder's sheets: which picture is in "
                                          "which cell, with its size and SHA-256. A folder whose pictures, "
                                          "settings and sheets match it is left as it is; Verify... in the "
                                          "system menu checks a folder against it."));
    auto *folders = new QVBoxLayout;
    folders->addWidget(m_recursive);
    folders->addLayout(excludesRow);
    folders->addWidget(m_toOutput);
    folders->addLayout(outputRow);
    folders->addWidget(m_manifest);
    // The lines under the thumbnails cut to their cells (--fit).
    m_fit = checkBox("fit");

    // After the run: a page to browse the sheets by, and the viewer on it.
    m_html = checkBox("html");
    m_html->setToolTip(QStringLiteral("NAME.html beside each folder's sheets, each thumbnail a link to its "
                                      "picture; with sub-folders, index-tree.html at the top links every folder."));
    m_openWhenDone = checkBox("open-when-done");
    m_openWhenDone->setToolTip(QStringLiteral("The web page, or else the first sheet, in the desktop's viewer."));
    auto *afterRun = new QVBoxLayout;
    afterRun->addWidget(m_html);
    afterRun->addWidget(m_openWhenDone);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setWordWrap(true);
    QPalette warning = m_problem->palette();
    warning.setColor(QPalette::WindowText, Qt::darkRed);
    m_problem->setPalette(warning);
    m_file = new QLabel(this);
    m_file->setObjectName(QStringLiteral("file"));
    m_file->setWordWrap(true);
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                         | QDialogButtonBox::Reset, this);
    m_buttons->button(QDialogButtonBox::Reset)->setObjectName(QStringLiteral("reset"));
    m_buttons->button(QDialogButtonBox::Reset)->setText(QStringLiteral("&Reset"));
    m_buttons->button(QDialogButtonBox::Reset)->setToolTip(
        QStringLiteral("Every option back to its default: the sheets as the program always made them."));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A button with the reset role neither accepts nor rejects the dialog, so it needs its own
    // connection. It changes the widgets and leaves the dialog open, and Cancel still discards the
    // result.
    connect(m_buttons->button(QDialogButtonBox::Reset), &QPushButton::clicked, this,
            &OptionsDialog::resetToDefaults);

    auto *form = new QFormLayout;
    // QFormLayout makes a label the buddy of its field only when the field is a widget. This row's
    // field is a layout, so the label is made by hand for its shortcut key to reach the format
    // box.
    auto *formatLabel = new QLabel(QLatin1String(optionRow("format").label), this);
    formatLabel->setBuddy(m_format);
    form->addRow(formatLabel, formatRow);
    form->addRow(QLatin1String(optionRow("formats").label), pictureFormatsRow);
    form->addRow(QStringLiteral("Thumbnails:"), thumbnails);
    form->addRow(QLatin1String(optionRow("sort").label), orderRow);
    form->addRow(QStringLiteral("Labels:"), labels);
    form->addRow(QString(), m_fit);
    form->addRow(QStringLiteral("Footer:"), footer);
    form->addRow(QString(), m_keepGoing);
    form->addRow(QStringLiteral("Folders:"), folders);
    form->addRow(QStringLiteral("When done:"), afterRun);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    // This call creates the print controls that updateState() reads, so it has to come before the
    // setOptions() at the end.
    layout->addWidget(printPart());
    layout->addWidget(m_problem);
    layout->addWidget(m_file);
    layout->addWidget(m_buttons);

    // Connected only now because adding the first item to an empty combo box already changes its
    // index, which would run updateState() on a half-built dialog. A new control that
    // updateState() reads needs a connection here or in printPart().
    connect(m_format, &QComboBox::currentIndexChanged, this, &OptionsDialog::updateState);
    connect(m_ownLabels, &QCheckBox::toggled, this, &OptionsDialog::updateState);
    connect(m_ownFooter, &QCheckBox::toggled, this, &OptionsDialog::updateState);
    connect(m_labels, &QPlainTextEdit::textChanged, this, &OptionsDialog::updateState);
    connect(m_footer, &QLineEdit::textChanged, this, &OptionsDialog::updateState);
    for (QCheckBox *box : m_pictureFormats)
        connect(box, &QCheckBox::toggled, this, &OptionsDialog::updateState);
    connect(m_recursive, &QCheckBox::toggled, this, &OptionsDialog::updateState);
    connect(m_toOutput, &QCheckBox::toggled, this, &OptionsDialog::updateState);
    connect(m_output, &QLineEdit::textChanged, this, &OptionsDialog::updateState);

    // Gives the widgets their first values and, through updateState(), their first enabled state.
    setOptions(SheetOptions{});
}

// The layout, and the paper, margins, resolution and type of the print
// layout, with its header line.
QWidget *OptionsDialog::printPart()
{
    m_print = new QGroupBox(QStringLiteral("Print layout"), this);
    m_print->setObjectName(QStringLiteral("print"));
    m_layout = new QComboBox(m_print);
    m_layout->setObjectName(QStringLiteral("layout"));
    // updateState() compares the item data with "print", so the wording can change freely but the
    // data cannot.
    m_layout->addItem(QStringLiteral("Screen: the sheet in pixels, as always"), QStringLiteral("screen"));
    m_layout->addItem(QStringLiteral("Print: the page is the paper, pictures at print resolution"),
                      QStringLiteral("print"));
    // Named papers to pick; a custom size is typed, "100x150mm" or "4x6in".
    m_printPaper = new QComboBox(m_print);
    m_printPaper->setObjectName(QStringLiteral("print-paper"));
    m_printPaper->setEditable(true);
    for (const NamedPaper &named : printPapers())
        m_printPaper->addItem(displayName(named.name), QLatin1String(named.name));
    m_printPaper->setToolTip(QStringLiteral("A named paper, or a size typed as WxHmm or WxHin."));
    m_landscape = new QCheckBox(QLatin1String(optionRow("landscape").label), m_print);
    m_landscape->setObjectName(QStringLiteral("landscape"));
    auto *paperRow = new QHBoxLayout;
    paperRow->addWidget(m_printPaper, 1);
    paperRow->addWidget(m_landscape);
    m_margin = new QDoubleSpinBox(m_print);
    m_margin->setObjectName(QStringLiteral("margin"));
    // largestMargin is in thousandths of a millimetre like the option itself, hence the division.
    m_margin->setRange(0, largestMargin / 1000.0);
    m_margin->setDecimals(1);
    m_margin->setSuffix(QStringLiteral(" mm"));
    m_ppi = new QSpinBox(m_print);
    m_ppi->setObjectName(QStringLiteral("ppi"));
    // QSpinBox moves a value outside its range to the nearest end, so an option beyond these
    // limits would be shown, and read back, as the limit.
    m_ppi->setRange(lowestPrintResolution, highestPrintResolution);
    m_ppi->setSingleStep(50);
    m_ppi->setSuffix(QStringLiteral(" ppi"));
    m_textSize = new QSpinBox(m_print);
    m_textSize->setObjectName(QStringLiteral("text-size"));
    m_textSize->setRange(smallestTextSize, largestTextSize);
    m_textSize->setSuffix(QStringLiteral(" pt"));
    m_ownHeader = new QCheckBox(QLatin1String(optionRow("header").label), m_print);
    m_ownHeader->setObjectName(QStringLiteral("own-header"));
    m_header = new QLineEdit(m_print);
    m_header->setObjectName(QStringLiteral("header"));
    auto *header = new QVBoxLayout;
    header->addWidget(m_header);
    header->addWidget(fieldList(footerFields, m_header, m_ownHeader));

    // Keys the rest of the dialog leaves free.
    auto *paperLabel = new QLabel(QLatin1String(optionRow("print-paper").label), m_print);
    paperLabel->setBuddy(m_printPaper);
    auto *form = new QFormLayout(m_print);
    form->addRow(QLatin1String(optionRow("layout").label), m_layout);
    form->addRow(paperLabel, paperRow);
    form->addRow(QLatin1String(optionRow("margin").label), m_margin);
    form->addRow(QLatin1String(optionRow("ppi").label), m_ppi);
    form->addRow(QLatin1String(optionRow("text-size").label), m_textSize);
    form->addRow(m_ownHeader, header);

    connect(m_layout, &QComboBox::currentIndexChanged, this, &OptionsDialog::updateState);
    connect(m_printPaper, &QComboBox::currentTextChanged, this, &OptionsDialog::updateState);
    connect(m_ownHeader, &QCheckBox::toggled, this, &OptionsDialog::updateState);
    connect(m_header, &QLineEdit::textChanged, this, &OptionsDialog::updateState);
    return m_print;
}

// Clicking a field puts "{field}" at the cursor of `target` and turns its
// template on.
QListWidget *OptionsDialog::fieldList(std::span<const char *const> fields, QWidget *target,
                                      QCheckBox *owner)
{
    auto *list = new QListWidget(this);
    // The target must have its name by now: "footer" gives "footer-fields".
    list->setObjectName(target->objectName() + QStringLiteral("-fields"));
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setSpacing(1);
    list->setFocusPolicy(Qt::NoFocus);
    list->setToolTip(QStringLiteral("Click a field to put it at the cursor."));
    for (const char *field : fields)
        list->addItem(QStringLiteral("{%1}").arg(QLatin1String(field)));
    // Room for every field without scrolling at the dialog's usual width.
    const int rows = fields.size() > 8 ? 3 : 1;
    // Measured after the items are added, since row 0 must exist to have a height. With a row of
    // 17 pixels, spacing 1, frame 1 and three rows this is 51 + 6 + 2 + 2 = 61.
    list->setFixedHeight(list->sizeHintForRow(0) * rows + 2 * list->spacing() * rows + 2 * list->frameWidth() + 2);
    // The pointers are captured by value, as the parameters are gone when a click comes. The box
    // is ticked first: that runs updateState(), which enables the target, and a disabled widget
    // would not take the focus. Selected text is replaced by the field.
    connect(list, &QListWidget::itemClicked, this, [=](QListWidgetItem *item) {
        owner->setChecked(true);
        if (auto *edit = qobject_cast<QLineEdit *>(target))
            edit->insert(item->text());
        else if (auto *text = qobject_cast<QPlainTextEdit *>(target))
            text->insertPlainText(item->text());
        target->setFocus(Qt::OtherFocusReason);
    });
    return list;
}

// Rows without a label or without a widget of their name are skipped. Filling a widget can set off
// updateState() while later ones still hold old values; only the call at the end sees them all.
void OptionsDialog::setOptions(const SheetOptions &options)
{
    OptionSet set;
    set.sheet = options;
    for (const OptionRow &row : optionRows()) {
        if (QWidget *widget = row.label ? findChild<QWidget *>(QLatin1String(row.name)) : nullptr)
            showValue(widget, ownBox(this, row), row, row.get(set));
    }
    // Needed even so, because a widget given the value it already has sends no signal.
    updateState();
}

// Starts from a default OptionSet, so an option that has no widget here comes back as its default.
// The excludes are cleared separately because they have no "own-" box: the sub-folders box is
// their switch.
SheetOptions OptionsDialog::options() const
{
    OptionSet set;
    for (const OptionRow &row : optionRows()) {
        if (const QWidget *widget = row.label ? findChild<const QWidget *>(QLatin1String(row.name)) : nullptr)
            row.put(set, shownValue(widget, ownBox(this, row), row));
    }
    // What is typed under an option turned off is not kept: it does nothing.
    if (!set.sheet.recursive)
        set.sheet.excludes.clear();
    return set.sheet;
}

void OptionsDialog::setFileName(const QString &fileName, const QString &problem)
{
    // One arg() fills both places marked %1.
    QString text = QStringLiteral("Kept in %1. The command line reads this file only when given "
                                  "--config %1.").arg(fileName);
    // The problem is put into its own sentence before that is appended, so a percent sign in the
    // file name is not taken for a place to fill.
    if (!problem.isEmpty())
        text += QStringLiteral(" When the program started, the file had %1; the defaults are in "
                               "use until OK saves new options.").arg(problem);
    m_file->setText(text);
}

// The label's text is the only record of the problem; updateState() writes it, and it can be read
// while the label is hidden.
QString OptionsDialog::problem() const
{
    return m_problem->text();
}

void OptionsDialog::resetToDefaults()
{
    setOptions(SheetOptions{});
}

void OptionsDialog::updateState()
{
    // The pointer is used unchecked: the current item's data has to be a name that
    // sheetFormatNamed() knows, which holds for items made from sheetFormats(). The paper applies
    // only to formats that put the sheets in one document.
    m_paper->setEnabled(!sheetFormatNamed(m_format->currentData().toString())->onePerSheet());
    m_labels->setEnabled(m_ownLabels->isChecked());
    m_footer->setEnabled(m_ownFooter->isChecked());
    const bool print = m_layout->currentData().toString() == QLatin1String("print");
    // The casts give the list one element type, which the loop needs to deduce it. The group box
    // itself stays enabled, because the layout choice that turns these on is inside it.
    for (QWidget *widget : {static_cast<QWidget *>(m_printPaper), static_cast<QWidget *>(m_landscape),
                            static_cast<QWidget *>(m_margin), static_cast<QWidget *>(m_ppi),
                            static_cast<QWidget *>(m_textSize), static_cast<QWidget *>(m_ownHeader)})
        widget->setEnabled(print);
    m_header->setEnabled(print && m_ownHeader->isChecked());
    // The print layout sizes the pages of every format itself.
    if (print)
        m_paper->setEnabled(false);
    m_excludes->setEnabled(m_recursive->isChecked());
    m_output->setEnabled(m_toOutput->isChecked());

    // The first problem found is the one shown. Templates are checked through options(), so a
    // faulty footer whose box is off does not block OK. The paper needs a check of the typed text,
    // as shownValue() quietly replaces one that does not parse with the default, and it matters
    // only in the print layout.
    QString problem;
    if (std::none_of(m_pictureFormats.begin(), m_pictureFormats.end(),
                     [](const QCheckBox *box) { return box->isChecked(); }))
        problem = QStringLiteral("Choose at least one picture format.");
    else if (const auto error = options().templateError())
        problem = *error;
    else if (print && !parsePrintPaper(m_printPaper->currentText().trimmed().toStdString()))
        problem = QStringLiteral("Paper: '%1' is neither a paper's name nor a size such as 100x150mm or 4x6in, "
                                 "with sides of 50 to 1200 mm.").arg(m_printPaper->currentText());
    else if (m_toOutput->isChecked() && m_output->text().isEmpty())
        problem = QStringLiteral("Choose the folder the sheets are written to.");
    m_problem->setText(problem);
    // A hidden label takes no room in the layout.
    m_problem->setVisible(!problem.isEmpty());
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
}
