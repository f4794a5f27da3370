#pragma once

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include <QString>

namespace varnello {

// The one error type of the program: carries the message the user reads and,
// when the error concerns one file, that file's path, so that a front end can
// name it ("program: path: message") where its fixed texts allow.
class IndexError : public std::runtime_error
{
public:
    explicit IndexError(const QString &message, const QString &filePath = QString(),
                        const QString &detail = QString())
        : std::runtime_error(message.toStdString()), m_filePath(filePath), m_detail(detail)
    {
    }

    QString message() const { return QString::fromUtf8(what()); }
    // Empty when the error concerns no single file.
    const QString &filePath() const { return m_filePath; }
    // The library's or the system's own words on what went wrong ("Empty
    // input file", "No space left on device"); empty when there are none.
    // Kept apart from the message, which a window shows as a fixed text: a
    // front end free in its wording appends it.
    const QString &detail() const { return m_detail; }

    // The same error about `filePath`.
    IndexError about(const QString &filePath) const { return IndexError(message(), filePath, m_detail); }

    // The same error with the folder path `written` (through which a file
    // was written) shown as `shown`, wherever the error names it.
    IndexError withFolderShown(const QString &written, const QString &shown) const
    {
        const auto replaced = [&](QString text) { return text.replace(written, shown); };
        return IndexError(replaced(message()), replaced(m_filePath), replaced(m_detail));
    }

private:
    QString m_filePath;
    QString m_detail;
};

// A problem a run tells its front end of, as the front end shows it: a
// failure (what ended the run, or passed a picture over) or a warning (a
// picture drawn damaged, in the library's words).
struct Problem
{
    enum class Severity { Warning, Failure };
    Severity severity = Severity::Failure;
    // The file it concerns; empty when it concerns none.
    QString path;
    QString message;
    // The library's or the system's own words; empty when there are none.
    QString detail;

    static Problem failure(const IndexError &error, const QString &path)
    {
        return {Severity::Failure, path, error.message(), error.detail()};
    }
    // `words` as the decoder said them ("Premature end of JPEG file").
    static Problem warning(const QString &path, const QString &words)
    {
        return {Severity::Warning, path, words, QString()};
    }
};

// The one form a problem takes where the user reads it:
// "PATH: MESSAGE: DETAIL", the path (as the front end shows it) left out
// when the error concerns no file, the detail (the library's or the
// system's own words) when there is one. A front end puts its name before it.
inline QString problemText(const QString &shownPath, const QString &message, const QString &detail)
{
    QString text;
    if (!shownPath.isEmpty())
        text += shownPath + QStringLiteral(": ");
    text += message;
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text;
}

inline QString problemText(const QString &shownPath, const IndexError &error)
{
    return problemText(shownPath, error.message(), error.detail());
}

// The system's words for an errno value.
inline QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The fixed messages, one function each, so that every place says them
// alike. `shownPath` is the name the message itself carries; `filePath`
// the file the error concerns, empty when it concerns none.

inline IndexError cannotCreateFileError(const QString &shownPath, const QString &filePath = QString(),
                                        const QString &detail = QString())
{
    return IndexError(QStringLiteral("Cannot create file %1").arg(shownPath), filePath, detail);
}

inline IndexError cannotOpenFileError(const QString &shownPath, const QString &filePath = QString())
{
    return IndexError(QStringLiteral("Cannot open file %1").arg(shownPath), filePath);
}

inline IndexError notRegularFileError(const QString &shownPath, const QString &filePath = QString())
{
    return IndexError(QStringLiteral("Cannot open file %1: not a regular file").arg(shownPath), filePath);
}

inline IndexError streamWriteError(const QString &filePath = QString(), const QString &detail = QString())
{
    return IndexError(QStringLiteral("Stream write error"), filePath, detail);
}

inline IndexError streamReadError(const QString &filePath = QString())
{
    return IndexError(QStringLiteral("Stream read error"), filePath);
}

inline IndexError outOfResourcesError(const QString &filePath = QString())
{
    return IndexError(QStringLiteral("Out of system resources"), filePath);
}

inline IndexError outOfStreamMemoryError(const QString &filePath = QString())
{
    return IndexError(QStringLiteral("Out of memory while expanding memory stream"), filePath);
}

// `number` in release 6a's numbering (jpeg6aErrorNumber); `detail` the
// library's own message.
inline IndexError jpegError(int number, const QString &filePath = QString(), const QString &detail = QString())
{
    return IndexError(QStringLiteral("JPEG error #%1").arg(number), filePath, detail);
}

// A picture its format's library cannot read: "PNG error: <the library's
// words>", as the WebP and HEIF readers say it. `format` is the format's
// usual name ("PNG", "TIFF").
inline IndexError cannotReadPictureError(const QString &format, const QString &filePath, const QString &words)
{
    return IndexError(QStringLiteral("%1 error: %2").arg(format, words), filePath);
}

// Runs `allocate`; memory that is not there becomes "Out of system
// resources" about `filePath`.
template<typename Allocate>
decltype(auto) allocateOrFail(const QString &filePath, Allocate &&allocate)
{
    try {
        return std::forward<Allocate>(allocate)();
    } catch (const std::bad_alloc &) {
        throw outOfResourcesError(filePath);
    }
}

} // namespace varnello
