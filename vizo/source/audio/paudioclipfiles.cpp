// The clip's operations that write its audio into files: copying a range into a new
// file, freezing the process history into a plain file, shrinking the file to the
// ranges the project's events use, putting a range on the clipboard and finding the
// zero crossing nearest to a position.
//
// UI thread only. Questions and warnings go through UAlert; progress through the
// caller's UProgressHook, whose cancel flag is the operation's own for the time it
// runs. The audio device cannot be suspended in this build (there is none), so files
// are renamed and removed directly.

#include "vizo/source/audio/paudioclip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "frame/source/base/ctarray.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/base/uprogresshook.h"
#include "frame/source/gui/gactionprocessor.h"
#include "frame/source/gui/ualert.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fnfilesystem.h"
#include "frame/source/storage/fpath.h"
#include "vizo/source/audio/maudioevent.h"
#include "vizo/source/audio/paudiowarpscale.h"
#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/audiofile/audiocluster.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/media/ppool.h"
#include "vizo/source/project/mroot.h"
#include "vizo/source/timeedit/twarpcontext.h"

using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr int32 kClipFilesCopyBlock = 16384;
constexpr int32 kClipFilesMinimizeBlock = 8192;
constexpr int32 kClipFilesZeroBlock = 4096;
constexpr int64 kClipFilesSpaceReserve = 2048;
constexpr double kClipFilesGapSeconds = 0.05;

constexpr const char* kClipFilesWriting = "Writing file...";
constexpr const char* kClipFilesNoSpace = "There is not enough disk space for this operation!";
constexpr const char* kClipFilesNotEdited = "File has not been edited!";
constexpr const char* kClipFilesReplaceOrNew = "Replace original or create new file?";
constexpr const char* kClipFilesProtectedAsk =
    "The file is write protected! Do you want to replace it anyway?";
constexpr const char* kClipFilesProtectedFixed =
    "The file is write protected and cannot be replaced!";
constexpr const char* kClipFilesNoUndo = "Are you sure? You can not undo this!";

const char* clipFilesText(const char* text) {
    return gTranslator ? gTranslator->translate(text) : text;
}

// Drives the caller's hook (which may be null) for one operation: the range in units
// that fit 32 bits, the text, and the operation's cancel flag for as long as it runs.
class ClipFilesProgress {
public:
    ClipFilesProgress(UProgressHook* hook, int64 total) : hook(hook) {
        if (!hook) return;
        while (total / divisor > std::numeric_limits<int32>::max()) divisor *= 10;
        hook->setCancelFlag(&cancelled);
        hook->begin();
        hook->setMinimum(0);
        hook->setMaximum(static_cast<int32>(total / divisor));
        hook->setProgress(0);
        hook->setText(clipFilesText(kClipFilesWriting));
    }
    ClipFilesProgress(const ClipFilesProgress&) = delete;
    ClipFilesProgress& operator=(const ClipFilesProgress&) = delete;
    // The flag dies with the operation: the hook must not keep pointing at it.
    ~ClipFilesProgress() {
        if (!hook) return;
        hook->end();
        hook->setCancelFlag(nullptr);
    }

    void set(int64 done) {
        if (hook) hook->setProgress(static_cast<int32>(done / divisor));
    }
    bool isCancelled() const { return cancelled; }

private:
    UProgressHook* hook;
    int64 divisor = 1;
    bool cancelled = false;
};

// The cluster's own format, straight from its access stream.
CmRef<AudioAccessor> clipFilesReader(AudioCluster* cluster) {
    return CmRef<AudioAccessor>(new AudioAccessor(cluster, kAudioAccessForReading, 0));
}

// A writer over a new file of the target cluster; null when it cannot be created.
CmRef<AudioAccessor> clipFilesWriter(AudioCluster& target) {
    AudioAccessStream* access = target.createAccess(kAudioAccessForReadWrite);
    if (!access) return CmRef<AudioAccessor>();
    return CmRef<AudioAccessor>(new AudioAccessor(access, 0, true));
}

