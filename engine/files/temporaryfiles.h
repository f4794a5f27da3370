#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

namespace varnello {

// The temporary files our writers keep beside their targets, and how none
// of them outlives its program: those being written are registered, so that
// an interrupting signal removes them; those of a program that was killed
// are removed by the next run of their folder.
//
// A temporary is named ".varnello-<pid>-<token>.tmp", <pid> being its
// writer's, and its writer holds an flock on it while it exists. Left over
// is one whose writer is gone (no such process) and whose lock nobody
// holds; the lock keeps safe one whose writer is alive in another process
// namespace or on another machine sharing the folder.

// A new temporary's name (without folder) for this process.
QByteArray temporaryFileName(std::uint32_t token);

// The writer's process id in a temporary's name (without folder); 0 for a
// name that is not one of ours.
long temporaryFileWriter(const QByteArray &name);

// Notes `name` in the open folder `folder` as a temporary being written;
// the folder's descriptor stays open until the slot is unregistered.
// Returns the slot to unregister, or -1 when the registry is full (the file
// then waits for the next run).
int registerTemporaryFile(int folder, const QByteArray &name) noexcept;
void unregisterTemporaryFile(int slot) noexcept;

// Unlinks every registered temporary. Async-signal-safe.
void removeRegisteredTemporaryFiles() noexcept;

// Makes SIGINT and SIGTERM remove the registered temporaries, then end the
// program as the signal would have (status 130 or 143 to a shell). A signal
// the program was started ignoring stays ignored.
void installTemporaryFileCleanup();

// Removes the left-over temporaries standing directly in `directory` (a
// held folder's path too, files/heldfolder.h; regular files only); returns
// how many went. Any it cannot remove stay,
// without a word: they are hidden, and the next run tries again.
int removeStaleTemporaryFiles(const QString &directory);

} // namespace varnello
