#pragma once

#include <QString>

#include "core/indexerror.h"

struct CommandLineRequest;

// Every failure and warning the command line reports takes one form on
// standard error: "PROGRAM: PATH: MESSAGE: DETAIL", the path as the user
// named it; a warning reads "PROGRAM: PATH: warning: WORDS". With --quiet
// only failures are reported.
class ProblemLines
{
public:
    ProblemLines(const CommandLineRequest &request, const QString &program);

    // The line with its newline; empty for a warning under --quiet.
    QString line(const varnello::Problem &problem) const;
    // What ended a run or a folder: a failure about the file it names.
    QString line(const varnello::IndexError &error) const;

private:
    const CommandLineRequest &m_request;
    QString m_program;
};
