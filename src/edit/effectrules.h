// The effect settings of a task: the twelve effects with their controls, ranges and node lines,
// the bridge from a task record to the frame effect renderer, and the effect dialog's mapping
// between its picture and the source.
#pragma once

#include "edit/effects/frame_effects.h"
#include "tasks/ttree.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <array>

namespace effectrules {

struct Effect
{
    const char *caption;   // tab caption, e.g. "Old Film"
    const char *slider;    // object names of the tab's controls
    const char *edit;
    const char *restore;
    int minimum, maximum;  // slider range
    qint32 TTree::*field;  // the task record's field
    const char *nodeLabel; // the "Effect" node's line, e.g. "Old Film = "
};

// The twelve effects in tab order (which is also the order of the node lines).
const std::array<Effect, 12> &Effects();
// The effect whose caption matches name, ignoring case, spaces, '-' and '_' ("oldfilm",
// "old-film", "Old Film"); nullptr when none does.
const Effect *FindEffect(const QString &name);

effects::EffectValues ValuesOf(const TTree &t);
void SetValues(TTree &t, const effects::EffectValues &v);
// Copies what the effect dialog writes (the switch, the region and band, the scales and the
// twelve values) from one record to another.
void CopyEffectFields(const TTree &from, TTree &to);

// The lines under the "Effect" node: one per non-zero value, e.g. "Brightness = -40".
QStringList NodeLines(const TTree &t);

// The renderer applied to a frame with the task's region, whole-frame flag and values. The
// record is only read: a whole-frame task covers every frame whatever its size. False when
// the task's Old Film overlay could not be read for this frame.
bool ApplyFrameEffects(trelvane::Bitmap &frame, const TTree &t, effects::FrameEffects &fx);

// The command line's effect list "NAME=VALUE[,NAME=VALUE...]": names as FindEffect takes
// them, values whole numbers within the effect's range. Effects not named stay 0. False with
// *error naming the effect and its range (or what else is wrong).
bool ParseEffectList(const QString &text, effects::EffectValues &values, QString *error);
// "LEFT,TOP,RIGHT,BOTTOM" in source pixels, LEFT < RIGHT and TOP < BOTTOM.
bool ParseRegion(const QString &text, effects::Rect &region, QString *error);
// Switches the task's effects on with these values. Without a region (nullptr) the effects
// cover the whole frame; a region must lie inside the task's picture. False with *error when
// the task has no video or the region does not fit.
bool SetTaskEffects(TTree &t, const effects::EffectValues &values, const effects::Rect *region,
                    QString *error);

// The effect dialog's geometry.
// Where a picture of w x h is drawn inside a box of boxW x boxH: fitted and centred.
QRect FitPicture(int boxW, int boxH, int w, int h);
// The region in source pixels of a band (l, t, r, b) in picture pixels, for a picture drawn
// at pic with scale (source pixels per picture pixel) sx, sy.
effects::Rect RegionOfBand(int l, int t, int r, int b, const QRect &pic, double sx, double sy);
// The region covers the whole frame of w x h.
bool CoversWholeFrame(const effects::Rect &region, int w, int h);

} // namespace effectrules
