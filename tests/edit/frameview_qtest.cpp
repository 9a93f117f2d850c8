// The frame view with its selection band: drawing, mouse, keys, resizing.
#include "edit/ui/frameview.h"
#include "trelvane/bitmap.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A frame with a known picture: grey, with a red block in its top-left quarter.
QImage TestFrame(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(QColor(128, 128, 128));
    // Rows and columns below half the size are red, so with a 640 x 480 frame the block covers
    // source pixels 0..319 by 0..239 and the rest stays grey.
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            img.setPixelColor(x, y, QColor(255, 0, 0));
    return img;
}

void Send(
    QWidget *w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // The global position comes from the widget's own mapping, and sendEvent delivers the event at
    // once, so each check can follow its drag right away.
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void Drag(QWidget *w, QPointF from, QPointF to)
{
    Send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // During the drag, moves carry no changing button but keep LeftButton among the held buttons,
    // as Qt reports a held drag; the midpoint move gives the view a step between press and end.
    Send(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    Send(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Send(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

} // namespace

namespace crop {
// QTest looks up toString next to the compared type, so failing QCOMPAREs on crop::Rect and
// crop::Band print the four edges; QTest frees the qstrdup buffer.
char *toString(const Rect &r)
{
    return qstrdup(QByteArray::number(r.left) + "," + QByteArray::number(r.top) + "-"
                   + QByteArray::number(r.right) + "," + QByteArray::number(r.bottom));
}
char *toString(const Band &b)
{
    return qstrdup(QByteArray::number(b.left) + "," + QByteArray::number(b.top) + "-"
                   + QByteArray::number(b.right) + "," + QByteArray::number(b.bottom));
}
} // namespace crop

class FrameViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FrameView> m_view;

private slots:
    void init()
    {
        m_view = std::make_unique<FrameView>();
        m_view->resize(280, 209);
        m_view->setFrame(TestFrame(640, 480));
        // Each test starts from a fresh 280 x 209 view showing a 640 x 480 frame with the whole
        // picture selected.
        m_view->selectWholeControl();
        m_view->show();
        // Waiting for exposure makes the geometry real, so picture rectangles and grabs match the
        // sizes set above.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void cleanup() { m_view.reset(); }

    void wholeFrameSelected()
    {
        // A 4:3 frame in 209 rows is 209 * 4 / 3 = 278.7 wide, so the picture spans 0..279 and
        // fills the view's width but for one column.
        QCOMPARE(m_view->pictureRect(), (crop::Rect { 0, 0, 279, 209 }));
        QCOMPARE(m_view->band(), (crop::Band { 0, 0, 279, 209 }));
        QCOMPARE(m_view->sourceRect(), (crop::Rect { 0, 0, 640, 480 }));
        QVERIFY(m_view->accessibleDescription().contains("640 x 480"));
    }

    void drawsTheFrameFittedOnBlack()
    {
        // A portrait frame: black bars left and right, the picture in the middle.
        m_view->setFrame(TestFrame(480, 640));
        m_view->setBandVisible(false);
        const QImage shot = m_view->grab().toImage();
        // Portrait 3:4 in 209 rows is 156.75 wide; (280 - 156.75) / 2 = 61.6 gives 61..218,
        // leaving black bars at x = 20 and x = 260.
        QCOMPARE(m_view->pictureRect(), (crop::Rect { 61, 0, 218, 209 }));
        QCOMPARE(shot.pixelColor(20, 100), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(260, 100), QColor(Qt::black));
        // x = 80 is 19 of the picture's 157 columns in, y = 30 of 209 rows: inside the frame's red
        // quarter.
        QCOMPARE(shot.pixelColor(80, 30), QColor(255, 0, 0)); // top-left quarter of the frame
        QCOMPARE(shot.pixelColor(200, 180), QColor(128, 128, 128));
    }

    void bitmapFramesAreCopied()
    {
        trelvane::Bitmap bmp;
        bmp.resize(4, 2);
        // With three bytes per pixel, byte 3 * 3 + 1 is the second channel of pixel 3.
        bmp.row(1)[3 * 3 + 1] = 200; // green at (3, 1)
        const QImage img = FrameView::ImageOf(bmp);
        // Clearing the bitmap after conversion must not change the image, which shows the image
        // holds its own pixels.
        bmp.row(1)[3 * 3 + 1] = 0;
        QCOMPARE(img.size(), QSize(4, 2));
        QCOMPARE(img.pixelColor(3, 1), QColor(0, 200, 0));
        // An empty bitmap yields a null image rather than an empty-sized one.
        QVERIFY(FrameView::ImageOf(trelvane::Bitmap {}).isNull());
    }

    void mouseResizesAndMovesInsideThePicture()
    {
        QSignalSpy changed(m_view.get(), &FrameView::bandChanged);
        // The bottom-right handle to the middle of the picture.
        QCOMPARE(m_view->handleAt({ 278, 208 }), crop::Handle::BottomRight);
        Drag(m_view.get(), { 278, 208 }, { 139, 104 });
        QVERIFY(changed.count() >= 1);
        QCOMPARE(m_view->band(), (crop::Band { 0, 0, 140, 105 }));
        const crop::Rect half = m_view->sourceRect();
        // View to source scales by 640 / 279 = 2.294 and 480 / 209 = 2.297: 140 * 2.294 = 321.1
        // and 105 * 2.297 = 241.2, rounded to 321 and 241.
        QCOMPARE(half, (crop::Rect { 0, 0, 321, 241 }));

        // Moving from inside keeps the size and stops at the picture's edge.
        QCOMPARE(m_view->handleAt({ 70, 50 }), crop::Handle::Move);
        Drag(m_view.get(), { 70, 50 }, { 470, 450 });
        // The 140 x 105 band is stopped at 279, 209, so it lands at 139, 104 however far the drag
        // goes.
        QCOMPARE(m_view->band(), (crop::Band { 139, 104, 279, 209 }));
        QCOMPARE(m_view->sourceRect().right, 640);
        QCOMPARE(m_view->sourceRect().bottom, 480);

        // Resizing never passes the opposite edge.
        Drag(m_view.get(), { 139, 156 }, { 400, 156 }); // the left handle, far right
        // The left edge stops kMinBand short of the right edge, which stays at 279.
        QCOMPARE(m_view->band().left, 279 - FrameView::kMinBand);

        // Outside the band nothing happens.
        changed.clear();
        Drag(m_view.get(), { 20, 20 }, { 60, 60 });
        // (20, 20) now lies outside the moved band, so neither a handle nor a move starts.
        QCOMPARE(changed.count(), 0);
    }

    void cursorShowsWhatADragWouldDo()
    {
        m_view->setBand({ 50, 50, 150, 150 });
        Send(m_view.get(), QEvent::MouseMove, { 100, 100 }, Qt::NoButton, Qt::NoButton);
        QCOMPARE(m_view->cursor().shape(), Qt::SizeAllCursor);
        Send(m_view.get(), QEvent::MouseMove, { 150, 100 }, Qt::NoButton, Qt::NoButton);
        // (150, 100) is the middle of the band's right edge; (50, 150) below is its bottom-left
        // corner.
        QCOMPARE(m_view->cursor().shape(), Qt::SizeHorCursor);
        Send(m_view.get(), QEvent::MouseMove, { 50, 150 }, Qt::NoButton, Qt::NoButton);
        QCOMPARE(m_view->cursor().shape(), Qt::SizeBDiagCursor);
    }

    // One arrow step moves the band by one source pixel (ten with Shift), whatever the view's
    // scale, and leaves the other axis exactly as it was (here 2.29 source pixels per view
    // pixel: a step of one view pixel would move the edges by 2 or 3 and round the others).
    void arrowKeysMoveAndResizeBySourcePixels()
    {
        m_view->setSourceRect({ 101, 61, 301, 201 });
        QSignalSpy changed(m_view.get(), &FrameView::bandChanged);
        QTest::keyClick(m_view.get(), Qt::Key_Right);
        QCOMPARE(m_view->sourceRect(), (crop::Rect { 102, 61, 302, 201 }));
        QTest::keyClick(m_view.get(), Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(m_view->sourceRect(), (crop::Rect { 102, 51, 302, 191 }));
        QTest::keyClick(m_view.get(), Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(m_view->sourceRect(), (crop::Rect { 102, 51, 301, 191 }));
        QTest::keyClick(m_view.get(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(m_view->sourceRect(), (crop::Rect { 102, 51, 301, 192 }));
        // Each of the four keys changed the rectangle once, so four signals.
        QCOMPARE(changed.count(), 4);
        for (int i = 0; i < 40; ++i)
            QTest::keyClick(m_view.get(), Qt::Key_Down, Qt::ShiftModifier);
        // The bottom goes from 192 to 480: 28 full steps of 10 reach 472, a 29th stops at 480, and
        // the other 11 presses change nothing; the top keeps the height of 141.
        QCOMPARE(m_view->sourceRect(), (crop::Rect { 102, 339, 301, 480 })); // stops at the bottom
        QCOMPARE(changed.count(), 4 + 29);
        for (int i = 0; i < 300; ++i)
            QTest::keyClick(m_view.get(), Qt::Key_Left, Qt::ControlModifier);
        // The right edge walks from 301 to 104, keeping two source pixels right of left edge 102.
        QCOMPARE(m_view->sourceRect(), (crop::Rect { 102, 339, 104, 480 })); // 2 pixels stay
        // The band follows on the screen.
        QVERIFY(m_view->band().bottom >= 208.5 && m_view->band().bottom <= 209.5);
    }

    void programmaticChangesAreQuiet()
    {
        QSignalSpy changed(m_view.get(), &FrameView::bandChanged);
        m_view->setBand({ -20, -20, 300, 300 });
        m_view->setSourceRect({ 10, 10, 630, 470 });
        m_view->setBand({ -20, -20, 300, 300 });
        m_view->clampBand();
        // Clamping cuts the oversized band back to the picture rectangle 0..279 by 0..209.
        QCOMPARE(m_view->band(), (crop::Band { 0, 0, 279, 209 }));
        // setBand, setSourceRect and clampBand emit no bandChanged; only mouse and key edits in
        // the tests above do.
        QCOMPARE(changed.count(), 0);
    }

    void resizingKeepsTheSelectedPart()
    {
        m_view->setSourceRect({ 100, 60, 500, 420 });
        const crop::Rect before = m_view->sourceRect();
        m_view->resize(560, 418);
        // 418 * 4 / 3 = 557.3 wide, centred in 560 as 1..558.
        QCOMPARE(m_view->pictureRect(), (crop::Rect { 1, 0, 558, 418 }));
        const crop::Rect after = m_view->sourceRect();
        // Source edges are kept through the view's new scale, with two pixels of rounding allowed.
        QVERIFY(std::abs(after.left - before.left) <= 2);
        QVERIFY(std::abs(after.right - before.right) <= 2);
        QVERIFY(std::abs(after.top - before.top) <= 2);
        QVERIFY(std::abs(after.bottom - before.bottom) <= 2);
    }

    void withoutTheBandTheMouseDoesNothing()
    {
        m_view->setBandVisible(false);
        QSignalSpy changed(m_view.get(), &FrameView::bandChanged);
        // With the band hidden the drag starts on the bottom-right handle spot, yet nothing moves.
        Drag(m_view.get(), { 278, 208 }, { 100, 100 });
        QTest::keyClick(m_view.get(), Qt::Key_Left);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m_view->handleAt({ 100, 100 }), crop::Handle::None);
    }
};

QTEST_MAIN(FrameViewTest)
#include "frameview_qtest.moc"
