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

    // Space, Enter and keypad Enter press a focused button: the pressed picture while the key
    // is held, one click when it is let go. A disabled button is passed over by Tab.
    void keysPressAFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }

    void keysPressAFocusedButton()
    {
        QFETCH(int, key);
        QWidget host;
        auto *first = new TYCLButton(&host);
        auto *disabled = new TYCLButton(&host);
        auto *last = new TYCLButton(&host);
        for (auto *b : { first, disabled, last }) {
            b->setPicture(Strip(160, 30));
            b->setAni(false);
        }
        first->move(10, 20);
        disabled->move(60, 20);
        last->move(110, 20);
        disabled->setEnabled(false);
        host.resize(160, 60);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));

        first->setFocus(Qt::TabFocusReason);
        QVERIFY(first->hasFocus());
        QSignalSpy clicked(first, &QAbstractButton::clicked);
        QTest::keyPress(first, Qt::Key(key));
        QCOMPARE(Centre(*first), kFrameColours[2]);
        QCOMPARE(clicked.count(), 0);
        QTest::keyRelease(first, Qt::Key(key));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(Centre(*first), kFrameColours[0]);

        // Tab passes over the disabled button; a key on it would do nothing anyway.
        QTest::keyClick(first, Qt::Key_Tab);
        QVERIFY(last->hasFocus());
        QSignalSpy disabledClicks(disabled, &QAbstractButton::clicked);
        QTest::keyClick(disabled, Qt::Key(key));
        QCOMPARE(disabledClicks.count(), 0);
        QTest::keyClick(last, Qt::Key_Backtab);
        QVERIFY(first->hasFocus());
    }

    // A mouse click presses the button without taking the focus from where the user works.
    void mouseClickLeavesTheFocusWhereItWas()
    {
        QWidget host;
        auto *b = new TYCLButton(&host);
        b->setPicture(Strip(160, 30));
        auto *other = new TYCLButton(&host);
        other->setPicture(Strip(160, 30));
        other->move(60, 0);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        other->setFocus(Qt::TabFocusReason);
        QSignalSpy clicked(b, &QAbstractButton::clicked);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicked.count(), 1);
        QVERIFY(other->hasFocus());
    }

    // The speaker picture: focusable only when it acts as a button; Space and Enter click it.
    void clickablePictureTakesKeys()
    {
        QWidget host;
        auto *picture = new TYCLImage(&host);
        picture->resize(20, 20);
        QCOMPARE(picture->focusPolicy(), Qt::NoFocus);
        picture->setKeyboardClickable(true);
        QVERIFY(picture->focusPolicy() & Qt::TabFocus);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        picture->setFocus();
        QSignalSpy pressed(picture, &TYCLImage::mousePressed);
        QSignalSpy released(picture, &TYCLImage::mouseReleased);
        QTest::keyClick(picture, Qt::Key_Space);
        QTest::keyClick(picture, Qt::Key_Return);
        QCOMPARE(pressed.count(), 2);
        QCOMPARE(released.count(), 2);
        QCOMPARE(released.first().first().value<Qt::MouseButton>(), Qt::LeftButton);
    }
};

QTEST_MAIN(YclButtonTest)
#include "yclbutton_qtest.moc"
