#include "frame/source/base/fmessage.h"

#include <new>

#include "frame/source/base/cmorderedarray.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fhostclasses.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstoredcount.h"
#include "frame/source/storage/fstream.h"

using Krelthorn::int16;
using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::tresult;
using Krelthorn::uint16;

namespace Krelthorn {

const TUID IMessage::iid = KRELTHORN_UID(0x92CBE028, 0x8E62421D, 0x99DDE035, 0x08F85990);

}  // namespace Krelthorn

CM_DEFINE_CLASS(FMessage, CmObject);

namespace {

// The smallest stored argument: a name length of 0 and the 16-bit flags. A count that
// the bytes left cannot hold at this size is a damaged or hostile stream.
constexpr int64 kMessageMinCellBytes = 4 + 2;

Krelthorn::FUnknown* messageCreateInterface() {
    FMessage* message = new (std::nothrow) FMessage;
    return message ? message->getMessageInterface() : nullptr;
}

void messageRegisterCreateFunction() {
    registerCreateFunction(Krelthorn::IMessage::iid, &messageCreateInterface);
}

// Queued now, entered into the host class list when the application starts.
const FClassRegistrar messageRegistrar(messageRegisterCreateFunction);

FStringIDAttribute* messageCellAt(const CmOrderedArray& list, int32 index) {
    return static_cast<FStringIDAttribute*>(list.at(index));
}

bool messageCellIsWritten(const FStringIDAttribute& cell) {
    return !(cell.getFlags() & FAttributeValue::kMarker1) &&
           cell.getType() != FAttributeValue::kPointer;
}

// Marks a failed read or write unless the archive already knows a reason.
void messageArchiveFailed(FBinaryArchive& archive) {
    if (archive.getError() == kArchiveOk) archive.setError(kArchiveReadFailed);
}

}  // namespace

FMessage::FMessage() noexcept = default;

FMessage::FMessage(const char* text) { name.assignChars(text); }

FMessage::FMessage(const FMessage& other) : CmObject(other), name(other.name) {
    const int32 count = other.countArguments();
    for (int32 i = 0; i < count; ++i) {
        const FStringIDAttribute* cell = messageCellAt(*other.arguments, i);
        if (cell->getFlags() & FAttributeValue::kMarker2) continue;
        ensureArguments();
        auto* copy = new FStringIDAttribute(*cell);
        if (!arguments->add(copy)) copy->releaseCount();
    }
}

FMessage::~FMessage() {
    if (arguments) arguments->releaseCount();
}

tresult FMessage::queryInterface(const Krelthorn::TUID iid, void** obj) {
    if (obj && iid && Krelthorn::uidEquals(iid, Krelthorn::IMessage::iid)) {
        addRefCount();
        *obj = static_cast<Krelthorn::IMessage*>(&face);
        return Krelthorn::kResultOk;
    }
    return CmObject::queryInterface(iid, obj);
}

const char* FMessage::getName() const noexcept {
    const char* text = name.getText();
    return text ? text : "";
}

void FMessage::setName(const char* text) { name.assignChars(text); }

bool FMessage::hasName(const char* text) const {
    return name.compareChars(text, Krelthorn::kCompareDefault) == 0;
}

