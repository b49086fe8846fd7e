#include "frame/source/collect/fmidipluginstate.h"

#include <cmath>
#include <limits>

#include "frame/source/base/cmbuffer.h"
#include "frame/source/base/fuid.h"
#include "frame/source/base/iplugparameterlist.h"
#include "frame/source/base/ivalue.h"
#include "frame/source/storage/fattributes.h"

using Krelthorn::int32;

namespace {

// One reference to a plug-in interface, released when the holder ends.
template <typename Interface>
class MidiPluginRef {
public:
    MidiPluginRef() noexcept = default;
    MidiPluginRef(const MidiPluginRef&) = delete;
    MidiPluginRef& operator=(const MidiPluginRef&) = delete;
    ~MidiPluginRef() {
        if (held) held->release();
    }

    // Asks `object` for the interface; false (nothing held) when it does not answer.
    bool query(Krelthorn::FUnknown* object) {
        void* answer = nullptr;
        if (object && object->queryInterface(Interface::iid, &answer) == Krelthorn::kResultOk)
            held = static_cast<Interface*>(answer);
        return held != nullptr;
    }
    Interface** out() noexcept { return &held; }
    Interface* get() const noexcept { return held; }
    Interface* operator->() const noexcept { return held; }
    explicit operator bool() const noexcept { return held != nullptr; }

private:
    Interface* held = nullptr;
};

// The entry name of a plug-in's block: its class identifier's text form.
void midiPluginChunkName(IPlugChunk& chunk, char (&name)[Krelthorn::FUID::kStringSize]) {
    Krelthorn::TUID classId = {};
    chunk.getClassId(classId);
    Krelthorn::FUID(classId).toString(name);
}

// The parameter's name, terminated whatever the plug-in wrote.
void midiPluginParameterName(IPlugParameterList& list, int32 index,
                             char (&name)[IPlugParameterList::kNameSize]) {
    for (char& c : name)
        c = 0;
    list.getParameterName(index, name);
    name[IPlugParameterList::kNameSize - 1] = 0;
}

int32 midiPluginTruncate(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<int32>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32>::min();
    return static_cast<int32>(value);
}

bool midiPluginSaveChunk(FAttributes& tree, IPlugChunk& chunk) {
    int32 size = 0;
    if (chunk.getChunk(nullptr, &size) != Krelthorn::kResultOk || size <= 0) return false;
    CmBuffer buffer(static_cast<Krelthorn::uint32>(size), 0);
    if (!buffer.getData() || buffer.getSize() < static_cast<Krelthorn::uint32>(size)) return false;
    int32 written = size;
    if (chunk.getChunk(buffer.getData(), &written) != Krelthorn::kResultOk) return false;
    // A plug-in that wrote less than it announced keeps only what it wrote.
    if (written <= 0 || written > size) written = size;
    char name[Krelthorn::FUID::kStringSize];
    midiPluginChunkName(chunk, name);
    return tree.setBinary(name, buffer.getData(), static_cast<Krelthorn::uint32>(written), true);
}

bool midiPluginSaveParameters(FAttributes& tree, IPlugParameterList& list) {
    for (int32 i = 0; i < list.getParameterCount(); ++i) {
        char name[IPlugParameterList::kNameSize];
        midiPluginParameterName(list, i, name);
        MidiPluginRef<Krelthorn::IParameter> parameter;
        list.getParameter(i, parameter.out());
        if (!parameter) continue;
        MidiPluginRef<Krelthorn::IValue> value;
        if (value.query(parameter.get()))
            tree.setFloat(name, static_cast<double>(value->getFloatValue()));
        else
            tree.setInt(name, parameter->getValue());
    }
    return true;
}

bool midiPluginRestoreChunk(FAttributes& tree, IPlugChunk& chunk) {
    char name[Krelthorn::FUID::kStringSize];
    midiPluginChunkName(chunk, name);
    const int32 size = tree.getBinarySize(name);
    if (size <= 0) return false;
    CmBuffer buffer(static_cast<Krelthorn::uint32>(size), 0);
    if (!buffer.getData() || !tree.getBinary(name, buffer.getData(), size)) return false;
    return chunk.setChunk(buffer.getData(), size) == Krelthorn::kResultOk;
}

bool midiPluginRestoreParameters(FAttributes& tree, IPlugParameterList& list) {
    for (int32 i = 0; i < list.getParameterCount(); ++i) {
        char name[IPlugParameterList::kNameSize];
        midiPluginParameterName(list, i, name);
        float number = 0.0f;
        MidiPluginRef<Krelthorn::IParameter> parameter;
        list.getParameter(i, parameter.out());
        if (!parameter || !tree.getFloat(name, number)) continue;
        MidiPluginRef<Krelthorn::IValue> value;
        if (value.query(parameter.get()))
            value->setFloatValue(number, false);
        else
            parameter->setValue(midiPluginTruncate(number));
    }
    return true;
}

}  // namespace

bool saveMidiPluginState(FAttributes& tree, Krelthorn::FUnknown* plugin) {
    // The plug-in's code must not throw into the host's.
    try {
        MidiPluginRef<IPlugChunk> chunk;
        if (chunk.query(plugin)) return midiPluginSaveChunk(tree, *chunk.get());
        MidiPluginRef<IPlugParameterList> list;
        if (list.query(plugin)) return midiPluginSaveParameters(tree, *list.get());
    } catch (...) {
    }
    return false;
}

bool restoreMidiPluginState(FAttributes& tree, Krelthorn::FUnknown* plugin) {
    try {
        MidiPluginRef<IPlugChunk> chunk;
        if (chunk.query(plugin)) return midiPluginRestoreChunk(tree, *chunk.get());
        MidiPluginRef<IPlugParameterList> list;
        if (list.query(plugin)) return midiPluginRestoreParameters(tree, *list.get());
    } catch (...) {
    }
    return false;
}
