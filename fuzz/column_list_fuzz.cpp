// Bytes from outside read by the stored forms of a table's column list, and by the value
// container of a settings panel: a column list (or a single column) as a binary object,
// a column list and a "ColumnListSetup" record as attribute trees (in binary form or as
// an XML document), and a value container restored from an attribute tree, directly and
// through a defaults section.
//
// Checked for every input:
// - a binary read that answers an object leaves no error; the list holds no transient
//   flag, has translated titles on, and writes itself and reads back with every stored
//   field equal;
// - a list restored from a tree stores itself into a new tree from which a new list
//   restores the same columns, flags and sorting column;
// - a setup restored onto a list keeps exactly the list's columns (each once, none
//   added, none lost), every width either as it was or within 0..100000;
// - a container restored from any tree stores its values into a new tree from which a
//   second container restores the same numbers and texts.
// No input may crash, overrun, leak or loop for ever; a huge stored count must not make
// the reader allocate what it claims.
//
// Layout: mode byte, stream bytes.
//   bit 0 byte order; bit 1 the stream learns its end only by reaching it (binary
//   forms); bits 2-4 the form: 0 list object, 1 column object, 2 list from a binary
//   tree, 3 list from an XML tree (root "Test"), 4 setup from a binary tree, 5 setup
//   from an XML tree, 6 container from a binary tree, 7 container from an XML tree.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/source/base/cmbitset.h"
#include "frame/source/base/fstring.h"
#include "frame/source/graphed/fdefaults.h"
#include "frame/source/gui/ucolumnlist.h"
#include "frame/source/gui/uvaluecontainer.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "fuzz/fuzzsupport.h"

