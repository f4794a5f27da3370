// The faults a user's machine can throw at a run, made for real: a file-size
// limit standing in for a full disk, folders the user may not read or write,
// file names that are not UTF-8, a forged header, a name too long for the
// file system, a path longer than the system takes, a run interrupted or
// killed. The command-line program runs in a child process.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <functional>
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
#include <QProcess>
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
    // An open folder to start in; -1 for the test's own.
    int workingFolder = -1;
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
        if (limits.workingFolder >= 0 && fchdir(limits.workingFolder) != 0)
            _exit(126);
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

// The sheet and the document alike are named once, by the message itself.
TEST(Faults, ReadOnlyFolderCannotTakeTheSheet)
{
    for (const auto &[format, sheet] : {std::pair{"--format=jpeg", "Index1.jpg"}, {"--format=pdf", "Index.pdf"}}) {
        SCOPED_TRACE(format);
        FaultFolder folder;
        folder.addPicture("a.jpg");
        ASSERT_EQ(::chmod(folder.path.constData(), 0555), 0);
        ChildLimits limits;
        limits.asOrdinaryUser = true;
        const ProgramResult result = runProgram({"--quiet", format, folder.path}, limits);
        ::chmod(folder.path.constData(), 0755);
        if (result.exitCode == unreachableProgram)
            GTEST_SKIP() << "an ordinary user cannot reach " << VARNELLO_SHEETS_PROGRAM;
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
                  "varnello-sheets: Cannot create file " + folder.path + sheet + ": Permission denied\n");
        EXPECT_EQ(folder.entries(), QStringList{"a.jpg"});
    }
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
    EXPECT_EQ(result.err, "varnello-sheets: Cannot create file " + sheet + ": File name too long\n");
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

namespace {

struct WordsCase
{
    const char *what;
    // Made in the folder the program is given.
    std::function<void(const QByteArray &folder)> make;
    std::vector<QByteArray> options;
    rlim_t fileSizeLimit;
    int exitCode;
    // What standard error says; "<>" stands for the folder as given.
    QByteArray err;
};

QByteArray withFolder(QByteArray text, const QByteArray &folder)
{
    return text.replace("<>", folder);
}

} // namespace

// What goes wrong is said in words after the fixed text, about the path as
// the user gave it.
TEST(Faults, ErrorsAndWarningsInWords)
{
    const QByteArray hopper = readTestPicture("hopper.jpg");
    const WordsCase cases[] = {
        {"empty picture", [](const QByteArray &f) { writeBytes(f + "empty.jpg", ""); }, {}, RLIM_INFINITY, 1,
         "varnello-sheets: <>empty.jpg: JPEG error #41: Empty input file\n"},
        {"not a JPEG", [](const QByteArray &f) { writeBytes(f + "text.jpg", "GIF89a"); }, {}, RLIM_INFINITY, 1,
         "varnello-sheets: <>text.jpg: JPEG error #52: Not a JPEG file: starts with 0x47 0x49\n"},
        {"cut short", [&](const QByteArray &f) { writeBytes(f + "cut.jpg", hopper.left(hopper.size() / 2)); },
         {}, RLIM_INFINITY, 0, "varnello-sheets: <>cut.jpg: warning: Premature end of JPEG file\n"},
        {"cut short, passed over with another", [&](const QByteArray &f) {
             writeBytes(f + "a.jpg", "");
             writeBytes(f + "b.jpg", hopper.left(hopper.size() / 2));
         }, {"--keep-going"}, RLIM_INFINITY, 3,
         "varnello-sheets: <>a.jpg: JPEG error #41: Empty input file\n"
         "varnello-sheets: <>b.jpg: warning: Premature end of JPEG file\n"},
        {"sheet past the file-size limit", [&](const QByteArray &f) { writeBytes(f + "a.jpg", hopper); },
         {"--format=png"}, 4096, 1, "varnello-sheets: <>Index1.png: Stream write error: File too large\n"},
        {"document past the file-size limit", [&](const QByteArray &f) { writeBytes(f + "a.jpg", hopper); },
         {"--format=pdf"}, 4096, 1, "varnello-sheets: <>Index.pdf: Stream write error: File too large\n"},
        {"folder in the document's way", [&](const QByteArray &f) {
             writeBytes(f + "a.jpg", hopper);
             ASSERT_EQ(::mkdir((f + "Index.pdf").constData(), 0755), 0);
         }, {"--format=pdf"}, RLIM_INFINITY, 1, ""},
    };
    for (const bool relative : {false, true}) {
        for (const WordsCase &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (relative ? ", folder given relative" : ""));
            FaultFolder parent;
            const QByteArray folder = parent.path + "photos/";
            ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
            c.make(folder);
            ChildLimits limits;
            limits.fileSizeLimit = c.fileSizeLimit;
            // "photos" when started in its parent.
            const QByteArray given = relative ? QByteArray("photos") : folder;
            const QByteArray shown = relative ? QByteArray("photos/") : folder;
            const int parentFd = ::open(parent.path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (relative)
                limits.workingFolder = parentFd;
            std::vector<QByteArray> arguments = c.options;
            arguments.push_back(given);
            const ProgramResult result = runProgram(arguments, limits);
            ::close(parentFd);
            EXPECT_EQ(result.exitCode, c.exitCode);
            const QByteArray expected = c.err.isEmpty()
                // The message names the document by its full path, and only it.
                ? "varnello-sheets: Cannot create file " + folder + "Index.pdf: Is a directory\n"
                : withFolder(c.err, shown);
            EXPECT_EQ(result.err, expected);
        }
    }
}

