#pragma once
// The note fields the MIDI event tests fill in before a round trip: start 480, length
// 960, channel 5, pitch 60, velocity 100, off velocity 33.

#include "vizo/source/midi/mmidievent.h"

inline void fillNoteFields(MMidiNote& event) {
    event.setStart(480.0);
    event.setLength(960.0);
    event.setChannel(5u);
    event.setData1(60);
    event.setData2(100);
    event.setData3(33);
}
