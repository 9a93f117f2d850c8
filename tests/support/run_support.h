// Helpers for tests that run conversions through the progress dialog.
#pragma once

#include "convert/ui/convert_dialog.h"

#include <QPushButton>
#include <QTimer>

namespace fixtures {

// Presses "Finish" once the run's dialog shows it, as a person does at the end of a run.
inline void FinishWhenDone(TForm_Convert *dialog)
{
    auto *poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, poll] {
        if (dialog->StateCaption() == QLatin1String("Finish")) {
            poll->stop();
            poll->deleteLater();
            dialog->Button_SP->click();
        }
    });
    poll->start(20);
}

} // namespace fixtures
