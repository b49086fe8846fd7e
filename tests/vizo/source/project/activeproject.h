#pragma once
// The engine running at a fixed rate, for tests: a project manager published with one
// active root whose set-up runs at that rate, for the life of the scope. Code that asks
// the active project's sample rate sees it.

#include <cstdint>

#include <gtest/gtest.h>

#include "frame/source/base/cmobject.h"
#include "vizo/source/project/iprojectdocument.h"
#include "vizo/source/project/mprojectmanager.h"
#include "vizo/source/project/mroot.h"

// A project set-up running at a fixed rate.
class FixedRateSetup : public IProjectSetup {
public:
    explicit FixedRateSetup(double rate) : rate(rate) {}
    double getEffectiveSampleRate() override { return rate; }
    double getNominalSampleRate() override { return rate; }
    std::int32_t getRecordFormat() override { return 24; }
    void apply() override {}

private:
    double rate;
};

class ActiveProjectAtRate {
public:
    explicit ActiveProjectAtRate(double rate) : setup(rate), root(new MRoot(nullptr)) {
        MProject::setInstance(&manager);
        root->setProjectSetup(&setup);
        manager.addRoot(root.get());
        EXPECT_TRUE(manager.setActiveRoot(root.get()));
    }
    ~ActiveProjectAtRate() {
        manager.removeRoot(root.get());
        MProject::setInstance(nullptr);
    }
    ActiveProjectAtRate(const ActiveProjectAtRate&) = delete;
    ActiveProjectAtRate& operator=(const ActiveProjectAtRate&) = delete;

private:
    FixedRateSetup setup;
    MProject manager;
    CmRef<MRoot> root;
};
