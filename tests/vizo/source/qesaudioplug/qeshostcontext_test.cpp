#include "vizo/source/qesaudioplug/qeshostcontext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "frame/source/base/uhostapplication.h"

namespace {

using Krelthorn::FUnknown;
using Krelthorn::tresult;

constexpr Krelthorn::TUID kQhcOwnId = KRELTHORN_UID(0x11111111, 0x22222222, 0x33333333, 0x44444444);
constexpr Krelthorn::TUID kQhcOtherId =
    KRELTHORN_UID(0x55555555, 0x66666666, 0x77777777, 0x88888888);

// An earlier context that answers one interface of its own and, when asked to, the QES
// host application id too; it counts the questions it gets.
class QhcPrevious : public FUnknown {
public:
    tresult queryInterface(const Krelthorn::TUID iid, void** obj) override {
        ++questions;
        if (Krelthorn::uidEquals(iid, kQhcOwnId) ||
            (answersQes && Krelthorn::uidEquals(iid, Krelthorn::Qes::IHostApplication::iid))) {
            *obj = this;
            return Krelthorn::kResultOk;
        }
        *obj = nullptr;
        return Krelthorn::kNoInterface;
    }
    Krelthorn::uint32 addRef() override { return 1; }
    Krelthorn::uint32 release() override { return 1; }

    bool answersQes = false;
    int questions = 0;
};

// Keeps the program-wide context as it was found.
class QesHostContextTest : public ::testing::Test {
protected:
    QesHostContextTest() : saved(getProgramHostContext()) {}
    ~QesHostContextTest() override { setProgramHostContext(saved); }

    FUnknown* saved;
};

TEST_F(QesHostContextTest, ProgramContextStartsAsTheHostApplicationObject) {
    setProgramHostContext(nullptr);
    EXPECT_EQ(getProgramHostContext(), UHostApplication::program().getHostContext());
}

TEST_F(QesHostContextTest, InstallKeepsThePreviousAndBecomesTheProgramContext) {
    QhcPrevious previous;
    setProgramHostContext(&previous);
    QesHostContext context;
    EXPECT_EQ(context.getPrevious(), nullptr);
    context.install();
    EXPECT_EQ(context.getPrevious(), &previous);
    EXPECT_EQ(getProgramHostContext(), static_cast<FUnknown*>(&context));
    // A second install must not make the context its own predecessor.
    context.install();
    EXPECT_EQ(context.getPrevious(), &previous);
    void* obj = nullptr;
    EXPECT_EQ(context.queryInterface(kQhcOtherId, &obj), Krelthorn::kNoInterface);
}

TEST_F(QesHostContextTest, QueryAsksThePreviousFirstThenAnswersItsOwnId) {
    QhcPrevious previous;
    setProgramHostContext(&previous);
    QesHostContext context;
    context.install();
    struct Case {
        const char* label;
        bool previousAnswersQes;
        const char* iid;
        tresult result;
        void* object;
    } cases[] = {
        {"previous's own id", false, kQhcOwnId, Krelthorn::kResultOk, &previous},
        {"QES id from the context", false, Krelthorn::Qes::IHostApplication::iid,
         Krelthorn::kResultOk, static_cast<Krelthorn::Qes::IHostApplication*>(&context)},
        {"QES id answered by previous first", true, Krelthorn::Qes::IHostApplication::iid,
         Krelthorn::kResultOk, &previous},
        {"unknown id", false, kQhcOtherId, Krelthorn::kNoInterface, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        previous.answersQes = c.previousAnswersQes;
        const int asked = previous.questions;
        void* obj = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(context.queryInterface(c.iid, &obj), c.result);
        EXPECT_EQ(obj, c.object);
        EXPECT_EQ(previous.questions, asked + 1);
    }
}

TEST_F(QesHostContextTest, FrameworkInterfacesComeThroughTheHostApplicationObject) {
    setProgramHostContext(nullptr);
    QesHostContext context;
    context.install();
    void* obj = nullptr;
    ASSERT_EQ(context.queryInterface(Krelthorn::IHostApplication::iid, &obj), Krelthorn::kResultOk);
    EXPECT_EQ(obj, static_cast<void*>(
                       static_cast<Krelthorn::IHostApplication*>(&UHostApplication::program())));
    ASSERT_EQ(context.queryInterface(Krelthorn::Qes::IHostApplication::iid, &obj),
              Krelthorn::kResultOk);
    EXPECT_EQ(obj, static_cast<void*>(static_cast<Krelthorn::Qes::IHostApplication*>(&context)));
}

TEST_F(QesHostContextTest, NotCountedAndNoMessagesYet) {
    QesHostContext context;
    EXPECT_EQ(context.addRef(), 1u);
    EXPECT_EQ(context.release(), 1u);
    void* obj = reinterpret_cast<void*>(0x1234);
    Krelthorn::TUID cid;
    std::memcpy(cid, Krelthorn::Qes::kMessageClassId, sizeof cid);
    Krelthorn::TUID iid;
    std::memcpy(iid, Krelthorn::Qes::IHostApplication::iid, sizeof iid);
    EXPECT_EQ(context.createInstance(cid, iid, &obj), Krelthorn::kResultFalse);
    EXPECT_EQ(obj, reinterpret_cast<void*>(0x1234));
}

// The name the host application object reports, as a test seam sets it.
class QhcApplication : public FApplicationInfo {
public:
    const char* getName() override { return name.c_str(); }
    const char* getVersionText() override { return ""; }
    const char* getBuildText() override { return ""; }
    FNPath* getStoredPath() override { return nullptr; }
    bool openFileNow(FPath*, FPath*) override { return false; }
    FUnknown* getServiceReceiver() override { return nullptr; }

    std::string name;
};

TEST(QesHostContext, GetNameWidensTheProgramNameAndCutsIt) {
    QhcApplication application;
    FApplicationInfo* before = setApplicationInfo(&application);
    QesHostContext context;
    struct Case {
        const char* label;
        std::string name;
        std::u16string expected;
    } cases[] = {
        {"plain", "Dravik4", u"Dravik4"},
        {"code page", std::string("Caf\xe9 \x80"), u"Caf\u00e9 \u20ac"},
        {"empty", "", u""},
        {"cut to 127", std::string(300, 'n'), std::u16string(127, u'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        application.name = c.name;
        char16_t buffer[Krelthorn::Qes::IHostApplication::kNameSize + 8];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        ASSERT_EQ(context.getName(buffer), Krelthorn::kResultOk);
        EXPECT_EQ(std::u16string(buffer), c.expected);
        EXPECT_EQ(buffer[Krelthorn::Qes::IHostApplication::kNameSize], u'#');  // nothing beyond
    }
    EXPECT_EQ(context.getName(nullptr), Krelthorn::kInvalidArgument);
    setApplicationInfo(before);
}

}  // namespace
