#pragma once

#include <vector>

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>

class QDir;
class QWidget;

struct ShownBox
{
    QPointer<QWidget> owner;
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};

// Records the message boxes shown while it lives, instead of showing them.
class CapturedBoxes
{
public:
    CapturedBoxes();
    ~CapturedBoxes();
    CapturedBoxes(const CapturedBoxes &) = delete;
    CapturedBoxes &operator=(const CapturedBoxes &) = delete;

    std::vector<ShownBox> boxes;
};

QString corpusPath(const QString &relative);

// Copies corpus files (paths relative to the corpus) into `folder`.
void copyCorpusFiles(const QStringList &relativePaths, const QDir &folder);
