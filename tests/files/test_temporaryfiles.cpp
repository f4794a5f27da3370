#include "files/temporaryfiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/replacingfile.h"

using namespace varnello;

namespace {

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The id of a process that has ended and been reaped.
pid_t endedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return child;
}

// A child process in the middle of replacing `path`: its temporary is
// written, and it has stopped itself there. With `cleanup`, it removes its
// temporary on INT and TERM as the command line does.
pid_t stoppedWriter(const QString &path, bool cleanup)
{
    const pid_t child = fork();
    if (child == 0) {
        // Whatever the test runner was started with.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        if (cleanup)
            installTemporaryFileCleanup();
        try {
            ReplacingFile file(path);
            const std::vector<std::uint8_t> bytes(100000, 'n');
            file.write(bytes.data(), bytes.size());
            std::raise(SIGSTOP);
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WUNTRACED), child);
    EXPECT_TRUE(WIFSTOPPED(status)) << "the writer did not reach its temporary";
    return child;
}

// The one temporary in `folder`; empty when there is none.
QString temporaryIn(const QString &folder)
{
    const QStringList temporaries = QDir(folder).entryList({QStringLiteral(".varnello-*")},
                                                           QDir::Files | QDir::Hidden);
    EXPECT_LE(temporaries.size(), 1);
    return temporaries.value(0);
}

} // namespace

// Only our names, only regular files, only in that folder, only those no
// writer holds.
TEST(TemporaryFiles, OnlyTheLeftOversOfEndedWritersAreRemoved)
{
    QTemporaryDir temp;
    const QString folder = temp.path() + u'/';
    const QString dead = QString::number(endedProcess());
    const QString stale = QStringLiteral(".varnello-%1-k1.tmp").arg(dead);
    const QString locked = QStringLiteral(".varnello-%1-k2.tmp").arg(dead);
    const QStringList regularFilesKept = {
        locked,
        QStringLiteral(".varnello-%1-k3.tmp").arg(::getpid()), // a writer alive
        QStringLiteral(".varnello-k4.tmp"),                    // no writer named
        QStringLiteral(".varnello-%1-k5.tmp.jpg").arg(dead),
        QStringLiteral("varnello-%1-k6.tmp").arg(dead),
        QStringLiteral("a.jpg"),
    };
    for (const QString &name : regularFilesKept + QStringList{stale})
        writeText(folder + name, "x");
    const QString aFolder = QStringLiteral(".varnello-%1-k7.tmp").arg(dead);
    const QString aLink = QStringLiteral(".varnello-%1-k8.tmp").arg(dead);
    const QString aPipe = QStringLiteral(".varnello-%1-k9.tmp").arg(dead);
    ASSERT_TRUE(QDir(folder).mkdir(aFolder));
    ASSERT_EQ(::symlink("a.jpg", QFile::encodeName(folder + aLink).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + aPipe).constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub")));
    writeText(folder + QStringLiteral("sub/") + stale, "x");
    // Held as a writer in another process namespace would hold it.
    const int holder = ::open(QFile::encodeName(folder + locked).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    const QStringList before = entriesOf(folder);
    EXPECT_EQ(removeStaleTemporaryFiles(folder), 1);
    QStringList expected = before;
    expected.removeOne(stale);
    EXPECT_EQ(entriesOf(folder), expected);
    EXPECT_EQ(entriesOf(folder + QStringLiteral("sub")), QStringList{stale});
    EXPECT_EQ(readText(folder + QStringLiteral("a.jpg")), "x");

    // Its writer gone for good, it is a left-over like any other.
    ::close(holder);
    EXPECT_EQ(removeStaleTemporaryFiles(folder), 1);
    EXPECT_FALSE(entriesOf(folder).contains(locked));
}

// A killed writer cannot remove its temporary: the next run does, and not
// before the writer has ended.
TEST(TemporaryFiles, KilledWritersTemporaryGoesWithTheNextRun)
{
    QTemporaryDir temp;
    const QString target = temp.filePath(QStringLiteral("Index1.jpg"));
    writeText(target, "earlier");
    const pid_t writer = stoppedWriter(target, false);
    const QString temporary = temporaryIn(temp.path());
    ASSERT_FALSE(temporary.isEmpty());
    EXPECT_TRUE(temporary.startsWith(QStringLiteral(".varnello-%1-").arg(writer))) << temporary.toStdString();

    EXPECT_EQ(removeStaleTemporaryFiles(temp.path() + u'/'), 0);
    EXPECT_TRUE(entriesOf(temp.path()).contains(temporary));

    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(entriesOf(temp.path()).contains(temporary));
    EXPECT_EQ(removeStaleTemporaryFiles(temp.path() + u'/'), 1);
    EXPECT_EQ(entriesOf(temp.path()), QStringList{QStringLiteral("Index1.jpg")});
    EXPECT_EQ(readText(target), "earlier");
}

// INT and TERM end the writer as they would have (a shell sees 130 and
// 143), its temporary gone, the earlier file as it was.
TEST(TemporaryFiles, InterruptedWriterRemovesItsTemporary)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QTemporaryDir temp;
        const QString target = temp.filePath(QStringLiteral("Index1.png"));
        writeText(target, "earlier");
        const pid_t writer = stoppedWriter(target, true);
        ASSERT_FALSE(temporaryIn(temp.path()).isEmpty());

        ::kill(writer, signal);
        ::kill(writer, SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(128 + WTERMSIG(status), signal == SIGINT ? 130 : 143);
        EXPECT_EQ(entriesOf(temp.path()), QStringList{QStringLiteral("Index1.png")});
        EXPECT_EQ(readText(target), "earlier");
    }
}