// Removes the file of a cluster that was being written (nothing else of it is kept).
void clipFilesDiscard(CmRef<AudioCluster>& made) {
    if (!made) return;
    if (FPath* path = made->getPath()) FNFileSystem::program().removeFile(path);
    made = CmRef<AudioCluster>();
}

// After writing, the new cluster's one segment covers what the file holds; false when
// that is not the expected count.
bool clipFilesFitWritten(AudioCluster& made, int64 expected) {
    made.fitFirstSegmentToFile();
    return made.countSegments() == 1 && made.totalFrames() == expected;
}

// A copy of the path with the type of `typeOf`, named `name`, in `folder`.
CmRef<FPath> clipFilesPathIn(FPath& folder, const FPath& named) {
    auto* copy = static_cast<FPath*>(folder.clone());
    if (!copy) return CmRef<FPath>();
    CmRef<FPath> result(copy);
    result->descend(named.getName().getText(), kPathFile);
    result->setFileType(const_cast<FPath&>(named).getFileType());
    return result;
}

// Renames the file to the old file's full path (the new file may lie in another folder).
bool clipFilesRenameTo(FPath* path, const FPath& oldPath) {
    FString full;
    if (!oldPath.getFullPath(full)) return false;
    return FNFileSystem::program().renameFile(path, full.getText());
}

bool clipFilesProtected(FPath* path) {
    FNFileSystem& files = FNFileSystem::program();
    return path && files.fileExists(path) && !files.canWrite(path);
}

// ---- zero crossings ----

// The state of one search direction over interleaved 16-bit frames.
class ClipFilesZeroScan {
public:
    enum Result { kGoOn, kFound, kSilence };

    explicit ClipFilesZeroScan(int32 channels)
        : channels(channels), negativeSeen(static_cast<std::size_t>(channels), false) {}

    Result scan(const std::int16_t* frame) {
        bool found = false;
        for (int32 c = 0; c < channels; ++c) {
            const std::int16_t sample = frame[c];
            if (sample == 0) {
                found = true;
            } else if (sample < 0) {
                negativeSeen[static_cast<std::size_t>(c)] = true;
            } else if (negativeSeen[static_cast<std::size_t>(c)]) {
                found = true;
            }
        }
        if (found) return kFound;
        // Near-silent noise that stays at one level long enough counts as silence: no
        // crossing worth snapping to.
        for (int32 c = 0; c < channels; ++c) {
            const int32 sample = frame[c];
            if (sample < -99 || sample > 99) continue;
            if (std::abs(sample - level) <= 4) {
                if (++counter >= 50 * channels) return kSilence;
            } else {
                counter = 0;
                level = sample;
            }
        }
        return kGoOn;
    }

private:
    int32 channels;
    std::vector<bool> negativeSeen;
    int32 level = 200;
    int32 counter = 0;
};

}  // namespace

// ---------------------------------------------------------------- remembered answers

PAudioClip::FileAnswers& PAudioClip::fileAnswers() noexcept {
    static FileAnswers answers;
    return answers;
}

// ---------------------------------------------------------------- zero crossing

