#pragma once

#include <QString>

#include "core/indexerror.h"

class IndexRunThread;
class QWidget;

// The window's one form of a problem: "PATH: MESSAGE (DETAIL)", the path
// left out when the message names it already ("Cannot open file PATH") and
// standing alone when there is no message.
QString problemLine(const varnello::Problem &problem);

// The boxes a run ends with, over `window` and captioned `caption`: its
// failure, the pictures it passed over, a tree's folders that could not be
// made and what a verify found (folders named below `rootDirectory`); then,
// with `openWhenDone`, the result of a run that made it, in the desktop's
// viewer.
void showRunOutcome(QWidget *window, const QString &caption, const IndexRunThread &run,
                    const QString &rootDirectory, bool openWhenDone);
