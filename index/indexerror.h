#pragma once

#include <stdexcept>
#include <string>

#include <QString>

// The one error type of the program: carries the message the user reads.
class IndexError : public std::runtime_error
{
public:
    explicit IndexError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }

    QString message() const { return QString::fromUtf8(what()); }
};
