#include "frame/source/storage/fattributexmlarchive.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmcontainer.h"
#include "frame/source/base/fattributevalue.h"
#include "frame/source/base/fattrlist.h"
#include "frame/source/base/translationtable.h"
#include "frame/source/collect/fxmlparser.h"
#include "frame/source/collect/fxmlwriter.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/fnpath.h"
#include "frame/source/storage/fstream.h"
#include "frame/source/gui/ualert.h"
#include "frame/source/storage/fxmlobject.h"
#include "platform/files/atomicfile.h"
#include "platform/files/diskpath.h"
#include "platform/files/file.h"
#include "platform/files/filesystem.h"

using Krelthorn::int32;
using Krelthorn::int64;
using Krelthorn::uint64;

namespace {

void attrXmlAppendInt(std::string& out, int64 value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%" PRId64, value);
    out += text;
}

// "%.50g" is longer than needed but exact enough that every double reads back bit for
// bit (17 significant digits would do).
void attrXmlAppendFloat(std::string& out, double value) {
    char text[96];
    std::snprintf(text, sizeof(text), "%.50g", value);
    out += text;
}

// The ID a placeholder carries from the document it was read from.
uint64 attrXmlStoredIdOf(const CmObject* object) {
    return static_cast<const FXmlObject*>(object)->getId();
}

}  // namespace

// --- writing ---

// The state of one document being written: the written set, the pending definitions
// and the output, handed to the stream in large pieces. Every object entered in the
// written set is held until the document ends, so that an object made only for the
// node of another one cannot be freed and its address (its ID) reused meanwhile.
class FAttributeXmlArchive::Writer {
public:
    explicit Writer(FStream* target) : stream(target) { out.reserve(kFlushSize + 4096); }

    bool writeMembers(FAttributes& node, int32 level);
    bool writeDefinition(CmObject* object, const char* name, int32 level);
    bool writePending();
    bool enter(CmObject* object);
    bool isWritten(const CmObject* object) const;
    void defer(CmObject* object) { pending.push_back(object); }

    void indent(int32 level) { out.append(static_cast<size_t>(level) * 3, ' '); }
    void endLine() {
        out += "\r\n";
        if (out.size() >= kFlushSize) flush();
    }
    void emptyLine() { endLine(); }
    void startTag(const char* element, int32 level) {
        indent(level);
        out += '<';
        out += element;
    }
    void attribute(const char* key, const char* value) {
        out += ' ';
        out += key;
        out += "=\"";
        xmlAppendEscaped(out, value);
        out += '"';
    }
    void rawAttribute(const char* key, const char* value) {
        out += ' ';
        out += key;
        out += "=\"";
        out += value;
        out += '"';
    }
    void idAttribute(uint64 id) {
        out += " ID=\"";
        attrXmlAppendInt(out, static_cast<int64>(id));
        out += '"';
    }
    void closeEmpty() {
        out += "/>";
        endLine();
    }
    void closeStart() {
        out += '>';
        endLine();
    }
    void endTag(const char* element, int32 level) {
        indent(level);
        out += "</";
        out += element;
        out += '>';
        endLine();
    }
    // The ID an object or placeholder is written with: numbered from 1 in the order met,
    // placeholders by the ID they carry. No address goes into a file, and placeholders
    // from different documents never share an ID with live objects.
    uint64 idOf(const CmObject* object) {
        if (object->isA("FXmlObject")) {
            auto entry = recordIds.emplace(attrXmlStoredIdOf(object), nextId);
            if (entry.second) ++nextId;
            return entry.first->second;
        }
        auto entry = objectIds.emplace(object, nextId);
        if (entry.second) ++nextId;
        return entry.first->second;
    }

    void referenceLine(const char* name, uint64 id, int32 level) {
        startTag("obj", level);
        attribute("name", name);
        idAttribute(id);
        closeEmpty();
    }

    // Hands the output to the stream; every short write is remembered.
    void flush() {
        if (out.empty()) return;
        if (!stream || stream->writeRaw(out.data(), static_cast<int64>(out.size())) !=
                           static_cast<int64>(out.size())) {
            writeFailed = true;
        }
        out.clear();
    }
    bool finish() {
        flush();
        return !writeFailed;
    }

private:
    static constexpr size_t kFlushSize = 1 << 16;

    bool writeList(const char* name, CmObject* list, int32 level);
    bool writeBlock(const char* name, const void* data, int64 size, int32 level);
    bool writeObjectCell(const char* name, CmObject* object, int32 level);

    FStream* stream;
    std::string out;
    bool writeFailed = false;
    std::unordered_set<uint64> writtenIds;
    std::unordered_set<const CmObject*> writtenObjects;
    std::unordered_map<uint64, uint64> recordIds;           // stored -> written
    std::unordered_map<const CmObject*, uint64> objectIds;  // held until the end
    uint64 nextId = 1;
    std::deque<CmObject*> pending;
    std::vector<CmRef<CmObject>> held;
};

