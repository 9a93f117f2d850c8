// The frame effect renderer: the twelve effects applied, in their fixed order (rules::Pipeline
// in pixel_rules.h, where each effect's rule is), to a region of a picture. The conversion's frame hook and the effect dialog's preview both paint through
// one FrameEffects, so that the preview shows what the conversion produces.
#pragma once

#include "oldfilm.h"
#include "picture.h"
#include "picture_ops.h"
#include "pixel_rules.h"
#include "random_source.h"
#include "row_split.h"

#include "trelvane/probe.h"

#include <memory>
#include <mutex>

namespace effects {

// The twelve effect values, in the task record's order; 0 = off.
struct EffectValues
{
    int Brightness = 0; // -255..255
    int Mosaic = 0;     // 0..30
    int Contrast = 0;   // -255..255
    int Saturation = 0; // -255..255
    int Blur = 0;       // 0..10
    int Sharpen = 0;    // 0..10
    int Emboss = 0;     // 0..10
    int Noise = 0;      // 0..255
    int OldFilm = 0;    // 0..30
    int Red = 0;        // -255..255
    int Green = 0;      // -255..255
    int Blue = 0;       // -255..255

    bool AllZero() const
    {
        return !(Brightness || Mosaic || Contrast || Saturation || Blur || Sharpen || Emboss
                 || Noise || OldFilm || Red || Green || Blue);
    }
};

// The value a step of rules::Pipeline takes from the effect values; 0: the step is off.
// Saturation is off while Old Film is on; Old Film's layer and grey both take Old Film's value.
int StepAmount(rules::Step step, const EffectValues &v);

class FrameEffects
{
public:
    // random: the source of every random number (nullptr: seeded from the system);
    // threads: how many threads share a picture's rows (0: one per processor).
    explicit FrameEffects(std::unique_ptr<RandomSource> random = nullptr, int threads = 0);
    ~FrameEffects();

    // The old-film clip reader: "data/oldfilm.dat" opened in a probe. Not owned; nullptr
    // leaves the Old Film effect without its overlay. The conversion reads it on the engine's
    // worker threads, so it must be a probe of its own that nothing else opens or reads while
    // a run goes on.
    void SetOldFilmClip(trelvane::TAVProbe *clip);
    void RewindOldFilmClip();
    void CloseOldFilmClip();

    void SetRandomSource(std::unique_ptr<RandomSource> random);

    // RebuildOldFilmLines: v div 5 + 1 new random lines with position range n.
    void RebuildOldFilmLines(int v, int n);
    std::vector<TOLDLine> OldFilmLineSet() const;

    // ApplyEffectPipeline: the region is processed in place, the steps of rules::Pipeline in
    // its order (the Old Film layer, Brightness, Mosaic, Contrast, Saturation, Blur, Sharpen,
    // Emboss, Noise, Old Film's grey, Red, Green, Blue), each by its rule in pixel_rules.h.
    // Operations that work pixel by pixel run fused into few passes; the result is the same.
    // False when Old Film is on and the old-film clip gave no overlay picture (the rest of the
    // effects are painted all the same); true otherwise.
    bool ApplyEffectPipeline(PictureView region, const EffectValues &v);

    // ApplyFrameEffects: the pipeline on the region (left, top, right, bottom) of the frame,
    // or on the whole frame. The region is clamped to the frame; outside it nothing changes.
    // The answer is ApplyEffectPipeline's.
    bool ApplyFrameEffects(Bitmap &frame, const EffectValues &v, bool wholeFrame, Rect region);

private:
    bool Pipeline(PictureView p, const EffectValues &v);

    // Guards every field below. The effect dialog (UI thread) and the conversion's frame hook
    // (the engine's worker thread) both paint; a run never overlaps the dialog, so the lock is
    // not contended, it only keeps the two apart should they ever meet.
    mutable std::mutex m_mutex;
    std::unique_ptr<RandomSource> m_random;
    std::unique_ptr<RowSplitter> m_rows;
    OldFilmLines m_lines;
    trelvane::TAVProbe *m_clip = nullptr;
    Bitmap m_overlay; // the clip's last picture
    MosaicTiles m_tiles; // the mosaic's tiles when neighbour passes read them
};

} // namespace effects
