#pragma once
// A native menu on which every operation succeeds and nothing happens; test doubles
// derive from it and override what they record.

#include "frame/source/gui/umenu.h"
#include "frame/source/gui/unativemenu.h"

class InertNativeMenu : public UNativeMenu {
public:
    bool install(UWindow*) override { return true; }
    bool uninstall(UWindow*) override { return true; }
    void redraw(UWindow*) override {}
    void setUpdating(bool) override {}
    bool hasHandle(const void*) const override { return false; }
    bool insertItem(UMenuItem*, Krelthorn::int32, UMenuItem*) override { return true; }
    bool removeItem(UMenuItem*, Krelthorn::int32) override { return true; }
    UMenuItem* trackPopup(UMenu*, const Krelthorn::Point&) override { return nullptr; }
    void setDefaultItem(UMenuItem*, Krelthorn::int32) override {}
    bool updateItem(UMenuItem*, Krelthorn::int32) override { return true; }
};