bool FAttributeXmlArchive::Writer::isWritten(const CmObject* object) const {
    if (object->isA("FXmlObject")) return writtenIds.count(attrXmlStoredIdOf(object)) != 0;
    return writtenObjects.count(object) != 0;
}

bool FAttributeXmlArchive::Writer::enter(CmObject* object) {
    if (isWritten(object)) return false;
    if (object->isA("FXmlObject"))
        writtenIds.insert(attrXmlStoredIdOf(object));
    else
        writtenObjects.insert(object);
    held.push_back(CmRef<CmObject>::share(object));
    return true;
}

bool FAttributeXmlArchive::Writer::writeMembers(FAttributes& node, int32 level) {
    if (level > FAttributeXmlArchive::kMaxDepth) return false;
    CmArray* cells = node.getAttributeList();
    if (!cells) return true;
    for (int32 i = 0; i < cells->getCount(); ++i) {
        const auto* cell = static_cast<const FStringIDAttribute*>(cells->at(i));
        const char* name = cell->getName().getText();
        switch (cell->getType()) {
            case FAttributeValue::kInteger:
                startTag("int", level);
                attribute("name", name);
                out += " value=\"";
                attrXmlAppendInt(out, cell->getInt());
                out += '"';
                closeEmpty();
                break;
            case FAttributeValue::kFloat:
                startTag("float", level);
                attribute("name", name);
                out += " value=\"";
                attrXmlAppendFloat(out, cell->getFloat());
                out += '"';
                closeEmpty();
                break;
            case FAttributeValue::kString: {
                const char* text = cell->getString();
                startTag("string", level);
                attribute("name", name);
                attribute("value", text ? text : "");
                closeEmpty();
                break;
            }
            case FAttributeValue::kObject: {
                CmObject* object = cell->getObject();
                if (!object) break;
                const void* data = nullptr;
                int64 size = 0;
                if (object->isTypeOf("FAttributes")) {
                    startTag("member", level);
                    attribute("name", name);
                    closeStart();
                    if (!writeMembers(*static_cast<FAttributes*>(object), level + 1)) return false;
                    endTag("member", level);
                } else if (object->isA("FAttrList")) {
                    if (!writeList(name, object, level)) return false;
                } else if (FAttributesDetail::blockBytesOf(object, data, size)) {
                    if (!writeBlock(name, data, size, level)) return false;
                } else if (!writeObjectCell(name, object, level)) {
                    return false;
                }
                break;
            }
            default:
                break;
        }
    }
    return true;
}

bool FAttributeXmlArchive::Writer::writeList(const char* name, CmObject* object, int32 level) {
    auto* list = static_cast<FAttrList*>(object);
    const int32 count = list->getCount();
    if (count <= 0) return true;
    const char* type = nullptr;
    if (list->isA("FIntList"))
        type = "int";
    else if (list->isA("FFloatList"))
        type = "float";
    else if (list->isA("FStringList"))
        type = "string";
    else if (list->isA("FSubList"))
        type = "list";
    else if (list->isA("FObjectList"))
        type = "obj";
    if (!type) return true;
    startTag("list", level);
    attribute("name", name);
    rawAttribute("type", type);
    closeStart();
    bool ok = true;
    for (int32 i = 0; i < count && ok; ++i) {
        if (list->isA("FIntList")) {
            startTag("item", level + 1);
            out += " value=\"";
            attrXmlAppendInt(out, static_cast<FIntList*>(list)->at(i));
            out += '"';
            closeEmpty();
        } else if (list->isA("FFloatList")) {
            startTag("item", level + 1);
            out += " value=\"";
            attrXmlAppendFloat(out, static_cast<FFloatList*>(list)->at(i));
            out += '"';
            closeEmpty();
        } else if (list->isA("FStringList")) {
            const char* text = static_cast<FStringList*>(list)->at(i);
            startTag("item", level + 1);
            attribute("value", text ? text : "");
            closeEmpty();
        } else if (list->isA("FSubList")) {
            CmObject* entry = static_cast<FSubList*>(list)->at(i);
            startTag("item", level + 1);
            closeStart();
            if (entry && entry->isA("FAttributes"))
                ok = writeMembers(*static_cast<FAttributes*>(entry), level + 2);
            endTag("item", level + 1);
        } else {
            CmObject* entry = static_cast<FObjectList*>(list)->at(i);
            if (!entry) continue;
            if (entry->isA("FXmlReference")) {
                FXmlInstance* record = static_cast<FXmlReference*>(entry)->getRecord();
                if (record) entry = record;
            }
            if (isWritten(entry) || entry->isA("FXmlReference")) {
                startTag("item", level + 1);
                out += " value=\"";
                attrXmlAppendInt(out, static_cast<int64>(idOf(entry)));
                out += '"';
                closeEmpty();
            } else {
                enter(entry);
                ok = writeDefinition(entry, nullptr, level + 1);
            }
        }
    }
    list->resetPosition();
    if (!ok) return false;
    endTag("list", level);
    return true;
}