int64 PAudioClip::findZeroCrossing(int64 position) {
    if (!cluster) return position;
    const int64 length = cluster->getFrameCount();
    const int32 channels = cluster->getChannels();
    if (length <= 0 || channels < 1) return position;
    CmRef<AudioAccessor> reader = clipFilesReader(cluster);
    if (!reader->isOpen()) return position;
    reader->setFrameFormat(kFrameFormatInterleaved);
    reader->setSampleFormat(kSampleFormatInteger);
    if (!reader->setSampleSize(16) || reader->getChannels() != channels ||
        reader->getFrameSize() != channels * 2)
        return position;

    // Each call reads into a block of its own, sized for this clip's channels.
    std::vector<std::int16_t> block(static_cast<std::size_t>(kClipFilesZeroBlock) *
                                    static_cast<std::size_t>(channels));

    // Forward: from the position to the clip's end.
    int64 forward = position;
    {
        ClipFilesZeroScan scan(channels);
        bool found = false;
        for (int64 at = std::max<int64>(position, 0); at < length && !found;) {
            const int32 count = static_cast<int32>(std::min<int64>(kClipFilesZeroBlock, length - at));
            reader->setPosition(at);
            if (reader->read(count, block.data()) != count) return position;
            for (int32 i = 0; i < count; ++i) {
                const ClipFilesZeroScan::Result result =
                    scan.scan(block.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(channels));
                if (result == ClipFilesZeroScan::kSilence) return position;
                if (result == ClipFilesZeroScan::kFound) {
                    forward = at + i;
                    found = true;
                    break;
                }
            }
            at += count;
        }
        // Running past the end counts as the position itself.
        if (!found) forward = position;
    }

    // Backward: from the position to frame 0.
    int64 backward = -1;
    {
        ClipFilesZeroScan scan(channels);
        int64 last = std::min(position, length - 1);
        bool found = false;
        while (last >= 0 && !found) {
            const int64 first = std::max<int64>(0, last - (kClipFilesZeroBlock - 1));
            const int32 count = static_cast<int32>(last - first + 1);
            reader->setPosition(first);
            if (reader->read(count, block.data()) != count) return position;
            for (int32 i = count - 1; i >= 0; --i) {
                const ClipFilesZeroScan::Result result =
                    scan.scan(block.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(channels));
                if (result == ClipFilesZeroScan::kSilence) return position;
                if (result == ClipFilesZeroScan::kFound) {
                    backward = first + i;
                    found = true;
                    break;
                }
            }
            last = first - 1;
        }
        if (backward < 0) backward = 0;
    }

    const int64 forwardDistance = forward - position;
    const int64 backwardDistance = position - backward;
    return forwardDistance < backwardDistance ? forward : backward;
}

// ---------------------------------------------------------------- copy to a new file

AudioCluster* PAudioClip::copyToNewFile(FPath* target, bool checkSpace, UProgressHook* progress,
                                        int64 startFrame, int64 frameCount, void* buffer) {
    if (!cluster) return nullptr;
    const int64 length = cluster->getFrameCount();
    if (startFrame < 0 || startFrame >= length) return nullptr;
    int64 count = length - startFrame;
    if (frameCount > 0 && frameCount < count) count = frameCount;
    const int32 frameSize = cluster->getFrameSize();
    if (frameSize <= 0) return nullptr;
    // A file already at the target is not the caller's to lose: a failed copy would
    // remove it.
    if (target && FNFileSystem::program().fileExists(target)) return nullptr;

    if (checkSpace) {
        FPath* volume = target ? target : getFile(0);
        Krelthorn::uint64 available = 0;
        Krelthorn::uint64 total = 0;
        if (volume && FNFileSystem::program().getFreeSpace(volume, available, total)) {
            // In floating point: a huge count must not wrap into a small need.
            const long double needed = static_cast<long double>(count) * frameSize + kClipFilesSpaceReserve;
            if (static_cast<long double>(available) < needed) {
                UAlert::warning(clipFilesText(kClipFilesNoSpace));
                return nullptr;
            }
        }
    }

    CmRef<AudioAccessor> reader = clipFilesReader(cluster);
    if (!reader->isOpen()) return nullptr;

    CmRef<AudioCluster> made;
    if (target) {
        made = CmRef<AudioCluster>(new AudioCluster(target, true));
        AudioFile* file = made->getAudioFile();
        if (!file) return nullptr;
        file->takeFormat(cluster->getMainStream(), false);
    } else {
        made = CmRef<AudioCluster>(cluster->createNewVersion(nullptr, false));
    }
    if (!made) return nullptr;

    std::vector<std::uint8_t> ownBuffer;
    if (!buffer) {
        ownBuffer.resize(static_cast<std::size_t>(kClipFilesCopyBlock) * static_cast<std::size_t>(frameSize));
        buffer = ownBuffer.data();
    }

    bool ok = true;
    {
        CmRef<AudioAccessor> writer = clipFilesWriter(*made);
        if (!writer) {
            ok = false;
        } else {
            ClipFilesProgress shown(progress, count);
            reader->setPosition(startFrame);
            int64 done = 0;
            while (done < count) {
                const int32 block = static_cast<int32>(std::min<int64>(kClipFilesCopyBlock, count - done));
                const int32 got = reader->read(block, buffer);
                if (got <= 0 || got > block) {
                    ok = false;
                    break;
                }
                if (writer->write(got, buffer, false) != got) {
                    ok = false;
                    break;
                }
                done += got;
                shown.set(done);
                if (shown.isCancelled()) {
                    ok = false;
                    break;
                }
            }
        }
        // The writer closes the file here, before it is measured or removed.
    }
    if (ok) ok = clipFilesFitWritten(*made, count);
    if (!ok) {
        clipFilesDiscard(made);
        return nullptr;
    }
    return made.detach();
}

