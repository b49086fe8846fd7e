#pragma once
// FAttributeList<Cell, Key, Array>: the mix-in that gives project events, clips,
// manipulators and edit candidates a set of extra attributes keyed by a 32-bit id
// (FIntIDAttribute) or by a name (FStringIDAttribute). It holds one pointer to an array
// of cells, null until the first set; the array is then made empty with growth step 10,
// owning its cells. With CmOrderedArray the cells stay sorted by key (binary search);
// with CmArray they keep insertion order (linear search). At most one cell per key.
//
// Setters answer true, or false when the array cannot grow (nothing changed then).
//
// Object modes: 1 the cell takes over the caller's reference, 2 the cell adds a
// reference of its own, 0 borrowed. Caller bits (2-bit argument) become the cell's
// marker bits 0x40 / 0x80, applied only when a cell is created.
//
// Binary list form: a 32-bit count of the cells without 0x40 and 0x200, then each such
// cell's own binary form (no class information in front).
//
// Threading: none; the owner guards a list shared between threads.

#include <cstring>
#include <type_traits>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmorderedarray.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/storage/fbinaryarchive.h"
#include "frame/source/storage/fstream.h"

template <class Cell, class Key, class Array>
class FAttributeList {
    static_assert(std::is_same_v<Cell, FIntIDAttribute> ||
                  std::is_same_v<Cell, FStringIDAttribute>);
    static_assert(std::is_same_v<Array, CmOrderedArray> || std::is_same_v<Array, CmArray>);
    static constexpr bool kIdKeyed = std::is_same_v<Cell, FIntIDAttribute>;
    static constexpr bool kSorted = std::is_same_v<Array, CmOrderedArray>;

public:
    FAttributeList() noexcept = default;
    // A new array holding copies of the other's cells (cell copy rules).
    FAttributeList(const FAttributeList& other) : attributes(copyArray(other.attributes)) {}
    FAttributeList& operator=(const FAttributeList& other) {
        if (&other != this) {
            Array* copy = copyArray(other.attributes);
            if (attributes) attributes->releaseCount();
            attributes = copy;
        }
        return *this;
    }
    // Releases the array, and with it every cell and what the cells hold by their bits.
    ~FAttributeList() {
        if (attributes) attributes->releaseCount();
    }

    // The array, null until the first set.
    Array* getAttributeList() const noexcept { return attributes; }
    // The array, made on first use.
    Array& makeAttributeList() {
        if (!attributes) {
            attributes = new Array(0, 10);
            attributes->setOwnership(kCmOwning);
        }
        return *attributes;
    }
    Krelthorn::int32 getAttributeCount() const noexcept {
        return attributes ? attributes->getCount() : 0;
    }

    // --- binary list form ---

    // False at the first cell that cannot be written.
    bool writeAttributeList(FBinaryArchive& archive) const {
        FStream* stream = archive.getStream();
        if (!stream) return false;
        const Krelthorn::int32 count = getAttributeCount();
        Krelthorn::int32 stored = 0;
        for (Krelthorn::int32 i = 0; i < count; ++i) {
            if (isStored(*cellAt(*attributes, i))) ++stored;
        }
        if (!stream->writeInt32(stored)) return false;
        for (Krelthorn::int32 i = 0; i < count; ++i) {
            Cell* cell = cellAt(*attributes, i);
            if (isStored(*cell) && !cell->writeBinary(archive)) return false;
        }
        return archive.getError() == kArchiveOk;
    }
    // Empties the list, then reads the stored cells. A cell that fails with
    // kArchiveReadFailed or kArchiveObjectReadFailed is dropped, the error cleared, and
    // reading goes on; any other failure answers false (the cells read so far stay). A
    // negative count or one beyond the bytes left answers false before any cell is
    // read. A key met twice keeps the later cell.
    bool readAttributeList(FBinaryArchive& archive) {
        if (attributes) attributes->removeAll();
        FStream* stream = archive.getStream();
        Krelthorn::int32 stored = 0;
        if (!stream || !stream->readInt32(stored) || stored < 0) return false;
        // Every cell takes at least its 16-bit flags.
        const Krelthorn::int64 left = archiveBytesLeft(archive);
        if (left >= 0 && static_cast<Krelthorn::int64>(stored) * 2 > left) return false;
        for (Krelthorn::int32 i = 0; i < stored; ++i) {
            CmRef<Cell> cell(new Cell);
            if (!cell->readBinary(archive)) {
                const Krelthorn::int32 error = archive.getError();
                if (error != kArchiveReadFailed && error != kArchiveObjectReadFailed) return false;
                archive.setError(kArchiveOk);
                continue;
            }
            if constexpr (kIdKeyed)
                removeKey(cell->getId());
            else
                removeKey(cell->getName().getText());
            if (!makeAttributeList().add(cell.get())) return false;
            (void)cell.detach();  // the array owns it now
        }
        return true;
    }
    // The names the id-keyed lists' owners use.
    bool writeIntAttributeList(FBinaryArchive& archive) const requires kIdKeyed {
        return writeAttributeList(archive);
    }
    bool readIntAttributeList(FBinaryArchive& archive) requires kIdKeyed {
        return readAttributeList(archive);
    }