bool FAttributeXmlArchive::Writer::writeBlock(const char* name, const void* data, int64 size,
                                              int32 level) {
    static const char kDigits[] = "0123456789ABCDEF";
    startTag("bin", level);
    attribute("name", name);
    closeStart();
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int64 start = 0; bytes && start < size; start += 32) {
        out.append(static_cast<size_t>(level) + 1, '\t');
        const int64 end = size - start < 32 ? size : start + 32;
        for (int64 i = start; i < end; ++i) {
            out += kDigits[bytes[i] >> 4];
            out += kDigits[bytes[i] & 15];
        }
        endLine();
    }
    endTag("bin", level);
    return true;
}

bool FAttributeXmlArchive::Writer::writeObjectCell(const char* name, CmObject* object,
                                                   int32 level) {
    if (object->isA("FXmlReference")) {
        FXmlInstance* record = static_cast<FXmlReference*>(object)->getRecord();
        if (!record) {
            referenceLine(name, idOf(object), level);
            return true;
        }
        object = record;
    }
    if (!isWritten(object)) {
        enter(object);
        if (level < FAttributeXmlArchive::kDeferLevel) return writeDefinition(object, name, level);
        defer(object);
    }
    referenceLine(name, idOf(object), level);
    return true;
}

bool FAttributeXmlArchive::Writer::writeDefinition(CmObject* object, const char* name,
                                                   int32 level) {
    if (level > FAttributeXmlArchive::kMaxDepth) return false;
    CmRef<FAttributes> node;
    const char* className = nullptr;
    // The record's stored ID in every case, so that references to the record (which
    // carry that ID) find this definition even after the record made its object.
    const uint64 id = idOf(object);
    if (object->isA("FXmlInstance")) {
        auto* record = static_cast<FXmlInstance*>(object);
        className = record->getStoredClassName().getText();
        if (FAttributes* attributes = record->getAttributes()) {
            node = CmRef<FAttributes>::share(attributes);
        } else if (CmObject* made = record->getObject()) {
            object = made;
        } else {
            // A record that could not make its object: its class and nothing else.
            node.reset(new FAttributes);
        }
    }
    if (!node) {
        node.reset(new FAttributes);
        if (!object->storeAttributes(*node)) return false;
        if (!className) {
            const CmClassRecord* classRecord = object->getClassRecord();
            const char* storage = classRecord ? classRecord->getStorageName() : nullptr;
            className = storage && *storage ? storage : object->getClassName();
        }
    }
    startTag("obj", level);
    rawAttribute("class", className ? className : "");
    if (name) attribute("name", name);
    idAttribute(id);
    closeStart();
    if (!writeMembers(*node, level + 1)) return false;
    endTag("obj", level);
    return true;
}

bool FAttributeXmlArchive::Writer::writePending() {
    if (pending.empty()) return true;
    emptyLine();
    while (!pending.empty()) {
        CmObject* object = pending.front();
        pending.pop_front();
        if (!writeDefinition(object, nullptr, 1)) return false;
        emptyLine();
    }
    return true;
}

FAttributeXmlArchive::FAttributeXmlArchive(FStream* target, bool forWriting) noexcept
    : stream(target), mode(forWriting ? 1 : 0) {}

FAttributeXmlArchive::~FAttributeXmlArchive() = default;

bool FAttributeXmlArchive::write(const char* rootName, FAttributes& node) {
    if (!stream || !rootName) return false;
    Writer writer(stream);
    writer.startTag(rootName, 0);
    writer.closeStart();
    bool ok = writer.writeMembers(node, 1) && writer.writePending();
    if (ok) writer.endTag(rootName, 0);
    return writer.finish() && ok;
}

void FAttributeXmlArchive::addRootReference(const char* name, CmObject* object) {
    rootReferences.push_back({name ? name : "", CmRef<CmObject>::share(object)});
}

void FAttributeXmlArchive::addRootNode(const char* name, CmObject* object) {
    rootNodes.push_back({name ? name : "", CmRef<CmObject>::share(object)});
}

bool FAttributeXmlArchive::writeWithRoots(const char* rootName) {
    if (!stream || !rootName) return false;
    Writer writer(stream);
    writer.startTag(rootName, 0);
    writer.closeStart();
    writer.startTag("rootObjects", 1);
    writer.closeStart();
    bool ok = true;
    for (const RootEntry& entry : rootReferences) {
        CmObject* object = entry.object.get();
        if (!object) {
            ok = false;
            break;
        }
        if (object->isA("FXmlReference")) {
            if (FXmlInstance* record = static_cast<FXmlReference*>(object)->getRecord())
                object = record;
        }
        writer.startTag("root", 2);
        writer.attribute("name", entry.name.c_str());
        writer.idAttribute(writer.idOf(object));
        writer.closeEmpty();
        if (!object->isA("FXmlReference") && writer.enter(object)) writer.defer(object);
    }
    for (size_t i = 0; ok && i < rootNodes.size(); ++i) {
        const RootEntry& entry = rootNodes[i];
        CmRef<FAttributes> node(new FAttributes);
        if (!entry.object || !entry.object->storeAttributes(*node)) {
            ok = false;
            break;
        }
        writer.startTag("root", 2);
        writer.attribute("name", entry.name.c_str());
        writer.closeStart();
        ok = writer.writeMembers(*node, 3);
        if (ok) writer.endTag("root", 2);
    }
    if (ok) {
        writer.endTag("rootObjects", 1);
        ok = writer.writePending();
    }
    if (ok) writer.endTag(rootName, 0);
    return writer.finish() && ok;
}