int32 FMessage::indexOfArgument(const char* argumentName) const {
    if (!arguments || !argumentName) return -1;
    // Lower bound by name; the list is kept sorted by the cells' own order.
    int32 low = 0;
    int32 high = arguments->getCount();
    while (low < high) {
        const int32 middle = low + (high - low) / 2;
        if (FStringIDAttribute::compareNames(messageCellAt(*arguments, middle)->getName().getText(),
                                             argumentName) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < arguments->getCount() &&
        FStringIDAttribute::compareNames(messageCellAt(*arguments, low)->getName().getText(),
                                         argumentName) == 0)
        return low;
    return -1;
}

FStringIDAttribute* FMessage::findArgument(const char* argumentName) const {
    const int32 index = indexOfArgument(argumentName);
    return index >= 0 ? messageCellAt(*arguments, index) : nullptr;
}

FStringIDAttribute* FMessage::argumentAt(int32 index) const {
    if (!arguments || index < 0 || index >= arguments->getCount()) return nullptr;
    return messageCellAt(*arguments, index);
}

FStringIDAttribute* FMessage::cellFor(const char* argumentName, uint16 markerBits) {
    if (!argumentName) return nullptr;
    if (FStringIDAttribute* cell = findArgument(argumentName)) return cell;
    ensureArguments();
    auto* cell = new FStringIDAttribute(argumentName, markerBits);
    if (arguments->add(cell)) return cell;
    cell->releaseCount();
    return nullptr;
}

bool FMessage::setInt(const char* argumentName, int64 value) {
    FStringIDAttribute* cell = cellFor(argumentName, 0);
    if (cell) cell->setInt(value);
    return cell != nullptr;
}

bool FMessage::setFloat(const char* argumentName, double value) {
    FStringIDAttribute* cell = cellFor(argumentName, 0);
    if (cell) cell->setFloat(value);
    return cell != nullptr;
}

bool FMessage::setString(const char* argumentName, const char* text) {
    FStringIDAttribute* cell = cellFor(argumentName, 0);
    if (cell) cell->setString(text, false);
    return cell != nullptr;
}

bool FMessage::setObject(const char* argumentName, CmObject* object, bool owned) {
    if (!object) {
        removeArgument(argumentName);
        return true;
    }
    FStringIDAttribute* cell = cellFor(argumentName, 0);
    if (!cell) {
        // The reference was handed over: it must not leak.
        if (owned) object->releaseCount();
        return false;
    }
    cell->setObject(object, owned ? FAttributeValue::kOwned : uint16{0});
    return true;
}

bool FMessage::setUnknown(const char* argumentName, Krelthorn::FUnknown* unknown) {
    if (!unknown) {
        removeArgument(argumentName);
        return true;
    }
    FStringIDAttribute* cell = cellFor(argumentName, 0);
    if (cell) cell->setInterface(unknown, FAttributeValue::kShared);
    return cell != nullptr;
}

bool FMessage::setPointer(const char* argumentName, void* pointer) {
    FStringIDAttribute* cell = cellFor(argumentName, 1);  // caller bit 0: transient
    if (cell) cell->setPointer(pointer);
    return cell != nullptr;
}

int64 FMessage::getInt(const char* argumentName) const {
    const FStringIDAttribute* cell = findArgument(argumentName);
    return cell ? cell->getInt() : 0;
}

double FMessage::getFloat(const char* argumentName) const {
    const FStringIDAttribute* cell = findArgument(argumentName);
    return cell ? cell->getFloat() : 0.0;
}

const char* FMessage::getString(const char* argumentName) const {
    const FStringIDAttribute* cell = findArgument(argumentName);
    return cell ? cell->getString() : nullptr;
}

CmObject* FMessage::getObject(const char* argumentName) const {
    const FStringIDAttribute* cell = findArgument(argumentName);
    if (!cell) return nullptr;
    if (cell->getType() == FAttributeValue::kObject) return cell->getObject();
    if (cell->getType() == FAttributeValue::kInterface)
        return objectFromUnknown(cell->getInterface(), "CmObject");
    return nullptr;
}

Krelthorn::FUnknown* FMessage::getUnknown(const char* argumentName) const {
    const FStringIDAttribute* cell = findArgument(argumentName);
    if (!cell) return nullptr;
    if (cell->getType() == FAttributeValue::kInterface) return cell->getInterface();
    if (cell->getType() == FAttributeValue::kObject) return cell->getObject();
    return nullptr;
}

void* FMessage::getPointer(const char* argumentName) const {
    const FStringIDAttribute* cell = findArgument(argumentName);
    return cell ? cell->getPointer() : nullptr;
}

bool FMessage::hasArgument(const char* argumentName) const {
    return indexOfArgument(argumentName) >= 0;
}

bool FMessage::removeArgument(const char* argumentName) {
    const int32 index = indexOfArgument(argumentName);
    return index >= 0 && arguments->removeAt(index);
}

int32 FMessage::countArguments() const noexcept { return arguments ? arguments->getCount() : 0; }

void FMessage::ensureArguments() {
    if (arguments) return;
    arguments = new CmOrderedArray(0, 10);
    arguments->setOwnership(kCmOwning);
}

void FMessage::clearArguments() {
    ensureArguments();
    arguments->removeAll();
}

bool FMessage::writeBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) {
        messageArchiveFailed(archive);
        return false;
    }
    int32 written = 0;
    const int32 count = countArguments();
    for (int32 i = 0; i < count; ++i) {
        if (messageCellIsWritten(*messageCellAt(*arguments, i))) ++written;
    }
    if (!writeStream(name, *stream) || !stream->writeInt32(written)) {
        messageArchiveFailed(archive);
        return false;
    }
    bool ok = true;
    for (int32 i = 0; i < count; ++i) {
        FStringIDAttribute* cell = messageCellAt(*arguments, i);
        if (messageCellIsWritten(*cell) && !cell->writeBinary(archive)) ok = false;
    }
    return ok && archive.getError() == kArchiveOk;
}

