#pragma once
// MAudioEditMethods: the editing strategy of audio tracks. One object serves the whole
// program (getAudio). Until the audio editing operations exist it behaves exactly as the
// shared default strategy.
//
// MAudioPartEditMethods: the strategy for the content of audio parts. It accepts audio
// clips, region clips and audio events for insertion; everything else is the audio-track
// strategy's. One object serves the whole program (getAudioPart).
//
// Threading: the UI thread.

#include "vizo/source/project/meditmethods.h"

class MAudioEditMethods : public MEditMethods {
public:
    MAudioEditMethods() noexcept = default;
    ~MAudioEditMethods() override = default;

    // The program-wide audio-track strategy; lives for the program's lifetime.
    static MAudioEditMethods* getAudio();
};

class MAudioPartEditMethods : public MAudioEditMethods {
public:
    MAudioPartEditMethods() noexcept = default;
    ~MAudioPartEditMethods() override = default;

    // The program-wide strategy of audio part content; lives for the program's lifetime.
    static MAudioPartEditMethods* getAudioPart();

    // True for an event of class "MAudioEvent" (or derived); false for anything else,
    // none included.
    bool acceptsEvent(MEvent* event, MContext* context) override;
    // The same test for any object offered for insertion: "PAudioClip" or derived,
    // exactly "PRegionClip", "MAudioEvent" or derived.
    static bool acceptsObject(const CmObject* object) noexcept;
};