// --- reading ---

namespace {

// Kinds of reading contexts.
enum AttrXmlKind : int32 {
    kAttrXmlObjectNode = 0,
    kAttrXmlMemberNode = 1,
    kAttrXmlBlock = 2,
    kAttrXmlIntList = 3,
    kAttrXmlFloatList = 4,
    kAttrXmlStringList = 5,
    kAttrXmlObjectList = 6,
    kAttrXmlSubList = 7,
    kAttrXmlItemNode = 8,
    kAttrXmlDocument = 9,
    kAttrXmlIgnored = 10,  // a list of an unknown type
};

struct AttrXmlContext {
    int32 kind = kAttrXmlDocument;
    CmRef<CmObject> object;  // held while the context is open
    int32 owner = -1;        // the record whose node holds this content, -1 for none
    int32 nibble = -1;       // a block's high digit waiting for its low one
};

struct AttrXmlPendingReference {
    CmRef<FXmlReference> reference;
    int32 owner;
};

int64 attrXmlParseInt(const char* text) {
    if (!text) return 0;
    return static_cast<int64>(std::strtoll(text, nullptr, 10));
}

double attrXmlParseFloat(const char* text) {
    double value = 0.0;
    if (text && std::sscanf(text, "%lf", &value) != 1) value = 0.0;
    return value;
}

// The element rules over the hand-written tokenizer. Contexts live on a vector, so
// nesting costs heap, not call depth.
class AttrXmlReadState final : public FXmlParser {
public:
    AttrXmlReadState(FStream* stream, const char* root, FAttributes* node, bool withRoots)
        : FXmlParser(stream, true), rootName(root), target(node), roots(withRoots) {
        AttrXmlContext document;
        document.kind = kAttrXmlDocument;
        document.object = CmRef<CmObject>::share(node);
        contexts.push_back(std::move(document));
    }
    ~AttrXmlReadState() override {
        for (auto& entry : table)
            entry.second->releaseCount();
    }

    bool startElement(const char* name, const CmContainer& attributes, bool isEmpty,
                      void* context) override;
    bool endElement(const char* name, void* context) override;
    void characters(const char* text, int32 length, void* context) override;

    // Ties the pending references to their records.
    void resolve();

    bool sawElement = false;
    std::vector<std::pair<std::string, CmRef<CmObject>>> rootReferences;
    std::vector<std::pair<std::string, CmRef<CmObject>>> rootNodes;

private:
    FAttributes* currentNode() const {
        const AttrXmlContext& top = contexts.back();
        if (top.kind == kAttrXmlDocument) return target;
        if ((top.kind == kAttrXmlObjectNode || top.kind == kAttrXmlMemberNode ||
             top.kind == kAttrXmlItemNode) &&
            top.object && top.object->isA("FAttributes")) {
            return static_cast<FAttributes*>(top.object.get());
        }
        return nullptr;
    }
    void open(int32 kind, CmObject* object, int32 owner) {
        AttrXmlContext context;
        context.kind = kind;
        context.object = CmRef<CmObject>::share(object);
        context.owner = owner;
        contexts.push_back(std::move(context));
    }
    void openSame() {
        const AttrXmlContext& top = contexts.back();
        open(top.kind, top.object.get(), top.owner);
    }
    bool rule(const char* element, const CmContainer& attributes, bool isEmpty);
    bool objectRule(bool isEmpty);
    bool itemRule(bool isEmpty);
    void addReference(FXmlReference* reference, int32 owner) {
        pendingReferences.push_back({CmRef<FXmlReference>::share(reference), owner});
    }
    bool reachable(int32 from, int32 to);

    const char* rootName;
    FAttributes* target;
    bool roots;
    std::vector<AttrXmlContext> contexts;
    // Attribute values of the current start tag (valid during startElement).
    const char* valueName = nullptr;
    const char* valueValue = nullptr;
    const char* valueType = nullptr;
    const char* valueClass = nullptr;
    const char* valueId = nullptr;
    int32 attributeCount = 0;

