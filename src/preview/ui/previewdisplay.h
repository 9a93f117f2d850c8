// The black display panel the player draws into: keeps the picture's aspect, black around it.
#pragma once

#include "trelvane/player.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <mutex>

class PreviewDisplay : public QWidget, public trelvane::VideoSink
{
    Q_OBJECT
public:
    explicit PreviewDisplay(QWidget *parent = nullptr);

    // VideoSink: called on the player's threads.
    void
    FrameSize(int videoWidth, int videoHeight, double aspect, int &width, int &height) override;
    void PresentFrame(const trelvane::Bitmap &frame) override;
    void ClearDisplay() override;

    // The picture now on screen (empty when none); UI thread.
    QImage picture() const;
    // The rectangle the picture takes in a w x h area for a display aspect ratio.
    static QRect FitRect(int areaWidth, int areaHeight, double aspect);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::atomic<int> m_width { 0 }, m_height { 0 }; // the widget's size, for the player's threads
    std::atomic<bool> m_updateQueued { false }; // one repaint request in flight at most
    mutable std::mutex m_mutex;
    QImage m_image; // guarded by m_mutex
};
