#pragma once
// PPool: the project's pool, which owns the media of a project, lists them in its tree
// and keeps their files in the project's folders.
//
// So far only the operations that the clip and event commands ask of a pool are
// declared here; the pool itself (its tree window, file management and stored form)
// comes with its own subsystem. Until then no medium of the program belongs to a pool,
// so every caller takes its "no pool" branch; tests hand a medium a pool of their own.
//
// Threading: UI thread only.

#include "frame/source/base/cmobject.h"

class FPath;
class GTree;
class GTreeEntry;
class PAudioClip;
class PMediaDescriptor;

class PPool : public CmObject {
public:
    // The folder in which the pool keeps new audio files (its project root's when it
    // has one); not referenced for the caller; null when there is none.
    virtual FPath* getAudioFolder() = 0;
    // Gives the clip a version number one above those of the pool's other media items
    // that refer to the same audio file.
    virtual void assignClipVersion(PAudioClip* clip) = 0;
    // The tree that lists the pool's media; null when there is none.
    virtual GTree* getTree() = 0;
    // The item's tree entry or null.
    virtual GTreeEntry* findEntry(PMediaDescriptor* item) = 0;
    // Sets the item's root and pool when missing and inserts it into the tree (in the
    // given entry's place, or in the media kind's folder), then notifies the tree. The
    // item, or null when it could not be inserted.
    virtual PMediaDescriptor* insertMedia(PMediaDescriptor* item, GTreeEntry* entry) = 0;
    // Renames an item of the pool (and its file); may ask or inform the user when `ask`
    // is set. False when the pool refuses or the name did not change.
    virtual bool renameMedia(PMediaDescriptor* item, const char* name, bool ask) = 0;
    // True when no other clip of the pool uses the clip's file (or it has none).
    virtual bool isFileExclusive(PAudioClip* clip) = 0;

protected:
    PPool() = default;
};
