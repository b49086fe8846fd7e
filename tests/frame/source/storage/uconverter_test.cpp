#include "frame/source/storage/uconverter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmlinkedlist.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/storage/ffiletype.h"
#include "frame/source/storage/fmemorystream.h"
#include "frame/source/storage/ufilefilter.h"
#include "frame/source/storage/uobjectfilter.h"
#include "frame/source/storage/utextfilter.h"

using Krelthorn::int32;
using Krelthorn::int64;

// A document class of the class system whose objects count their lives, so a test can
// see that a half-made one was destroyed.
class ConvTestDoc : public CmObject {
    CM_DECLARE_CLASS(ConvTestDoc, CmObject)
public:
    ConvTestDoc() { ++alive; }
    ConvTestDoc(const ConvTestDoc& other) : CmObject(other), value(other.value) { ++alive; }
    ~ConvTestDoc() override { --alive; }

    static inline int alive = 0;
    int value = 0;
};
CM_DEFINE_CLASS(ConvTestDoc, CmObject);

class ConvTestDerivedDoc : public ConvTestDoc {
    CM_DECLARE_CLASS(ConvTestDerivedDoc, ConvTestDoc)
public:
    ConvTestDerivedDoc() = default;
};
CM_DEFINE_CLASS(ConvTestDerivedDoc, ConvTestDoc);

namespace {

const FFileType kConvDocType("Test Document", "TDOC", "tdoc", "tdoc");
const FFileType kConvOtherType("Other Document", "ODOC", "odoc", "odoc");

// A file filter whose answers a test sets.
class ConvScriptFilter : public UFileFilter {
public:
    ConvScriptFilter(const char* objectClass, const FFileType& type)
        : UFileFilter(nullptr, objectClass, type) {
        ++alive;
    }
    ConvScriptFilter(const ConvScriptFilter& other) : UFileFilter(other) { ++alive; }
    ~ConvScriptFilter() override { --alive; }

    bool readObject(CmObject* object) override {
        ++reads;
        sawStream = stream;
        // A half-made object: something filled in before the failure.
        if (object && object->isA("ConvTestDoc")) static_cast<ConvTestDoc*>(object)->value = 7;
        return readResult;
    }
    bool canImport() const override { return importable; }
    bool writeObject(CmObject*) override {
        ++writes;
        sawStream = stream;
        if (stream) stream->writeRaw("doc", 3);
        return writeResult;
    }
    bool canExport() const override { return exportable; }

    static inline int alive = 0;
    bool importable = true;
    bool exportable = true;
    bool readResult = true;
    bool writeResult = true;
    int reads = 0;
    int writes = 0;
    FStream* sawStream = nullptr;
};

// An object filter that logs its conversions and answers with a CmString of its name,
// or null.
class ConvScriptObjectFilter : public UObjectFilter {
public:
    ConvScriptObjectFilter(const char* source, const char* target, const char* name,
                           std::vector<std::string>* log, bool makes = true, bool able = true)
        : UObjectFilter(source, target), name(name), log(log), makes(makes), able(able) {}

