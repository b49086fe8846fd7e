#pragma once
// PMidiSetup: the one object that holds the program's MIDI settings. Exactly one exists
// for the program's lifetime, reached through PMidiSetup::instance; editors, MIDI tracks,
// the chase code and the MIDI functions read its members through that pointer.
//
// So far it holds the chase filter (`chaseFilters`) and its test, and stores the chase
// filter as the nested node "chaseFilters" of its attribute node. The other settings
// (thru and recording switches, quantize defaults, editor settings, the input filter,
// the MIDI file options, colours, controller lanes), the legacy binary form (whose
// version 12 layout needs all of them), the project notifications and the command
// handling are added by later work; the member order and the attribute order follow
// the settings as they are added.
//
// Threading: created, changed and stored on the UI thread. isChaseFiltered reads one
// 32-bit word without a lock and may be called from the MIDI input and chase paths.

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"
#include "vizo/source/midi/pmidichasefiltersetup.h"

class PMidiSetup : public CmObject {
    CM_DECLARE_CLASS(PMidiSetup, CmObject)
public:
    PMidiSetup() noexcept = default;
    // Copies every setting; embedded members are copies of their own.
    PMidiSetup(const PMidiSetup& other) noexcept = default;
    PMidiSetup& operator=(const PMidiSetup& other) noexcept = default;
    ~PMidiSetup() override = default;

    // The program's setup: set by the MIDI module's start-up, which hands it its one
    // reference; null before and after.
    static PMidiSetup* instance;
    // The terminator: releases the setup held by `instance` and clears the pointer.
    // Nothing when there is none.
    static void releaseInstance() noexcept;

    // The chase filter's test: whether chasing leaves out the type of the status byte
    // (see PMidiChaseFilterSetup::isFiltered). Safe on any thread.
    bool isChaseFiltered(Krelthorn::uint8 status) const noexcept {
        return chaseFilters.isFiltered(status);
    }

    // CmObject
    // The "chaseFilters" nested node. Restoring reads it into the existing member when
    // present (a missing or foreign member changes nothing) and always succeeds.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // Which event types are left out of chasing, and the part-boundary limit.
    PMidiChaseFilterSetup chaseFilters;
};
