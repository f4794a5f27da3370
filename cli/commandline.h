#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "run/indexrun.h"
#include "core/indexsettings.h"
#include "tree/shard.h"

// What the command line asks for.
struct CommandLineRequest
{
    varnello::IndexSettings settings; // directory already formed from FOLDER
    QString folder;         // absolute, as given on the command line
    QString givenFolder;    // as typed, for the paths messages show
    varnello::RunOptions options;
    bool dryRun = false;
    bool quiet = false;
    // Folder by folder (--recursive, --output): the tree run's own path.
    bool treeRun = false;
    bool recursive = false;
    QStringList excludes;
    bool followLinks = false;
    std::optional<varnello::Shard> shard;
    bool manifest = false;
    bool force = false;
    bool verify = false;
};

// Either a request to carry out, or an exit code with text to print
// (help and version on standard output, usage errors on standard error).
struct CommandLineResult
{
    std::optional<CommandLineRequest> request;
    int exitCode = 0;
    QString output;
    QString error;
};

// arguments[0] is the program name.
CommandLineResult parseCommandLine(const QStringList &arguments);

// `path` as the user named it: under FOLDER in the words they typed
// ("photos/a.jpg" for "photos"), quoted as the shell would when it holds
// control characters; any other path as it is, quoted alike.
QString shownPath(const CommandLineRequest &request, const QString &path);
