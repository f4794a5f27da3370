#include "indexrunthread.h"

#include <exception>
#include <utility>

#include "core/filename.h"
#include "core/indexerror.h"
#include "runoutcome.h"

using namespace varnello;

namespace {

const QString statusPrefix = QStringLiteral(" Status: ");

// Thrown out of a verify's observer when the window asks it to stop: the
// engine's verify asks nobody between its folders.
struct VerifyStopped
{
};

// What the run tells, on the run's thread, passed on to the window's.
class ThreadObserver : public TreeObserver
{
public:
    ThreadObserver(IndexRunThread &thread, std::stop_token stop, TreeObserver *extra,
                   QList<Problem> &passedOver, QList<Problem> &failedFolders,
                   std::vector<FolderVerification> &verifications, QString &opened)
        : m_thread(thread)
        , m_stop(std::move(stop))
        , m_extra(extra)
        , m_passedOver(passedOver)
        , m_failedFolders(failedFolders)
        , m_verifications(verifications)
        , m_opened(opened)
    {
    }

    // What "Open the sheets when done" opens: the tree's front page, else the
    // first web page, else the first sheet.
    void sheetWritten(const QString &path, std::int32_t) override { offerOpened(path, 1); }
    void pageWritten(const QString &path) override { offerOpened(path, 2); }
    void treePageWritten(const QString &path) override { offerOpened(path, 3); }

    void pictureFailed(const QString &path, const IndexError &error) override
    {
        if (m_extra)
            m_extra->pictureFailed(path, error);
        m_passedOver << Problem::failure(error, path);
    }

    void sheetLeftOut(const QString &path) override
    {
        if (m_extra)
            m_extra->sheetLeftOut(path);
        m_thread.addSheetsLeftOut({path});
    }

    void pictureStarted(std::int32_t index, std::int32_t count, const QString &path) override
    {
        if (m_extra)
            m_extra->pictureStarted(index, count, path);
        m_pictureStarted = true;
        // Each picture's name is painted the moment its turn comes.
        tellOfFolder(QStringLiteral("Processing %1/%2 (%3).").arg(index + 1).arg(count).arg(path), true);
    }

    void sheetSaving(const QString &path, std::int32_t page) override
    {
        if (m_extra)
            m_extra->sheetSaving(path, page);
        tellOfFolder(QStringLiteral("Saving index (%1).").arg(path), false);
    }

    // A folder's run that ended without a failure, having started a picture.
    void folderRunEnded()
    {
        if (m_pictureStarted)
            tell(QStringLiteral("Idle."));
    }

    bool stopRequested() override
    {
        const bool extraStops = m_extra && m_extra->stopRequested();
        return m_stop.stop_requested() || extraStops;
    }

    void treePlanned(qsizetype folders, qsizetype pictures) override
    {
        (void)pictures;
        m_folders = folders;
    }

    void folderUnreadable(const IndexError &error) override
    {
        m_failedFolders << Problem::failure(error, error.filePath());
    }

    void folderStarted(const PlannedFolder &folder) override
    {
        if (m_extra)
            m_extra->folderStarted(folder);
        m_folderNumber = m_foldersDone + 1;
        if (m_verifying)
            tell(QStringLiteral("Verifying folder %1/%2 (%3).").arg(m_folderNumber).arg(m_folders)
                     .arg(folder.folder.directory));
    }

    void folderDone(const PlannedFolder &folder, FolderOutcome outcome, const IndexError *error) override
    {
        ++m_foldersDone;
        if (outcome == FolderOutcome::UpToDate) {
            tell(QStringLiteral("Folder %1/%2 up to date (%3).").arg(m_foldersDone).arg(m_folders)
                     .arg(folder.folder.directory));
        } else if (outcome == FolderOutcome::Failed && error) {
            m_failedFolders << Problem::failure(*error, error->filePath().isEmpty() ? folder.folder.directory
                                                                                    : error->filePath());
        } else if (outcome == FolderOutcome::Failed) {
            m_failedFolders << Problem{Problem::Severity::Failure, folder.folder.directory, {}, {}};
        }
    }

    void folderWaiting(const QString &directory) override
    {
        if (m_extra)
            m_extra->folderWaiting(directory);
        tell(QStringLiteral("Waiting: another run is making this folder's sheets (%1).").arg(directory));
    }

    void folderBusy(const PlannedFolder &folder) override
    {
        if (m_extra)
            m_extra->folderBusy(folder);
        tell(QStringLiteral("Folder %1/%2 waits: another run is making it (%3).").arg(m_foldersDone + 1)
                 .arg(m_folders).arg(folder.folder.directory));
    }

