// The picture button on screen (offscreen): its size from the strip, the frame it paints in
// each state, the fade's blended picture and the mouse signals of a disabled button.
#include "widgets/ui/yclbutton.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QRgb kFrameColours[4]
    = { qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200), qRgb(90, 90, 90) };

// Four solid frames: normal red, hover green, pressed blue, disabled grey.
QImage Strip(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    for (int k = 0; k < 4; ++k)
        p.fillRect(k * (w / 4), 0, w / 4, h, QColor(kFrameColours[k]));
    return img;
}

QRgb Centre(TYCLButton &b)
{
    const QImage shot = b.grab().toImage();
    return shot.pixel(shot.width() / 2, shot.height() / 2) | 0xff000000;
}

} // namespace

class YclButtonTest : public QObject
{
    Q_OBJECT
private slots:
    void sizeComesFromTheStrip()
    {
        TYCLButton b;
        QCOMPARE(b.size(), QSize(105, 105));
        QVERIFY(!b.ani());
        b.setPicture(Strip(132, 31));
        QCOMPARE(b.size(), QSize(33, 31));
        QVERIFY(b.ani());
    }

    void paintsTheFrameOfItsState()
    {
        QWidget host;
        auto *b = new TYCLButton(&host);
        b->setPicture(Strip(160, 30));
        b->setAni(false);
        b->move(50, 20); // away from the pointer, which rests at the window's corner
        host.resize(100, 60);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(Centre(*b), kFrameColours[0]);

        QSignalSpy clicked(b, &QAbstractButton::clicked);
        QTest::mousePress(b, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(Centre(*b), kFrameColours[2]);
        QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(Centre(*b), kFrameColours[1]);
        QCOMPARE(clicked.count(), 1);

        b->setEnabled(false);
        QCOMPARE(Centre(*b), kFrameColours[3]);
        // Still disabled-looking on enter and leave, and the signals still come.
        QSignalSpy entered(b, &TYCLButton::mouseEntered);
        QSignalSpy left(b, &TYCLButton::mouseLeft);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(b, &enter);
        QCOMPARE(Centre(*b), kFrameColours[3]);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(b, &leave);
        QCOMPARE(Centre(*b), kFrameColours[3]);
        QCOMPARE(entered.count(), 1);
        QCOMPARE(left.count(), 1);
    }

    void fadeDrawsTheBlendAndEndsOnHover()
    {
        QWidget host;
        auto *b = new TYCLButton(&host);
        b->setPicture(Strip(160, 30)); // Ani on
        b->move(50, 20);
        host.resize(100, 60);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(b, &enter);
        QVERIFY(b->fadeState().fadingIn());
        for (int i = 0; i < 13; ++i)
            b->fadeTick(); // the 13th tick draws level 120
        QCOMPARE(b->shownFrame(), -1);
        const QRgb mid = Centre(*b);
        // red 200 + t(120, -200), green 0 + t(120, 200)
        QCOMPARE(qRed(mid), 200 + ((120 * -200) >> 8));
        QCOMPARE(qGreen(mid), (120 * 200) >> 8);
        QTRY_VERIFY(!b->fadeState().timerOn()); // the 10 ms timer finishes the fade
        QCOMPARE(b->shownFrame(), 1);
        QCOMPARE(Centre(*b), kFrameColours[1]);
    }
};

QTEST_MAIN(YclButtonTest)
#include "yclbutton_qtest.moc"