    std::unordered_map<uint64, FXmlInstance*> table;  // one reference each
    std::vector<FXmlInstance*> records;               // in reading order, borrowed
    std::vector<std::vector<int32>> ownedRecords;     // record -> records it holds
    std::vector<AttrXmlPendingReference> pendingReferences;
    std::vector<int32> visitMark;
    int32 visitStamp = 0;
};

bool AttrXmlReadState::startElement(const char* name, const CmContainer& attributes, bool isEmpty,
                                    void*) {
    sawElement = true;
    // The tokenizer has pushed the element already when it has content.
    if (getDepth() > FAttributeXmlArchive::kMaxDepth) return false;
    valueName = valueValue = valueType = valueClass = valueId = nullptr;
    attributeCount = 0;
    auto it = attributes.newIterator();
    while (it && !it->isDone()) {
        const auto* attribute = static_cast<const FXmlAttribute*>(it->next());
        if (!attribute) continue;
        ++attributeCount;
        const char* key = attribute->getName().getText();
        const char* value = attribute->getValue().getText();
        if (!key) continue;
        if (!value) value = "";
        if (std::strcmp(key, "name") == 0)
            valueName = value;
        else if (std::strcmp(key, "value") == 0)
            valueValue = value;
        else if (std::strcmp(key, "type") == 0)
            valueType = value;
        else if (std::strcmp(key, "class") == 0)
            valueClass = value;
        else if (std::strcmp(key, "ID") == 0)
            valueId = value;
    }
    return rule(name, attributes, isEmpty);
}

bool AttrXmlReadState::rule(const char* element, const CmContainer&, bool isEmpty) {
    FAttributes* node = currentNode();
    const AttrXmlContext& top = contexts.back();
    const int32 owner = top.owner;
    if (std::strcmp(element, "int") == 0 || std::strcmp(element, "float") == 0 ||
        std::strcmp(element, "string") == 0) {
        if (!node) return false;
        if (element[0] == 'i') {
            if (valueName) node->setInt(valueName, attrXmlParseInt(valueValue));
        } else if (element[0] == 'f') {
            if (valueName) node->setFloat(valueName, attrXmlParseFloat(valueValue));
        } else if (valueName && valueValue) {
            node->setStringChars(valueName, valueValue, true);
        }
        if (!isEmpty) openSame();
        return true;
    }
    if (std::strcmp(element, "member") == 0) {
        if (!valueName || !node) return false;
        auto* member = new FAttributes;
        node->setObject(valueName, member, true);
        if (!isEmpty) open(kAttrXmlMemberNode, member, owner);
        return true;
    }
    if (std::strcmp(element, "bin") == 0) {
        if (!valueName || !node) return false;
        auto* block = new FMemoryStream;
        node->setObject(valueName, block, true);
        if (!isEmpty) open(kAttrXmlBlock, block, owner);
        return true;
    }
    if (std::strcmp(element, "list") == 0) {
        if (!valueName || !valueType || !node) return false;
        CmObject* list = nullptr;
        int32 kind = kAttrXmlIgnored;
        if (std::strcmp(valueType, "int") == 0) {
            list = new FIntList;
            kind = kAttrXmlIntList;
        } else if (std::strcmp(valueType, "float") == 0) {
            list = new FFloatList;
            kind = kAttrXmlFloatList;
        } else if (std::strcmp(valueType, "string") == 0) {
            list = new FStringList(true);
            kind = kAttrXmlStringList;
        } else if (std::strcmp(valueType, "list") == 0) {
            list = new FSubList;
            kind = kAttrXmlSubList;
        } else if (std::strcmp(valueType, "obj") == 0) {
            list = new FObjectList(true);
            kind = kAttrXmlObjectList;
        }
        if (list) node->setObject(valueName, list, true);
        if (!isEmpty) open(kind, list, owner);
        return true;
    }
    if (std::strcmp(element, "item") == 0) return itemRule(isEmpty);
    if (std::strcmp(element, "obj") == 0) return objectRule(isEmpty);
    if (std::strcmp(element, "rootObjects") == 0) {
        if (!isEmpty) openSame();
        return true;
    }
    if (std::strcmp(element, "root") == 0) {
        // A plain read has no root lists: the document is refused.
        if (!roots || !valueName) return false;
        if (!isEmpty) {
            auto* rootNode = new FAttributes;
            rootNodes.emplace_back(valueName, CmRef<CmObject>(rootNode));
            open(kAttrXmlObjectNode, rootNode, -1);
            return true;
        }
        const int64 id = attrXmlParseInt(valueId);
        if (id == 0) return false;
        auto* reference = new FXmlReference(static_cast<uint64>(id));
        rootReferences.emplace_back(valueName, CmRef<CmObject>(reference));
        addReference(reference, -1);
        return true;
    }
    if (top.kind == kAttrXmlDocument && rootName && std::strcmp(element, rootName) == 0) {
        if (!isEmpty) openSame();
        return true;
    }
    return false;
}

bool AttrXmlReadState::itemRule(bool isEmpty) {
    const AttrXmlContext& top = contexts.back();
    CmObject* list = top.object.get();
    switch (top.kind) {
        case kAttrXmlIntList:
            if (!isEmpty || !list || !list->isA("FIntList")) return false;
            return static_cast<FIntList*>(list)->add(attrXmlParseInt(valueValue));
        case kAttrXmlFloatList:
            if (!isEmpty || !list || !list->isA("FFloatList")) return false;
            return static_cast<FFloatList*>(list)->add(attrXmlParseFloat(valueValue));
        case kAttrXmlStringList:
            if (!isEmpty || !list || !list->isA("FStringList")) return false;
            if (valueValue) return static_cast<FStringList*>(list)->add(valueValue);
            return true;
        case kAttrXmlObjectList: {
            if (!isEmpty || !list || !list->isA("FObjectList")) return false;
            const int64 id = attrXmlParseInt(valueValue);
            if (id == 0) return false;
            auto* reference = new FXmlReference(static_cast<uint64>(id));
            if (!static_cast<FObjectList*>(list)->add(reference)) {
                reference->releaseCount();
                return false;
            }
            addReference(reference, top.owner);
            return true;
        }
        case kAttrXmlSubList: {
            if (isEmpty || !list || !list->isA("FSubList")) return false;
            auto* node = new FAttributes;
            if (!static_cast<FSubList*>(list)->add(node)) {
                node->releaseCount();
                return false;
            }
            open(kAttrXmlItemNode, node, top.owner);
            return true;
        }
        default:
            if (!isEmpty) openSame();
            return true;
    }
}

bool AttrXmlReadState::objectRule(bool isEmpty) {
    if (attributeCount == 0) return false;
    const int64 id = attrXmlParseInt(valueId);
    if (id == 0) return false;
    const AttrXmlContext& top = contexts.back();
    const int32 owner = top.owner;
    FAttributes* node = currentNode();
    FObjectList* list = nullptr;
    if (!node && top.kind == kAttrXmlObjectList && top.object && top.object->isA("FObjectList"))
        list = static_cast<FObjectList*>(top.object.get());

    if (!valueClass) {
        if (!valueName || (!node && !list)) return false;
        auto* reference = new FXmlReference(static_cast<uint64>(id));
        if (node) {
            node->setObject(valueName, reference, true);
        } else if (!list->add(reference)) {
            reference->releaseCount();
            return false;
        }
        addReference(reference, owner);
        if (!isEmpty) openSame();
        return true;
    }

    auto* attributes = new FAttributes;
    // The record takes over the node's reference; the table keeps the record's.
    auto* record = new FXmlInstance(static_cast<uint64>(id), valueClass, attributes);
    const auto index = static_cast<int32>(records.size());
    records.push_back(record);
    ownedRecords.emplace_back();
    bool held = false;
    if (node && valueName) {
        record->addRefCount();
        node->setObject(valueName, record, true);
        held = true;
    } else if (list) {
        record->addRefCount();
        if (list->add(record))
            held = true;
        else
            record->releaseCount();
    }
    if (held && owner >= 0) ownedRecords[static_cast<size_t>(owner)].push_back(index);
    // The first definition of an ID is the one references find.
    if (!table.emplace(static_cast<uint64>(id), record).second) {
        if (!held) {
            // Nothing would hold it: a later duplicate of an ID is dropped.
            records.back() = nullptr;
            record->releaseCount();
            if (!isEmpty) open(kAttrXmlIgnored, nullptr, owner);
            return true;
        }
        record->releaseCount();
    }
    if (!isEmpty) open(kAttrXmlObjectNode, attributes, index);
    return true;
}

bool AttrXmlReadState::endElement(const char*, void*) {
    if (contexts.size() <= 1) return false;
    AttrXmlContext& top = contexts.back();
    if (top.kind == kAttrXmlBlock && top.object)
        static_cast<FMemoryStream*>(top.object.get())->rewind();
    contexts.pop_back();
    return true;
}

void AttrXmlReadState::characters(const char* text, int32 length, void*) {
    AttrXmlContext& top = contexts.back();
    if (top.kind != kAttrXmlBlock || !top.object) return;
    auto* block = static_cast<FMemoryStream*>(top.object.get());
    unsigned char bytes[256];
    int32 count = 0;
    for (int32 i = 0; i < length; ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        if (digit < 0) continue;
        if (top.nibble < 0) {
            top.nibble = digit;
            continue;
        }
        bytes[count++] = static_cast<unsigned char>((top.nibble << 4) | digit);
        top.nibble = -1;
        if (count == static_cast<int32>(sizeof(bytes))) {
            block->writeRaw(bytes, count);
            count = 0;
        }
    }
    if (count > 0) block->writeRaw(bytes, count);
}

// Whether `to` can be reached from `from` over the records' holdings.
bool AttrXmlReadState::reachable(int32 from, int32 to) {
    if (from == to) return true;
    if (visitMark.size() != records.size()) visitMark.assign(records.size(), 0);
    ++visitStamp;
    std::vector<int32> stack{from};
    visitMark[static_cast<size_t>(from)] = visitStamp;
    while (!stack.empty()) {
        const int32 at = stack.back();
        stack.pop_back();
        for (int32 next : ownedRecords[static_cast<size_t>(at)]) {
            if (next == to) return true;
            if (visitMark[static_cast<size_t>(next)] == visitStamp) continue;
            visitMark[static_cast<size_t>(next)] = visitStamp;
            stack.push_back(next);
        }
    }
    return false;
}

void AttrXmlReadState::resolve() {
    std::unordered_map<const FXmlInstance*, int32> indexOf;
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i]) indexOf.emplace(records[i], static_cast<int32>(i));
    for (const AttrXmlPendingReference& pending : pendingReferences) {
        const auto found = table.find(pending.reference->getId());
        if (found == table.end()) continue;
        FXmlInstance* record = found->second;
        const int32 targetIndex = indexOf[record];
        if (pending.owner >= 0) {
            // A reference held (through nodes) by a record it leads back to would make
            // a counted cycle that nothing frees: it stays unresolved.
            if (reachable(targetIndex, pending.owner)) continue;
            ownedRecords[static_cast<size_t>(pending.owner)].push_back(targetIndex);
        }
        pending.reference->setRecord(record);
    }
}

}  // namespace

