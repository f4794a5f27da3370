#include "indexrunthread.h"

#include <exception>
#include <utility>

#include "core/filename.h"
#include "core/indexerror.h"

using namespace varnello;

namespace {

class ThreadObserver : public RunObserver
{
public:
    ThreadObserver(IndexRunThread &thread, std::stop_token stop, RunObserver *extra,
                   QStringList &passedOver)
        : m_thread(thread)
        , m_stop(std::move(stop))
        , m_extra(extra)
        , m_passedOver(passedOver)
    {
    }

    void pictureFailed(const QString &path, const IndexError &error) override
    {
        if (m_extra)
            m_extra->pictureFailed(path, error);
        // Most messages name the file already ("Cannot open file %s").
        QString line = error.message();
        if (!line.contains(path))
            line = QStringLiteral("%1: %2").arg(path, line);
        if (!error.detail().isEmpty())
            line += QStringLiteral(" (%1)").arg(error.detail());
        m_passedOver << displayFileName(line);
    }

    void pictureStarted(std::int32_t index, std::int32_t count, const QString &path) override
    {
        if (m_extra)
            m_extra->pictureStarted(index, count, path);
        m_pictureStarted = true;
    }

    void statusChanged(const QString &text) override
    {
        if (m_extra)
            m_extra->statusChanged(text);
        emit m_thread.statusChanged(text, std::exchange(m_pictureStarted, false));
    }

    bool stopRequested() override
    {
        const bool extraStops = m_extra && m_extra->stopRequested();
        return m_stop.stop_requested() || extraStops;
    }

private:
    IndexRunThread &m_thread;
    const std::stop_token m_stop;
    RunObserver *m_extra;
    QStringList &m_passedOver;
    // The status line that follows names the picture just started.
    bool m_pictureStarted = false;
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

void IndexRunThread::run()
{
    ThreadObserver observer(*this, m_stop.get_token(), m_extraObserver, m_passedOver);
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