// A folder every name of which is short, reached from a working folder
// whose path is nearly as long as the system takes: its own full path is
// too long, and the message says so.
TEST(Faults, FolderBeyondThePathLimitIsNamedWithTheReason)
{
    FaultFolder base;
    // Folders of at most 200 bytes down to a working folder of 4090 bytes.
    std::vector<int> levels{::open(base.path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    std::vector<QByteArray> names;
    qsizetype length = base.path.size() - 1;
    while (4090 - length - 1 >= 1) {
        const QByteArray name(std::min<qsizetype>(200, 4090 - length - 1), 'd');
        ASSERT_EQ(::mkdirat(levels.back(), name.constData(), 0755), 0);
        levels.push_back(::openat(levels.back(), name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(levels.back(), 0);
        names.push_back(name);
        length += 1 + name.size();
    }
    ASSERT_EQ(::mkdirat(levels.back(), "photos", 0755), 0);
    const int picture = ::openat(levels.back(), "photos/a.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(picture, 0);
    const QByteArray bytes = readTestPicture("hopper.jpg");
    ASSERT_EQ(::write(picture, bytes.constData(), std::size_t(bytes.size())), bytes.size());
    ::close(picture);

    ChildLimits limits;
    limits.workingFolder = levels.back();
    const ProgramResult result = runProgram({"--quiet", "photos"}, limits);
    EXPECT_EQ(result.exitCode, 1);
    const qsizetype fullLength = length + qsizetype(sizeof "/photos" - 1);
    ASSERT_GE(fullLength, PATH_MAX);
    EXPECT_EQ(result.err, "varnello-sheets: photos: Cannot read folder: File name too long (its full path has "
                              + QByteArray::number(fullLength) + " bytes; the system takes at most "
                              + QByteArray::number(PATH_MAX - 1) + ")\n");

    // Removed here: QTemporaryDir cannot reach so deep.
    ::unlinkat(levels.back(), "photos/a.jpg", 0);
    ::unlinkat(levels.back(), "photos", AT_REMOVEDIR);
    for (std::size_t i = names.size(); i-- > 0;) {
        ::close(levels[i + 1]);
        ::unlinkat(levels[i], names[i].constData(), AT_REMOVEDIR);
    }
    ::close(levels[0]);
}

namespace {

// The program writing one PDF of many pictures, its standard output a pipe
// the test holds and stops reading: once it has told the first picture its
// temporary exists, and it blocks on the full pipe long before it could
// finish. Nothing is timed: the test decides when it ends.
class HeldRun
{
public:
    explicit HeldRun(const QByteArray &folder)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        m_output = fds[0];
        capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
        std::vector<QByteArray> argv = {QByteArray(VARNELLO_SHEETS_PROGRAM), "--format=pdf", folder};
        std::vector<char *> pointers;
        for (QByteArray &argument : argv)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (dup2(fds[1], 1) < 0 || dup2(null, 2) < 0)
                _exit(126);
            // As an interactive shell starts it, whatever the test runner had.
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            execv(pointers[0], pointers.data());
            _exit(unreachableProgram);
        }
        ::close(fds[1]);
        QByteArray seen;
        char buffer[256];
        while (!seen.contains(" Status: Processing 1/")) {
            const ssize_t got = ::read(m_output, buffer, sizeof buffer);
            if (got <= 0) {
                ADD_FAILURE() << "the run ended before its first picture: " << seen.constData();
                return;
            }
            seen.append(buffer, got);
        }
    }

    ~HeldRun()
    {
        if (m_output >= 0)
            ::close(m_output);
    }

    // Sends `signal`; how the program ended.
    int end(int signal)
    {
        ::kill(pid, signal);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return status;
    }

    pid_t pid = -1;
    int capacity = 0;

private:
    int m_output = -1;
};

// Pictures enough that what the run prints after the first one is twice
// what a pipe of `capacity` holds: hard links of one small picture,
// long-named so that every status line is longer than 150 bytes.
void addManyPictures(FaultFolder &folder, int capacity)
{
    folder.addPicture("first.jpg");
    const QByteArray longName(150, 'p');
    const int count = 2 * capacity / 150 + 1;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = longName + QByteArray::number(i) + ".jpg";
        ASSERT_EQ(::link((folder.path + "first.jpg").constData(), (folder.path + name).constData()), 0);
    }
}

QStringList hiddenEntries(const FaultFolder &folder)
{
    QStringList hidden;
    for (const QString &name : folder.entries()) {
        if (name.startsWith(u'.'))
            hidden << name;
    }
    return hidden;
}

} // namespace

// Ctrl-C or TERM in the middle of the document: the program ends as the
// signal says (130, 143 to a shell), its temporary gone with it.
TEST(Faults, InterruptedRunLeavesNoTemporaryFile)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        FaultFolder folder;
        addManyPictures(folder, 16384);
        HeldRun run(folder.path);
        ASSERT_GE(run.capacity, 4096);
        ASSERT_LE(run.capacity, 16384);
        ASSERT_EQ(hiddenEntries(folder).size(), 1) << "the document's temporary";
        const int status = run.end(signal);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(128 + WTERMSIG(status), signal == SIGINT ? 130 : 143);
        EXPECT_TRUE(hiddenEntries(folder).isEmpty()) << hiddenEntries(folder).join(u' ').toStdString();
        EXPECT_FALSE(folder.entries().contains(QStringLiteral("Index.pdf")));
    }
}