bool FAttributeXmlArchive::readDocument(const char* rootName, FAttributes* node, bool withRoots) {
    if (!stream || !rootName) return false;
    if (withRoots) {
        rootReferences.clear();
        rootNodes.clear();
    }
    AttrXmlReadState state(stream, rootName, node, withRoots);
    // The tokenizer stops quietly at the end of the input; a document cut short (a
    // short write) must not pass as complete.
    const bool parsed = state.parse(nullptr) && state.sawElement && state.getDepth() == 0;
    for (auto& entry : state.rootReferences)
        rootReferences.push_back({entry.first, std::move(entry.second)});
    for (auto& entry : state.rootNodes)
        rootNodes.push_back({entry.first, std::move(entry.second)});
    if (!parsed) return false;
    state.resolve();
    return true;
}

bool FAttributeXmlArchive::read(const char* rootName, FAttributes& node) {
    return readDocument(rootName, &node, false);
}

bool FAttributeXmlArchive::readWithRoots(const char* rootName) {
    return readDocument(rootName, nullptr, true);
}

const FAttributeXmlArchive::RootEntry* FAttributeXmlArchive::findRoot(
    const std::vector<RootEntry>& list, const char* name) const {
    if (!name) return nullptr;
    for (const RootEntry& entry : list)
        if (entry.name == name) return &entry;
    return nullptr;
}