namespace {

void columnFuzzCheck(bool condition) {
    if (!condition) std::abort();
}

bool columnFuzzSameText(const Krelthorn::String& a, const Krelthorn::String& b) {
    return std::strcmp(a.getText(), b.getText()) == 0;
}

bool columnFuzzSameColumn(const UColumn& a, const UColumn& b, bool withTip) {
    return a.getWidth() == b.getWidth() && a.getMinWidth() == b.getMinWidth() &&
           a.getNumber() == b.getNumber() && a.getFlags() == b.getFlags() &&
           columnFuzzSameText(a.getName(), b.getName()) &&
           columnFuzzSameText(a.getTitle(), b.getTitle()) &&
           (!withTip || columnFuzzSameText(a.getTip(), b.getTip()));
}

bool columnFuzzSameList(const UColumnList& a, const UColumnList& b, bool withTips) {
    if (a.countColumns() != b.countColumns() || a.getListFlags() != b.getListFlags() ||
        a.getSortingColumn() != b.getSortingColumn())
        return false;
    for (std::int32_t i = 0; i < a.countColumns(); ++i) {
        if (!columnFuzzSameColumn(*a.getColumn(i), *b.getColumn(i), withTips)) return false;
    }
    return true;
}

// The queries and changes a table makes, on whatever was read.
void columnFuzzExercise(UColumnList& list) {
    columnFuzzCheck((list.getListFlags() & UColumnList::kTransientFlags) == 0);
    std::int32_t left = 0;
    std::int32_t right = 0;
    for (std::int32_t i = 0; i < list.countColumns() && i < 64; ++i)
        columnFuzzCheck(list.getColumnExtent(i, left, right));
    const std::int32_t total = list.totalWidth();
    list.visiblePositionAtX(total / 2);
    list.numberAtX(total - 1);
    CmRef<CmBitSet> bits(new CmBitSet);
    if (list.getVisibility(*bits)) {
        columnFuzzCheck(bits->size() <= 0x8000 || bits->size() == list.countColumns());
        bits->toggleBit(0);
        list.applyVisibility(*bits);
    }
    const std::int32_t count = list.countColumns();
    list.moveColumn(0, count - 1);
    list.showColumn(list.getSortingColumn(), false);
    columnFuzzCheck(list.countColumns() == count);
    columnFuzzCheck((list.getListFlags() & UColumnList::kTransientFlags) == 0);
}

// A list read from a binary object archive: write it, read it back, compare.
void columnFuzzRoundTripBinary(CmObject& object, std::int16_t byteOrder, const char* className) {
    CmRef<FMemoryStream> out(new FMemoryStream);
    out->byteOrder = byteOrder;
    {
        FBinaryObjectArchive writer(out.get(), true);
        columnFuzzCheck(writer.writeObject(&object));
        columnFuzzCheck(writer.getError() == kArchiveOk);
    }
    out->rewind();
    FBinaryObjectArchive reader(out.get(), false);
    CmRef<CmObject> back(reader.readObject(className));
    columnFuzzCheck(back && reader.getError() == kArchiveOk);
    if (object.isA("UColumnList")) {
        columnFuzzCheck(columnFuzzSameList(static_cast<UColumnList&>(object),
                                           static_cast<UColumnList&>(*back), false));
    } else {
        columnFuzzCheck(columnFuzzSameColumn(static_cast<UColumn&>(object),
                                             static_cast<UColumn&>(*back), false));
    }
}

void columnFuzzReadObject(FStream& stream, bool wantList) {
    const char* className = wantList ? "UColumnList" : "UColumn";
    FBinaryObjectArchive archive(&stream, false);
    CmRef<CmObject> object(archive.readObject(className));
    if (!object) return;
    columnFuzzCheck(archive.getError() == kArchiveOk);
    if (wantList) {
        auto& list = static_cast<UColumnList&>(*object);
        columnFuzzCheck((list.getListFlags() & UColumnList::kTranslateTitles) != 0);
        columnFuzzCheck((list.getListFlags() & UColumnList::kTransientFlags) == 0);
    }
    columnFuzzRoundTripBinary(*object, stream.byteOrder, className);
    if (wantList) columnFuzzExercise(static_cast<UColumnList&>(*object));
}

// An attribute tree from the bytes, in binary form or as an XML document (always read
// from the memory stream).
CmRef<FAttributes> columnFuzzReadTree(FStream& stream, FMemoryStream& memory, bool xml) {
    CmRef<FAttributes> tree(new FAttributes);
    if (xml) {
        FAttributeXmlArchive archive(&memory, false);
        archive.read("Test", *tree);
    } else {
        FBinaryObjectArchive archive(&stream, false);
        tree->readObject(archive);
    }
    return tree;
}

void columnFuzzListFromTree(FAttributes& tree) {
    UColumnList list;
    list.addColumn(40, "Stale");
    list.restoreAttributes(tree);
    {
        CmRef<FAttributes> stored(new FAttributes);
        columnFuzzCheck(list.storeAttributes(*stored));
        // Records in place of the live columns, so that the second list makes its own.
        columnFuzzCheck(stored->resolveInstances());
        UColumnList back;
        back.restoreAttributes(*stored);
        columnFuzzCheck(columnFuzzSameList(list, back, true));
    }
    columnFuzzExercise(list);
}

// The table every setup is restored onto: six columns, one hidden, one fixed.
void columnFuzzSetupOnto(FAttributes& tree) {
    UColumnList list(UColumnList::kNewMovable | UColumnList::kNewHideable | UColumnList::kSorts);
    const char* names[] = {"A", "B", "C", "D", "E", "F"};
    for (const char* name : names)
        list.addColumn(20, name, 10);
    list.showColumn(4, false);
    list.getColumnByNumber(5)->setFlags(list.getColumnByNumber(5)->getFlags() & ~UColumn::kMovable);
    std::vector<UColumn*> before;
    for (std::int32_t i = 0; i < list.countColumns(); ++i)
        before.push_back(list.getColumn(i));

    list.restoreSetup(&tree);
    columnFuzzCheck(list.countColumns() == static_cast<std::int32_t>(before.size()));
    for (UColumn* column : before) {
        std::int32_t seen = 0;
        for (std::int32_t i = 0; i < list.countColumns(); ++i)
            seen += list.getColumn(i) == column ? 1 : 0;
        columnFuzzCheck(seen == 1);
        columnFuzzCheck(column->getRefCount() == 1);
        columnFuzzCheck(column->getWidth() == 20 ||
                        (column->getWidth() >= 0 &&
                         column->getWidth() <= UColumnList::kMaxSetupWidth));
    }
    columnFuzzExercise(list);
}

// A settings panel's values, one of each stored kind.
void columnFuzzFillContainer(UValueContainer& container) {
    container.addBoolValue(nullptr, 1, "on");
    container.addStringValue(nullptr, 2, "text");
    container.addIntValue(-5, 500, nullptr, 3, "int");
    container.addIntDefValue(0, 10, 4, nullptr, 4, "intdef");
    container.addFloatValue(-1.0f, 1.0f, nullptr, 5, "float");
    container.addFloatDefValue(0.0f, 100.0f, 50.0f, nullptr, 6, "floatdef");
    container.addStringListValue(nullptr, 7, "list");
    container.addProxyValue(nullptr, 8, "proxy");
    container.addIntValue(0, 0x7FFFFFFF, nullptr, 9, "");
}

bool columnFuzzSameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

void columnFuzzExpectSameValues(const UValueContainer& a, const UValueContainer& b) {
    columnFuzzCheck(a.getCount() == b.getCount());
    for (std::int32_t i = 0; i < a.getCount(); ++i) {
        const char* name = a.getNameAt(i);
        if (!name) continue;
        columnFuzzCheck(a.getIntByName(name) == b.getIntByName(name));
        columnFuzzCheck(columnFuzzSameFloat(a.getFloatByName(name), b.getFloatByName(name)));
        Krelthorn::String first;
        Krelthorn::String second;
        a.getTextByName(name, first);
        b.getTextByName(name, second);
        columnFuzzCheck(columnFuzzSameText(first, second));
    }
}

void columnFuzzContainerFromTree(FAttributes& tree) {
    UValueContainer container;
    columnFuzzFillContainer(container);
    columnFuzzCheck(container.restoreFromAttributes(tree));

    // The same tree as a defaults section: the keyed form of the values.
    CmRef<FDefaults> section(new FDefaults("Probe", 0));
    section->restoreAttributes(tree);
    UValueContainer fromSection;
    columnFuzzFillContainer(fromSection);
    fromSection.restoreAll(*section);

    CmRef<FAttributes> stored(new FAttributes);
    columnFuzzCheck(container.storeToAttributes(*stored));
    UValueContainer back;
    columnFuzzFillContainer(back);
    columnFuzzCheck(back.restoreFromAttributes(*stored));
    columnFuzzExpectSameValues(container, back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzSupport::acceptsInput(size)) return 0;
    const std::uint8_t mode = data[0];
    FuzzSupport::LentBytes lent(data + 1, size - 1);
    FMemoryStream& memory = lent.getStream();
    memory.byteOrder = (mode & 1) ? 1 : 0;
    FuzzSupport::ForwardOnlyStream forwardOnly(memory);
    FStream& stream = (mode & 2) ? static_cast<FStream&>(forwardOnly) : memory;

    switch ((mode >> 2) & 7) {
        case 0:
            columnFuzzReadObject(stream, true);
            break;
        case 1:
            columnFuzzReadObject(stream, false);
            break;
        case 2:
        case 3:
            columnFuzzListFromTree(*columnFuzzReadTree(stream, memory, ((mode >> 2) & 7) == 3));
            break;
        case 4:
        case 5:
            columnFuzzSetupOnto(*columnFuzzReadTree(stream, memory, ((mode >> 2) & 7) == 5));
            break;
        default:
            columnFuzzContainerFromTree(*columnFuzzReadTree(stream, memory, ((mode >> 2) & 7) == 7));
            break;
    }
    return 0;
}
