#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include <QString>
#include <QStringList>
#include <QThread>

#include "core/indexerror.h"
#include "run/indexrun.h"
#include "core/indexsettings.h"
#include "tree/treerun.h"

// One index run away from the window's thread, so the window keeps
// repainting and can be closed meanwhile. The run works on its own copy of
// the settings and the list; what it reports reaches the window as queued
// signals. A run over a tree (or a verify of one) goes the same way.
class IndexRunThread : public QThread
{
    Q_OBJECT

public:
    // The pictures of one folder.
    IndexRunThread(const varnello::IndexSettings &settings, const QStringList &files, const varnello::RunOptions &options,
                   QObject *parent = nullptr);

    enum class TreeWork {
        Make,   // runTree
        Verify, // verifyTree: writes nothing
    };
    // Every folder `request` covers, folder by folder.
    IndexRunThread(const varnello::TreeRequest &request, TreeWork work, QObject *parent = nullptr);

    // The run stops before its next picture, abandoning the decodes in
    // progress: sheets written stay, the one in progress is dropped.
    void requestStop() { m_stop.request_stop(); }
    bool isStopRequested() const { return m_stop.stop_requested(); }

    // Tests follow the run through `observer`, on the run's own thread: it
    // hears each picture's start, each sheet's save and each folder's start
    // and verify before the window does, and is asked before each picture
    // whether to stop. Set before start().
    void setExtraObserver(varnello::TreeObserver *observer) { m_extraObserver = observer; }

    bool isTreeRun() const { return m_tree.has_value(); }
    bool isVerify() const { return m_tree && m_work == TreeWork::Verify; }

    // Valid once the thread has finished.
    bool failed() const { return m_failed; }
    QString errorMessage() const;
    // With RunOptions::keepGoing, each picture passed over and why; valid
    // once the thread has finished.
    const QList<varnello::Problem> &passedOver() const { return m_passedOver; }
    // Files listed as pictures that are sheets of ours, left out of the
    // sheets: those the window's scan set aside, added before start(), and
    // those the run met; valid once the thread has finished.
    void addSheetsLeftOut(const QStringList &paths) { m_sheetsLeftOut << paths; }
    const QStringList &sheetsLeftOut() const { return m_sheetsLeftOut; }
    // A tree's: each folder that failed or could not be read (with
    // keepGoing; without it the first ends the run as failed()), its
    // counts, and what a verify found in each folder.
    const QList<varnello::Problem> &failedFolders() const { return m_failedFolders; }
    // What the desktop's viewer shows when the run is done: the tree's front
    // page, the first web page or the first sheet written; empty when none
    // was.
    QString openedPath() const { return m_openedPath; }
    const varnello::TreeSummary &treeSummary() const { return m_summary; }
    const std::vector<varnello::FolderVerification> &verifications() const { return m_verifications; }
    // A verify's outcome: every folder matches its manifest.
    bool verifyMatched() const { return m_verifyMatched; }
    // A verify stopped before its end: its results are partial.
    bool verifyStopped() const { return m_stopped; }

signals:
    // The status bar's text, formatted here from the run's events.
    // `startsPicture`: the text names the picture the run has just begun.
    void statusChanged(const QString &text, bool startsPicture);

protected:
    void run() override;

private:
    const varnello::IndexSettings m_settings;
    const QStringList m_files;
    std::stop_source m_stop;
    // Carries m_stop's token to the run.
    const varnello::RunOptions m_options;
    // The tree's request (its options are m_options); none for one folder.
    const std::optional<varnello::TreeRequest> m_tree;
    const TreeWork m_work = TreeWork::Make;
    varnello::TreeObserver *m_extraObserver = nullptr;
    bool m_failed = false;
    // What ended the run; none when it did not fail, or failed without words.
    std::optional<varnello::Problem> m_failure;
    QList<varnello::Problem> m_passedOver;
    QStringList m_sheetsLeftOut;
    QList<varnello::Problem> m_failedFolders;
    QString m_openedPath;
    varnello::TreeSummary m_summary;
    std::vector<varnello::FolderVerification> m_verifications;
    bool m_verifyMatched = false;
    bool m_stopped = false;
};
