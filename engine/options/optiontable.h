#pragma once

// Every option of a run declared once: its name (the flag, the options
// file's key and the manifest's key alike), its kind, range and default,
// its help line and dialog label, and where its value lands. The command
// line, the options file, the manifest's settings record and the Options
// dialog are loops over these rows.

#include <cstdint>
#include <optional>
#include <span>

#include <QAnyStringView>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "core/indexsettings.h"
#include "run/indexrun.h"
#include "run/sheetoptions.h"

namespace varnello {

enum class OptionKind : std::uint8_t {
    Switch,      // bool
    Integer,     // int, in [low, high] with step from low
    Millimetres, // int micrometres in [low, high], written in millimetres
    Choice,      // QString, one of choices()
    Colour,      // TColor (as uint), by the standard colours' names
    Text,        // QString
    Template,    // QString, or none (an invalid QVariant)
    List,        // QStringList
    Path,        // QString, empty for none
};

// Which part of a run an option shapes; the print layout's options mean
// nothing without it, the tree's nothing without a tree run.
enum class OptionScope : std::uint8_t { Sheet, Print, Tree, Window, CommandLine };

// Whether a manifest's settings record holds the option: always, or only
// when it differs from its default (the options that came after the first
// manifests, so that those still match a run without them).
enum class Recorded : std::uint8_t { No, Always, WhenSet };

// All an option may land in: the window's settings, the options the dialog
// and the file hold, and the run's own numbers.
struct OptionSet
{
    IndexSettings settings;
    SheetOptions sheet;
    std::int32_t pixelsPerInch = RunOptions{}.pixelsPerInch;

    bool operator==(const OptionSet &) const = default;
};

struct OptionRow
{
    const char *name;
    OptionKind kind;
    OptionScope scope;
    // The command line's word for the value; null for a switch.
    const char *valueName = nullptr;
    // The command line's help line, with {range}, {default}, {choices}
    // ("a, b or c") and {list} ("a, b, c") made from the row; none for an
    // option the command line does not take.
    QString help = QString();
    std::int32_t low = 0, high = 0, step = 1;
    QStringList (*choices)() = nullptr;
    // Null for an option of the command line alone.
    QVariant (*get)(const OptionSet &) = nullptr;
    void (*put)(OptionSet &, const QVariant &) = nullptr;
    // The value of the row's text, or nothing when it is refused; null: as
    // the kind reads it.
    std::optional<QVariant> (*parse)(const QString &) = nullptr;
    // Why a value read is still wrong (a template that does not parse);
    // null: nothing more to check.
    std::optional<QString> (*fault)(const QVariant &) = nullptr;
    // What the file's refusal says the value must be; null: made from the
    // kind and range.
    const char *mustBe = nullptr;
    bool inFile = false;
    Recorded recorded = Recorded::No;
    // The earlier spellings still read.
    const char *oldFileKey = nullptr;
    const char *oldManifestKey = nullptr;
    // The dialog's words for it, where the dialog shows it.
    const char *label = nullptr;
    // The status bar's word for it while it is away from its default, with
    // {value} for its value ("by {value}").
    const char *summary = nullptr;
};

std::span<const OptionRow> optionRows();
// The row of `name`; every name the program uses has one.
const OptionRow &optionRow(QAnyStringView name);

// The row's help line, its ranges and choices filled in.
QString optionHelp(const OptionRow &row);
// "100, 120, 140, 160, 180 or 200", "3 to 9", "0 to 50".
QString optionRange(const OptionRow &row);
// "jpeg, png or pdf".
QString optionChoices(const OptionRow &row);

// The value as the file and the command line write it: "true", "120",
// "10", "png", a template, or nothing for an unset template.
QString optionText(const OptionRow &row, const QVariant &value);
// The value of `text` by the row's kind and range, or nothing.
std::optional<QVariant> optionValue(const OptionRow &row, const QString &text);
// "a, b or c".
QString choiceText(const QStringList &names);
// Edits (one character put in, left out or changed) from `a` to `b`: how
// near a misspelt option name is to one that exists.
qsizetype editDistance(const QString &a, const QString &b);
// What a refused value must be: "150 to 600", "jpeg, png or pdf".
QString optionMustBe(const OptionRow &row);
// What the file's refusal of `text` says: "must be 150 to 600, not 'x'",
// or a template's own fault.
QString optionRefusal(const OptionRow &row, const QString &text);

// The options in `options` as the rows hold them: templates as they would
// be written, --fit's lines as it made them.
OptionSet optionSetOf(const IndexSettings &settings, const RunOptions &options);

// Everything that shapes the sheets, as a manifest records it.
QJsonObject recordedSettings(const OptionSet &options);

} // namespace varnello
