/*
 * Starts the built program for the tests and collects what it prints: through pipes with QProcess,
 * or through a pseudo-terminal, so that it behaves as in front of a user. The two picture writers
 * share one small JPEG that encodeJpeg marks as a sheet; writePicture() takes the mark out again,
 * and writeEarlierSheet() leaves it in.
 */
#include "programrun.h"

#include <cerrno>
#include <string>
#include <vector>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QProcess>

#include "draw/sheetraster.h"
#include "files/replacingfile.h"
#include "output/jpegwriter.h"
#include "output/sheetmark.h"

using namespace varnello;

ProgramResult runProgram(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VARNELLO_SHEETS_PROGRAM), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QByteArray runOnTerminal(const QStringList &arguments, int &exitCode, unsigned short columns)
{
    std::vector<QByteArray> storage{QByteArray(VARNELLO_SHEETS_PROGRAM)};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    // argv borrows the buffers in storage, so storage must stay as it is until execv; the null at
    // the end tells execv where the list stops.
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
        execv(argv[0], argv.data());
        // Reached when execv fails; _exit keeps the child from running the test program's own exit
        // handlers.
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed";
        return {};
    }
    QByteArray output;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, got);
        else if (got == 0 || errno != EINTR)
            break; // EIO once the program has closed its side
    }
    close(terminal);
    int status = 0;
    // The output is read to its end before waiting: a program blocked on a full terminal buffer
    // would not exit.
    waitpid(pid, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

namespace {

std::vector<std::uint8_t> smallJpeg()
{
    SheetRaster raster(40, 30);
    raster.fill(SheetRect{0, 0, 20, 30}, 0x0000FFu);
    return encodeJpeg(raster, false);
}

} // namespace

void writePicture(const QString &path)
{
    // Without the comment that marks our sheets: a photo named "p10.jpg"
    // must stay a photo.
    std::vector<std::uint8_t> jpeg = smallJpeg();
    const std::string mark(sheetMarkText);
    // Walks the segments after the two-byte start marker up to the scan data. A length counts its
    // own two bytes, so 00 10 means 16 and the next marker lies 18 further on. After an erase, at
    // already points to the next segment.
    for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;) {
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xFE
            && std::string(jpeg.begin() + std::ptrdiff_t(at + 4), jpeg.begin() + std::ptrdiff_t(at + 2 + length))
                   .starts_with(mark)) {
            jpeg.erase(jpeg.begin() + std::ptrdiff_t(at), jpeg.begin() + std::ptrdiff_t(at + 2 + length));
            continue;
        }
        at += 2 + length;
    }
    writeFileReplacing(path, jpeg);
}

void writeEarlierSheet(const QString &path)
{
    writeFileReplacing(path, smallJpeg());
}