    bool canConvert(const CmObject*) const override { return able; }
    CmObject* convert(CmObject*) override {
        if (log) log->push_back(name);
        return makes ? new CmString(name.c_str()) : nullptr;
    }

private:
    std::string name;
    std::vector<std::string>* log;
    bool makes;
    bool able;
};

std::string convBytes(FMemoryStream& stream) {
    return std::string(static_cast<const char*>(stream.getData()),
                       static_cast<size_t>(stream.getSize()));
}

CmRef<FMemoryStream> convStream(const std::string& bytes, const FFileType& type) {
    CmRef<FMemoryStream> stream(new FMemoryStream);
    if (!bytes.empty()) stream->writeRaw(bytes.data(), static_cast<int64>(bytes.size()));
    stream->rewind();
    stream->setFileType(type);
    return stream;
}

// --- the program's converter and its text filter ---

TEST(UConverterTest, ProgramConverterCarriesTheTextFilterOnce) {
    ASSERT_NE(gConverter, nullptr);
    ASSERT_TRUE(registerConverterFilters());
    const int32 count = gConverter->countFileFilters();
    ASSERT_TRUE(registerConverterFilters());
    EXPECT_EQ(gConverter->countFileFilters(), count);

    UFileFilter* filter =
        gConverter->findFileFilterForClass("CmString", &UTextFilter::textFileType());
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(filter->isA("UTextFilter"));
    EXPECT_EQ(createObjectByName("UConverter"), gConverter);
}

TEST(UConverterTest, ClassRecordsNameTheirParents) {
    struct Row {
        const char* name;
        const char* parent;
    };
    const Row rows[] = {{"UConverter", "CmObject"},
                        {"UTextFilter", "UFileFilter"},
                        {"UFileFilter", "CmObject"},
                        {"UObjectFilter", "CmObject"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CmClassRecord* record = findClassRecord(row.name);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->getParent(), nullptr);
        EXPECT_STREQ(record->getParent()->getName(), row.parent);
    }
}

TEST(UConverterTest, TextExportsAsItsBytesAndATerminatorAndImportsBack) {
    ASSERT_TRUE(registerConverterFilters());
    // The type as another module would name it: only its extension and MIME type.
    const FFileType plain(nullptr, nullptr, "txt", nullptr, "text/plain");
    CmRef<FMemoryStream> stream = convStream("", plain);
    CmRef<CmString> text(new CmString("abc"));
    ASSERT_TRUE(gConverter->exportObject(text.get(), *stream));
    EXPECT_EQ(convBytes(*stream), std::string("abc\0", 4));

    stream->rewind();
    CmRef<CmObject> back = gConverter->importObject(*stream, "CmString");
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->isA("CmString"));
    EXPECT_STREQ(static_cast<CmString*>(back.get())->getText(), "abc");
    EXPECT_EQ(back->getRefCount(), 1);
}

