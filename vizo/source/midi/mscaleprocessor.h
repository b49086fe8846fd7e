#pragma once
// The program's table of musical scales and the rules that bend a pitch into a scale.
// The MIDI transpose function uses it for scale correction (through a transpose map)
// and the scale event for its display name.
//
// Threading: the scale table is constant data and may be read from any thread. An
// MScaleProcessor holds only its transpose map: buildTransposeMap writes it, mapPitch
// reads it; one processor is not shared between threads while its map is rebuilt.
// snapToScale, isInScale, mapPitch and getScaleMask allocate nothing and take no lock.

#include "frame/source/base/ftypes.h"

// The six operations of a scale processor, in slot order.
class IMidiScaleProcessor {
public:
    // The pitch bent into the scale (nearest scale neighbour), kept within 0-127.
    virtual int snapToScale(int scaleIndex, int pitch, int root) = 0;
    // The transpose map at the pitch; scaleIndex and root are not used. A pitch outside
    // 0-127 reads the nearest end of the map.
    virtual int mapPitch(int scaleIndex, int pitch, int root) = 0;
    // Whether the pitch belongs to the scale, i.e. the nearest-neighbour rule leaves it
    // where it is.
    virtual bool isInScale(int scaleIndex, int pitch, int root) = 0;
    // The index of "No Scale"; the entries below it are real scales.
    virtual int getScaleCount() = 0;
    // The first entry whose translated name equals name in the default compare mode,
    // or -1.
    virtual int findScale(const char* name) = 0;
    // The translated name of entries 0-26; any other index gives the translated
    // "No Scale".
    virtual const char* getScaleName(int index) = 0;

protected:
    ~IMidiScaleProcessor() = default;
};

class MScaleProcessor : public IMidiScaleProcessor {
public:
    static constexpr int kScaleTableSize = 28;
    static constexpr int kNoScale = 27;  // the all-notes entry
    static constexpr int kPitchCount = 128;

    MScaleProcessor() noexcept;
    virtual ~MScaleProcessor() = default;
    MScaleProcessor(const MScaleProcessor&) = default;
    MScaleProcessor& operator=(const MScaleProcessor&) = default;

    int snapToScale(int scaleIndex, int pitch, int root) override;
    int mapPitch(int scaleIndex, int pitch, int root) override;
    bool isInScale(int scaleIndex, int pitch, int root) override;
    int getScaleCount() override;
    int findScale(const char* name) override;
    const char* getScaleName(int index) override;

    // The 32-bit pattern of the entry (bit k: semitone k above the root belongs to the
    // scale). An index outside 0-27 gives the "No Scale" pattern, all notes.
    static Krelthorn::uint32 getScaleMask(int index) noexcept;
    // The untranslated name of entries 0-27; null for any other index.
    static const char* getScaleKey(int index) noexcept;
    // The first entry 0-26 whose pattern equals mask in all 32 bits, or -1.
    static int findScaleByMask(Krelthorn::uint32 mask) noexcept;

    // Fills the transpose map: every pitch snapped to the target scale, or, unless the
    // source scale is "No Scale", the source scale's classes (shifted by the amount)
    // spread onto the nearest free classes of the target scale. Entries stay in 0-127.
    void buildTransposeMap(int targetScale, int targetRoot, int sourceRoot, int sourceScale,
                           int transposeAmount) noexcept;

private:
    Krelthorn::int32 pitchMap[kPitchCount];
};