// ---------------------------------------------------------------- freeze edits

namespace {

// Puts a removed write protection back unless the operation went through.
class ClipFilesProtection {
public:
    ClipFilesProtection() = default;
    ClipFilesProtection(const ClipFilesProtection&) = delete;
    ClipFilesProtection& operator=(const ClipFilesProtection&) = delete;
    ~ClipFilesProtection() {
        if (path) FNFileSystem::program().setWritable(path.get(), false);
    }
    void removed(FPath* file) { path = CmRef<FPath>::share(file); }
    void restoreNow() {
        if (path) FNFileSystem::program().setWritable(path.get(), false);
        path = CmRef<FPath>();
    }
    void keepRemoved() { path = CmRef<FPath>(); }

private:
    CmRef<FPath> path;
};

}  // namespace

// Replace or new file: a new file without asking outside a pool, for a file another clip
// shares, and for a target; otherwise the user is asked (interactive), and a
// write-protected file is unprotected for replacing after its own question, whose answer
// may be remembered. A new file without a target goes into the pool's audio folder.
bool PAudioClip::freezeEdits(int32 flags, FPath* target, UProgressHook* progress) {
    if (!cluster) return false;
    const bool interactive = (flags & kFileOpInteractive) != 0;
    if (editHistory.getCount() == 0) {
        if (interactive) UAlert::warning(clipFilesText(kClipFilesNotEdited));
        return true;
    }

    int64 loopLeft = 0;
    int64 loopRight = 0;
    getLoopRange(loopLeft, loopRight);

    FNFileSystem& files = FNFileSystem::program();
    FPath* current = getFile(0);
    if (target && current && target->isEqual(current)) target = nullptr;
    PPool* pool = getPoolObject();
    const bool shared = pool && !pool->isFileExclusive(this);

    ClipFilesProtection protection;
    bool replace = false;
    if (pool && !shared && !target && current) {
        if (!clipFilesProtected(current)) {
            if (interactive) {
                const int32 answer =
                    UAlert::ask(clipFilesText(kClipFilesReplaceOrNew), clipFilesText("Replace"),
                                clipFilesText("New File"), clipFilesText("Cancel"));
                if (answer == 1) {
                    replace = true;
                } else if (answer != 2) {
                    return false;
                }
            } else {
                replace = true;
            }
        } else {
            FileAnswers& memory = fileAnswers();
            const bool rememberedNewFile =
                memory.rememberProtected && memory.protectedAnswer == 2 && !memory.minimizeConfirmed;
            // When the protection cannot be removed, the audio goes into a new file.
            if (!rememberedNewFile && files.setWritable(current, true)) {
                protection.removed(current);
                int32 answer = 0;
                if (memory.minimizeConfirmed) {
                    answer = 1;
                } else if (memory.rememberProtected) {
                    answer = memory.protectedAnswer;
                } else {
                    bool remember = false;
                    answer = UAlert::ask(clipFilesText(kClipFilesProtectedAsk), clipFilesText("Replace"),
                                         clipFilesText("New File"), clipFilesText("Cancel"), &remember);
                    if (remember) {
                        memory.rememberProtected = true;
                        memory.protectedAnswer = answer;
                    }
                }
                if (answer != 1) protection.restoreNow();
                if (answer == 1) {
                    replace = true;
                } else if (answer != 2) {
                    memory.rememberProtected = false;
                    memory.protectedAnswer = 0;
                    return false;
                }
            }
        }
    }

    // A new file without a target goes into the pool's audio folder under the old name
    // (made unique); without a pool it becomes a new version beside the old file.
    CmRef<FPath> newPath;
    if (!replace && !target) {
        if (interactive &&
            UAlert::ask(clipFilesText(kClipFilesNoUndo), clipFilesText("Sure"), clipFilesText("Cancel")) != 1)
            return false;
        if (pool && current) {
            FPath* folder = pool->getAudioFolder();
            if (!folder || !files.createFolder(folder)) return false;
            newPath = clipFilesPathIn(*folder, *current);
            if (!newPath || !newPath->makeUnique()) return false;
        }
    }
    FPath* writeTo = target ? target : newPath.get();

    // A single segment over a file that only this cluster uses and no document knows of
    // already holds the frozen audio: the file moves instead of being copied.
    CmRef<AudioCluster> made;
    AClusterSegment* only = cluster->countSegments() == 1 ? cluster->getSegment(0) : nullptr;
    AudioFile* single = only && only->stream ? only->stream->asAudioFile() : nullptr;
    if (single && single->getRefCount() == 1 && !single->hasFileFlag(AudioFile::kStored) && single->getPath()) {
        CmRef<FPath> moveTo;
        if (writeTo) {
            moveTo = CmRef<FPath>::share(writeTo);
        } else {
            moveTo = CmRef<FPath>(static_cast<FPath*>(single->getPath()->clone()));
            if (moveTo && !moveTo->makeUnique()) moveTo = CmRef<FPath>();
        }
        if (moveTo && files.moveFile(single->getPath(), moveTo.get(), true)) {
            made = CmRef<AudioCluster>(new AudioCluster(single));
            if (AClusterSegment* segment = made->getSegment(0)) {
                segment->offset = only->offset;
                segment->length = only->length;
            }
            // The file now is the clip's audio for good.
            single->setFileFlags(AudioFile::kTemporary, false);
        }
    }
    if (!made) made = CmRef<AudioCluster>(copyToNewFile(writeTo, true, progress, 0, 0, nullptr));
    if (!made) return false;

    clearHistory();

    if (replace) {
        CmRef<FPath> oldPath(static_cast<FPath*>(current->clone()));
        takeCluster(nullptr);
        // The moved file may have been the old one itself: then its name is free already.
        if (oldPath && (!files.fileExists(oldPath.get()) || files.removeFile(oldPath.get()))) {
            if (FPath* madePath = made->getPath()) clipFilesRenameTo(madePath, *oldPath);
        }
        takeCluster(made.detach());
        PMediaDescriptor::setFile(cluster->getPath(), 0);
        protection.keepRemoved();
    } else {
        takeCluster(made.detach());
        PMediaDescriptor::setFile(cluster->getPath(), 0);
        addStatus(kStatusCreated);
    }

    setLoopRange(loopLeft, loopRight);
    if (MRoot* root = getRoot()) root->setModified();
    if (AudioFile* first = getFirstFile()) first->removeAttribute("AudioMUID");
    setAssetID("");
    addChangeFlags(kChangeAudioRange | kChangeNewCluster | kChangeAudioContent);
    changed();
    return true;
}

