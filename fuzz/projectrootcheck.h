#pragma once

// What the project root targets ask of every root they read, and the attribute form's
// round trip through the XML writer and reader. Header-only, as each target is its own
// program.

#include <cstddef>
#include <cstdlib>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fattributes.h"
#include "frame/source/storage/fattributexmlarchive.h"
#include "frame/source/storage/fmemorystream.h"
#include "vizo/source/marker/mmarkertrack.h"
#include "vizo/source/project/mroot.h"

namespace FuzzSupport {

// The document the project targets read and write, and the root's member in it.
constexpr const char* kProjectDocument = "RootDoc";
constexpr const char* kProjectRootKey = "Root";

// A read root has its tempo, signature and marker tracks (the marker track given this
// root), and every identity it kept names an event of the project under a unique
// non-zero key. Aborts otherwise.
inline void checkProjectRoot(MRoot& root) {
    if (!root.getTempoTrack() || !root.getSignatureTrack() || !root.getMarkerTrack()) std::abort();
    if (root.getMarkerTrack()->getRoot() != &root) std::abort();
    const auto& identities = root.getEventIds();
    for (std::size_t i = 0; i < identities.size(); ++i) {
        if (identities[i].first == 0 || !identities[i].second) std::abort();
        for (std::size_t j = i + 1; j < identities.size(); ++j)
            if (identities[j].first == identities[i].first || identities[j].second == identities[i].second)
                std::abort();
        if (root.getEventById(identities[i].first, true) != identities[i].second) std::abort();
    }
    CmArray globals;
    root.collectGlobalTracks(globals);
    if (globals.getCount() < 2) std::abort();
}

// Stores the root as a document through the XML writer and reads that text back into a
// new root, which must pass checkProjectRoot and keep as many identities. Nothing when
// the root refuses to be written.
inline void checkProjectRootThroughXml(MRoot& root) {
    CmRef<FAttributes> document(new FAttributes);
    if (!document->setObject(kProjectRootKey, &root, false)) return;
    CmRef<FMemoryStream> text(new FMemoryStream);
    {
        FAttributeXmlArchive writer(text.get(), true);
        if (!writer.write(kProjectDocument, *document)) return;
    }
    text->rewind();
    CmRef<FAttributes> read(new FAttributes);
    FAttributeXmlArchive reader(text.get(), false);
    if (!reader.read(kProjectDocument, *read)) std::abort();
    CmRef<CmObject> again(read->getObject(kProjectRootKey, "MRoot"));
    if (!again) std::abort();
    auto& second = static_cast<MRoot&>(*again);
    checkProjectRoot(second);
    if (second.getEventIds().size() != root.getEventIds().size()) std::abort();
}

}  // namespace FuzzSupport
