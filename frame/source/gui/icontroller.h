#pragma once
// IController: the object behind a piece of user interface that the skin and the views
// address by name. The skin builder asks it for values, conditions, sub-controllers and
// custom views, lets it check every view it built and tells it when a template is done;
// views and windows send it named messages. Every operation but getValue has a neutral
// default, so an implementer overrides only what it answers.
//
// Controllers are handed around as bare interface pointers. The interface has no count
// of its own: holders call retain and release, which counted controllers map onto their
// count and embedded ones (value containers, controller lists) leave empty.
//
// Threading: UI thread only.

#include <cstdint>

#include "frame/source/base/ftypes.h"

class CmObject;
class FMessage;
class UValue;
class UView;
class FViewNode;
class UIDescription;
class IViewStorage;

class IController {
public:
    // Answers of handleMessage.
    static constexpr std::int32_t kNotHandled = 0;
    static constexpr std::int32_t kHandled = 1;
    static constexpr std::int32_t kHandledShared = 2;  // handled, others may act too
    static constexpr std::int32_t kRefused = -1;

    virtual ~IController() = default;

    virtual void retain() {}
    // The answer exists so that a counted controller has one release for this interface
    // and for its object's FUnknown (the count left); callers ignore it. Uncounted
    // controllers answer 1: they are never destroyed by it.
    virtual Krelthorn::uint32 release() { return 1; }
    // The object that implements the controller, or null (no reference added).
    virtual CmObject* getObject() { return nullptr; }
    // kNotHandled, kHandled, kHandledShared or kRefused.
    virtual std::int32_t handleMessage(FMessage* /*message*/) { return kNotHandled; }
    // The value a control of that name binds to, or null; no reference added.
    virtual UValue* getValue(const char* name) = 0;
    virtual bool testCondition(const char* /*name*/) { return false; }
    // No reference added.
    virtual IController* getSubController(const char* /*name*/) { return nullptr; }
    // A new view for a node of the skin description, or null to let the builder go on.
    virtual UView* createView(FViewNode* /*node*/, UIDescription* /*description*/) {
        return nullptr;
    }
    // The view to add in place of one just built from the node: the same, another one,
    // or null to drop it (the controller then releases the view it was handed).
    virtual UView* verifyView(UView* view, FViewNode* /*node*/) { return view; }
    // Once per template, with the template's root view.
    virtual void viewCreated(UView* /*view*/, FViewNode* /*node*/) {}
    virtual IViewStorage* getViewStorage() { return nullptr; }

protected:
    IController() = default;
    IController(const IController&) = default;
    IController& operator=(const IController&) = default;
};