bool FMessage::readBinary(FBinaryArchive& archive) {
    FStream* stream = archive.getStream();
    if (!stream) {
        messageArchiveFailed(archive);
        return false;
    }
    FString readName;
    int32 count = 0;
    if (!readStream(readName, *stream) || !stream->readInt32(count)) {
        messageArchiveFailed(archive);
        return false;
    }
    name = readName;
    if (count == 0) return true;
    // A count the remaining bytes cannot hold would only spin through failing reads; on
    // a stream of unknown length the cells stop where the bytes do.
    FStoredCount cells(*stream, count, kMessageMinCellBytes);
    if (!cells.fits()) {
        archive.setError(kArchiveReadFailed);
        return false;
    }
    clearArguments();
    for (int32 i = 0; i < count; ++i) {
        if (archive.getError() != kArchiveOk) return false;  // the stream became invalid
        if (!cells.next()) {
            archive.setError(kArchiveReadFailed);
            return false;
        }
        auto* cell = new FStringIDAttribute;
        if (cell->readBinary(archive)) {
            // A repeated name replaces the earlier argument: names stay unique.
            const int32 existing = indexOfArgument(cell->getName().getText());
            if (existing >= 0) arguments->removeAt(existing);
            if (!arguments->add(cell)) cell->releaseCount();
            continue;
        }
        cell->releaseCount();
        const int32 error = archive.getError();
        if (error == kArchiveOk || error == kArchiveReadFailed ||
            error == kArchiveObjectReadFailed) {
            archive.setError(kArchiveOk);
            continue;
        }
        return false;
    }
    return true;
}

tresult FMessage::Face::setName(const char* text) {
    owner->setName(text);
    return Krelthorn::kResultOk;
}

tresult FMessage::Face::setInt(const char* argumentName, int64 value) {
    return owner->setInt(argumentName, value) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

tresult FMessage::Face::getInt(const char* argumentName, int64* value) {
    const FStringIDAttribute* cell = owner->findArgument(argumentName);
    if (value) *value = cell ? cell->getInt() : 0;
    return cell ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

tresult FMessage::Face::setFloat(const char* argumentName, double value) {
    return owner->setFloat(argumentName, value) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

tresult FMessage::Face::getFloat(const char* argumentName, double* value) {
    const FStringIDAttribute* cell = owner->findArgument(argumentName);
    if (value) *value = cell ? cell->getFloat() : 0.0;
    return cell ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

tresult FMessage::Face::setString(const char* argumentName, const char* text) {
    return owner->setString(argumentName, text) ? Krelthorn::kResultOk : Krelthorn::kResultFalse;
}

tresult FMessage::Face::setUnknown(const char* argumentName, Krelthorn::FUnknown* unknown) {
    return owner->setUnknown(argumentName, unknown) ? Krelthorn::kResultOk
                                                    : Krelthorn::kResultFalse;
}

Krelthorn::FUnknown* FMessage::Face::getUnknown(const char* argumentName) {
    return owner->getUnknown(argumentName);
}
