/*
 * Forwards the observer calls below unchanged to the observer given at construction, so that a
 * derived class overrides just the events it needs and calls the version here to pass them on.
 * Since a relay is itself a TreeObserver, relays can be stacked, and a call runs through them in
 * turn before it returns to the run.
 */
#pragma once

#include "tree/treerun.h"

namespace varnello {

// Passes every event of a folder's run on to the tree's observer; what
// stands between the two derives from it and adds what it keeps.
class FolderRunRelay : public TreeObserver
{
public:
    // Held by reference and not owned: `next` must outlive the relay.
    explicit FolderRunRelay(TreeObserver &next) : m_next(next) {}

    void sheetSaving(const QString &path, std::int32_t page) override { m_next.sheetSaving(path, page); }
    void pictureStarted(std::int32_t index, std::int32_t count, const QString &path) override
    {
        m_next.pictureStarted(index, count, path);
    }
    void picturePlaced(const QString &path, std::int32_t page, std::int32_t row, std::int32_t column) override
    {
        m_next.picturePlaced(path, page, row, column);
    }
    // `facts` goes on by reference; an override that keeps them for later must copy them.
    void pictureFileRead(const QString &path, const FileFacts &facts) override
    {
        m_next.pictureFileRead(path, facts);
    }
    void pictureDrawn(const QString &path, std::int32_t width, std::int32_t height) override
    {
        m_next.pictureDrawn(path, width, height);
    }
    void progressChanged(std::int32_t done, std::int32_t total) override { m_next.progressChanged(done, total); }
    // The answer travels back the other way: an override that does not ask the next observer hides
    // a stop requested further along.
    bool stopRequested() override { return m_next.stopRequested(); }
    void pictureFailed(const QString &path, const IndexError &error) override { m_next.pictureFailed(path, error); }
    void pictureWarning(const QString &path, const QString &message) override
    {
        m_next.pictureWarning(path, message);
    }
    void sheetWritten(const QString &path, std::int32_t page) override { m_next.sheetWritten(path, page); }
    void pageWritten(const QString &path) override { m_next.pageWritten(path); }
    void earlierSheetsRemoved(std::int32_t count) override { m_next.earlierSheetsRemoved(count); }
    void folderWaiting(const QString &directory) override { m_next.folderWaiting(directory); }
    void sheetLeftOut(const QString &path) override { m_next.sheetLeftOut(path); }
    // FolderLock calls this before it waits for another run.
    void folderBusy(const PlannedFolder &folder) override { m_next.folderBusy(folder); }

private:
    TreeObserver &m_next;
};

} // namespace varnello
