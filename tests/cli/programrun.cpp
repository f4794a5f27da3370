#include "programrun.h"

#include <cerrno>
#include <vector>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QProcess>

#include "draw/sheetraster.h"
#include "files/replacingfile.h"
#include "output/jpegwriter.h"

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
    waitpid(pid, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

void writePicture(const QString &path)
{
    SheetRaster raster(40, 30);
    raster.fill(SheetRect{0, 0, 20, 30}, 0x0000FFu);
    writeFileReplacing(path, encodeJpeg(raster, false));
}
