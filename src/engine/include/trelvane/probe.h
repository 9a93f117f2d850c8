// The media probe: opens one file at a time and describes it.
#pragma once

#include "trelvane/bitmap.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace trelvane {

// A picture as a player shows it: width and height are the displayed size (a clip recorded
// with the phone held upright is stored 1920x1080 and shown 1080x1920).
struct VideoInfo
{
    int width = -1;
    int height = -1;
    int frameRateNum = 0;
    int frameRateDen = 0;
    int codedWidth = -1; // as the codec stores it
    int codedHeight = -1;
    int rotation = 0; // degrees a player turns the coded picture clockwise: 0, 90, 180, 270
    bool mirrored = false; // and then flips it left to right
    // FFmpeg's names of the colour properties ("bt2020", "smpte2084", "bt2020nc", "tv"); empty
    // when the stream does not say.
    std::string primaries;
    std::string transfer;
    std::string matrix;
    std::string range;
    int bitDepth = 0; // bits per sample of the coded picture, 0 when unknown
    bool hdr = false; // PQ (HDR10) or HLG transfer
};

struct AudioInfo
{
    int64_t bitRate = -1;
    int sampleRate = -1;
    int channels = -1;
};

class TAVProbe
{
public:
    virtual ~TAVProbe() = default;

    // Opens a file (UTF-8 path); closes the file opened before. formatName empty: guess from the
    // content. Returns false with LastError() set when the file is not a readable media file.
    virtual bool LoadFile(const std::string &path, const std::string &formatName = {}) = 0;
    virtual std::string LastError() const = 0;
    // Lines separated by CR LF: "File Name: ", "Duration: ", "Bit Rate: ", "File Size: ", streams.
    virtual std::string InfoText() const = 0;
    virtual int64_t FileDuration() const = 0; // microseconds, 0 when unknown
    virtual int AudioStreamCount() const = 0;
    virtual int VideoStreamCount() const = 0;
    virtual void FirstVideoSize(int &width, int &height) const = 0; // as shown; -1, -1 without video
    virtual VideoInfo FirstVideoInfo() const = 0;
    virtual AudioInfo FirstAudioInfo() const = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Frame access on the first video stream.
    virtual bool DecodeNextFrame() = 0; // false at the end of the stream (remembered) or on error
    virtual bool PictureToBitmap(Bitmap &out) const = 0; // the last decoded picture as RGB24
    virtual bool RewindToStart() = 0;                   // back to 0, end-of-stream state cleared
};

// "1024 Byte", "1024.00 KB", "1.00 MB", "1.50 GB"; decimalPoint is the locale's separator.
inline std::string FileSizeText(int64_t bytes, char decimalPoint = '.')
{
    char buf[64];
    if (bytes <= 1024) {
        std::snprintf(buf, sizeof buf, "%lld Byte", static_cast<long long>(bytes));
        return buf;
    }
    double value;
    const char *unit;
    if (bytes <= 1048576LL) {
        value = bytes / 1024.0;
        unit = "KB";
    } else if (bytes <= 1073741824LL) {
        value = bytes / 1048576.0;
        unit = "MB";
    } else {
        value = bytes / 1073741824.0;
        unit = "GB";
    }
    // Format with a fixed '.', then put the locale's separator in: independent of setlocale().
    long long hundredths = static_cast<long long>(value * 100.0 + 0.5);
    std::snprintf(buf, sizeof buf, "%lld%c%02lld %s", hundredths / 100, decimalPoint,
                  hundredths % 100, unit);
    return buf;
}

} // namespace trelvane
