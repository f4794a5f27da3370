#pragma once

#include <stdexcept>
#include <string>

#include <QString>

namespace varnello {

// The one error type of the program: carries the message the user reads and,
// when the error concerns one file, that file's path, so that a front end can
// name it ("program: path: message") where its fixed texts allow.
class IndexError : public std::runtime_error
{
public:
    explicit IndexError(const QString &message, const QString &filePath = QString())
        : std::runtime_error(message.toStdString()), m_filePath(filePath)
    {
    }

    QString message() const { return QString::fromUtf8(what()); }
    // Empty when the error concerns no single file.
    const QString &filePath() const { return m_filePath; }

private:
    QString m_filePath;
};

} // namespace varnello
