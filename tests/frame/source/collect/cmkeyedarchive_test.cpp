// Binary round trips of the hash table, the B-tree and the dictionaries through the
// binary object archive, and reads of damaged archives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/base/cmclassrecord.h"
#include "frame/source/base/cmstring.h"
#include "frame/source/collect/cmbtree.h"
#include "frame/source/collect/cmdictionary.h"
#include "frame/source/collect/cmhashtable.h"
#include "frame/source/storage/fbinaryobjectarchive.h"
#include "frame/source/storage/fmemorystream.h"

namespace {

using KeyedPairs = std::vector<std::pair<std::string, std::string>>;

KeyedPairs keyedPairsOf(const CmContainer& dictionary) {
    KeyedPairs pairs;
    std::unique_ptr<CmIterator> iterator = dictionary.newIterator();
    while (!iterator->isDone()) {
        auto* association = static_cast<CmAssociation*>(iterator->next());
        auto* key = dynamic_cast<CmString*>(association->getKey());
        auto* value = dynamic_cast<CmString*>(association->getValue());
        pairs.emplace_back(key && key->getText() ? key->getText() : "?",
                           value && value->getText() ? value->getText() : "?");
    }
    return pairs;
}

std::vector<std::string> keyedTextsOf(const CmContainer& container) {
    std::vector<std::string> texts;
    std::unique_ptr<CmIterator> iterator = container.newIterator();
    while (!iterator->isDone()) {
        auto* text = dynamic_cast<CmString*>(iterator->next());
        texts.emplace_back(text && text->getText() ? text->getText() : "?");
    }
    return texts;
}

template <class D>
void fillKeyed(D& dictionary, std::uint16_t mode) {
    dictionary.setOwnership(mode);
    for (const char* word : {"pear", "apple", "fig", "quince", "banana"}) {
        const std::string value = std::string(word) + "!";
        ASSERT_TRUE(dictionary.addKeyValue(new CmString(word), new CmString(value.c_str())));
    }
}

void writeKeyed(FMemoryStream& stream, CmObject* object) {
    FBinaryObjectArchive writer(&stream, true);
    ASSERT_TRUE(writer.writeObject(object));
    ASSERT_EQ(writer.getError(), kArchiveOk);
}

template <class D>
void expectKeyedRoundTrip(const char* className, std::uint16_t mode) {
    SCOPED_TRACE(std::string(className) + " mode " + std::to_string(mode));
    D written;
    fillKeyed(written, mode);
    FMemoryStream stream;
    writeKeyed(stream, &written);
    stream.rewind();
    CmRef<CmObject> read;
    {
        FBinaryObjectArchive reader(&stream, false);
        read.reset(reader.readObject(className));
        EXPECT_EQ(reader.getError(), kArchiveOk);
    }
    ASSERT_TRUE(read);
    auto* dictionary = dynamic_cast<D*>(read.get());
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(dictionary->getOwnership(), mode);
    EXPECT_EQ(keyedPairsOf(*dictionary), keyedPairsOf(written));
    CmString fig("fig");
    ASSERT_NE(dictionary->getValue(&fig), nullptr);
    // After the reader is gone, the dictionary holds the only reference to each.
    CmAssociation* association = dictionary->findAssociation(&fig);
    EXPECT_EQ(association->getRefCount(), 1);
    EXPECT_EQ(association->getKey()->getRefCount(), 1);
    EXPECT_EQ(association->getValue()->getRefCount(), 1);
}

TEST(KeyedArchive, DictionariesRoundTripWithTheirMode) {
    for (std::uint16_t mode : {kCmOwning, kCmSharing}) {
        expectKeyedRoundTrip<CmBTreeDictionary>("CmBTreeDictionary", mode);
        expectKeyedRoundTrip<CmHashDictionary>("CmHashDictionary", mode);
        expectKeyedRoundTrip<CmDictionary>("CmDictionary", mode);
    }
}

TEST(KeyedArchive, HashTableAndBTreeRoundTrip) {
    CmHashTable table(3);
    CmBTree tree(4);
    for (CmContainer* container :
         {static_cast<CmContainer*>(&table), static_cast<CmContainer*>(&tree)}) {
        container->setOwnership(kCmOwning);
        for (const char* word : {"delta", "alpha", "echo", "charlie", "bravo", "alpha"})
            ASSERT_TRUE(container->add(new CmString(word)));
    }
    FMemoryStream stream;
    {
        FBinaryObjectArchive writer(&stream, true);
        ASSERT_TRUE(writer.writeObject(&table));
        ASSERT_TRUE(writer.writeObject(&tree));
    }
    stream.rewind();
    FBinaryObjectArchive reader(&stream, false);
    CmRef<CmObject> readTable(reader.readObject("CmHashTable"));
    CmRef<CmObject> readTree(reader.readObject("CmBTree"));
    ASSERT_TRUE(readTable);
    ASSERT_TRUE(readTree);
    auto* tableCopy = static_cast<CmHashTable*>(readTable.get());
    // A table made by name has 10 buckets, so only the set of elements compares.
    EXPECT_EQ(tableCopy->capacity(), 10);
    EXPECT_EQ(tableCopy->getOwnership(), kCmOwning);
    std::vector<std::string> before = keyedTextsOf(table);
    std::vector<std::string> after = keyedTextsOf(*tableCopy);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    CmString alpha("alpha");
    EXPECT_EQ(tableCopy->countEqual(&alpha), 2);
    EXPECT_EQ(keyedTextsOf(*static_cast<CmBTree*>(readTree.get())),
              (std::vector<std::string>{"alpha", "alpha", "bravo", "charlie", "delta", "echo"}));
}

TEST(KeyedArchive, DamagedArchivesFailWithoutCrashOrLeak) {
    CmBTreeDictionary written;
    fillKeyed(written, kCmOwning);
    FMemoryStream stream;
    writeKeyed(stream, &written);
    const std::int64_t size = stream.getSize();
    for (std::int64_t cut = 0; cut < size; ++cut) {
        FMemoryStream copy(stream);
        copy.setSize(cut);
        copy.rewind();
        FBinaryObjectArchive reader(&copy, false);
        CmRef<CmObject> read(reader.readObject("CmBTreeDictionary"));
        if (read) {
            EXPECT_LE(static_cast<CmBTreeDictionary*>(read.get())->getCount(), 5) << cut;
        }
    }
    // A stored association whose key is present already is dropped with its key and
    // value, and the read fails.
    for (std::uint16_t mode : {kCmReferencesOnly, kCmOwning, kCmSharing}) {
        FMemoryStream duplicate;
        {
            FBinaryObjectArchive writer(&duplicate, true);
            CmString key("fig");
            CmString value("again");
            CmAssociation association(&key, &value);
            duplicate.writeInt16(static_cast<std::int16_t>(mode));
            duplicate.writeInt32(1);
            ASSERT_TRUE(writer.writeObject(&association));
        }
        duplicate.rewind();
        CmBTreeDictionary present;
        fillKeyed(present, kCmOwning);
        present.setOwnership(mode);
        FBinaryObjectArchive reader(&duplicate, false);
        EXPECT_FALSE(present.readBinary(reader));
        EXPECT_EQ(present.getCount(), 5);
        EXPECT_EQ(present.getOwnership(), mode);
        CmString fig("fig");
        auto* value = static_cast<CmString*>(present.getValue(&fig));
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value->getText(), "fig!");
        present.setOwnership(kCmOwning);  // the test made the keys and values
    }
    // A negative count fails before anything is read.
    for (const char* className : {"CmHashTable", "CmHashDictionary"}) {
        FMemoryStream bad;
        bad.writeInt16(1);
        bad.writeInt32(-5);
        bad.rewind();
        FBinaryObjectArchive reader(&bad, false);
        CmRef<CmObject> table(createObjectByName(className));
        EXPECT_FALSE(table->readBinary(reader));
        EXPECT_EQ(static_cast<CmHashTable*>(table.get())->getCount(), 0);
    }
}

}  // namespace