    // --- keyed by a 32-bit id (FIntIDAttribute lists) ---

    Cell* findAttributeCellById(Krelthorn::uint32 id) const requires kIdKeyed {
        return findCell(id);
    }
    // -1 when absent.
    Krelthorn::int32 indexOfAttributeById(Krelthorn::uint32 id) const requires kIdKeyed {
        return indexOfKey(id);
    }
    bool setIntIdAttribute(Krelthorn::uint32 id, Krelthorn::int64 value,
                           Krelthorn::uint16 callerBits = 0) requires kIdKeyed {
        Cell* cell = cellFor(id, callerBits);
        if (cell) cell->setInt(value);
        return cell != nullptr;
    }
    bool setFloatAttributeById(Krelthorn::uint32 id, double value,
                               Krelthorn::uint16 callerBits = 0) requires kIdKeyed {
        Cell* cell = cellFor(id, callerBits);
        if (cell) cell->setFloat(value);
        return cell != nullptr;
    }
    // A copy of the text (null counts as "").
    bool setIntIdStringAttribute(Krelthorn::uint32 id, const char* text,
                                 Krelthorn::uint16 callerBits = 0) requires kIdKeyed {
        Cell* cell = cellFor(id, callerBits);
        if (cell) cell->setString(text, false);
        return cell != nullptr;
    }
    // A null object removes the cell; a missing cell is made only for an object.
    bool setObjectAttributeById(Krelthorn::uint32 id, CmObject* object, Krelthorn::int32 mode,
                                Krelthorn::uint16 callerBits = 0) requires kIdKeyed {
        return setObjectByKey(id, object, mode, callerBits);
    }
    // The value as FAttributeValue::getInt gives it; true whenever the cell exists.
    bool getIntAttributeById(Krelthorn::uint32 id,
                             Krelthorn::int64& value) const requires kIdKeyed {
        return intByKey(id, value);
    }
    // 0 when absent.
    Krelthorn::int64 intAttributeById(Krelthorn::uint32 id) const requires kIdKeyed {
        Krelthorn::int64 value = 0;
        return intByKey(id, value) ? value : 0;
    }
    // As FAttributeValue::getFloat; 0.0 when absent.
    double getFloatAttributeById(Krelthorn::uint32 id) const requires kIdKeyed {
        const Cell* cell = findCell(id);
        return cell ? cell->getFloat() : 0.0;
    }
    // The text as FAttributeValue::getString gives it; null when absent.
    const char* getIntIdStringAttribute(Krelthorn::uint32 id) const requires kIdKeyed {
        const Cell* cell = findCell(id);
        return cell ? cell->getString() : nullptr;
    }
    // The object (an interface cell answers the framework object behind it), when it
    // is of `className` or derived (any class for null); no reference is added.
    CmObject* getObjectAttributeById(Krelthorn::uint32 id,
                                     const char* className = nullptr) const requires kIdKeyed {
        return objectByKey(id, className);
    }
    bool hasAttributeById(Krelthorn::uint32 id) const requires kIdKeyed {
        return findCell(id) != nullptr;
    }
    // False when absent.
    bool removeAttributeById(Krelthorn::uint32 id) requires kIdKeyed { return removeKey(id); }

    // --- keyed by name (FStringIDAttribute lists); names compare byte by byte ---

    Cell* findAttributeCell(const char* name) const requires(!kIdKeyed) { return findCell(name); }
    // -1 when absent.
    Krelthorn::int32 indexOfAttribute(const char* name) const requires(!kIdKeyed) {
        return indexOfKey(name);
    }
    bool setIntAttribute(const char* name, Krelthorn::int64 value,
                         Krelthorn::uint16 callerBits = 0) requires(!kIdKeyed) {
        Cell* cell = cellFor(name, callerBits);
        if (cell) cell->setInt(value);
        return cell != nullptr;
    }
    bool setFloatAttribute(const char* name, double value,
                           Krelthorn::uint16 callerBits = 0) requires(!kIdKeyed) {
        Cell* cell = cellFor(name, callerBits);
        if (cell) cell->setFloat(value);
        return cell != nullptr;
    }
    // The text is copied unless `borrow` is set; a borrowed text must outlive the cell.
    bool setStringAttribute(const char* name, const char* text, bool borrow = false,
                            Krelthorn::uint16 callerBits = 0) requires(!kIdKeyed) {
        Cell* cell = cellFor(name, callerBits);
        if (cell) cell->setString(text, borrow);
        return cell != nullptr;
    }
    bool setObjectAttribute(const char* name, CmObject* object, Krelthorn::int32 mode,
                            Krelthorn::uint16 callerBits = 0) requires(!kIdKeyed) {
        return setObjectByKey(name, object, mode, callerBits);
    }
    bool getIntAttribute(const char* name, Krelthorn::int64& value) const requires(!kIdKeyed) {
        return intByKey(name, value);
    }
    Krelthorn::int64 intAttribute(const char* name) const requires(!kIdKeyed) {
        Krelthorn::int64 value = 0;
        return intByKey(name, value) ? value : 0;
    }
    // False, and `value` untouched, when there is no such entry.
    bool getFloatAttribute(const char* name, double& value) const requires(!kIdKeyed) {
        const Cell* cell = findCell(name);
        if (!cell) return false;
        value = cell->getFloat();
        return true;
    }
    const char* getStringAttribute(const char* name) const requires(!kIdKeyed) {
        const Cell* cell = findCell(name);
        return cell ? cell->getString() : nullptr;
    }
    CmObject* getObjectAttribute(const char* name, const char* className = nullptr) const
        requires(!kIdKeyed) {
        return objectByKey(name, className);
    }
    bool hasAttribute(const char* name) const requires(!kIdKeyed) {
        return findCell(name) != nullptr;
    }
    bool removeAttribute(const char* name) requires(!kIdKeyed) { return removeKey(name); }

private:
    using KeyArg = std::conditional_t<kIdKeyed, Krelthorn::uint32, const char*>;