// KILL leaves the temporary; the next run of the folder removes it, but not
// the one a run still writing holds: it waits for that run to end first.
TEST(Faults, KilledRunsTemporaryGoesWithTheNextRunNotARunningOnes)
{
    FaultFolder folder;
    addManyPictures(folder, 16384);
    HeldRun killed(folder.path);
    const QStringList killedTemporary = hiddenEntries(folder);
    ASSERT_EQ(killedTemporary.size(), 1);
    ASSERT_TRUE(WIFSIGNALED(killed.end(SIGKILL)));
    EXPECT_EQ(hiddenEntries(folder), killedTemporary) << "KILL cannot be caught";

    HeldRun running(folder.path);
    QStringList runningTemporary = hiddenEntries(folder);
    runningTemporary.removeOne(killedTemporary.first());
    ASSERT_EQ(runningTemporary.size(), 1);

    QProcess next;
    next.start(QStringLiteral(VARNELLO_SHEETS_PROGRAM),
               {QStringLiteral("--format=pdf"), QString::fromLocal8Bit(folder.path)});
    QByteArray said;
    while (!said.contains("Waiting") && next.waitForReadyRead(60000))
        said += next.readAllStandardOutput();
    EXPECT_TRUE(said.contains("Waiting")) << said.constData();
    // The running one's temporary untouched while the next waits; the
    // killed one's gone with a run that started after it.
    EXPECT_EQ(hiddenEntries(folder), runningTemporary);

    ASSERT_TRUE(WIFSIGNALED(running.end(SIGTERM)));
    EXPECT_TRUE(next.waitForFinished(120000));
    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().constData();
    EXPECT_TRUE(hiddenEntries(folder).isEmpty());
    EXPECT_TRUE(folder.entries().contains(QStringLiteral("Index.pdf")));
}
