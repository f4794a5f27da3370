#pragma once

#include <cstdint>
#include <stop_token>

#include <QString>
#include <QStringList>
#include <QThread>

#include "run/indexrun.h"
#include "core/indexsettings.h"

// One index run away from the window's thread, so the window keeps
// repainting and can be closed meanwhile. The run works on its own copy of
// the settings and the list; what it reports reaches the window as queued
// signals.
class IndexRunThread : public QThread
{
    Q_OBJECT

public:
    IndexRunThread(const varnello::IndexSettings &settings, const QStringList &files, const varnello::RunOptions &options,
                   QObject *parent = nullptr);

    // The run stops before its next picture, abandoning the decodes in
    // progress: sheets written stay, the one in progress is dropped.
    void requestStop() { m_stop.request_stop(); }
    bool isStopRequested() const { return m_stop.stop_requested(); }

    // Tests follow the run through `observer`, on the run's own thread: it
    // hears each picture's start and each status before the window does, and
    // is asked before each picture whether to stop. Set before start().
    void setExtraObserver(varnello::RunObserver *observer) { m_extraObserver = observer; }

    // Valid once the thread has finished.
    bool failed() const { return m_failed; }
    QString errorMessage() const { return m_errorMessage; }
    // With RunOptions::keepGoing, a line for each picture passed over,
    // naming it and saying why; valid once the thread has finished.
    QStringList passedOver() const { return m_passedOver; }

signals:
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
    varnello::RunObserver *m_extraObserver = nullptr;
    bool m_failed = false;
    QString m_errorMessage;
    QStringList m_passedOver;
};
