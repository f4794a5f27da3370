// The faults a user's machine can throw at a run, made for real: a file-size
// limit standing in for a full disk, folders the user may not read or write,
// file names that are not UTF-8, a forged header, a name too long for the
// file system. The command-line program runs in a child process.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/filename.h"
#include "core/indexerror.h"
#include "picture/jpeg/jpegreader.h"
#include "files/replacingfile.h"
#include "testsupport.h"

using namespace varnello;

namespace {

constexpr uid_t nobody = 65534;
// The child's exit code when it could not start the program (a build folder
// an ordinary user may not enter, say).
constexpr int unreachableProgram = 127;

struct ChildLimits
{
    rlim_t fileSizeLimit = RLIM_INFINITY;
    // Run as an ordinary user, so permissions hold even when the tests run
    // as root.
    bool asOrdinaryUser = false;
};

struct ProgramResult
{
    int exitCode = -1; // -1: ended by a signal
    int signal = 0;
    QByteArray out;
    QByteArray err;
};

QByteArray readAllOf(const QByteArray &path)
{
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Arguments as raw bytes: a name that is not UTF-8 reaches the program as is.
ProgramResult runProgram(const std::vector<QByteArray> &arguments, const ChildLimits &limits = {})
{
    QTemporaryDir outputs;
    const QByteArray outPath = QFile::encodeName(outputs.filePath(QStringLiteral("out")));
    const QByteArray errPath = QFile::encodeName(outputs.filePath(QStringLiteral("err")));
    std::vector<QByteArray> argv = {QByteArray(VARNELLO_SHEETS_PROGRAM)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char *> pointers;
    for (QByteArray &argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int out = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        ::signal(SIGXFSZ, SIG_DFL);
        if (limits.fileSizeLimit != RLIM_INFINITY) {
            rlimit limit {limits.fileSizeLimit, limits.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(126);
        }
        if (limits.asOrdinaryUser && geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(126);
        execv(pointers[0], pointers.data());
        _exit(unreachableProgram);
    }
    ProgramResult result;
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.out = readAllOf(outPath);
    result.err = readAllOf(errPath);
    return result;
}

QByteArray readTestPicture(const char *name)
{
    QFile file(testDataPath(QString::fromLatin1(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "missing test picture " << name;
    return file.readAll();
}

void writeBytes(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
    ::close(fd);
}

// A folder for one case, reachable by an ordinary user too; its path as bytes.
class FaultFolder
{
public:
    FaultFolder()
    {
        ::chmod(QFile::encodeName(m_temp.path()).constData(), 0755);
        path = QFile::encodeName(m_temp.path()) + '/';
    }

    void addPicture(const QByteArray &name, const char *picture = "hopper.jpg")
    {
        writeBytes(path + name, readTestPicture(picture));
    }
    QStringList entries() const
    {
        return QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QByteArray path;

private:
    QTemporaryDir m_temp;
};

QByteArray programError(const QByteArray &path, const QByteArray &message)
{
    return "varnello-sheets: " + path + ": " + message + "\n";
}

} // namespace

TEST(Faults, FileSizeLimitIsAStreamWriteErrorNotASilentDeath)
{
    FaultFolder folder;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        folder.addPicture(name);
    ChildLimits limits;
    limits.fileSizeLimit = 4096;
    const ProgramResult result = runProgram({"--quiet", folder.path}, limits);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, programError(folder.path + "Index1.jpg", "Stream write error: File too large"));
    // Neither a cut-off sheet nor the half-written file beside it.
    EXPECT_EQ(folder.entries(), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
}

TEST(Faults, FolderThatCannotBeReadIsAnErrorNamingIt)
{
    FaultFolder folder;
    folder.addPicture("a.jpg");
    ASSERT_EQ(::chmod(folder.path.constData(), 0311), 0);
    ChildLimits limits;
    limits.asOrdinaryUser = true;
    for (const char *dryRun : {"--dry-run", "--quiet"}) {
        const ProgramResult result = runProgram({dryRun, folder.path}, limits);
        if (result.exitCode == unreachableProgram)
            GTEST_SKIP() << "an ordinary user cannot reach " << VARNELLO_SHEETS_PROGRAM;
        EXPECT_EQ(result.exitCode, 1) << dryRun;
        // Named as given, trailing separator and all.
        EXPECT_EQ(result.err, programError(folder.path, "Cannot read folder: Permission denied"));
    }
    ::chmod(folder.path.constData(), 0755);
}

TEST(Faults, ReadOnlyFolderCannotTakeTheSheet)
{
    FaultFolder folder;
    folder.addPicture("a.jpg");
    ASSERT_EQ(::chmod(folder.path.constData(), 0555), 0);
    ChildLimits limits;
    limits.asOrdinaryUser = true;
    const ProgramResult result = runProgram({"--quiet", folder.path}, limits);
    ::chmod(folder.path.constData(), 0755);
    if (result.exitCode == unreachableProgram)
        GTEST_SKIP() << "an ordinary user cannot reach " << VARNELLO_SHEETS_PROGRAM;
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, programError(folder.path + "Index1.jpg",
                                       "Cannot create file " + folder.path + "Index1.jpg: Permission denied"));
    EXPECT_EQ(folder.entries(), QStringList{"a.jpg"});
}

TEST(Faults, NamesThatAreNotUtf8AreOpenedDrawnAndPrinted)
{
    // Both the folder and the picture have a Latin-1 name.
    FaultFolder parent;
    const QByteArray folder = parent.path + "f\xe9tes/";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    writeBytes(folder + "caf\xe9.jpg", readTestPicture("hopper.jpg"));
    writeBytes(folder + "plain.jpg", readTestPicture("hopper.jpg"));

    const ProgramResult result = runProgram({folder});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    const QByteArray shown = parent.path + "f\xef\xbf\xbdtes/";
    EXPECT_TRUE(result.out.contains(" Status: Processing 1/2 (" + shown + "caf\xef\xbf\xbd.jpg).")) << result.out.constData();
    EXPECT_TRUE(result.out.contains(" Status: Saving index (" + shown + "Index1.jpg)."));
    const DecodedPicture sheet = decodeJpegFile(decodeFileName(folder + "Index1.jpg"));
    EXPECT_GT(sheet.image.width, 0);
    // QTemporaryDir cannot remove what it cannot name.
    for (const char *name : {"caf\xe9.jpg", "plain.jpg", "Index1.jpg"})
        ::unlink((folder + name).constData());
    ::rmdir(folder.constData());
}

TEST(Faults, ForgedHeaderIsRefusedNamingThePicture)
{
    FaultFolder folder;
    QByteArray bytes = readTestPicture("hopper.jpg");
    const qsizetype sof = bytes.indexOf("\xff\xc0");
    ASSERT_GT(sof, 0);
    // Height and width: 65000 x 65000.
    for (qsizetype at : {sof + 5, sof + 7}) {
        bytes[at] = char(0xFD);
        bytes[at + 1] = char(0xE8);
    }
    writeBytes(folder.path + "forged.jpg", bytes);
    const ProgramResult result = runProgram({"--quiet", folder.path});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, programError(folder.path + "forged.jpg", "Out of system resources"));
}

TEST(Faults, OverlongSheetNameIsRefusedBeforeAnyPictureIsDecoded)
{
    FaultFolder folder;
    // Decoding this one would fail first, with a JPEG error.
    writeBytes(folder.path + "empty.jpg", QByteArray());
    const QByteArray name(251, 'n');
    const ProgramResult result = runProgram({"--quiet", "--name=" + name, folder.path});
    EXPECT_EQ(result.exitCode, 1);
    const QByteArray sheet = folder.path + name + "1.jpg";
    EXPECT_EQ(result.err, programError(sheet, "Cannot create file " + sheet + ": File name too long"));
    EXPECT_EQ(folder.entries(), QStringList{"empty.jpg"});
}

// Replacing a sheet keeps the old one's permission bits.
TEST(Faults, ReplacedSheetKeepsItsPermissions)
{
    FaultFolder folder;
    const QString path = QFile::decodeName(folder.path + "Index1.jpg");
    for (mode_t mode : {mode_t(0640), mode_t(0604), mode_t(0444)}) {
        SCOPED_TRACE(mode);
        writeBytes(folder.path + "Index1.jpg", "old");
        ASSERT_EQ(::chmod((folder.path + "Index1.jpg").constData(), mode), 0);
        if (mode == 0444 && geteuid() != 0) {
            // An ordinary user may not replace a file they cannot write.
            EXPECT_THROW(writeFileReplacing(path, {1, 2, 3}), IndexError);
            continue;
        }
        writeFileReplacing(path, {1, 2, 3});
        struct stat status;
        ASSERT_EQ(::stat((folder.path + "Index1.jpg").constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
        EXPECT_EQ(status.st_size, 3);
        ::unlink((folder.path + "Index1.jpg").constData());
    }
}

// The name itself is replaced: the file a link there points to stays as it was.
TEST(Faults, SymbolicLinkAtTheNameIsReplacedNotWrittenThrough)
{
    FaultFolder folder;
    ASSERT_EQ(::mkdir((folder.path + "real").constData(), 0755), 0);
    writeBytes(folder.path + "real/sheet.jpg", "old");
    ASSERT_EQ(::symlink("real/sheet.jpg", (folder.path + "Index1.jpg").constData()), 0);
    writeFileReplacing(QFile::decodeName(folder.path + "Index1.jpg"), {1, 2, 3});
    struct stat status;
    ASSERT_EQ(::lstat((folder.path + "Index1.jpg").constData(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 3);
    EXPECT_EQ(readAllOf(folder.path + "real/sheet.jpg"), "old");
}
