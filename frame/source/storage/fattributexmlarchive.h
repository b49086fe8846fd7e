#pragma once
// FAttributeXmlArchive writes attribute trees (FAttributes) as XML text and reads them
// back. Two document shapes: the plain document (the root element holds the members of
// one node) and the root-objects document (named root objects, given by reference or
// inline, then the definitions of objects met by reference).
//
// The writer emits one element per line, three blanks of indentation per level, CR LF
// line ends and no XML declaration. Texts are 8-bit as stored; names and string values
// are escaped as FXmlWriter escapes attribute values (xmlAppendEscaped), so that every
// byte survives any conforming reader and the file needs no DTD. An object met twice
// is written once as a definition and then as references to its ID; objects nested
// eight levels deep or more are written after the members, so the text stays shallow.
//
// The reader makes no objects: definitions become FXmlInstance records and references
// FXmlReference placeholders, tied by ID once the document has been read. A reference
// that would close an ownership cycle between records (A -> A, A -> B -> A) is left
// unresolved, since a counted cycle could never be freed. Nesting is capped at
// kMaxDepth; deeper documents fail.
//
// Settings files live in the user's settings folder under the file's name with the
// extension "xml"; saving goes through a temporary file in the same folder that replaces
// the old file only when every byte was written.
//
// Threading: one archive reads or writes one document at a time on one thread; no
// locks. The stream is borrowed and must outlive the archive's operations.

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/ftypes.h"

class FAttributes;
class FStream;

class FAttributeXmlArchive {
public:
    // Deepest nesting of elements the reader accepts and of nodes the writer writes.
    static constexpr Krelthorn::int32 kMaxDepth = 512;
    // Objects at this member level or deeper are written after the members.
    static constexpr Krelthorn::int32 kDeferLevel = 8;

    // `forWriting` is kept as the mode flag (1 writing, 0 reading); the XML code does
    // not consult it. The stream may be null for the file operations.
    FAttributeXmlArchive(FStream* stream, bool forWriting) noexcept;
    FAttributeXmlArchive(const FAttributeXmlArchive&) = delete;
    FAttributeXmlArchive& operator=(const FAttributeXmlArchive&) = delete;
    ~FAttributeXmlArchive();

    // --- writing ---
    // A plain document; false when an object refused to store itself.
    bool write(const char* rootName, FAttributes& node);
    // Root objects for writeWithRoots: by reference, or inline (their attributes in the
    // "root" element). The archive keeps a reference to each.
    void addRootReference(const char* name, CmObject* object);
    void addRootNode(const char* name, CmObject* object);
    // A root-objects document from the two root lists.
    bool writeWithRoots(const char* rootName);

    // --- reading ---
    // A plain document into `node`; what was read before a failure stays there.
    bool read(const char* rootName, FAttributes& node);
    // A root-objects document: placeholders into the root-reference list, nodes into the
    // root-node list (both emptied first).
    bool readWithRoots(const char* rootName);
    // The object of the root reference of that name, made from its record on demand;
    // with a class name, null unless the record's class is that class or derived from
    // it (checked before anything is made). A reference is added for the caller.
    [[nodiscard]] CmObject* getRootObject(const char* name, const char* className = nullptr);
    // The object restores itself from the root node of that name; false without one.
    bool restoreRoot(const char* name, CmObject* object);

    // A plain document read into a new node from which the object restores itself.
    static bool readObjectFromXmlStream(FStream& stream, const char* rootName, CmObject* object);

    // --- settings files: a plain name in the user's settings folder, extension "xml" ---
    // With `askBeforeReplacing` and an existing file the user is asked first ("Do you
    // want to replace <fileName>?", "Replace" / "Cancel"); any answer but "Replace"
    // ends the save with false and leaves the file as it was.
    static bool saveObjectToXmlFile(const char* fileName, const char* rootName, CmObject* object,
                                    bool askBeforeReplacing);
    static bool saveAttributesToXmlFile(const char* fileName, const char* rootName,
                                        FAttributes& node, bool askBeforeReplacing);
    static bool deleteSettingsFile(const char* fileName);
    static bool settingsFileExists(const char* fileName);
    // Looked for in the settings folder, then in the program's folder.
    static bool readObjectFromXmlFile(const char* fileName, const char* rootName, CmObject* object);
    static bool readAttributesFromXmlFile(const char* fileName, const char* rootName,
                                          FAttributes& node);

    // The same on a disk path: the document is made in memory and saved through a
    // temporary file in the same folder that replaces the old file only when every
    // write succeeded (no backup file is left behind, a failure keeps the old file).
    // `askBeforeReplacing` as above, naming the file by the path's last part.
    static bool saveAttributesToXmlPath(const std::string& diskPath, const char* rootName,
                                        FAttributes& node, bool askBeforeReplacing = false);
    static bool readAttributesFromXmlPath(const std::string& diskPath, const char* rootName,
                                          FAttributes& node);

    Krelthorn::int32 getMode() const noexcept { return mode; }
    FStream* getStream() const noexcept { return stream; }
    Krelthorn::int32 getRootReferenceCount() const noexcept {
        return static_cast<Krelthorn::int32>(rootReferences.size());
    }
    Krelthorn::int32 getRootNodeCount() const noexcept {
        return static_cast<Krelthorn::int32>(rootNodes.size());
    }

private:
    struct RootEntry {
        std::string name;
        CmRef<CmObject> object;
    };
    class Writer;
    friend class Writer;

    bool readDocument(const char* rootName, FAttributes* node, bool withRoots);
    const RootEntry* findRoot(const std::vector<RootEntry>& list, const char* name) const;

    FStream* stream;
    Krelthorn::int32 mode;
    std::vector<RootEntry> rootReferences;
    std::vector<RootEntry> rootNodes;
};
