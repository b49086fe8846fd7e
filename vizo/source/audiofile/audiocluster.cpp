#include "vizo/source/audiofile/audiocluster.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fstring.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fpath.h"
#include "frame/source/storage/fstream.h"
#include "vizo/source/audiofile/aclusteraccessstream.h"
#include "vizo/source/audiofile/audioaccessor.h"
#include "vizo/source/audiofile/audiofile.h"

CM_DEFINE_CLASS(AClusterSegment, CmObject);
CM_DEFINE_CLASS(AudioCluster, AudioStream);

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;

namespace {

constexpr int64 kAclusMax = std::numeric_limits<int64>::max();
// Longest name a new version may get (without extension), as the path limit allows.
constexpr std::size_t kAclusNameRoom = 260;
// Trailing numbers beyond this stay part of the name: counting on from them would not
// fit the "%d" the new name is made with.
constexpr int64 kAclusMaxNumber = 999999999;

// A name split into its base and trailing decimal number (-1 when it ends in no digit).
struct AclusNameParts {
    FString base;
    int64 number = -1;
};

AclusNameParts aclusSplitName(const char* name) {
    AclusNameParts parts;
    const std::size_t size = std::strlen(name);
    std::size_t digits = size;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    int64 value = 0;
    bool fits = digits < size;
    for (std::size_t i = digits; i < size && fits; ++i) {
        value = value * 10 + (name[i] - '0');
        if (value > kAclusMaxNumber) fits = false;
    }
    if (fits) {
        parts.number = value;
        parts.base.assignChars(name);
        parts.base.remove(static_cast<int32>(digits));
    } else {
        parts.base.assignChars(name);
    }
    return parts;
}

FString aclusBareName(const FPath& path) {
    FString name;
    if (!path.getNameWithoutExtension(name, false)) name = path.getName();
    return name;
}

}  // namespace

// ---------------------------------------------------------------- AClusterSegment

AClusterSegment::~AClusterSegment() { dropRestoredReference(); }

void AClusterSegment::dropRestoredReference() noexcept { releaseAndClear(restored); }

void AClusterSegment::holdRestored(CmObject* object) noexcept {
    dropRestoredReference();
    restored = object;
}

bool AClusterSegment::writeBinary(FBinaryArchive& archive) {
    FStream* out = archive.getStream();
    if (!out || !archive.writeObject(stream)) return false;
    return out->writeInt64(offset) && out->writeInt64(length) && out->writeInt64(start) &&
           archive.getError() == kArchiveOk;
}

bool AClusterSegment::readBinary(FBinaryArchive& archive) {
    FStream* in = archive.getStream();
    if (!in) return archive.failed();
    CmRef<CmObject> object(archive.readObject("AudioStream"));
    if (archive.getError() != kArchiveOk) return false;
    int64 storedOffset = 0;
    int64 storedLength = 0;
    int64 storedStart = 0;
    if (!in->readInt64(storedOffset) || !in->readInt64(storedLength) || !in->readInt64(storedStart))
        return archive.failed();
    stream = static_cast<AudioStream*>(object.get());
    holdRestored(object.detach());
    offset = storedOffset;
    length = storedLength;
    start = storedStart;
    return archive.getError() == kArchiveOk;
}

bool AClusterSegment::storeAttributes(FAttributes& attributes) {
    if (stream) {
        stream->addRefCount();  // shared: the tree holds a reference of its own
        if (!attributes.setObject("Stream", stream, true)) {
            stream->releaseCount();
            return false;
        }
    }
    return attributes.setInt("Offset", offset) && attributes.setInt("Length", length) &&
           attributes.setInt("Start", start);
}

bool AClusterSegment::restoreAttributes(FAttributes& attributes) {
    int64 storedOffset = 0;
    int64 storedLength = 0;
    int64 storedStart = 0;
    if (!attributes.getInt64("Offset", storedOffset) || !attributes.getInt64("Length", storedLength) ||
        !attributes.getInt64("Start", storedStart))
        return false;
    CmRef<CmObject> object;
    if (attributes.hasAttribute("Stream")) {
        object.reset(attributes.getObject("Stream", "AudioStream"));
        // A stream of another kind would silently turn the piece into silence.
        if (!object) return false;
    }
    stream = static_cast<AudioStream*>(object.get());
    holdRestored(object.detach());
    offset = storedOffset;
    length = storedLength;
    start = storedStart;
    return true;
}

