// The add queue: adds submitted while one runs wait and run after it in order within the same
// batch, dialogs chosen meanwhile open once afterwards, and the skipped files belong to a batch.
#include "tasks/addqueue.h"

#include <QMap>
#include <gtest/gtest.h>

using addmedia::AddQueue;

namespace {

// Records what the queue asks the window to do, as one line per call.
struct Recorder
{
    AddQueue queue;
    QStringList calls;
    // Submitted from inside the run of the add whose first file is the key: what a drop or a
    // hand-over during the add's event processing does.
    QMap<QString, AddQueue::Add> submitDuring;

    Recorder()
    {
        queue.started = [this] { calls << QStringLiteral("started"); };
        queue.finished = [this] {
            calls << QStringLiteral("finished");
            EXPECT_FALSE(queue.Adding());
        };
        queue.run = [this](const AddQueue::Add &add) {
            EXPECT_TRUE(queue.Adding());
            calls << (add.isFolder ? QStringLiteral("folder ") : QStringLiteral("files "))
                    + add.files.join(QLatin1Char(','));
            const QString key = add.files.value(0);
            if (submitDuring.contains(key))
                queue.Submit(submitDuring.take(key));
        };
    }
};

} // namespace

TEST(AddQueue, AddsSubmittedDuringAnAddRunAfterItInOrder)
{
    Recorder r;
    r.submitDuring.insert("a", { { "b1", "b2" }, true });
    r.submitDuring.insert("b1", { { "c" }, false });
    r.submitDuring.insert("x", { { "d" }, false }); // submitted by the second add too
    r.queue.Submit({ { "a" }, false });
    EXPECT_EQ(r.calls,
              (QStringList { "started", "files a", "folder b1,b2", "files c", "finished" }));
    EXPECT_FALSE(r.queue.Adding());

    // A later submit is a batch of its own.
    r.calls.clear();
    r.queue.Submit({ { "x" }, false });
    EXPECT_EQ(r.calls, (QStringList { "started", "files x", "files d", "finished" }));
}

TEST(AddQueue, DialogsChosenDuringAnAddOpenOnceAfterIt)
{
    AddQueue q;
    // Nothing under way: the dialog opens now, nothing is remembered.
    EXPECT_FALSE(q.DeferDialog(AddQueue::Dialog::Folder));
    EXPECT_FALSE(q.HasDeferredDialogs());

    QList<AddQueue::Dialog> duringRun;
    q.run = [&](const AddQueue::Add &) {
        EXPECT_TRUE(q.DeferDialog(AddQueue::Dialog::Folder));
        EXPECT_TRUE(q.DeferDialog(AddQueue::Dialog::Files));
        EXPECT_TRUE(q.DeferDialog(AddQueue::Dialog::Folder)); // chosen twice: opens once
        duringRun = q.TakeDeferredDialogs(); // not while the add runs
    };
    q.Submit({ { "a" }, false });
    EXPECT_TRUE(duringRun.isEmpty());
    EXPECT_TRUE(q.HasDeferredDialogs());
    EXPECT_EQ(q.TakeDeferredDialogs(),
              (QList<AddQueue::Dialog> { AddQueue::Dialog::Files, AddQueue::Dialog::Folder }));
    EXPECT_FALSE(q.HasDeferredDialogs());
    EXPECT_TRUE(q.TakeDeferredDialogs().isEmpty());
}

TEST(AddQueue, SkippedFilesBelongToTheirBatch)
{
    AddQueue q;
    QStringList skippedAtEnd;
    q.run = [&](const AddQueue::Add &add) {
        for (const QString &f : add.files)
            if (f.startsWith(QLatin1String("bad")))
                q.NoteSkipped(f);
        if (add.files.value(0) == QLatin1String("bad1"))
            q.Submit({ { "ok", "bad2" }, false });
    };
    q.finished = [&] { skippedAtEnd = q.Skipped(); };
    q.Submit({ { "bad1", "ok" }, false });
    EXPECT_EQ(skippedAtEnd, (QStringList { "bad1", "bad2" }));
    EXPECT_EQ(q.Skipped(), skippedAtEnd); // kept after the batch for the notice and the log
    q.Submit({ { "fine" }, false });
    EXPECT_TRUE(q.Skipped().isEmpty());
}
