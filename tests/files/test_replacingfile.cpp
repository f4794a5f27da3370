/*
 * Checks that an output file is either replaced whole or left as it was. ReplacingFile takes the
 * bytes in pieces and shows them under the target's name only at commit(), while
 * writeFileReplacing() does the whole job in one call and reports failure as an IndexError. Tests
 * put an earlier file in place, write over it with or without a forced failure, then compare both
 * its bytes and the folder's entries. The last test follows WrittenFiles, which must exist before
 * a file is begun in order to record it.
 */
#include "files/replacingfile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/filename.h"
#include "core/indexerror.h"
#include "files/filefacts.h"

using namespace varnello;

void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A failed open is recorded and the function goes on to return no bytes, because GoogleTest's
// ASSERT macros cannot be used in a function that returns a value.
std::vector<std::uint8_t> readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << path.toStdString();
    const QByteArray all = file.readAll();
    return std::vector<std::uint8_t>(all.begin(), all.end());
}

void writeBytes(const QString &path, const std::vector<std::uint8_t> &bytes)
{
    // Writes straight to the path, truncating what was there, so test data does not depend on the
    // code under test.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
}

// "message: detail" of the IndexError `action` throws, or "" when it
// throws none.
QString errorOf(const std::function<void()> &action)
{
    // Only IndexError is caught; another exception leaves this helper and fails the test.
    try {
        action();
    } catch (const IndexError &error) {
        return error.message() + QStringLiteral(": ") + error.detail();
    }
    return QString();
}


class WriteFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    // Hidden entries are included because the temporaries' names begin with a dot; without them a
    // left-over would go unnoticed.
    QStringList entries() const
    {
        return QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir temp;
    // Differs from `next` in both byte and length, so a partly written or mixed file matches
    // neither.
    const std::vector<std::uint8_t> previous = std::vector<std::uint8_t>(5000, 'p');
    const std::vector<std::uint8_t> next = std::vector<std::uint8_t>(300000, 'n');
};

TEST_F(WriteFileTest, ReplacesAnExistingFileAndLeavesNothingElse)
{
    const QString path = temp.filePath(QStringLiteral("Index1.jpg"));
    writeBytes(path, previous);
    writeFileReplacing(path, next);
    EXPECT_EQ(readBytes(path), next);
    // Three bytes after 300000: a tail of the longer file would show here.
    writeFileReplacing(path, {1, 2, 3});
    EXPECT_EQ(readBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Index1.jpg")});
}

// Written in pieces, the file appears only at the commit; dropped before,
// it leaves the earlier file and nothing else.
TEST_F(WriteFileTest, PiecesAppearOnlyWhenCommitted)
{
    const QString path = temp.filePath(QStringLiteral("Index.pdf"));
    writeBytes(path, previous);
    {
        // The block ends without a commit, so the destructor has to drop what was written.
        ReplacingFile file(path);
        EXPECT_TRUE(file.write(next.data(), 1000));
        EXPECT_EQ(readBytes(path), previous);
    }
    EXPECT_EQ(readBytes(path), previous);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Index.pdf")});

    ReplacingFile file(path);
    EXPECT_TRUE(file.write(next.data(), 1000));
    EXPECT_TRUE(file.write(next.data() + 1000, next.size() - 1000));
    file.commit();
    EXPECT_EQ(readBytes(path), next);
    // `file` is still alive here, so its temporary must have gone with the commit and not with the
    // destructor.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Index.pdf")});
}

TEST_F(WriteFileTest, UncreatableTargetsNameTheirFullPath)
{
    ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("Index2.jpg")));
    // A folder in the way, no folder at all, a name too long for the file system.
    const struct {
        QString name;
        const char *reason;
    } cases[] = {
        {QStringLiteral("no such folder/Index1.jpg"), "No such file or directory"},
        {QStringLiteral("Index2.jpg"), "Is a directory"},
        {QString(251, u'n') + QStringLiteral("1.jpg"), "File name too long"},
    };
    // The third name has 251 + 5 = 256 bytes, one more than the 255 that common file systems
    // allow. The message must name the target, not a temporary.
    for (const auto &c : cases) {
        const QString path = temp.filePath(c.name);
        EXPECT_EQ(errorOf([&] { writeFileReplacing(path, next); }),
                  QStringLiteral("Cannot create file ") + path + QStringLiteral(": ") + QLatin1String(c.reason));
    }
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Index2.jpg")});
}