// ---------------------------------------------------------------- AudioCluster: lifecycle

AudioCluster::AudioCluster() {
    substreams.setOwnership(kCmSharing);
    segments.setOwnership(kCmOwning);
}

AudioCluster::AudioCluster(AudioStream* stream) : AudioCluster() {
    if (!stream) return;
    substreams.append(stream);
    appendSegment(new AClusterSegment(stream, 0, 0, std::max<int64>(0, stream->getFrameCount())));
}

AudioCluster::AudioCluster(FPath* path, bool isNew) : AudioCluster() {
    CmRef<AudioFile> file(new AudioFile(path, isNew));
    substreams.append(file.get());  // the list's reference is the only one left
    appendSegment(new AClusterSegment(file.get(), 0, 0, std::max<int64>(0, file->getFrameCount())));
}

AudioCluster::AudioCluster(const AudioCluster& other)
    : AudioStream(other), substreams(other.substreams), segments(other.segments) {}

AudioCluster::~AudioCluster() {
    segments.removeAll();
    substreams.removeAll();
}

bool AudioCluster::assign(const AudioCluster& other) {
    if (&other == this) return true;
    // References of the other's streams first: emptying our list may release the last
    // reference of a stream both share.
    CmRef<AudioCluster> keep = CmRef<AudioCluster>::share(const_cast<AudioCluster*>(&other));
    clear();
    bool complete = segments.addAll(other.segments);
    complete = substreams.addAll(other.substreams) && complete;
    return complete;
}

// ---------------------------------------------------------------- helpers

std::vector<AClusterSegment*> AudioCluster::segmentVector() const {
    std::vector<AClusterSegment*> list;
    list.reserve(static_cast<std::size_t>(segments.getCount()));
    std::unique_ptr<CmIterator> it = segments.newIterator();
    while (!it->isDone()) list.push_back(static_cast<AClusterSegment*>(it->next()));
    return list;
}

std::vector<AudioStream*> AudioCluster::substreamVector() const {
    std::vector<AudioStream*> list;
    list.reserve(static_cast<std::size_t>(substreams.getCount()));
    std::unique_ptr<CmIterator> it = substreams.newIterator();
    while (!it->isDone()) list.push_back(static_cast<AudioStream*>(it->next()));
    return list;
}

void AudioCluster::setSegmentOrder(const std::vector<AClusterSegment*>& order) {
    // Mode 0 while relinking: the references stay where they are.
    segments.setOwnership(kCmReferencesOnly);
    segments.removeAll();
    for (AClusterSegment* segment : order) segments.append(segment);
    segments.setOwnership(kCmOwning);
}

void AudioCluster::appendSegment(AClusterSegment* segment) {
    if (!segments.append(segment)) segment->releaseCount();
}

AClusterSegment* AudioCluster::lastSegment() const {
    const int32 count = segments.getCount();
    return count > 0 ? static_cast<AClusterSegment*>(segments.at(count - 1)) : nullptr;
}

bool AudioCluster::removeSegment(AClusterSegment* segment) { return segments.remove(segment); }

AClusterSegment* AudioCluster::getSegment(int32 index) const {
    return static_cast<AClusterSegment*>(segments.at(index));
}

void AudioCluster::addSubstream(AudioStream* stream) {
    if (stream && !substreams.contains(stream)) substreams.append(stream);
}

bool AudioCluster::usesStream(const AudioStream* stream) const {
    for (AClusterSegment* segment : segmentVector())
        if (segment->stream == stream) return true;
    return false;
}

bool AudioCluster::wouldContainSelf(AudioStream* stream) const {
    std::vector<AudioStream*> pending{stream};
    std::vector<const AudioStream*> seen;
    while (!pending.empty()) {
        AudioStream* current = pending.back();
        pending.pop_back();
        if (current == this) return true;
        if (!current || !current->isA("AudioCluster")) continue;
        if (std::find(seen.begin(), seen.end(), current) != seen.end()) continue;
        seen.push_back(current);
        for (AudioStream* inner : static_cast<AudioCluster*>(current)->substreamVector())
            pending.push_back(inner);
    }
    return false;
}