TEST(UConverterTest, TextFilterReadsUpToTheFirstZeroByte) {
    std::string pattern300;
    for (int i = 0; i < 300; ++i)
        pattern300 += static_cast<char>('A' + i % 26);
    struct Row {
        const char* label;
        std::string bytes;
        std::string start;  // the string's text before the read
        std::string expected;
    };
    const Row rows[] = {
        {"empty stream", "", "", ""},
        {"terminated", std::string("abc\0", 4), "", "abc"},
        {"unterminated", "abc", "", "abc"},
        {"bytes after the terminator", std::string("abc\0def", 7), "", "abc"},
        {"300 bytes", pattern300, "", pattern300},
        {"appends to the text", "def", "abc", "abcdef"},
        {"exactly one chunk", pattern300.substr(0, 255), "", pattern300.substr(0, 255)},
        {"one byte more than a chunk", pattern300.substr(0, 256), "", pattern300.substr(0, 256)},
        // A terminator beyond the first chunk ends the text as well: later chunks are
        // not text either.
        {"terminator in a later chunk", pattern300 + std::string(1, '\0') + "tail", "",
         pattern300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<FMemoryStream> stream = convStream(row.bytes, UTextFilter::textFileType());
        CmRef<CmString> text(new CmString(row.start.c_str()));
        UTextFilter filter;
        filter.setStream(stream.get());
        ASSERT_TRUE(filter.readObject(text.get()));
        EXPECT_EQ(text->length(), static_cast<int32>(row.expected.size()));
        EXPECT_EQ(std::string(text->getText(), static_cast<size_t>(text->length())), row.expected);
    }
}

TEST(UConverterTest, ThreeHundredBytesImportAsThreeHundredCharacters) {
    ASSERT_TRUE(registerConverterFilters());
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += static_cast<char>(1 + i % 255);  // every value but zero
    CmRef<FMemoryStream> stream = convStream(bytes, UTextFilter::textFileType());
    CmRef<CmObject> back = gConverter->importObject(*stream, "CmString");
    ASSERT_TRUE(back);
    const auto* text = static_cast<CmString*>(back.get());
    ASSERT_EQ(text->length(), 300);
    EXPECT_EQ(std::string(text->getText(), 300), bytes);
}

TEST(UConverterTest, TextFilterWritesTextAndTerminator) {
    struct Row {
        const char* text;
        std::string expected;
    };
    const Row rows[] = {{"", std::string(1, '\0')},
                        {"abc", std::string("abc\0", 4)},
                        {"\xE4\xF6", std::string("\xE4\xF6\0", 3)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CmRef<FMemoryStream> stream = convStream("", UTextFilter::textFileType());
        CmRef<CmString> text(new CmString(row.text));
        UTextFilter filter;
        filter.setStream(stream.get());
        EXPECT_TRUE(filter.writeObject(text.get()));
        EXPECT_EQ(convBytes(*stream), row.expected);
    }
}

TEST(UConverterTest, TextFilterReportsAShortWrite) {
    // Takes at most `room` bytes in all, as a full medium would.
    class CappedStream : public FMemoryStream {
    public:
        int64 room = 2;
        int64 writeRaw(const void* bytes, int64 count) override {
            const int64 taken = count < room ? count : room;
            room -= taken;
            return taken > 0 ? FMemoryStream::writeRaw(bytes, taken) : 0;
        }
    };
    CmRef<CappedStream> stream(new CappedStream);
    CmRef<CmString> text(new CmString("abc"));
    UTextFilter filter;
    filter.setStream(stream.get());
    EXPECT_FALSE(filter.writeObject(text.get()));
    EXPECT_EQ(stream->getSize(), 2);
}

TEST(UConverterTest, TextFilterRefusesOtherObjectsAndMissingStreams) {
    CmRef<FMemoryStream> stream = convStream("abc", UTextFilter::textFileType());
    CmRef<ConvTestDoc> doc(new ConvTestDoc);
    CmRef<CmString> text(new CmString("x"));
    UTextFilter filter;
    EXPECT_FALSE(filter.readObject(text.get()));  // no stream
    EXPECT_FALSE(filter.writeObject(text.get()));
    filter.setStream(stream.get());
    EXPECT_FALSE(filter.readObject(doc.get()));
    EXPECT_FALSE(filter.writeObject(doc.get()));
    EXPECT_FALSE(filter.readObject(nullptr));
    EXPECT_STREQ(text->getText(), "x");
    EXPECT_EQ(stream->tell(), 0);
}

TEST(UConverterTest, TextFilterDescribesPlainText) {
    UTextFilter filter;
    const FFileType& type = filter.getFileType();
    EXPECT_STREQ(type.getDescription().getText(), "Text File");
    EXPECT_EQ(type.getTypeCode(), FFileType::typeCodeFromText("TEXT"));
    EXPECT_STREQ(type.getExtension().getText(), "txt");
    EXPECT_STREQ(type.getSecondExtension().getText(), "txt");
    EXPECT_STREQ(type.getMimeType().getText(), "text/plain");
    EXPECT_STREQ(filter.getObjectClass(), "CmString");
    EXPECT_TRUE(filter.canImport());
    EXPECT_TRUE(filter.canExport());
    CmRef<CmObject> copy(filter.clone());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isTypeOf("UTextFilter"));
}

// --- searches of a private converter ---

class UConverterPrivateTest : public ::testing::Test {
protected:
    void SetUp() override { ConvTestDoc::alive = 0; }
    void TearDown() override { EXPECT_EQ(ConvTestDoc::alive, 0); }

    ConvScriptFilter* addFilter(const char* objectClass, const FFileType& type) {
        auto* filter = new ConvScriptFilter(objectClass, type);
        EXPECT_TRUE(converter.registerFileFilter(filter));
        return filter;
    }

    UConverter converter;
};

TEST_F(UConverterPrivateTest, FindsFileFiltersInRegistrationOrder) {
    ConvScriptFilter* docOther = addFilter("ConvTestDoc", kConvOtherType);
    ConvScriptFilter* docFirst = addFilter("ConvTestDoc", kConvDocType);
    ConvScriptFilter* docSecond = addFilter("ConvTestDoc", kConvDocType);
    ConvScriptFilter* derived = addFilter("ConvTestDerivedDoc", kConvDocType);
    CmRef<ConvTestDoc> doc(new ConvTestDoc);
    CmRef<ConvTestDerivedDoc> derivedDoc(new ConvTestDerivedDoc);

    EXPECT_EQ(converter.findFileFilterForClass("ConvTestDoc", nullptr), docOther);
    EXPECT_EQ(converter.findFileFilterForClass("ConvTestDoc", &kConvDocType), docFirst);
    EXPECT_EQ(converter.findFileFilterForClass(nullptr, &kConvDocType), docFirst);
    EXPECT_EQ(converter.findFileFilterForClass("convtestdoc", &kConvDocType), nullptr);
    EXPECT_EQ(converter.findFileFilterForClass(nullptr, nullptr), nullptr);
    EXPECT_EQ(converter.findFileFilterForClass("ConvTestDerivedDoc", &kConvDocType), derived);

    EXPECT_EQ(converter.findFileFilterForObject(doc.get(), &kConvDocType), docFirst);
    // Exact class: the derived document is not accepted by the base document's filters.
    EXPECT_EQ(converter.findFileFilterForObject(derivedDoc.get(), &kConvDocType), derived);
    EXPECT_EQ(converter.findFileFilterForObject(derivedDoc.get(), &kConvOtherType), nullptr);
    EXPECT_EQ(converter.findFileFilterForObject(nullptr, &kConvOtherType), docOther);
    (void)docSecond;
}

TEST_F(UConverterPrivateTest, ExportNeedsAFilterThatCanExport) {
    ConvScriptFilter* filter = addFilter("ConvTestDoc", kConvDocType);
    CmRef<ConvTestDoc> doc(new ConvTestDoc);
    struct Row {
        const char* label;
        const FFileType* type;
        bool exportable;
        bool writeResult;
        bool expected;
        std::string bytes;
    };
    const Row rows[] = {
        {"written", &kConvDocType, true, true, true, "doc"},
        {"write fails", &kConvDocType, true, false, false, "doc"},
        {"cannot export", &kConvDocType, false, true, false, ""},
        {"no filter for the type", &kConvOtherType, true, true, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        filter->exportable = row.exportable;
        filter->writeResult = row.writeResult;
        filter->sawStream = nullptr;
        CmRef<FMemoryStream> stream = convStream("", *row.type);
        EXPECT_EQ(converter.exportObject(doc.get(), *stream), row.expected);
        EXPECT_EQ(convBytes(*stream), row.bytes);
        if (!row.bytes.empty()) {
            EXPECT_EQ(filter->sawStream, stream.get());
        }
        EXPECT_EQ(filter->getStream(), nullptr);  // valid only during the write
        EXPECT_EQ(converter.canExportObject(doc.get(), row.type), row.exportable && row.type == &kConvDocType);
    }
}

TEST_F(UConverterPrivateTest, FailedImportDestroysTheHalfMadeObject) {
    ConvScriptFilter* filter = addFilter("ConvTestDoc", kConvDocType);
    struct Row {
        const char* label;
        const char* className;
        const FFileType* type;
        bool importable;
        bool readResult;
        bool expected;
        int reads;
    };
    const Row rows[] = {
        {"read", "ConvTestDoc", &kConvDocType, true, true, true, 1},
        {"read fails", "ConvTestDoc", &kConvDocType, true, false, false, 1},
        {"cannot import", "ConvTestDoc", &kConvDocType, false, true, false, 0},
        {"no filter for the type", "ConvTestDoc", &kConvOtherType, true, true, false, 0},
        {"no such class", "NoSuchClassAnywhere", &kConvDocType, true, true, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        filter->importable = row.importable;
        filter->readResult = row.readResult;
        filter->reads = 0;
        CmRef<FMemoryStream> stream = convStream("payload", *row.type);
        CmRef<CmObject> made = converter.importObject(*stream, row.className);
        EXPECT_EQ(static_cast<bool>(made), row.expected);
        EXPECT_EQ(filter->reads, row.reads);
        EXPECT_EQ(ConvTestDoc::alive, row.expected ? 1 : 0);
        if (made) {
            EXPECT_EQ(static_cast<ConvTestDoc*>(made.get())->value, 7);
            EXPECT_EQ(made->getRefCount(), 1);
        }
    }
}

TEST_F(UConverterPrivateTest, ExportTypesWithoutAFilterIsNull) {
    CmRef<ConvTestDoc> doc(new ConvTestDoc);
    EXPECT_FALSE(converter.exportTypesFor(doc.get()));
    ConvScriptFilter* readOnly = addFilter("ConvTestDoc", kConvDocType);
    readOnly->exportable = false;
    EXPECT_FALSE(converter.exportTypesFor(doc.get()));
    EXPECT_FALSE(converter.exportTypesFor(nullptr));
}

TEST_F(UConverterPrivateTest, ExportTypesListEachWritableTypeOnce) {
    addFilter("ConvTestDoc", kConvDocType);
    addFilter("ConvTestDoc", kConvDocType);  // the same type again
    addFilter("ConvTestDerivedDoc", kConvOtherType);
    addFilter("CmObject", kConvOtherType);  // matches a listed type
    ConvScriptFilter* readOnly = addFilter("ConvTestDoc", UTextFilter::textFileType());
    readOnly->exportable = false;

    struct Row {
        const char* label;
        CmRef<CmObject> object;
        std::vector<std::string> extensions;
    };
    const Row rows[] = {
        {"document", CmRef<CmObject>(new ConvTestDoc), {"tdoc", "odoc"}},
        // A derived object also takes the types of its base class's filters.
        {"derived document", CmRef<CmObject>(new ConvTestDerivedDoc), {"tdoc", "odoc"}},
        {"other object", CmRef<CmObject>(new CmString("x")), {"odoc"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CmRef<CmLinkedList> types = converter.exportTypesFor(row.object.get());
        ASSERT_TRUE(types);
        EXPECT_EQ(types->getOwnership(), kCmOwning);
        std::vector<std::string> extensions;
        for (auto it = types->newIterator(); !it->isDone(); it->next())
            extensions.push_back(static_cast<FFileType*>(it->current())->getExtension().getText());
        EXPECT_EQ(extensions, row.extensions);
    }
}

TEST_F(UConverterPrivateTest, ConvertSkipsAFilterAnsweringNull) {
    std::vector<std::string> log;
    converter.registerObjectFilter(
        new ConvScriptObjectFilter("ConvTestDoc", "CmString", "unable", &log, true, false));
    converter.registerObjectFilter(
        new ConvScriptObjectFilter("ConvTestDoc", "CmString", "empty", &log, false));
    converter.registerObjectFilter(
        new ConvScriptObjectFilter("ConvTestDoc", "CmString", "maker", &log, true));
    converter.registerObjectFilter(
        new ConvScriptObjectFilter("ConvTestDoc", "CmString", "late", &log, true));
    CmRef<ConvTestDoc> doc(new ConvTestDoc);

    UObjectFilter* found = converter.findObjectFilter(doc.get(), "CmString");
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(log.empty());  // finding converts nothing

    CmRef<CmObject> made = converter.convert(doc.get(), "CmString");
    ASSERT_TRUE(made);
    EXPECT_STREQ(static_cast<CmString*>(made.get())->getText(), "maker");
    EXPECT_EQ(log, (std::vector<std::string>{"empty", "maker"}));
    EXPECT_TRUE(converter.hasObjectFilter(doc.get(), "CmString"));
}

TEST_F(UConverterPrivateTest, ObjectFilterCandidates) {
    std::vector<std::string> log;
    converter.registerObjectFilter(
        new ConvScriptObjectFilter("ConvTestDoc", "NoSuchTargetClass", "unregistered", &log));
    converter.registerObjectFilter(
        new ConvScriptObjectFilter("ConvTestDoc", "CmString", "toText", &log));
    CmRef<ConvTestDoc> doc(new ConvTestDoc);
    CmRef<ConvTestDerivedDoc> derived(new ConvTestDerivedDoc);
    struct Row {
        const char* label;
        CmObject* object;
        const char* wanted;
        const char* expected;  // null: nothing made
    };
    const Row rows[] = {
        {"exact source, exact target", doc.get(), "CmString", "toText"},
        {"target derives from the wanted class", doc.get(), "CmObject", "toText"},
        {"derived source is no candidate", derived.get(), "CmString", nullptr},
        {"unrelated wanted class", doc.get(), "ConvTestDoc", nullptr},
        {"unregistered target is never taken", doc.get(), "NoSuchTargetClass", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        log.clear();
        CmRef<CmObject> made = converter.convert(row.object, row.wanted);
        EXPECT_EQ(converter.hasObjectFilter(row.object, row.wanted), row.expected != nullptr);
        if (row.expected) {
            ASSERT_TRUE(made);
            EXPECT_STREQ(static_cast<CmString*>(made.get())->getText(), row.expected);
        } else {
            EXPECT_FALSE(made);
            EXPECT_TRUE(log.empty());
        }
    }
}

TEST_F(UConverterPrivateTest, HandlesClassesAndTypes) {
    ConvScriptFilter* docFilter = addFilter("ConvTestDoc", kConvDocType);
    docFilter->importable = false;
    // Makes strings from documents: a string can be exported as a document through it.
    converter.registerObjectFilter(
        new ConvScriptObjectFilter("ConvTestDoc", "CmString", "toText", nullptr));

    EXPECT_FALSE(converter.canImportType(kConvDocType));
    EXPECT_FALSE(converter.canHandleClass(true, "ConvTestDoc", &kConvDocType));
    EXPECT_TRUE(converter.canHandleClass(false, "ConvTestDoc", &kConvDocType));
    EXPECT_TRUE(converter.canHandleClass(false, "CmString", &kConvDocType));
    EXPECT_FALSE(converter.canHandleClass(true, "CmString", &kConvDocType));
    EXPECT_FALSE(converter.canHandleClass(false, "CmString", &kConvOtherType));
    EXPECT_FALSE(converter.canHandleClass(false, nullptr, &kConvDocType));

    docFilter->importable = true;
    EXPECT_TRUE(converter.canImportType(kConvDocType));
    EXPECT_FALSE(converter.canImportType(kConvOtherType));
    CmRef<ConvTestDoc> doc(new ConvTestDoc);
    EXPECT_TRUE(converter.canHandleObject(true, doc.get(), &kConvDocType));
    docFilter->exportable = false;
    EXPECT_FALSE(converter.canHandleObject(false, doc.get(), &kConvDocType));
    EXPECT_FALSE(converter.canHandleObject(true, doc.get(), &kConvOtherType));
}

TEST_F(UConverterPrivateTest, CanExportObjectOverACallersList) {
    CmLinkedList filters;
    filters.setOwnership(kCmOwning);
    auto* first = new ConvScriptFilter("ConvTestDoc", kConvDocType);
    first->exportable = false;
    filters.add(first);
    filters.add(new ConvScriptFilter("ConvTestDoc", kConvOtherType));
    filters.add(new CmString("not a filter"));
    CmRef<ConvTestDoc> doc(new ConvTestDoc);
    CmRef<CmString> text(new CmString("x"));

    EXPECT_FALSE(UConverter::canExportObject(doc.get(), nullptr, filters));  // first decides
    EXPECT_TRUE(UConverter::canExportObject(doc.get(), &kConvOtherType, filters));
    EXPECT_FALSE(UConverter::canExportObject(text.get(), nullptr, filters));
    EXPECT_EQ(converter.countFileFilters(), 0);  // the registry was not asked
}

TEST(UConverterLifeTest, RegisteredFiltersBelongToTheConverter) {
    ConvScriptFilter::alive = 0;
    {
        UConverter converter;
        EXPECT_FALSE(converter.registerFileFilter(nullptr));
        EXPECT_FALSE(converter.registerObjectFilter(nullptr));
        ASSERT_TRUE(converter.registerFileFilter(new ConvScriptFilter("ConvTestDoc", kConvDocType)));
        ASSERT_TRUE(converter.registerObjectFilter(new UObjectFilter("ConvTestDoc", "CmString")));
        EXPECT_EQ(ConvScriptFilter::alive, 1);
        EXPECT_EQ(converter.countObjectFilters(), 1);
        EXPECT_NE(gConverter, &converter);  // a private converter is not the program's
        EXPECT_EQ(converter.clone(), nullptr);
    }
    EXPECT_EQ(ConvScriptFilter::alive, 0);
}

TEST(UConverterLifeTest, BaseFiltersConvertNothing) {
    UFileFilter fileFilter;
    EXPECT_STREQ(fileFilter.getObjectClass(), "");
    EXPECT_FALSE(fileFilter.canImport());
    EXPECT_FALSE(fileFilter.canExport());
    CmRef<CmString> text(new CmString("x"));
    EXPECT_FALSE(fileFilter.readObject(text.get()));
    EXPECT_FALSE(fileFilter.writeObject(text.get()));
    EXPECT_FALSE(fileFilter.accepts(text.get()));
    EXPECT_FALSE(fileFilter.accepts(nullptr));

    UObjectFilter objectFilter("CmString", "ConvTestDoc");
    EXPECT_STREQ(objectFilter.getSourceClass(), "CmString");
    EXPECT_STREQ(objectFilter.getTargetClass(), "ConvTestDoc");
    EXPECT_FALSE(objectFilter.canConvert(text.get()));
    EXPECT_EQ(objectFilter.convert(text.get()), nullptr);
}

}  // namespace
