/*
 * Serialises adds to the task list. Submit runs one add, then drains every add submitted while it
 * ran; the adding flag keeps re-entrant calls waiting. Dialogs requested mid-batch are recorded
 * and handed out after the batch.
 */
#include "addqueue.h"

#include <utility>

namespace addmedia {

void AddQueue::Submit(Add add)
{
    if (m_adding) {
        m_waiting.append(std::move(add));
        return;
    }
    m_adding = true;
    // The previous batch's skipped entries stay readable until the next batch starts, after
    // finished has run.
    m_skipped.clear();
    if (started)
        started();
    Add next = std::move(add);
    for (;;) {
        if (run)
            run(next);
        if (m_waiting.isEmpty())
            break;
        next = m_waiting.takeFirst();
    }
    m_adding = false;
    if (finished)
        finished();
}

bool AddQueue::DeferDialog(Dialog dialog)
{
    if (!m_adding)
        return false;
    (dialog == Dialog::Files ? m_filesDialog : m_folderDialog) = true;
    return true;
}

QList<AddQueue::Dialog> AddQueue::TakeDeferredDialogs()
{
    QList<Dialog> dialogs;
    if (m_adding)
        return dialogs;
    if (std::exchange(m_filesDialog, false))
        dialogs << Dialog::Files;
    if (std::exchange(m_folderDialog, false))
        dialogs << Dialog::Folder;
    return dialogs;
}

} // namespace addmedia