CmObject* FAttributeXmlArchive::getRootObject(const char* name, const char* className) {
    const RootEntry* entry = findRoot(rootReferences, name);
    if (!entry || !entry->object) return nullptr;
    CmObject* object = entry->object.get();
    if (object->isA("FXmlObject")) {
        FXmlInstance* record = object->isA("FXmlReference")
                                   ? static_cast<FXmlReference*>(object)->getRecord()
                                   : static_cast<FXmlInstance*>(object);
        if (!record) return nullptr;
        // The class is checked on its record before anything is made, so that a
        // document cannot make an object of a class the caller did not ask for.
        if (className && record->getAttributes()) {
            const CmClassRecord* classRecord =
                findClassRecord(record->getStoredClassName().getText());
            if (!classRecord || !classRecord->inheritsFrom(className)) return nullptr;
        }
        object = record->getObject();
    }
    if (!object || (className && !object->isA(className))) return nullptr;
    object->addRefCount();
    return object;
}

bool FAttributeXmlArchive::restoreRoot(const char* name, CmObject* object) {
    const RootEntry* entry = findRoot(rootNodes, name);
    if (!entry || !object || !entry->object || !entry->object->isA("FAttributes")) return false;
    return object->restoreAttributes(*static_cast<FAttributes*>(entry->object.get()));
}

bool FAttributeXmlArchive::readObjectFromXmlStream(FStream& stream, const char* rootName,
                                                   CmObject* object) {
    if (!object) return false;
    CmRef<FAttributes> node(new FAttributes);
    FAttributeXmlArchive archive(&stream, false);
    if (!archive.read(rootName, *node)) return false;
    return object->restoreAttributes(*node);
}

// --- settings files ---

namespace {

// The disk path of a settings file in the special folder, with the extension "xml"
// added unless the name has it already; empty when the folder is unknown.
std::string attrXmlSettingsPath(const char* fileName, Krelthorn::int32 location) {
    if (!fileName || !*fileName) return {};
    std::string name = fileName;
    const size_t dot = name.rfind('.');
    bool hasExtension = false;
    if (dot != std::string::npos && name.size() - dot == 4) {
        const std::string extension = name.substr(dot + 1);
        hasExtension = (extension[0] | 0x20) == 'x' && (extension[1] | 0x20) == 'm' &&
                       (extension[2] | 0x20) == 'l';
    }
    if (!hasExtension) name += ".xml";
    CmRef<FNPath> path(new FNPath(name.c_str(), location, kPathFile, nullptr, false));
    FString folder;
    if (!path->getFolder(folder) || !folder.getText() || !*folder.getText()) return {};
    char text[FNPath::kMaxPath + 1];
    if (!path->getNativePath(text, sizeof(text)) || !text[0]) return {};
    return Platform::toDiskPath(text);
}

}  // namespace