int64 AudioCluster::totalFrames() const {
    int64 total = 0;
    for (AClusterSegment* segment : segmentVector()) total += segment->length;
    return total;
}

// ---------------------------------------------------------------- CmObject

bool AudioCluster::isEqual(const CmObject* other) const {
    if (other == this) return true;
    if (!other || !other->isA("AudioCluster")) return false;
    return rangeEquals(*static_cast<const AudioCluster*>(other), 0, totalFrames(), false);
}

// ---------------------------------------------------------------- AudioStream

AudioStream* AudioCluster::getMainStream() const {
    return static_cast<AudioStream*>(substreams.getFirst());
}

AudioFile* AudioCluster::getAudioFile() const {
    AudioStream* main = getMainStream();
    return main ? main->asAudioFile() : nullptr;
}

AudioFile* AudioCluster::getAudioFileAt(int32 index) const {
    if (index < 0) return nullptr;
    for (AudioStream* stream : substreamVector()) {
        AudioFile* file = stream->asAudioFile();
        if (file && index-- == 0) return file;
    }
    return nullptr;
}

int32 AudioCluster::countAudioFiles() const {
    int32 count = 0;
    for (AudioStream* stream : substreamVector())
        if (stream->asAudioFile()) ++count;
    return count;
}

FPath* AudioCluster::getPath() {
    AudioStream* main = getMainStream();
    return main ? main->getPath() : nullptr;
}

bool AudioCluster::setPath(FPath* path) {
    AudioFile* file = getAudioFile();
    if (!file) return true;
    const bool wasMissing = isWholeFile() && !file->isAccessible();
    file->setPath(path);
    if (wasMissing && file->isAccessible()) {
        if (AClusterSegment* first = getSegment(0)) first->length = std::max<int64>(0, file->getFrameCount());
    }
    return true;
}

void AudioCluster::setMark(bool on) {
    if (AudioFile* file = getAudioFile()) file->setMark(on);
}

bool AudioCluster::hasMark() const {
    AudioFile* file = getAudioFile();
    return file && file->hasMark();
}

bool AudioCluster::isReadOnly() const {
    if (segments.getCount() > 1) return true;
    AudioFile* file = getAudioFile();
    return file && file->isReadOnly();
}

bool AudioCluster::removeFile() {
    bool all = true;
    for (AudioStream* stream : substreamVector())
        if (AudioFile* file = stream->asAudioFile()) all = file->removeFile() && all;
    return all;
}

bool AudioCluster::getSpeakerArrangement(ASpeakerArrangement& arrangement) {
    if (AudioStream* main = getMainStream()) return main->getSpeakerArrangement(arrangement);
    return AudioStream::getSpeakerArrangement(arrangement);
}

AudioAccessStream* AudioCluster::openAccess(int32 accessFlags) {
    auto* access = new AudioClusterAccessStream(this, accessFlags);
    if (access->countAccessors() > 0) return access;
    access->close();
    access->release();
    return nullptr;
}

AudioAccessStream* AudioCluster::createAccess(int32 accessFlags) {
    if (substreams.getCount() > 1) return nullptr;
    AudioStream* main = getMainStream();
    if (!main) return nullptr;
    AudioAccessStream* fileAccess = main->createAccess(accessFlags);
    if (!fileAccess) return nullptr;
    // The accessor closes and releases the file's access stream at its end.
    CmRef<AudioAccessor> accessor(new AudioAccessor(fileAccess, 1, true));
    auto* access = new AudioClusterAccessStream(this, accessor.get());
    if (access->countAccessors() > 0) return access;
    access->close();
    access->release();
    return nullptr;
}

int32 AudioCluster::getFrameFormat() {
    AudioStream* main = getMainStream();
    return main ? main->getFrameFormat() : AudioStream::getFrameFormat();
}

int16 AudioCluster::getFrameSize() {
    AudioStream* main = getMainStream();
    return main ? main->getFrameSize() : AudioStream::getFrameSize();
}

