#pragma once
// UDataPackage: the objects the user interface hands from one place to another (a drag,
// the clipboard). Drop targets ask it for what they can take by class name; an object of
// another class is offered through the program's object filters (gConverter), which make
// a new object of the wanted class from it.
//
// The package holds one reference on each object it carries; a copy holds its own.
// Two sets of names reach the same operations: removeAll/clear, count/getCount,
// getObject/getAt and getObjectAs/getAs. Subclasses override the first of each pair.
//
// Threading: the UI thread only.

#include <cstdint>

#include "frame/source/base/cmarray.h"
#include "frame/source/base/cmobject.h"

class UDataPackage : public CmObject {
    CM_DECLARE_CLASS(UDataPackage, CmObject)
public:
    // Empty.
    UDataPackage();
    // The same objects, each with a reference of the copy's own.
    UDataPackage(const UDataPackage& other);
    UDataPackage& operator=(const UDataPackage&) = delete;
    // Releases every object.
    ~UDataPackage() override;

    // Releases every object.
    virtual void removeAll();
    // Appends the object and adds a reference to it. False for null or when there is
    // no room.
    virtual bool add(CmObject* object);
    virtual std::int32_t count() const;
    // The object at the index; null out of range and, with a class name, unless the
    // object is of that class or derives from it. No reference is added.
    virtual CmObject* getObject(std::int32_t index, const char* className = nullptr) const;

    void clear() { removeAll(); }
    std::int32_t getCount() const { return count(); }
    CmObject* getAt(std::int32_t index, const char* className = nullptr) const {
        return getObject(index, className);
    }

    // The object at the index when it is of the class (a new reference), else a new
    // object the object filters make of it for the class; null when neither works or
    // there is no object at the index. Without a class name the object itself.
    [[nodiscard]] CmRef<CmObject> getObjectAs(std::int32_t index, const char* className) const;
    [[nodiscard]] CmRef<CmObject> getAs(std::int32_t index, const char* className) const {
        return getObjectAs(index, className);
    }
    // Whether getObjectAs would find a way: the object is of the class or an object
    // filter takes it to the class (without converting).
    bool canProvide(std::int32_t index, const char* className) const;

    // Every path object ("FPath" or derived) that an object filter turns into some other
    // object is replaced, at its index, by that object; the others stay as they are.
    void convertPaths();

private:
    CmArray objects;  // sharing: a reference per object
};
