// The command line's parameter overrides: read and checked once, then written into every task
// the way the parameter panel writes a changed selector.
#pragma once

#include "tasks/ttree.h"

#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;

struct Overrides
{
    std::optional<QString> size; // "W*H" or "Keep Original", as the size selector's items
    std::optional<QString> videoBitrate; // "384 kbps"
    std::optional<QString> audioBitrate; // "12.2 kbps"
    std::optional<double> frameRate;
    std::optional<qint64> sampleRate;
    std::optional<int> channels;
    std::optional<QString> aspect;
    std::optional<int> volume; // -1 keeps the original volume
    std::optional<QString> videoEncoder;
    std::optional<QString> audioEncoder;
    bool clipOn = false;
    qint64 clipStart = 0;
    qint64 clipEnd = 0;
    bool cropOn = false;
    int cropLeft = 0, cropTop = 0, cropRight = 0, cropBottom = 0;

    // Options that only mean something for a video profile.
    QStringList videoOptionsGiven;
    bool any() const;
};

// Reads the override options of the parser. False with *error naming the bad option and value.
bool ParseOverrides(const QCommandLineParser &parser, Overrides &out, QString *error);

// Writes the overrides into task t (which has its profile applied). False with *error when
// they do not fit this file (a crop outside its picture, a crop of a file without video).
bool ApplyOverrides(const Overrides &o, TTree &t, QString *error);