namespace {

const char* attrXmlTranslated(const char* text) {
    return gTranslator != nullptr ? gTranslator->translate(text) : text;
}

// Asks before an existing file is replaced; true when it may be (no file, or the user
// chose "Replace").
bool attrXmlMayReplace(const std::string& diskPath, const char* shownName) {
    if (!Platform::pathExists(diskPath)) return true;
    std::string question = attrXmlTranslated("Do you want to replace ");
    question += shownName != nullptr ? shownName : "";
    question += '?';
    return UAlert::warning(question.c_str(), attrXmlTranslated("Replace"),
                           attrXmlTranslated("Cancel")) == 1;
}

}  // namespace

bool FAttributeXmlArchive::saveAttributesToXmlPath(const std::string& diskPath,
                                                   const char* rootName, FAttributes& node,
                                                   bool askBeforeReplacing) {
    if (diskPath.empty()) return false;
    if (askBeforeReplacing) {
        std::string text;
        if (!Platform::fromDiskPath(diskPath, text)) text = diskPath;
        const size_t separator = text.find_last_of('\\');
        const std::string name = separator == std::string::npos ? text : text.substr(separator + 1);
        if (!attrXmlMayReplace(diskPath, name.c_str())) return false;
    }
    CmRef<FMemoryStream> stream(new FMemoryStream);
    FAttributeXmlArchive archive(stream.get(), true);
    if (!archive.write(rootName, node) || !stream->isValid()) return false;
    return Platform::saveFileAtomically(diskPath, stream->getData(),
                                        static_cast<size_t>(stream->getSize()));
}

bool FAttributeXmlArchive::readAttributesFromXmlPath(const std::string& diskPath,
                                                     const char* rootName, FAttributes& node) {
    if (diskPath.empty()) return false;
    std::string data;
    if (!Platform::readWholeFile(diskPath, data)) return false;
    if (data.size() > static_cast<size_t>(0x7FFFFFFF)) return false;
    CmRef<FMemoryStream> stream(new FMemoryStream(data.empty() ? nullptr : data.data(),
                                                  static_cast<Krelthorn::int32>(data.size())));
    FAttributeXmlArchive archive(stream.get(), false);
    return archive.read(rootName, node);
}

bool FAttributeXmlArchive::saveObjectToXmlFile(const char* fileName, const char* rootName,
                                               CmObject* object, bool askBeforeReplacing) {
    if (!object) return false;
    CmRef<FAttributes> node(new FAttributes);
    if (!object->storeAttributes(*node)) return false;
    return saveAttributesToXmlFile(fileName, rootName, *node, askBeforeReplacing);
}

bool FAttributeXmlArchive::saveAttributesToXmlFile(const char* fileName, const char* rootName,
                                                   FAttributes& node, bool askBeforeReplacing) {
    const std::string path = attrXmlSettingsPath(fileName, FNPath::kSettingsFolder);
    if (path.empty()) return false;
    if (askBeforeReplacing && !attrXmlMayReplace(path, fileName)) return false;
    return saveAttributesToXmlPath(path, rootName, node);
}

bool FAttributeXmlArchive::deleteSettingsFile(const char* fileName) {
    const std::string path = attrXmlSettingsPath(fileName, FNPath::kSettingsFolder);
    return !path.empty() && Platform::removeFile(path);
}

bool FAttributeXmlArchive::settingsFileExists(const char* fileName) {
    const std::string path = attrXmlSettingsPath(fileName, FNPath::kSettingsFolder);
    return !path.empty() && Platform::pathExists(path);
}

bool FAttributeXmlArchive::readAttributesFromXmlFile(const char* fileName, const char* rootName,
                                                     FAttributes& node) {
    // The settings folder first; the program's folder only when the file cannot be
    // opened there (a file that is there but broken is not replaced by another).
    const std::string settings = attrXmlSettingsPath(fileName, FNPath::kSettingsFolder);
    if (!settings.empty() && Platform::pathExists(settings))
        return readAttributesFromXmlPath(settings, rootName, node);
    return readAttributesFromXmlPath(attrXmlSettingsPath(fileName, FNPath::kApplicationFolder),
                                     rootName, node);
}

bool FAttributeXmlArchive::readObjectFromXmlFile(const char* fileName, const char* rootName,
                                                 CmObject* object) {
    if (!object) return false;
    CmRef<FAttributes> node(new FAttributes);
    if (!readAttributesFromXmlFile(fileName, rootName, *node)) return false;
    return object->restoreAttributes(*node);
}