int16 AudioCluster::getByteOrder() {
    AudioStream* main = getMainStream();
    return main ? main->getByteOrder() : AudioStream::getByteOrder();
}

int16 AudioCluster::getChannels() {
    AudioStream* main = getMainStream();
    return main ? main->getChannels() : AudioStream::getChannels();
}

float AudioCluster::getSampleRate() {
    AudioStream* main = getMainStream();
    return main ? main->getSampleRate() : AudioStream::getSampleRate();
}

int32 AudioCluster::getSampleFormat() {
    AudioStream* main = getMainStream();
    return main ? main->getSampleFormat() : AudioStream::getSampleFormat();
}

int16 AudioCluster::getSampleSize() {
    AudioStream* main = getMainStream();
    return main ? main->getSampleSize() : AudioStream::getSampleSize();
}

bool AudioCluster::isAccessible() {
    const std::vector<AudioStream*> streams = substreamVector();
    for (AudioStream* stream : streams) {
        if (stream->isAccessible()) continue;
        // An unused inaccessible file does not matter.
        if (streams.size() == 1 || usesStream(stream)) return false;
    }
    const std::vector<AClusterSegment*> list = segmentVector();
    for (AClusterSegment* segment : list) {
        if (!segment->stream) continue;
        const int64 frames = segment->stream->getFrameCount();
        if (segment->offset <= frames && segment->length <= frames - segment->offset) continue;
        if (list.size() > 1) return false;
        // A single piece over a stream that became shorter is cut to what is left; a
        // length never goes negative, so nothing is left when the offset is past the end.
        const int64 left = frames - segment->offset;
        segment->length = std::max<int64>(0, left);
        if (left < 0) return false;
    }
    return true;
}

// ---------------------------------------------------------------- substreams

bool AudioCluster::makeMainStream(AudioStream* stream) {
    if (!stream || !substreams.contains(stream)) return false;
    if (substreams.getFirst() == stream) return true;
    // Relinked in mode 0 so that the list's reference stays.
    substreams.setOwnership(kCmReferencesOnly);
    substreams.remove(stream);
    substreams.prepend(stream);
    substreams.setOwnership(kCmSharing);
    return true;
}

bool AudioCluster::removeUnusedFiles() {
    AudioStream* main = getMainStream();
    for (AudioStream* stream : substreamVector()) {
        if (stream == main || !stream->asAudioFile() || usesStream(stream)) continue;
        substreams.remove(stream);
    }
    return true;
}

void AudioCluster::clear() {
    segments.removeAll();
    substreams.removeAll();
}

// ---------------------------------------------------------------- segment queries

AClusterSegment* AudioCluster::findSegmentAt(int64 position) const {
    for (AClusterSegment* segment : segmentVector()) {
        if (!segment->stream) continue;
        if (position <= 0 || segment->getLast() >= position) return segment;
    }
    return nullptr;
}

AClusterSegment* AudioCluster::nextSegmentWithStream(const AClusterSegment* segment) const {
    const std::vector<AClusterSegment*> list = segmentVector();
    auto found = std::find(list.begin(), list.end(), segment);
    if (found == list.end()) return nullptr;
    for (++found; found != list.end(); ++found)
        if ((*found)->stream) return *found;
    return nullptr;
}

void AudioCluster::collectSegments(int64 from, int64 to, CmContainer& container) const {
    bool started = false;
    for (AClusterSegment* segment : segmentVector()) {
        if (!started && segment->getEnd() <= from) continue;
        started = true;
        if (segment->start > to) break;
        container.add(segment);
    }
}

bool AudioCluster::isWholeFile() {
    const int32 count = segments.getCount();
    if (count > 1) return false;
    AudioFile* file = getAudioFile();
    if (count == 0) return !file || file->getFrameCount() == 0;
    AClusterSegment* only = getSegment(0);
    if (only->stream != static_cast<AudioStream*>(file)) return false;
    if (!file) return true;
    return only->offset == 0 && only->length == file->getFrameCount();
}

bool AudioCluster::fitFirstSegmentToFile() {
    AudioFile* file = getAudioFile();
    AClusterSegment* first = getSegment(0);
    if (!file || !first) return false;
    const int64 frames = std::max<int64>(0, file->getFrameCount());
    if (first->length == frames) return false;
    first->length = frames;
    return true;
}

