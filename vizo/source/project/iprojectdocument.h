#pragma once
// What the project root needs of the document that made it and of the document's
// project set-up. The document subsystem implements both; until it exists a root has
// no document and no set-up, and the root answers as such a root does (the title
// "Untitled", 44100 Hz, record format 16, no file to rename).
//
// The document is handed to the root as the CmObject it is (MRoot (document)); the
// root reaches these operations when that object also implements IProjectDocument.
// Neither interface is counted by the root: the document outlives its root, and the
// set-up belongs to the document.
//
// Threading: the UI thread.

#include <cstdint>

#include "frame/source/base/fstring.h"

class FNPath;
class MRoot;

class IProjectDocument {
public:
    // The document's file; null for a document that was never saved. Borrowed.
    virtual FNPath* getDocumentFile() = 0;
    // After the file was renamed on disk: the document's file is now `file`.
    virtual void setDocumentFile(const FNPath& file) = 0;
    // The document's title (shown while it has no file).
    virtual void getDocumentTitle(Krelthorn::String& title) = 0;
    virtual void setDocumentTitle(const char* title) = 0;
    // The extension of the document's file type, without the dot ("" when none).
    virtual void getTypeExtension(Krelthorn::String& extension) = 0;
    // The document tells its views and windows that it changed (name, file).
    virtual void reportDocumentChange() = 0;
    // The root of the document became the active project, or stopped being it.
    virtual void documentActivated() = 0;
    virtual void documentDeactivated() = 0;

protected:
    ~IProjectDocument() = default;
};

// The project set-up of a document: sample rates and record format of the project.
class IProjectSetup {
public:
    // The sample rate the engine runs the project at.
    virtual double getEffectiveSampleRate() = 0;
    // The sample rate the project asks for.
    virtual double getNominalSampleRate() = 0;
    // The record format value (bits per sample of new recordings).
    virtual std::int32_t getRecordFormat() = 0;
    // Hands the set-up to the engine (called when the project activates).
    virtual void apply() = 0;

protected:
    ~IProjectSetup() = default;
};