// ---------------------------------------------------------------- minimize

namespace {

// Positions between the clip's domain and frames of its file: through the warp scale
// when there is one (a musical clip's ticks, or warped samples), else by the domains'
// rates or tempo. The origin is the clip's first frame.
class ClipFilesMapping {
public:
    ClipFilesMapping(const TTimeDomain& clipDomain, PAudioWarpScale* scale, double fileRate)
        : clipDomain(clipDomain) {
        if (scale && scale->getTabCount() > 0) context.addScale(scale);
        context.setDomain(TTimeDomain(TTimeDomain::kSamples, fileRate));
        context.setOrigin(TTime(TTimeDomain(), 0.0));
    }

    double toFile(double clipValue) {
        return context.backward(context.convertIntoContext(clipValue, clipDomain));
    }
    double toClip(double frames) { return context.convertOutOfContext(context.forward(frames), clipDomain); }

private:
    TTimeDomain clipDomain;
    TWarpContext context;
};

// The range holding the frame; null when none does.
const PAudioClip::PClipRange* clipFilesRangeOf(CmTArray<PAudioClip::PClipRange>& ranges, double frame) {
    for (int32 i = 0; i < ranges.getCount(); ++i) {
        const PAudioClip::PClipRange* range = ranges.at(i);
        if (frame >= static_cast<double>(range->start) && frame < static_cast<double>(range->end)) return range;
    }
    return nullptr;
}

bool clipFilesHasTabAt(const PAudioWarpScale& scale, double position) {
    for (int32 i = 0; i < scale.getTabCount(); ++i) {
        if (scale.getTab(i)->getPosition() == position) return true;
    }
    return false;
}

}  // namespace

