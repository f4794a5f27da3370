#pragma once

// The INI files Qt's settings write, read without Qt's settings: a value
// of Qt's own data kinds ("@Variant(...)") is named, never decoded, so that
// no line of a file can make the reader ask for more than the file holds.

#include <vector>

#include <QByteArrayView>
#include <QString>
#include <QVariant>

namespace varnello {

struct IniEntry
{
    // As Qt names it: empty before any section and under [General].
    QString section;
    QString key;
    // A QString, a QStringList (a value with commas outside quotes) or
    // nothing (@Invalid()), as Qt's settings would give it.
    QVariant value;
    // The kind of a value in Qt's own data form ("Variant", "Rect"); its
    // value is then left empty.
    QString qtKind;
};

struct IniContents
{
    // In the order of the file; a key given twice is there twice.
    std::vector<IniEntry> entries;
    // False when a line is neither a section, a key with its value nor a
    // comment, as Qt's settings report a format error.
    bool wellFormed = true;
};

IniContents readIni(QByteArrayView data);

} // namespace varnello