    void folderVerified(const FolderVerification &result) override
    {
        if (stopRequested())
            throw VerifyStopped();
        if (m_extra)
            m_extra->folderVerified(result);
        m_verifications.push_back(result);
        // The walk does not tell a verify's folders beforehand: the count
        // so far, and the folder just checked.
        tell(QStringLiteral("Verifying, %1 checked (%2).")
                 .arg(m_verifications.size() == 1 ? QStringLiteral("1 folder")
                                                  : QStringLiteral("%1 folders").arg(m_verifications.size()),
                      result.relativePath.isEmpty() ? QStringLiteral(".") : result.relativePath));
    }

    void setVerifying() { m_verifying = true; }

    void offerOpened(const QString &path, int rank)
    {
        if (rank <= m_openedRank)
            return;
        m_opened = path;
        m_openedRank = rank;
    }

    // A status line of the run's own.
    void tell(const QString &text, bool startsPicture = false)
    {
        emit m_thread.statusChanged(statusPrefix + text, startsPicture);
    }

    // A line of a folder's run: in a tree, after the folder's place in it
    // ("Folder 2/5, processing 3/40 (...)."); the tree is idle only at its end.
    void tellOfFolder(const QString &text, bool startsPicture)
    {
        if (!m_folders) {
            tell(text, startsPicture);
            return;
        }
        QString rest = text;
        rest[0] = rest[0].toLower();
        tell(QStringLiteral("Folder %1/%2, %3").arg(m_folderNumber).arg(m_folders).arg(rest), startsPicture);
    }

private:
    IndexRunThread &m_thread;
    const std::stop_token m_stop;
    TreeObserver *m_extra;
    QList<Problem> &m_passedOver;
    QList<Problem> &m_failedFolders;
    std::vector<FolderVerification> &m_verifications;
    QString &m_opened;
    int m_openedRank = 0;
    // A picture was started: a folder's run that ends says it is idle.
    bool m_pictureStarted = false;
    // A tree's: its folders (0 for one folder's run), the one being made.
    qsizetype m_folders = 0;
    qsizetype m_folderNumber = 0;
    qsizetype m_foldersDone = 0;
    bool m_verifying = false;
};

RunOptions withStop(RunOptions options, std::stop_token stop)
{
    options.stop = std::move(stop);
    return options;
}

} // namespace

IndexRunThread::IndexRunThread(const IndexSettings &settings, const QStringList &files,
                               const RunOptions &options, QObject *parent)
    : QThread(parent)
    , m_settings(settings)
    , m_files(files)
    , m_options(withStop(options, m_stop.get_token()))
{
}

IndexRunThread::IndexRunThread(const TreeRequest &request, TreeWork work, QObject *parent)
    : QThread(parent)
    , m_settings(request.settings)
    , m_options(withStop(request.options, m_stop.get_token()))
    , m_tree(request)
    , m_work(work)
{
}

void IndexRunThread::run()
{
    ThreadObserver observer(*this, m_stop.get_token(), m_extraObserver, m_passedOver, m_failedFolders,
                            m_verifications, m_openedPath);
    // The error is carried over to the window's thread, where the error
    // display shows it; nothing may escape a thread.
    try {
        if (!m_tree) {
            if (runIndex(m_settings, m_files, m_options, observer))
                observer.folderRunEnded();
            return;
        }
        TreeRequest request = *m_tree;
        request.options = m_options;
        if (m_work == TreeWork::Verify) {
            observer.setVerifying();
            m_verifyMatched = verifyTree(request, observer);
        } else {
            m_summary = runTree(request, observer);
            // Without keepGoing the first folder that fails ends the run,
            // and is shown as a folder run's failure is.
            if (!request.options.keepGoing && !m_failedFolders.isEmpty()) {
                m_failed = true;
                m_failure = m_failedFolders.takeFirst();
            }
        }
        // A failed tree keeps its last line, as a failed folder run does.
        if (!m_failed)
            observer.tell(QStringLiteral("Idle."));
    } catch (const VerifyStopped &) {
        // Nothing to show, as for a run stopped.
        m_stopped = true;
    } catch (const std::exception &error) {
        m_failed = true;
        // The error box shows the message alone: its fixed texts name the
        // file themselves.
        m_failure = Problem{Problem::Severity::Failure, {}, QString::fromUtf8(error.what()), {}};
    } catch (...) {
        m_failed = true;
    }
}

QString IndexRunThread::errorMessage() const
{
    return m_failure ? problemLine(*m_failure) : QString();
}
