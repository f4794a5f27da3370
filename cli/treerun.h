#pragma once

#include <QString>

struct CommandLineRequest;

// Carries out a run folder by folder (--recursive, --output): walks the
// tree, makes each folder's sheets, shows the progress over the tree and
// ends with one line counting the folders made and failed. Returns the exit
// status: 0, 1 when a folder failed (or the walk could not read one), 3 when
// only pictures were passed over with --keep-going.
int runTree(const CommandLineRequest &request, const QString &program);
