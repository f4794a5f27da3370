#pragma once

#include <cstdint>

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include "problemlines.h"
#include "tree/treerun.h"

struct CommandLineRequest;

// Shows a run's progress on the console, nothing of it with --quiet.
// A folder's run: on a terminal one updating line, a bar and the status
// ("Processing 3/40 (photos/a.jpg)."), otherwise one line per status. A
// tree's: on a terminal one updating line with the folders done of the
// total, the pictures per second and the time left, otherwise one line per
// folder finished. Each ends with a summary line, which on a terminal takes
// the progress line's place. The pictures passed over or drawn damaged are
// kept for the end, so that they do not cut into the progress line.
class ConsoleProgress : public varnello::TreeObserver
{
public:
    enum class Kind { Folder, Tree };
    ConsoleProgress(Kind kind, const CommandLineRequest &request, const ProblemLines &problemLines);
    ~ConsoleProgress() override;

    // A folder's run ended without a failure: its last status.
    void runEnded();

    void pictureStarted(std::int32_t index, std::int32_t count, const QString &path) override;
    void pictureDrawn(const QString &path, std::int32_t width, std::int32_t height) override;
    void progressChanged(std::int32_t done, std::int32_t total) override;
    void pictureFailed(const QString &path, const varnello::IndexError &error) override;
    void pictureWarning(const QString &path, const QString &message) override;
    void sheetSaving(const QString &path, std::int32_t page) override;
    void sheetWritten(const QString &path, std::int32_t page) override;
    void earlierSheetsRemoved(std::int32_t count) override;
    void sheetLeftOut(const QString &path) override;
    void pageWritten(const QString &path) override;
    void folderWaiting(const QString &directory) override;

    void treePlanned(qsizetype folders, qsizetype pictures) override;
    void folderUnreadable(const varnello::IndexError &error) override;
    void folderStarted(const varnello::PlannedFolder &folder) override;
    void folderDone(const varnello::PlannedFolder &folder, varnello::FolderOutcome outcome,
                    const varnello::IndexError *error) override;
    void folderBusy(const varnello::PlannedFolder &folder) override;
    void folderVerified(const varnello::FolderVerification &result) override;
    void treePageFailed(const varnello::IndexError &error) override;
    void treePageWritten(const QString &path) override;

    // The pictures drawn: those passed over, and sheets of ours found
    // among the files, are not.
    qsizetype drawnCount() const { return m_drawnCount; }
    qsizetype skippedCount() const { return m_skippedCount; }
    // A tree's: whether a folder was started.
    bool started() const { return m_started; }

    // A failure that ends the run or a folder, at once on standard error.
    void printProblem(const varnello::IndexError &error);
    // The pictures' problems kept for the end.
    void printPictureProblems();
    // Ends the progress line, so that what follows starts on a line of its own.
    void finishLine();

    // "50 pictures, 2 sheets written (Index1.jpg, Index2.jpg) in 2.4 s", then
    // a line for each sheet of ours left out of the pictures, as the dry
    // run names it: "photos/Contact1.jpg: earlier sheet, not a picture".
    void printFolderSummary(qsizetype pictureCount);
    // "12 folders: 10 made, 0 up to date, 2 failed; 340 pictures in 5.2 s"
    void printTreeSummary();
    // "3 folders verified: 2 match, 1 differs"
    void printVerifySummary() const;
    // "front page: pics/index-tree.html", after the summary.
    void printTreePage() const;

private:
    void showStatus(QString text);
    void startFolder(const QString &relativePath);
    void finishFolder(qsizetype pictures, bool made);
    void folderUpToDate(const QString &relativePath, qsizetype pictures);
    void redraw();
    void redrawFolderLine();
    void redrawTreeLine();
    void clearLine();

    const Kind m_kind;
    const CommandLineRequest &m_request;
    const ProblemLines &m_problemLines;
    const bool m_quiet;
    const bool m_terminal;
    bool m_lineShown = false;
    QElapsedTimer m_clock;
    QList<varnello::Problem> m_problems;
    qsizetype m_skippedCount = 0;

    // A folder's run.
    QString m_status;
    QString m_picturePath;
    bool m_pictureStarted = false;
    std::int32_t m_done = 0;
    std::int32_t m_total = 0;
    std::int32_t m_sheetsWritten = 0;
    QStringList m_sheetNames;
    QString m_pageName;
    qsizetype m_drawnCount = 0;
    std::int32_t m_removedCount = 0;
    QStringList m_sheetsLeftOut;

    // A tree's.
    qsizetype m_folderCount = 0;
    qsizetype m_pictureCount = 0;
    qsizetype m_verified = 0;
    bool m_started = false;
    qsizetype m_differing = 0;
    qsizetype m_foldersDone = 0;
    qsizetype m_picturesDone = 0;
    qsizetype m_made = 0;
    qsizetype m_upToDate = 0;
    qsizetype m_failed = 0;
    QString m_folder;
    std::int32_t m_folderDone = 0;
    std::int32_t m_folderTotal = 0;
    std::int32_t m_folderSheets = 0;
    QString m_treePage;
};
