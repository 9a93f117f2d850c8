/*
 * Implements the listener by re-posting each engine report as a queued call to this object's
 * thread, so the signals fire on the UI thread in the order they were posted. Preview frames are
 * converted to QImage on the worker thread and throttled by one shared pending flag. The frame
 * hook is called directly, with no queueing.
 */
#include "converter_events.h"

#include <QMetaObject>

ConverterEvents::ConverterEvents(QObject *parent)
    : QObject(parent)
{
}

void ConverterEvents::OnProgress(const trelvane::ProgressReport &report)
{
    QMetaObject::invokeMethod(
        this, [this, report] { emit progress(report); }, Qt::QueuedConnection);
}

QImage ConverterEvents::ToImage(const trelvane::Bitmap &frame)
{
    // A null QImage is returned for an empty bitmap or a buffer shorter than stride times height;
    // for example, stride 960 and height 240 need at least 230400 bytes.
    if (frame.empty() || frame.pixels.size() < size_t(frame.stride) * size_t(frame.height))
        return {};
    QImage image(frame.width, frame.height, QImage::Format_RGB888);
    // The copy goes row by row because the source stride may exceed width * 3 and QImage pads each
    // scan line to 4 bytes.
    for (int y = 0; y < frame.height; ++y)
        memcpy(image.scanLine(y), frame.row(y), size_t(frame.width) * 3);
    return image;
}

void ConverterEvents::OnPreviewBitmap(int taskIndex, const trelvane::Bitmap &frame)
{
    // exchange returns the previous value, so a frame arriving while another is still queued is
    // dropped before any conversion work.
    if (m_previewPending.exchange(true))
        return;
    QImage image = ToImage(frame);
    QMetaObject::invokeMethod(
        this,
        [this, taskIndex, image] {
            // The flag is cleared on the UI thread just before emitting, which lets the worker
            // queue the next frame.
            m_previewPending = false;
            emit previewBitmap(taskIndex, image);
        },
        Qt::QueuedConnection);
}

void ConverterEvents::OnCustomHook(int taskIndex, int userTag, trelvane::Bitmap &frame, int64_t pts)
{
    if (m_hook)
        m_hook(taskIndex, userTag, frame, pts);
}

void ConverterEvents::OnNote(int taskIndex, const std::string &text)
{
    const QString line = QString::fromStdString(text);
    QMetaObject::invokeMethod(
        this, [this, taskIndex, line] { emit note(taskIndex, line); }, Qt::QueuedConnection);
}

void ConverterEvents::OnTerminate(const trelvane::TerminateReport &report)
{
    QMetaObject::invokeMethod(
        this, [this, report] { emit terminated(report); }, Qt::QueuedConnection);
}
