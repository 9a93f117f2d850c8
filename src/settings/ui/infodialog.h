// The media information dialog: the facts of one file, read through the engine's probe.
#pragma once

#include "settings/mediainfo.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace trelvane {
class TAVProbe;
}

class TForm_info : public QDialog
{
    Q_OBJECT
public:
    // The probe is shared with the main window; the dialog closes it when it closes.
    // openFolder shows a folder in the file manager ("Open").
    TForm_info(trelvane::TAVProbe *probe,
               std::function<void(const QString &folder)> openFolder,
               QWidget *parent = nullptr);

    // Shows the facts of the file modally. False, with nothing shown, when the file cannot be
    // loaded (an empty path included).
    bool ShowFile(const QString &path);

    // Fills the fields from the probe; false when the file does not load.
    bool FormActivate();
    void FormClose();
    void bsSkinButton1Click(); // "Open"

    QString field(const char *objectName) const;
    mediainfo::Fields fields() const { return m_fields; }

private:
    trelvane::TAVProbe *m_probe;
    std::function<void(const QString &)> m_openFolder;
    QString m_path;
    mediainfo::Fields m_fields;
    QLineEdit *m_edits[13] = {};
    QPushButton *m_open = nullptr;
};