bool PAudioClip::minimizeFile(bool testOnly, UProgressHook* progress, FPath* target,
                              FPath* /*imagesFolder: the waveform image is not part of this build*/) {
    PPool* pool = getPoolObject();
    MRoot* root = getRoot();
    if (!pool || !root || !cluster) return false;
    std::vector<MAudioEvent*> users;
    for (auto it = getReferrers().newIterator(); !it->isDone(); it->next()) {
        auto* object = static_cast<CmObject*>(it->current());
        if (object && object->isA("MAudioEvent") && static_cast<MAudioEvent*>(object)->getClip() == this)
            users.push_back(static_cast<MAudioEvent*>(object));
    }
    if (users.empty()) return false;
    if (!target && !pool->isFileExclusive(this)) return false;

    const TTimeDomain domain = getDomain();
    PAudioWarpScale* scale = getWarpScale();
    if (scale && scale->getTabCount() == 0) scale = nullptr;
    // Without a warp scale nothing tells which frames a stretched event of a sample-domain
    // clip plays.
    if (domain.getType() == TTimeDomain::kSamples && !scale) {
        for (MAudioEvent* event : users) {
            if (event->getStretchFactor() != 1.0) return false;
        }
    }

    FNFileSystem& files = FNFileSystem::program();
    FPath* current = getFile(0);
    ClipFilesProtection protection;
    if (!testOnly && !target && clipFilesProtected(current)) {
        if (!files.setWritable(current, true)) {
            UAlert::warning(clipFilesText(kClipFilesProtectedFixed));
            return false;
        }
        protection.removed(current);
        FileAnswers& memory = fileAnswers();
        if (!memory.minimizeConfirmed) {
            bool remember = false;
            const int32 answer = UAlert::ask(clipFilesText(kClipFilesProtectedAsk), clipFilesText("Replace"),
                                             clipFilesText("Cancel"), nullptr, &remember);
            if (answer != 1) return false;
            if (remember) memory.minimizeConfirmed = true;
        }
    }

    // Offsets and lengths count in the clip's domain; the ranges are frames of the file.
    const double fileRate = cluster->getSampleRate();
    const int64 clusterLength = cluster->getFrameCount();
    const int32 frameSize = cluster->getFrameSize();
    if (!(fileRate > 0.0) || !std::isfinite(fileRate) || clusterLength <= 0 || frameSize <= 0) return false;
    ClipFilesMapping oldMapping(domain, scale, fileRate);
    CmTArray<PClipRange> ranges;
    std::vector<double> fileOffsets;
    std::vector<double> fileSnaps;
    for (MAudioEvent* event : users) {
        const double first = oldMapping.toFile(event->getOffset());
        const double last = oldMapping.toFile(event->getOffset() + event->getLength());
        const double snap = oldMapping.toFile(event->getSnapPoint());
        if (!std::isfinite(first) || !std::isfinite(last)) return false;
        fileOffsets.push_back(first);
        fileSnaps.push_back(snap);
        // The file holds no frames outside 0 to its length; an event that plays to its
        // end must not ask for one more.
        PClipRange range;
        range.start = std::max<int64>(0, static_cast<int64>(std::floor(first)));
        range.end = std::min<int64>(clusterLength, static_cast<int64>(std::ceil(last)) + 1);
        if (range.end <= range.start) continue;
        int32 index = 0;
        while (index < ranges.getCount() && ranges.at(index)->start <= range.start) ++index;
        if (!ranges.contains(range)) ranges.insertAt(index, range);
    }
    for (int32 i = 0; i + 1 < ranges.getCount();) {
        PClipRange* merged = ranges.at(i);
        const PClipRange* next = ranges.at(i + 1);
        if (next->start <= merged->end + 1) {
            merged->end = std::max(merged->end, next->end);
            ranges.removeAt(i + 1);
        } else {
            ++i;
        }
    }
    if (ranges.getCount() == 0) return false;

    const int64 gap = static_cast<int64>(kClipFilesGapSeconds * fileRate);
    int64 newLength = 0;
    for (int32 i = 0; i < ranges.getCount(); ++i) newLength += ranges.at(i)->end - ranges.at(i)->start;
    newLength += gap * (ranges.getCount() - 1);
    if (newLength >= clusterLength) return false;
    if (testOnly) return true;
    if (target && files.fileExists(target)) return false;

    CmRef<AudioAccessor> reader = clipFilesReader(cluster);
    if (!reader->isOpen()) return false;
    CmRef<AudioCluster> made;
    if (target) {
        made = CmRef<AudioCluster>(new AudioCluster(target, true));
        AudioFile* file = made->getAudioFile();
        if (!file) return false;
        file->takeFormat(cluster->getMainStream(), false);
    } else {
        made = CmRef<AudioCluster>(cluster->createNewVersion(nullptr, false));
    }
    if (!made) return false;

    std::vector<std::uint8_t> copyBuffer(static_cast<std::size_t>(kClipFilesMinimizeBlock) *
                                         static_cast<std::size_t>(frameSize));
    const std::uint8_t silentByte = cluster->getSampleFormat() == kSampleFormatUnsigned8 ? 128 : 0;
    std::vector<std::uint8_t> silence(static_cast<std::size_t>(gap) * static_cast<std::size_t>(frameSize),
                                      silentByte);

    bool ok = true;
    {
        CmRef<AudioAccessor> writer = clipFilesWriter(*made);
        if (!writer) {
            ok = false;
        } else {
            ClipFilesProgress shown(progress, newLength);
            int64 written = 0;
            for (int32 i = 0; i < ranges.getCount() && ok; ++i) {
                PClipRange* range = ranges.at(i);
                range->newStart = written;
                reader->setPosition(range->start);
                for (int64 at = range->start; at < range->end && ok;) {
                    const int32 block = static_cast<int32>(std::min<int64>(kClipFilesMinimizeBlock, range->end - at));
                    ok = reader->read(block, copyBuffer.data()) == block &&
                         writer->write(block, copyBuffer.data(), false) == block;
                    at += block;
                    written += block;
                    shown.set(written);
                    if (shown.isCancelled()) ok = false;
                }
                if (ok && i + 1 < ranges.getCount() && gap > 0) {
                    ok = writer->write(static_cast<int32>(gap), silence.data(), false) == gap;
                    written += gap;
                    shown.set(written);
                    if (shown.isCancelled()) ok = false;
                }
            }
        }
    }
    reader = CmRef<AudioAccessor>();
    if (ok) ok = clipFilesFitWritten(*made, newLength);
    if (!ok) {
        clipFilesDiscard(made);
        return false;
    }

    // A warp scale keeps mapping the kept audio where it was: its tabs inside the ranges
    // move with them, and tabs at the range borders hold the mapping there.
    CmRef<PAudioWarpScale> movedScale;
    if (scale) {
        movedScale = CmRef<PAudioWarpScale>(new PAudioWarpScale(this));
        for (int32 i = 0; i < ranges.getCount(); ++i) {
            const PClipRange* range = ranges.at(i);
            const double shift = static_cast<double>(range->start - range->newStart);
            const double borders[2] = {static_cast<double>(range->start), static_cast<double>(range->end)};
            for (double border : borders) {
                if (!clipFilesHasTabAt(*scale, border))
                    movedScale->addTab(new PWarpTab(border - shift, oldMapping.toClip(border)));
            }
            for (int32 t = 0; t < scale->getTabCount(); ++t) {
                const PWarpTab* tab = scale->getTab(t);
                if (tab->getPosition() >= borders[0] && tab->getPosition() <= borders[1])
                    movedScale->addTab(new PWarpTab(tab->getPosition() - shift, tab->getWarped()));
            }
        }
    }

    // The new file takes the old one's place (or, with a target, the clip simply uses it).
    if (target) {
        takeCluster(made.detach());
        PMediaDescriptor::setFile(cluster->getPath(), 0);
    } else {
        CmRef<FPath> oldPath(current ? static_cast<FPath*>(current->clone()) : nullptr);
        takeCluster(nullptr);
        if (oldPath && files.removeFile(oldPath.get())) {
            if (FPath* madePath = made->getPath()) clipFilesRenameTo(madePath, *oldPath);
        }
        takeCluster(made.detach());
        PMediaDescriptor::setFile(cluster->getPath(), 0);
        protection.keepRemoved();
    }

    const PClipRange* firstRange = ranges.at(0);
    if (firstRange->start != 0) setOriginTime(getOriginTime() + static_cast<double>(firstRange->start) / fileRate);

    {
        FRwLockScope lock(&root->getDataLock(), true);
        if (scale) setWarpScale(movedScale.get());
        ClipFilesMapping newMapping(domain, movedScale.get(), fileRate);
        for (std::size_t i = 0; i < users.size(); ++i) {
            MAudioEvent* event = users[i];
            if (const PClipRange* range = clipFilesRangeOf(ranges, fileOffsets[i])) {
                const double shift = static_cast<double>(range->start - range->newStart);
                event->setOffset(newMapping.toClip(fileOffsets[i] - shift));
            }
            // The snap point is a clip position too and stays with its audio.
            if (event->getSnapPoint() != 0.0) {
                if (const PClipRange* range = clipFilesRangeOf(ranges, fileSnaps[i])) {
                    const double shift = static_cast<double>(range->start - range->newStart);
                    event->setSnapPoint(newMapping.toClip(fileSnaps[i] - shift));
                }
            }
        }
    }

    if (GActionProcessor* history = root->getActionProcessor()) history->clear();
    clearHistory();
    removeAllEvents();
    // Every change bit but the one that would convert the events' times from seconds.
    addChangeFlags(~static_cast<std::uint32_t>(kChangeConvertTimes));
    changed();
    return true;
}

// ---------------------------------------------------------------- clipboard

bool PAudioClip::copyRangeToClipboard(int64 /*startFrame*/, int64 frameCount) {
    if (frameCount < 1) return false;
    // The program has no clipboard for audio yet: nothing can be put there.
    return false;
}