TEST_F(WriteFileTest, ReadOnlyFolderKeepsTheEarlierSheet)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const QString folder = temp.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/Index1.jpg");
    writeBytes(path, previous);
    // The folder can still be listed and entered, but takes no new entries. The file itself stays
    // writable, so writing in place would succeed; the expected error shows that a new file is
    // created beside it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    EXPECT_EQ(errorOf([&] { writeFileReplacing(path, next); }),
              QStringLiteral("Cannot create file ") + path + QStringLiteral(": Permission denied"));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Index1.jpg")});
    EXPECT_EQ(readBytes(path), previous);
    // Without the write permission QTemporaryDir could not remove the folder's contents.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Stands in for a full disk: writes past the limit fail with EFBIG.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process; ignored, it lets the write return with an error.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        // Only the soft limit is lowered. The hard one stays, so the destructor can raise the
        // limit again without privileges.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit goes back before the handler, so the signal's default action is not restored while
    // the low limit holds. Both settings belong to the whole process, so an object should live
    // only as long as the write it is to stop.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(WriteFileTest, FailedWriteKeepsTheEarlierSheetAndLeavesNoTemporaryFile)
{
    const QString path = temp.filePath(QStringLiteral("Index1.jpg"));
    writeBytes(path, previous);
    QString message;
    {
        // 100000 bytes lie between the 5000 of `previous` and the 300000 of `next`, so the write
        // fails part of the way through. The block lifts the limit before the checks.
        FileSizeLimit limit(100000);
        message = errorOf([&] { writeFileReplacing(path, next); });
    }
    EXPECT_EQ(message, QStringLiteral("Stream write error: File too large"));
    EXPECT_EQ(readBytes(path), previous);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Index1.jpg")});
}

// While a log lasts, a file committed on its thread is recorded as a read
// of it finds it: its stamp and the SHA-256 of its bytes, however they came
// in pieces. A file whose writing failed, or that was begun before any log,
// is not.
TEST_F(WriteFileTest, WrittenFilesRecordWhatAReadOfTheFileFinds)
{
    struct Case
    {
        const char *name;
        std::vector<std::size_t> pieces;
    };
    // "empty.jpg" is committed without a single write, and "pieces.jpg" has an empty piece in the
    // middle, for which data() may be null.
    const Case cases[] = {{"empty.jpg", {}},
                          {"one.jpg", {1}},
                          {"pieces.jpg", {70000, 1, 300000, 0, 5}},
                          {"large.pdf", {std::size_t(1) << 20, 300000}}};
    const QString earlier = temp.filePath(QStringLiteral("earlier.jpg"));
    // Must stay above `log`: the test needs a file begun while no log exists.
    ReplacingFile begun(earlier);
    WrittenFiles log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = temp.filePath(QString::fromLatin1(c.name));
        // With an earlier file in place, facts taken from it instead of from the new one would not
        // match.
        writeBytes(path, previous);
        ReplacingFile file(path);
        // Runs on across the pieces and wraps at 256 (7, 14, ... 252, 3), so pieces do not all
        // start with the same byte.
        std::uint8_t value = 0;
        for (const std::size_t size : c.pieces) {
            std::vector<std::uint8_t> piece(size);
            for (std::uint8_t &byte : piece)
                byte = value += 7;
            ASSERT_TRUE(file.write(piece.data(), piece.size()));
        }
        file.commit();
        const std::optional<FileFacts> recorded = log.find(path);
        ASSERT_TRUE(recorded);
        // Opened after the commit, so hash and stamp come from the file now under the target's
        // name.
        const FileDescriptor read(::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(read.isOpen());
        EXPECT_EQ(recorded->sha256, sha256OfDescriptor(read.get(), path));
        EXPECT_EQ(recorded->stamp, stampOfDescriptor(read.get(), path));
    }

    const QString failed = temp.filePath(QStringLiteral("failed.jpg"));
    {
        FileSizeLimit limit(100000);
        EXPECT_FALSE(errorOf([&] { writeFileReplacing(failed, next); }).isEmpty());
    }
    EXPECT_FALSE(log.find(failed));

    // The log exists by now, but what counts is when the file was begun, so this commit leaves no
    // record.
    begun.write(next.data(), next.size());
    begun.commit();
    EXPECT_FALSE(log.find(earlier));

    // A log made meanwhile records alone until it ends.
    const QString inside = temp.filePath(QStringLiteral("inside.jpg"));
    {
        WrittenFiles inner;
        writeFileReplacing(inside, next);
        EXPECT_TRUE(inner.find(inside));
    }
    // The outer log is not told afterwards of what the inner one recorded.
    EXPECT_FALSE(log.find(inside));
}

} // namespace
