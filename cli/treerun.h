#pragma once

#include <QString>

struct CommandLineRequest;
class ProblemLines;

// Carries out a run folder by folder (--recursive, --output, --manifest,
// --verify): walks the tree, makes each folder's sheets (or leaves those its
// manifest shows up to date), shows the progress over the tree and ends with
// one line counting the folders made, up to date and failed. Returns the exit
// status: 0, 1 when a folder failed (or the walk could not read one), 3 when
// only pictures were passed over with --keep-going; with --verify, which
// writes nothing, 0 when every folder matches its manifest and 4 otherwise.
// Failures and warnings are told in `problems`' form.
int runTree(const CommandLineRequest &request, const ProblemLines &problems);
