#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs varnello-sheets as a user would, for the tests of the command line.

struct ProgramResult
{
    int exitCode;
    QString out;
    QString err;
};

// With its standard output a pipe; `environment` replaces the inherited one
// when given.
ProgramResult runProgram(const QStringList &arguments,
                         const QProcessEnvironment &environment = QProcessEnvironment());

// With its standard output on a terminal of `columns` columns; returns what
// the terminal received.
QByteArray runOnTerminal(const QStringList &arguments, int &exitCode, unsigned short columns = 200);

// A small real picture, so that a run has something to draw.
void writePicture(const QString &path);
// A small picture as this program writes its sheets: with the sheet mark.
void writeEarlierSheet(const QString &path);