bool AudioCluster::fitSegmentsToFile(int32 index) {
    AudioFile* file = getAudioFileAt(index);
    if (!file || !file->isAccessible()) return false;
    const int64 frames = file->getFrameCount();
    const std::vector<AClusterSegment*> list = segmentVector();
    for (AClusterSegment* segment : list) {
        if (segment->stream != static_cast<AudioStream*>(file)) continue;
        if (segment->offset <= frames && segment->length <= frames - segment->offset) continue;
        if (list.size() > 1) return false;
        const int64 cut = frames - segment->offset;
        if (cut < 0) return false;
        segment->length = cut;
    }
    return true;
}

// ---------------------------------------------------------------- edits

bool AudioCluster::rangeEquals(const AudioCluster& other, int64 from, int64 count,
                               bool identical) const {
    if (from < 0) {
        if (count < std::numeric_limits<int64>::min() - from) return true;
        count += from;
        if (count < 1) return true;
        from = 0;
    }
    const std::vector<AClusterSegment*> own = segmentVector();
    const std::vector<AClusterSegment*> others = other.segmentVector();
    auto firstAt = [from](const std::vector<AClusterSegment*>& list) {
        std::size_t i = 0;
        while (i < list.size() && list[i]->getLast() < from) ++i;
        return i;
    };
    std::size_t i = firstAt(own);
    std::size_t j = firstAt(others);
    int64 endP = 0;
    int64 endQ = 0;
    for (;;) {
        const bool haveP = i < own.size();
        const bool haveQ = j < others.size();
        if (!haveP || !haveQ) return !haveP && !haveQ;
        const AClusterSegment& p = *own[i];
        const AClusterSegment& q = *others[j];
        if (identical) {
            if (p.stream != q.stream) return false;
        } else if (p.stream != q.stream &&
                   !(p.stream && q.stream && p.stream->isEqual(q.stream))) {
            return false;
        }
        if ((p.offset - p.start) + endP != (q.offset - q.start) + endQ) return false;
        endP = p.getEnd() - from;
        endQ = q.getEnd() - from;
        if (endP >= count && endQ >= count) return true;
        ++i;
        ++j;
    }
}

AudioCluster* AudioCluster::createSubCluster(int64 from, int64 count) {
    if (from == std::numeric_limits<int64>::min()) return nullptr;
    // The main stream stays the first substream; its length is not asked for.
    CmRef<AudioCluster> result(new AudioCluster);
    result->addSubstream(getMainStream());
    int64 shift = 0;
    if (from < 0) {
        result->appendSegment(new AClusterSegment(nullptr, 0, 0, -from));
        count = count < std::numeric_limits<int64>::min() - from ? 0 : count + from;
        shift = -from;
        from = 0;
    }
    if (count > 0) {
        int64 copied = 0;
        for (AClusterSegment* segment : segmentVector()) {
            if (from > 0 && segment->getLast() < from) continue;
            const int64 skip = copied + from - segment->start;
            const int64 frames = std::min(segment->length - skip, count);
            if (frames <= 0) continue;
            result->appendSegment(new AClusterSegment(segment->stream, segment->offset + skip,
                                                      shift + copied, frames));
            result->addSubstream(segment->stream);
            copied += frames;
            count -= frames;
            if (count == 0) break;
        }
    }
    if (result->segments.getCount() == 0) return nullptr;
    return result.detach();
}

