#include "fontcombobox.h"

#include <algorithm>

#include <QFontDatabase>
#include <QSet>

FontComboBox::FontComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
    addItems(typefaceFamilies(QFontDatabase::families()));
}

QStringList typefaceFamilies(const QStringList &families)
{
    QStringList names;
    QSet<QString> seen;
    for (const QString &family : families) {
        QString name = family;
        if (name.endsWith(u']')) {
            const qsizetype open = name.lastIndexOf(QLatin1String(" ["));
            if (open > 0)
                name.truncate(open);
        }
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    }
    // Names that differ only in letter case keep their order by bytes, so the
    // list is the same at every start.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int byCase = a.compare(b, Qt::CaseInsensitive);
        return byCase != 0 ? byCase < 0 : a < b;
    });
    return names;
}
