#pragma once
// The bar operations and the tempo scaling: edits of the project's musical time
// structure, each one undoable step.
//
// A bar operation inserts, deletes, replaces or reinterprets whole bars. Insert, delete
// and replace run the time actions over every track (the tempo and signature tracks
// included) carrying a BarsOperation, which tells the signature track's strategy which
// bar structure to build. Reinterpret keeps every event where it sounds: the tracks in
// the musical domain are switched to seconds for the edit, the bars get the new
// signature, their tempi are scaled so that each bar keeps its length in seconds, and
// the tracks are switched back, all in one undo step.
//
// processTempo multiplies the tempo of a range by a factor (above 1: the range plays
// faster and gets shorter in seconds).
//
// The two dialogs that drive these edits wait for the dialog subsystem; their value
// logic is here (BarsDialogValues, ProcessTempoValues) so that it can be used and
// tested without one.
//
// Threading: UI thread only, like every change of the project model.

#include <cstdint>
#include <string>

class FDefaultPool;
class MCommandPreparer;
class MContext;
class MMacroCommand;
class MRoot;
class MSignatureTrackEvent;
class MTempoTrackEvent;

namespace Krelthorn {
class ISignatureTrack;
class ITempoTrack;
}  // namespace Krelthorn

// What a bar operation asks of the signature and tempo tracks; handed (borrowed) from
// the bar operation through the time actions to the tracks' strategies.
class BarsOperation {
public:
    enum Operation : std::int32_t { kInsert = 0, kDelete = 1, kReplace = 2, kReinterpret = 3 };

    BarsOperation() noexcept = default;
    BarsOperation(std::int32_t first, std::int32_t end, std::int32_t num, std::int32_t den,
                  std::int32_t kind) noexcept
        : firstBar(first), endBar(end), numerator(num), denominator(den), operation(kind) {}

    // Ticks of one bar of the chosen signature (1920 to the whole note).
    double newBarLength() const noexcept {
        return denominator > 0 ? (static_cast<double>(numerator) * 1920.0) / denominator : 0.0;
    }

    std::int32_t firstBar = 0;     // bar index, 0 at the project's first bar
    std::int32_t endBar = 0;       // first bar + number of bars
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::int32_t operation = kInsert;
    std::uint8_t flag = 0;         // not read by the tempo and signature tracks
    std::string text;              // not read by the tempo and signature tracks
};

// The operations themselves. All work on the root's own tempo and signature tracks.
class MBarsProcessor {
public:
    // The bar index of a shown bar number (bar offset: the number shown for bar index 0,
    // less one).
    static std::int32_t barIndexOf(std::int32_t shownBar, std::int32_t barOffset) noexcept {
        return shownBar - 1 - barOffset;
    }
    static std::int32_t shownBarOf(std::int32_t barIndex, std::int32_t barOffset) noexcept {
        return barIndex + 1 + barOffset;
    }

    // Runs one bar operation (BarsOperation::Operation) on `count` bars from the shown
    // bar with the signature numerator/denominator, submitted as one undo step ("Insert
    // Bars", "Delete Bars", "Replace Bars", "Reinterpret Bars"). False when nothing ran:
    // an unknown operation, no root or tracks, a count below 1, an invalid signature
    // (numerator 1..127, denominator a power of two 1..64) or a bar before the first.
    static bool processBars(MRoot* root, std::int32_t shownBar, std::int32_t count,
                            std::int32_t operation, std::int32_t numerator,
                            std::int32_t denominator, std::int32_t barOffset = 0);

    // Multiplies the tempo between `left` and `right` (ticks) by `factor`, adding tempo
    // events at both ends when none stands within 0.1 ticks ("Insert Tempo Events"),
    // then scaling ("Process Tempo"), each an undo step of the track's project. False
    // when nothing could be done: no track or project, no event, a factor that is not a
    // positive finite number, or right not after left.
    static bool processTempo(MTempoTrackEvent* track, double left, double right, double factor);

    // Marking: every track of the project in the transport's musical domain gets "TDch"
    // = 1 and is switched to seconds; restoring: every track carrying "TDch" = 1 loses it
    // and returns to the musical domain. The tempo and signature tracks are skipped. The
    // attribute changes at once; the domain switches are only collected: the macro (one
    // reference for the caller, none when nothing is to switch) carries them out.
    static MMacroCommand* switchToLinearTime(MRoot* root, MContext* context, bool marking);

    // Gives bars [firstBar, endBar) the signature and moves later signatures by the
    // change of length; then scales the tempo of those bars (reinterpretTempo). The
    // commands go into the preparer. False for an empty range or no tracks.
    static bool reinterpretSignatures(MRoot* root, MCommandPreparer* preparer,
                                      std::int32_t firstBar, std::int32_t endBar,
                                      std::int32_t numerator, std::int32_t denominator);
    // Squeezes or stretches the tempo events of the bars to the new bar length, their
    // tempi scaled by the same ratio (each bar keeps its seconds); later tempo events
    // move by `shift` ticks and the tempo after the range stays as it was.
    static bool reinterpretTempo(MTempoTrackEvent* tempo, MSignatureTrackEvent* signature,
                                 MCommandPreparer* preparer, std::int32_t firstBar,
                                 std::int32_t endBar, std::int32_t numerator,
                                 std::int32_t denominator, double shift);
};