bool AudioCluster::insert(int64 position, int64 count, AudioStream* source) {
    if (position < 0 || count < 0) return false;
    if (source && source->getFrameCount() < count) return false;
    const int64 total = totalFrames();
    if (count > kAclusMax - std::max(position, total)) return false;

    // The new pieces, each with its fresh reference until the list takes it.
    std::vector<AClusterSegment*> pieces;
    auto dropPieces = [&pieces]() {
        for (AClusterSegment* piece : pieces) piece->releaseCount();
        pieces.clear();
    };
    if (!source) {
        pieces.push_back(new AClusterSegment(nullptr, 0, position, count));
    } else if (source->isA("AudioCluster")) {
        auto* cluster = static_cast<AudioCluster*>(source);
        int64 taken = 0;
        // A copy of the list first: the source may be this very cluster.
        for (AClusterSegment* segment : cluster->segmentVector()) {
            const int64 frames = std::min(segment->length, count - taken);
            pieces.push_back(
                new AClusterSegment(segment->stream, segment->offset, position + taken, frames));
            addSubstream(segment->stream);
            taken += frames;
            if (taken >= count) break;
        }
    } else {
        pieces.push_back(new AClusterSegment(source, 0, position, count));
        addSubstream(source);
    }

    std::vector<AClusterSegment*> list = segmentVector();
    const int64 last = list.empty() ? -1 : list.back()->getLast();
    if (last < position) {
        if (last + 1 < position)
            list.push_back(new AClusterSegment(nullptr, 0, last + 1, position - last - 1));
        list.insert(list.end(), pieces.begin(), pieces.end());
        pieces.clear();
    } else {
        std::ptrdiff_t index = -1;
        if (position == 0) {
            index = 0;
        } else {
            for (std::size_t i = 0; i < list.size(); ++i) {
                AClusterSegment& segment = *list[i];
                if (segment.getEnd() == position) {
                    index = static_cast<std::ptrdiff_t>(i) + 1;
                    break;
                }
                if (segment.start < position && position < segment.getEnd()) {
                    // The head before the position goes in front; the segment itself
                    // becomes the tail.
                    const int64 headLength = position - segment.start;
                    auto* head = new AClusterSegment(segment.stream, segment.offset,
                                                     segment.start, headLength);
                    segment.offset += headLength;
                    segment.start = position;
                    segment.length -= headLength;
                    list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), head);
                    index = static_cast<std::ptrdiff_t>(i) + 1;
                    break;
                }
                if (segment.start >= position && segment.getLast() >= position + count - 1) {
                    dropPieces();
                    return false;
                }
            }
        }
        if (index < 0) {
            dropPieces();
            return false;
        }
        const std::size_t after = static_cast<std::size_t>(index) + pieces.size();
        list.insert(list.begin() + index, pieces.begin(), pieces.end());
        pieces.clear();
        for (std::size_t i = after; i < list.size(); ++i) list[i]->start += count;
    }
    setSegmentOrder(list);
    compact();
    return true;
}

bool AudioCluster::removeRange(int64 position, int64 count) {
    if (count < 0) return false;
    // Frames before 0 belong to no segment: shifting the rest by them would break the
    // tiling.
    if (position < 0) {
        count = count < -position ? 0 : count + position;
        position = 0;
    }
    if (count > kAclusMax - position) count = kAclusMax - position;
    if (position == 0 && count >= totalFrames()) {
        segments.removeAll();
        appendSegment(new AClusterSegment(nullptr, 0, 0, 0));
        return true;
    }
    const int64 rangeEnd = position + count;
    const int64 rangeLast = rangeEnd - 1;
    std::vector<AClusterSegment*> list = segmentVector();
    std::vector<AClusterSegment*> removed;
    AClusterSegment* anchor = nullptr;
    AClusterSegment* split = nullptr;
    AClusterSegment* last = nullptr;
    for (std::size_t i = 0; i < list.size();) {
        AClusterSegment* segment = list[i];
        if (segment->getEnd() == position) {
            anchor = segment;
            ++i;
            continue;
        }
        if (segment->getLast() >= position) {
            if (position > segment->start && rangeLast < segment->getLast()) {
                split = segment;
                break;
            }
            if (!anchor) anchor = segment;
            const bool covered = segment->start >= position && segment->getLast() <= rangeLast;
            const bool ends = segment->getLast() >= rangeLast;
            if (covered) {
                removed.push_back(segment);
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
            if (ends) {
                last = segment;
                break;
            }
            continue;
        }
        ++i;
    }
    auto indexOf = [&list](const AClusterSegment* segment) {
        return static_cast<std::size_t>(std::find(list.begin(), list.end(), segment) - list.begin());
    };
    if (split) {
        const std::size_t at = indexOf(split);
        auto* head = new AClusterSegment(split->stream, split->offset, split->start,
                                         position - split->start);
        const int64 tailLength = split->getEnd() - rangeEnd;
        split->offset = split->offset + split->length - tailLength;
        split->start = rangeEnd;
        split->length = tailLength;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), head);
        for (std::size_t i = at + 1; i < list.size(); ++i) list[i]->start -= count;
    } else if (position != 0 || !last) {
        if (anchor && anchor->start < position && position < anchor->getEnd())
            anchor->length = position - anchor->start;
        if (last && last != anchor && last->start >= position && last->start < rangeEnd) {
            const int64 cut = rangeEnd - last->start;
            last->offset += cut;
            last->start += cut;
            last->length -= cut;
        }
        if (anchor) {
            const std::size_t at = indexOf(anchor);
            for (std::size_t i = at + 1; i < list.size(); ++i) list[i]->start -= count;
        }
    } else {
        const int64 cut = rangeEnd - last->start;
        last->offset += cut;
        last->start += cut;
        last->length -= cut;
        for (AClusterSegment* segment : list) segment->start -= count;
    }
    setSegmentOrder(list);
    for (AClusterSegment* segment : removed) segment->releaseCount();
    compact();
    return true;
}

