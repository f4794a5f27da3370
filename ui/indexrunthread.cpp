#include "indexrunthread.h"

#include <exception>

using namespace varnello;

namespace {

class ThreadObserver : public RunObserver
{
public:
    ThreadObserver(IndexRunThread &thread, const std::atomic<bool> &stop, RunObserver *extra)
        : m_thread(thread)
        , m_stop(stop)
        , m_extra(extra)
    {
    }

    void statusChanged(const QString &text, bool repaintNow) override
    {
        if (m_extra)
            m_extra->statusChanged(text, repaintNow);
        emit m_thread.statusChanged(text, repaintNow);
    }

    bool stopRequested() override
    {
        const bool extraStops = m_extra && m_extra->stopRequested();
        return m_stop || extraStops;
    }

private:
    IndexRunThread &m_thread;
    const std::atomic<bool> &m_stop;
    RunObserver *m_extra;
};

} // namespace

IndexRunThread::IndexRunThread(const IndexSettings &settings, const QStringList &files,
                               const RunOptions &options, QObject *parent)
    : QThread(parent)
    , m_settings(settings)
    , m_files(files)
    , m_options(options)
{
}

void IndexRunThread::run()
{
    ThreadObserver observer(*this, m_stop, m_extraObserver);
    // The error is carried over to the window's thread, where the error
    // display shows it; nothing may escape a thread.
    try {
        runIndex(m_settings, m_files, m_options, observer);
    } catch (const std::exception &error) {
        m_failed = true;
        m_errorMessage = QString::fromUtf8(error.what());
    } catch (...) {
        m_failed = true;
    }
}