// The values of the bars dialog ("Process Bars"): bar numbers are shown bars.
class BarsDialogValues {
public:
    static constexpr std::int32_t kMaxBars = 500;

    // Sets the values up from the transport position, the locators and the project end
    // (ticks) through the signature track.
    BarsDialogValues(Krelthorn::ISignatureTrack* signature, std::int32_t barOffset,
                     double positionTicks, double leftLocatorTicks, double rightLocatorTicks,
                     double projectEndTicks);

    // The value changes, clamped to the ranges; each keeps the others consistent.
    void setBarPosition(std::int32_t shownBar);
    void setBarsToProcess(std::int32_t count);
    void setBarPosition2(std::int32_t shownBar);
    void setProjectBarEnd(std::int32_t shownBar);
    // 0 "Insert Bars", 1 "Delete Bars", 2 "Reinterpret Bars", 3 "Replace Bars".
    void setOperationIndex(std::int32_t index);
    // Refused (false) unless numerator 1..127 and denominator a power of two 1..64.
    bool setSignature(std::int32_t numerator, std::int32_t denominator);

    std::int32_t getBarPosition() const noexcept { return barPosition; }
    std::int32_t getBarPositionMin() const noexcept { return barPositionMin; }
    std::int32_t getBarPositionMax() const noexcept { return barPositionMax; }
    std::int32_t getBarsToProcess() const noexcept { return barsToProcess; }
    std::int32_t getBarPosition2() const noexcept { return barPosition2; }
    std::int32_t getProjectBarEnd() const noexcept { return projectBarEnd; }
    std::int32_t getNumerator() const noexcept { return numerator; }
    std::int32_t getDenominator() const noexcept { return denominator; }
    std::int32_t getOperationIndex() const noexcept { return operationIndex; }
    // The signature value takes part for every operation but deleting.
    bool isSignatureEnabled() const noexcept { return operationIndex != 1; }
    // The BarsOperation code of the chosen list entry.
    std::int32_t getOperation() const noexcept;
    // The list texts in index order.
    static const char* operationName(std::int32_t index) noexcept;

    // The buttons: "insert", "delete", "reinterpret", "replace" run their operation,
    // "process" the chosen one.
    bool runOperation(MRoot* root, std::int32_t operation) const;
    bool process(MRoot* root) const { return runOperation(root, getOperation()); }

private:
    void takeSignatureAt(std::int32_t shownBar);

    Krelthorn::ISignatureTrack* signature = nullptr;  // borrowed
    std::int32_t barOffset = 0;
    std::int32_t barPosition = 1;
    std::int32_t barPositionMin = 1;
    std::int32_t barPositionMax = 1000;
    std::int32_t barsToProcess = 1;
    std::int32_t barPosition2 = 2;
    std::int32_t projectBarEnd = 1;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::int32_t operationIndex = 0;
};

// The values of the process-tempo dialog. Positions are ticks; lengths and the new end
// are shown in the chosen time format (a TTimeDomain type), kept in the defaults section
// "ProcessTempoDefaults" under "TimeFormat".
class ProcessTempoValues {
public:
    static constexpr const char* kDefaultsSection = "ProcessTempoDefaults";
    static constexpr const char* kTimeFormatName = "TimeFormat";
    static constexpr double kMinScaler = 0.2;
    static constexpr double kMaxScaler = 5.0;

    // Reads the time format from the pool (storing 1 when absent). Right is raised to
    // left when before it.
    ProcessTempoValues(Krelthorn::ITempoTrack* tempo, FDefaultPool& defaults, double left,
                       double right);

    void setLeft(double ticks);
    void setRight(double ticks);
    // The same from a time in the chosen format.
    void setLeftTime(double value);
    void setRightTime(double value);
    // A new length in the chosen format; 0 gives the scaler 1, a negative one is ignored.
    void setNewLength(double value);
    // A new end in the chosen format; one at or before left is ignored.
    void setNewEndTime(double value);
    // Clamped to 0.2..5.0; a value that is not a number is ignored.
    void setScaler(double value);
    // Switches the format and stores it in the pool; an unknown type is ignored.
    void setTimeFormat(std::int32_t type);

    double getLeft() const noexcept { return left; }
    double getRight() const noexcept { return right; }
    double getScaler() const noexcept { return scaler; }
    std::int32_t getTimeFormat() const noexcept { return timeFormat; }
    // In the chosen format.
    double getLeftTime() const;
    double getRightTime() const;
    double getCurrentLength() const;
    double getNewLength() const noexcept { return newLength; }
    double getNewEndTime() const noexcept { return newEndTime; }
    // "Process" is offered only when right lies after left and the scaler is not 1.
    bool canProcess() const noexcept;

    // Scales the range of the track, then refreshes from the positions (the scaler back
    // to 1, the lengths as they now are). False when nothing was done.
    bool process(MTempoTrackEvent* track);

private:
    double toFormat(double ticks) const;
    double fromFormat(double value) const;
    void positionsChanged();

    Krelthorn::ITempoTrack* tempo = nullptr;  // borrowed
    FDefaultPool& defaults;
    double left = 0.0;
    double right = 0.0;
    double scaler = 1.0;
    double newLength = 0.0;   // chosen format
    double newEndTime = 0.0;  // chosen format
    std::int32_t timeFormat = 1;
};