bool AudioCluster::replaceRange(int64 position, int64 count, AudioStream* source) {
    if (!removeRange(position, count)) return false;
    return insert(position, count, source);
}

AudioCluster* AudioCluster::silenceRange(int64 position, int64 count) {
    CmRef<AudioCluster> result(createSubCluster(position, count));
    if (!result) return nullptr;
    CmRef<AudioCluster> silence(new AudioCluster);
    silence->addSubstream(getMainStream());
    silence->appendSegment(new AClusterSegment(nullptr, 0, 0, count));
    if (!replaceRange(position, count, silence.get())) return nullptr;
    return result.detach();
}

void AudioCluster::compact() {
    const std::vector<AClusterSegment*> list = segmentVector();
    std::vector<AClusterSegment*> kept;
    std::vector<AClusterSegment*> removed;
    AClusterSegment* k = nullptr;
    for (AClusterSegment* segment : list) {
        if (segment->length <= 0) {
            removed.push_back(segment);
            continue;
        }
        if (k && ((k->stream && k->stream == segment->stream &&
                   k->offset + k->length == segment->offset) ||
                  (!k->stream && !segment->stream))) {
            k->length += segment->length;
            removed.push_back(segment);
            continue;
        }
        k = segment;
        kept.push_back(segment);
    }
    if (removed.empty()) return;
    setSegmentOrder(kept);
    for (AClusterSegment* segment : removed) segment->releaseCount();
}

AudioCluster* AudioCluster::createNewVersion(FPath* folder, bool temporary) {
    FPath* own = getPath();
    if (!own) return nullptr;
    if (folder && !folder->isFolder()) return nullptr;
    CmRef<FPath> path(static_cast<FPath*>(own->clone()));
    if (!path) return nullptr;
    if (folder) {
        FString inside;
        folder->getFullPath(inside);
        path->setFolder(inside.getText());
    }

    AclusNameParts ours = aclusSplitName(aclusBareName(*own).getText());
    int64 number = ours.number >= 0 ? ours.number + 1 : 1;
    for (AudioStream* stream : substreamVector()) {
        AudioFile* file = stream->asAudioFile();
        FPath* filePath = file ? file->getPath() : nullptr;
        if (!filePath) continue;
        if (folder && filePath->folderText().compare(path->folderText()) != 0) continue;
        const AclusNameParts theirs = aclusSplitName(aclusBareName(*filePath).getText());
        if (theirs.base.compare(ours.base) != 0) continue;
        number = std::max(number, theirs.number >= 0 ? theirs.number + 1 : 0);
    }
    char name[kAclusNameRoom];
    std::snprintf(name, sizeof name, "%s%d", ours.base.getText(), static_cast<int>(number));
    path->setName(name);
    path->setFileType(own->getFileType());
    path->applyExtension(false);
    path->makeUnique();

    CmRef<AudioCluster> result(new AudioCluster(path.get(), true));
    if (AudioFile* file = result->getAudioFile()) {
        if (temporary) file->setFileFlags(AudioFile::kTemporary, true);
        file->takeFormat(getMainStream(), false);
    }
    if (AClusterSegment* first = result->getSegment(0)) first->length = 0;
    return result.detach();
}

