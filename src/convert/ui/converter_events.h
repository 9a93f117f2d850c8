// Carries the converter's reports from its worker threads to the UI thread. Each report is
// re-emitted as a signal from the UI thread (the thread this object lives in), in the order the
// engine raised them, so the final report (index -1) arrives after the last task's report.
// The frame hook is the exception: it runs at once on the worker thread.
#pragma once

#include "trelvane/converter.h"

#include <QImage>
#include <QObject>

#include <atomic>
#include <functional>

class ConverterEvents : public QObject, public trelvane::ConverterListener
{
    Q_OBJECT
public:
    // Runs on the engine's worker thread for every decoded frame of an output with HookOn;
    // it may change the frame in place.
    using Hook
        = std::function<void(int taskIndex, int userTag, trelvane::Bitmap &frame, int64_t pts)>;

    explicit ConverterEvents(QObject *parent = nullptr);

    // Set before the run starts; read by the worker thread while it runs.
    void SetHook(Hook hook) { m_hook = std::move(hook); }

    void OnProgress(const trelvane::ProgressReport &report) override;
    void OnPreviewBitmap(int taskIndex, const trelvane::Bitmap &frame) override;
    void OnCustomHook(int taskIndex, int userTag, trelvane::Bitmap &frame, int64_t pts) override;
    void OnTerminate(const trelvane::TerminateReport &report) override;
    void OnNote(int taskIndex, const std::string &text) override;

    static QImage ToImage(const trelvane::Bitmap &frame);

signals:
    void progress(const trelvane::ProgressReport &report);
    void previewBitmap(int taskIndex, const QImage &frame);
    void terminated(const trelvane::TerminateReport &report);
    // An engine note about one task (an encoder substituted, a damaged frame skipped ...).
    void note(int taskIndex, const QString &text);

private:
    Hook m_hook; // written on the UI thread before a run, read by the worker during it
    // Set while a preview frame waits in the UI thread's queue: later frames are dropped until
    // it has been shown, so a slow UI is never flooded. Shared by both threads.
    std::atomic<bool> m_previewPending { false };
};