    static Array* copyArray(const Array* source) { return source ? new Array(*source) : nullptr; }

    // Cells marked not persistent (0x40) or holding a plain pointer (0x200) stay out of
    // the binary form.
    static bool isStored(const Cell& cell) {
        return (cell.getFlags() & (FAttributeValue::kMarker1 | FAttributeValue::kPointer)) == 0;
    }
    static Cell* cellAt(const Array& array, Krelthorn::int32 index) {
        return static_cast<Cell*>(array.at(index));
    }
    // <0, 0, >0 as the cell's key orders against `key`, the order the cells sort by.
    static int compareKey(const Cell& cell, KeyArg key) {
        if constexpr (kIdKeyed) {
            return cell.getId() < key ? -1 : (cell.getId() > key ? 1 : 0);
        } else {
            return FStringIDAttribute::compareNames(cell.getName().getText(), key);
        }
    }

    Krelthorn::int32 indexOfKey(KeyArg key) const {
        if (!attributes) return -1;
        const Krelthorn::int32 count = attributes->getCount();
        if constexpr (kSorted) {
            // Lower bound: the first cell whose key is not below `key`.
            Krelthorn::int32 low = 0;
            Krelthorn::int32 high = count;
            while (low < high) {
                const Krelthorn::int32 middle = low + (high - low) / 2;
                if (compareKey(*cellAt(*attributes, middle), key) < 0)
                    low = middle + 1;
                else
                    high = middle;
            }
            return low < count && compareKey(*cellAt(*attributes, low), key) == 0 ? low : -1;
        } else {
            for (Krelthorn::int32 i = 0; i < count; ++i) {
                if (compareKey(*cellAt(*attributes, i), key) == 0) return i;
            }
            return -1;
        }
    }
    Cell* findCell(KeyArg key) const {
        const Krelthorn::int32 index = indexOfKey(key);
        return index >= 0 ? cellAt(*attributes, index) : nullptr;
    }
    // The cell of the key, made (with the caller bits) and added when missing; null
    // when the array cannot grow.
    Cell* cellFor(KeyArg key, Krelthorn::uint16 callerBits) {
        if (Cell* cell = findCell(key)) return cell;
        Array& array = makeAttributeList();
        Cell* cell = new Cell(key, callerBits);
        if (array.add(cell)) return cell;  // the array owns it now
        cell->releaseCount();
        return nullptr;
    }
    bool setObjectByKey(KeyArg key, CmObject* object, Krelthorn::int32 mode,
                        Krelthorn::uint16 callerBits) {
        if (!object) {
            removeKey(key);
            return true;
        }
        const Krelthorn::uint16 bits = mode == 1   ? FAttributeValue::kOwned
                                       : mode == 2 ? FAttributeValue::kShared
                                                   : Krelthorn::uint16{0};
        Cell* cell = cellFor(key, callerBits);
        if (!cell) return false;
        cell->setObject(object, bits);
        return true;
    }
    bool intByKey(KeyArg key, Krelthorn::int64& value) const {
        const Cell* cell = findCell(key);
        if (!cell) return false;
        value = cell->getInt();
        return true;
    }
    CmObject* objectByKey(KeyArg key, const char* className) const {
        const Cell* cell = findCell(key);
        if (!cell) return nullptr;
        CmObject* object = cell->getObject();
        if (!object) object = cmObjectBehind(cell->getInterface());
        if (object && className && !object->isA(className)) return nullptr;
        return object;
    }
    bool removeKey(KeyArg key) {
        const Krelthorn::int32 index = indexOfKey(key);
        return index >= 0 && attributes->removeAt(index);
    }

    Array* attributes = nullptr;
};
