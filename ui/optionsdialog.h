#pragma once

#include <span>
#include <vector>

#include <QDialog>

#include "run/sheetoptions.h"

class DirectoryEdit;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGroupBox;
class QSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QWidget;

// The sheet options the window's own controls do not hold: the output
// format, the thumbnails' drawing, the labels and footer, the order, the
// picture formats, the folders a run covers (sub-folders, another folder
// for the sheets, a manifest) and the print layout. It edits a copy; the
// window takes options() when
// the dialog is accepted, which OK allows only while every template parses.
class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget *parent = nullptr);

    void setOptions(const varnello::SheetOptions &options);
    varnello::SheetOptions options() const;
    // The file the options are kept in, shown so that it can be given to
    // the command line's --config; `problem` says what was wrong with it
    // when it was read, if anything.
    void setFileName(const QString &fileName, const QString &problem = QString());
    // Why OK is refused; empty while it is not.
    QString problem() const;

public slots:
    // Every option back to its default: the sheets the program always made.
    void resetToDefaults();

private:
    QListWidget *fieldList(std::span<const char *const> fields, QWidget *target, QCheckBox *owner);
    void updateState();

    QComboBox *m_format = nullptr;
    QComboBox *m_paper = nullptr;
    std::vector<QCheckBox *> m_pictureFormats;
    QCheckBox *m_autoOrient = nullptr;
    QCheckBox *m_smooth = nullptr;
    QCheckBox *m_srgb = nullptr;
    QCheckBox *m_previews = nullptr;
    QComboBox *m_sort = nullptr;
    QCheckBox *m_reverse = nullptr;
    QCheckBox *m_ownLabels = nullptr;
    QPlainTextEdit *m_labels = nullptr;
    QCheckBox *m_ownFooter = nullptr;
    QLineEdit *m_footer = nullptr;
    QCheckBox *m_keepGoing = nullptr;
    // The print layout's part.
    QWidget *printPart();
    QComboBox *m_layout = nullptr;
    QGroupBox *m_print = nullptr;
    QComboBox *m_printPaper = nullptr;
    QCheckBox *m_landscape = nullptr;
    QDoubleSpinBox *m_margin = nullptr;
    QSpinBox *m_ppi = nullptr;
    QSpinBox *m_textSize = nullptr;
    QCheckBox *m_ownHeader = nullptr;
    QLineEdit *m_header = nullptr;
    QCheckBox *m_recursive = nullptr;
    QLineEdit *m_excludes = nullptr;
    QCheckBox *m_toOutput = nullptr;
    DirectoryEdit *m_output = nullptr;
    QCheckBox *m_manifest = nullptr;
    QCheckBox *m_fit = nullptr;
    QCheckBox *m_html = nullptr;
    QCheckBox *m_openWhenDone = nullptr;
    QLabel *m_problem = nullptr;
    QLabel *m_file = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
