// The queue of adds to the task list ("Add Files", "Add Folder", drops, files handed over by a
// later start). An add lets the window handle events between files, so a second add or a
// dialog chosen meanwhile must wait for it: this queue decides what runs when, the window does
// the adding itself.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace addmedia {

class AddQueue
{
public:
    struct Add
    {
        QStringList files;
        bool isFolder = false; // a folder's media (the folder's add rules) or chosen files
    };
    enum class Dialog { Files, Folder };

    // The window's part, each may be empty: before the first add of a batch, one add (which
    // may let events run and so submit more), and after the last add of the batch.
    std::function<void()> started;
    std::function<void(const Add &add)> run;
    std::function<void()> finished;

    // True from the start of a batch until its last add is done.
    bool Adding() const { return m_adding; }

    // Runs add now, then every add submitted meanwhile in order; while a batch runs, add waits
    // in the queue and this returns at once.
    void Submit(Add add);

    // An add dialog chosen: true when an add is under way (the dialog is remembered and opens
    // after the batch), false when it may open now.
    bool DeferDialog(Dialog dialog);
    bool HasDeferredDialogs() const { return m_filesDialog || m_folderDialog; }
    // The remembered dialogs, files first, each once; nothing while a batch runs.
    QList<Dialog> TakeDeferredDialogs();

    // The files of the current (or last) batch that could not be added, as the window noted
    // them; a new batch starts with none.
    void NoteSkipped(const QString &entry) { m_skipped << entry; }
    const QStringList &Skipped() const { return m_skipped; }

private:
    bool m_adding = false;
    QList<Add> m_waiting;
    bool m_filesDialog = false;
    bool m_folderDialog = false;
    QStringList m_skipped;
};

} // namespace addmedia