// ---------------------------------------------------------------- persistence

bool AudioCluster::writeBinary(FBinaryArchive& archive) {
    AudioFile* file = getAudioFile();
    if (!archive.writeObject(file ? file->getPath() : nullptr)) return false;
    return substreams.writeBinary(archive) && segments.writeBinary(archive) &&
           archive.getError() == kArchiveOk;
}

bool AudioCluster::adoptSegment(AClusterSegment& read) {
    AudioStream* stream = read.stream;
    if (stream && !substreams.contains(stream)) {
        if (wouldContainSelf(stream)) return false;
        substreams.append(stream);
    }
    appendSegment(new AClusterSegment(stream, read.offset, read.start, read.length));
    read.dropRestoredReference();
    return true;
}

bool AudioCluster::checkTiling() {
    int64 running = 0;
    for (AClusterSegment* segment : segmentVector()) {
        if (segment->length < 0) return false;
        if (segment->stream && (segment->offset < 0 || segment->offset > kAclusMax - segment->length))
            return false;
        if (segment->length > kAclusMax - running) return false;
        // Starts are rebuilt from the lengths: list order is the cluster order.
        segment->start = running;
        running += segment->length;
    }
    return true;
}

bool AudioCluster::readBinary(FBinaryArchive& archive) {
    clear();
    CmRef<CmObject> path(archive.readObject("FPath"));
    if (archive.getError() != kArchiveOk) return false;
    CmLinkedList readStreams;
    CmLinkedList readSegments;
    bool complete = readStreams.readBinary(archive) && readSegments.readBinary(archive);
    if (complete) {
        std::unique_ptr<CmIterator> it = readStreams.newIterator();
        while (complete && !it->isDone()) {
            CmObject* element = it->next();
            if (!element || !element->isA("AudioStream")) continue;
            auto* stream = static_cast<AudioStream*>(element);
            if (substreams.contains(stream)) continue;
            if (wouldContainSelf(stream)) {
                complete = false;
                break;
            }
            substreams.append(stream);
        }
        it = readSegments.newIterator();
        while (complete && !it->isDone()) {
            CmObject* element = it->next();
            if (!element || !element->isA("AClusterSegment")) {
                complete = false;
                break;
            }
            complete = adoptSegment(*static_cast<AClusterSegment*>(element));
        }
    }
    if (complete) complete = checkTiling();
    if (!complete) {
        clear();
        return archive.failed();
    }
    return archive.getError() == kArchiveOk;
}

bool AudioCluster::storeAttributes(FAttributes& attributes) {
    for (AudioStream* stream : substreamVector()) {
        stream->addRefCount();  // shared: the tree holds a reference of its own
        if (!attributes.queueObject("Substreams", stream, true)) {
            stream->releaseCount();
            return false;
        }
    }
    for (AClusterSegment* segment : segmentVector())
        if (!attributes.queueMember("Segments", segment, false)) return false;
    return true;
}

bool AudioCluster::restoreAttributes(FAttributes& attributes) {
    bool complete = true;
    attributes.resetQueue("Substreams");
    const int32 streams = attributes.getQueueCount("Substreams");
    for (int32 i = 0; i < streams && complete; ++i) {
        CmRef<CmObject> object(attributes.unqueueObject("Substreams", "AudioStream"));
        if (!object) continue;
        auto* stream = static_cast<AudioStream*>(object.get());
        if (substreams.contains(stream)) continue;
        if (wouldContainSelf(stream)) {
            complete = false;
            break;
        }
        substreams.append(stream);
    }
    attributes.resetQueue("Substreams");

    attributes.resetQueue("Segments");
    const int32 pieces = attributes.getQueueCount("Segments");
    for (int32 i = 0; i < pieces && complete; ++i) {
        CmRef<AClusterSegment> read(new AClusterSegment);
        complete = attributes.unqueueMember("Segments", read.get()) && adoptSegment(*read);
    }
    attributes.resetQueue("Segments");

    if (complete) complete = checkTiling();
    if (!complete) clear();
    return complete;
}
