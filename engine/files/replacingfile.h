#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QString>

#include "files/filedescriptor.h"
#include "files/filefacts.h"

namespace varnello {

// A file written beside its target and renamed over it only when complete
// and on disk, so a failed write, a crash or a power cut leaves any earlier
// file untouched. Its folder is opened once, by a held folder's descriptor
// when the path is one (files/heldfolder.h), and the temporary is made, the
// rename and any removal done relative to it. A symbolic link at the
// target's name is replaced by the file, never followed. A replaced file keeps its permission bits; one
// that is not a regular file, or that the user may not write, is not
// replaced. Dropped uncommitted, it leaves no temporary behind; while it is
// written, its temporary is one of ours (files/temporaryfiles.h), which an
// interrupting signal or the next run removes.
class ReplacingFile
{
public:
    // Creates the temporary. Throws IndexError ("Cannot create file %s"),
    // naming the target's absolute path, the system's reason its detail.
    explicit ReplacingFile(const QString &path);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Appends `size` bytes; false once a write has failed, which commit()
    // then reports. Never throws, so a C library's callback may call it.
    bool write(const std::uint8_t *data, std::size_t size) noexcept;
    // The system's words for the failed write; empty before one fails.
    QString writeFailure() const;
    // Flushes the file to disk and puts it in the target's place, then
    // flushes the folder. Throws IndexError ("Stream write error") naming
    // the target, the system's reason its detail; the temporary is gone
    // either way.
    void commit();

    // Whether commit() flushes the folder after the rename, so that the new
    // name is on disk when it returns (the default). A file whose loss in a
    // power cut only makes the next run do more (a manifest: without it the
    // folder is made again) can leave that to the system.
    void setFolderFlushed(bool flushed) { m_flushFolder = flushed; }
    // Whether commit() flushes the file itself before the rename (the
    // default). Off, and with the folder's flush off, the file is still
    // replaced whole for every reader, but a power cut may lose it: for a
    // file that any later run writes again and that nothing vouches for
    // unless it is read back (the web page beside the sheets).
    void setFileFlushed(bool flushed) { m_flushFile = flushed; }

private:
    QString m_fullPath;
    // With a WrittenFiles log on this thread: the bytes as they are written.
    std::unique_ptr<Sha256> m_hash;
    // The target's folder, and the temporary's and the target's names in it.
    FileDescriptor m_folder;
    QByteArray m_temporary;
    QByteArray m_target;
    FileDescriptor m_file;
    bool m_replacing = false;
    unsigned m_mode = 0; // the replaced file's permission bits
    int m_writeErrno = 0; // of the first failed write
    int m_registered = -1;
    bool m_done = false;
    bool m_flushFolder = true;
    bool m_flushFile = true;
};

// The files replaced on one thread while it lasts, each with its stamp and
// the SHA-256 of its bytes taken as they were written: what a manifest
// records of its sheets without reading them back. One made inside
// another's lifetime records alone until it ends.
class WrittenFiles
{
public:
    WrittenFiles();
    ~WrittenFiles();
    WrittenFiles(const WrittenFiles &) = delete;
    WrittenFiles &operator=(const WrittenFiles &) = delete;

    // The file last committed at `path` (as ReplacingFile was given it),
    // as it stood when its rename put it there; none when it was not
    // written while this log lasted.
    std::optional<FileFacts> find(const QString &path) const;

private:
    friend class ReplacingFile;
    static WrittenFiles *current();
    void add(const QString &fullPath, FileFacts facts);

    WrittenFiles *m_previous;
    QHash<QString, FileFacts> m_files;
};

// The names a run writes, by the file each put there, while the outermost
// of these on the thread lasts (one made inside another adds to it): a
// ReplacingFile that finds its target's name to be a file this run wrote
// under another name in the same folder (a disk blind to letter case takes
// "index.html" for "Index.html") refuses it in words ("Will not write %s:
// on this disk it is the same file as %s, written by this run") and leaves
// the other file as it was.
class WrittenNames
{
public:
    WrittenNames();
    ~WrittenNames();
    WrittenNames(const WrittenNames &) = delete;
    WrittenNames &operator=(const WrittenNames &) = delete;

private:
    friend class ReplacingFile;
    struct Written
    {
        std::pair<std::uint64_t, std::uint64_t> folder; // st_dev, st_ino
        QByteArray name;
    };
    bool m_outermost;
    // By the file's st_dev and st_ino.
    QHash<std::pair<std::uint64_t, std::uint64_t>, Written> m_files;
};

// `data` as the whole of the file at `path`, through a ReplacingFile.
// Throws IndexError ("Cannot create file %s", "Stream write error").
void writeFileReplacing(const QString &path, const std::vector<std::uint8_t> &data);

} // namespace varnello
