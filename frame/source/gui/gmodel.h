#pragma once
// GModel: the named object a window shows (a document, a preference page, a project
// node, a clip, the pool). The window layer asks any model, without knowing its kind,
// for its name, whether it has unsaved changes, which window shows it and which icon
// stands for it. Dependents (the views showing it) are notified through CmObject.
//
// Threading: UI thread, like the windows that show it.

#include <cstdint>

#include "frame/source/base/cmobject.h"
#include "frame/source/base/fstring.h"

class UBitmap;
class UWindow;

class GModel : public CmObject {
    CM_DECLARE_CLASS(GModel, CmObject)
public:
    // Copies the name (none: empty). The class record makes an unnamed model.
    explicit GModel(const char* name = nullptr);
    GModel(const GModel& other);
    ~GModel() override;

    // The name as a length-prefixed string. Reading refuses, with the name unchanged
    // and an error on the archive, a length above 50000 or beyond the bytes left, a
    // negative one and a short text; both answer true only when the archive reports no
    // error afterwards.
    bool writeBinary(FBinaryArchive& archive) override;
    bool readBinary(FBinaryArchive& archive) override;
    // The string attribute "Name": storing answers whether it was set, restoring
    // whether it was found (the name stays as it was when not).
    bool storeAttributes(FAttributes& attributes) override;
    bool restoreAttributes(FAttributes& attributes) override;

    // The model operations; the base has no modified state, no views and no icon.
    virtual void setModified() {}
    virtual bool isModified() const { return false; }
    virtual void clearModified() {}
    // Opens, or brings to the front, the window of that kind that shows the model (0:
    // its main window); null for kinds the model does not offer.
    virtual UWindow* openView(std::int32_t /*kind*/) { return nullptr; }
    // Stores the name without notifying anyone.
    virtual void setName(const char* newName);
    virtual const FString& getName() const { return name; }
    // A bitmap that stands for the model in lists; not referenced for the caller.
    virtual UBitmap* getIcon() { return nullptr; }

protected:
    FString name;
};
