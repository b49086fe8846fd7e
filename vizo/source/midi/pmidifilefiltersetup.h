#pragma once
// PMidiFileFilterSetup: the options of Standard MIDI File import and export. The MIDI
// setup embeds one (as its member `smfSetup`), and the import and export code reads its
// flag words.
//
// So far: the three fields with their defaults, the attribute and binary forms and the
// copy. The import and export views, the export dialog and the "MIDI File" preference
// page come later and only use what is here.
//
// Threading: UI thread only (import, export and the preference page all run there).

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"

class PMidiFileFilterSetup : public CmObject {
    CM_DECLARE_CLASS(PMidiFileFilterSetup, CmObject)
public:
    // importFlags, bits 0 to 9 (the text is the option's label in the import view).
    enum ImportFlag : Krelthorn::uint32 {
        kImportExtractFirstPatch = 1u << 0,         // "Extract First Patch"
        kImportExtractFirstVolumePan = 1u << 1,     // "Extract First Volume/Pan"
        kImportControllerAsAutomation = 1u << 2,    // "Import Controller as Automation Tracks"
        kImportDroppedFileAsSinglePart = 1u << 3,   // "Import dropped File as single Part"
        kImportAutoDissolveFormat0 = 1u << 4,       // "Auto Dissolve Format 0"
        kImportToLeftLocator = 1u << 5,             // "Import to Left Locator"
        kImportIgnoreMastertrackOnMerge = 1u << 6,  // "Ignore Mastertrack Events on Merge"
        kImportCarried = 1u << 7,                   // no option of its own; set and kept as it is
        kImportMarker = 1u << 8,                    // "Import Marker"
        kImportToInstrumentTracks = 1u << 9,        // "Import To Instrument Tracks"
    };
    // exportFlags, bits 0 to 8 (the text is the option's label in the export view).
    enum ExportFlag : Krelthorn::uint32 {
        kExportInspectorPatch = 1u << 0,      // "Export Inspector Patch"
        kExportInspectorVolumePan = 1u << 1,  // "Export Inspector Volume/Pan"
        kExportAutomation = 1u << 2,          // "Export Automation"
        kExportInserts = 1u << 3,             // "Export Inserts"
        kExportSends = 1u << 4,               // "Export Sends"
        kExportMarker = 1u << 5,              // "Export Marker"
        kExportAsType0 = 1u << 6,             // "Export as Type 0"
        kExportLocatorRange = 1u << 7,        // "Export Locator Range"
        kExportIncludesDelay = 1u << 8,       // "Export includes Delay"
    };

    // Auto dissolve format 0, ignore master track events on merge, bit 7, markers and
    // instrument tracks.
    static constexpr Krelthorn::uint32 kDefaultImportFlags = 0x3D0;
    // Inserts and markers.
    static constexpr Krelthorn::uint32 kDefaultExportFlags = 0x28;
    // Ticks per quarter note of exported files, and the range the option allows.
    static constexpr Krelthorn::int32 kDefaultExportResolution = 480;
    static constexpr Krelthorn::int32 kMinExportResolution = 24;
    static constexpr Krelthorn::int32 kMaxExportResolution = 960;

    PMidiFileFilterSetup() noexcept = default;
    // Copies all three fields.
    PMidiFileFilterSetup(const PMidiFileFilterSetup& other) noexcept = default;
    PMidiFileFilterSetup& operator=(const PMidiFileFilterSetup& other) noexcept = default;
    ~PMidiFileFilterSetup() override = default;

    Krelthorn::uint32 getImportFlags() const noexcept { return importFlags; }
    void setImportFlags(Krelthorn::uint32 flags) noexcept { importFlags = flags; }
    Krelthorn::uint32 getExportFlags() const noexcept { return exportFlags; }
    void setExportFlags(Krelthorn::uint32 flags) noexcept { exportFlags = flags; }
    bool isImportFlagSet(Krelthorn::uint32 flag) const noexcept { return (importFlags & flag) != 0; }
    bool isExportFlagSet(Krelthorn::uint32 flag) const noexcept { return (exportFlags & flag) != 0; }

    Krelthorn::int32 getExportResolution() const noexcept { return exportResolution; }
    // Kept within 24 to 960 ticks, the range of the option; the writer divides by it.
    void setExportResolution(Krelthorn::int32 ticks) noexcept;

    // CmObject
    // Attributes: "importFlags" and "exportFlags" (integers); the export resolution is
    // not part of them. A missing key, or a value that is no 32-bit word, keeps the
    // current field; restoring always succeeds.
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;
    // Binary form: importFlags, exportFlags, 32 bits each in the stream's byte order. A
    // short read fails the archive and keeps the fields not read yet.
    bool readBinary(FBinaryArchive& archive) override;
    bool writeBinary(FBinaryArchive& archive) override;

private:
    Krelthorn::int32 exportResolution = kDefaultExportResolution;
    Krelthorn::uint32 importFlags = kDefaultImportFlags;
    Krelthorn::uint32 exportFlags = kDefaultExportFlags;
};
