#include "mainwindow.h"

TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Trelvane"));
    resize(1024, 700);
}

TForm1::~TForm1() = default;
