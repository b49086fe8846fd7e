// Bytes from outside read as a parameter expression and evaluated over a few variables,
// some defined in terms of themselves or each other, and one whose definition comes from
// the input too (the text before the first line feed). No input may crash, overrun,
// leak, recurse without bound or leave a variable marked busy.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/source/base/fstring.h"
#include "frame/source/collect/cmvariant.h"
#include "fuzz/fuzzsupport.h"
#include "vizo/source/qesaudioplug/qesexpressionparser.h"

namespace {

class ExpressionFuzzResolver : public QESXmlNodes::ExpressionResolver {
public:
    struct Variable : QESXmlNodes::ExpressionVariable {
        const CmVariant& getVariableValue() const override { return value; }
        bool isBusy() const override { return busy; }
        void setBusy(bool state) override { busy = state; }
        CmVariant value;
        bool busy = false;
    };

    QESXmlNodes::ExpressionVariable* findVariable(const char* name) override {
        auto found = variables.find(name);
        return found == variables.end() ? nullptr : &found->second;
    }
    void message(const char* text) override {
        if (!text) __builtin_trap();
        ++warnings;
    }

    std::map<std::string, Variable> variables;
    int warnings = 0;
};

void expressionFuzzRun(const char* text, ExpressionFuzzResolver& resolver) {
    const QESXmlNodes::ExpressionParser parser;
    const char* cursor = text;
    const std::unique_ptr<FExpressionNode<CmVariant>> tree = parser.parse(cursor);
    if (cursor < text || cursor > text + std::strlen(text)) __builtin_trap();
    if (!tree) return;
    const CmVariant result = tree->evaluate(&resolver);
    Krelthorn::String form;
    result.toString(form);
    (void)result.getInt();
    const std::unique_ptr<FExpressionNode<CmVariant>> copy = tree->clone();
    // A copy evaluates alike (a float NaN equals nothing, itself included).
    const bool isNaN = result.getKind() == CmVariant::kFloat && result.getFloat() != result.getFloat();
    if (!isNaN && !copy->evaluate(&resolver).equals(result)) __builtin_trap();
    for (const auto& entry : resolver.variables)
        if (entry.second.busy) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > FuzzSupport::kMaxInput) return 0;
    // A zero-terminated copy of exactly the input, so any read past it shows.
    std::vector<char> bytes(data, data + size);
    bytes.push_back(0);
    const char* whole = bytes.data();

    ExpressionFuzzResolver resolver;
    const char* definitions[][2] = {
        {"a", "a+1"},       {"b", "c*2"},   {"c", "b-1"},       {"x", "2"},
        {"y", "x . \"y\""}, {"z", "(z)"},   {"ch", "x*100+5"},  {"s", "\"abc\" =~ s"},
    };
    for (const auto& definition : definitions)
        resolver.variables[definition[0]].value = CmVariant::fromText(definition[1]);

    const char* newline = static_cast<const char*>(std::memchr(whole, '\n', size));
    if (newline) {
        const std::string definition(whole, static_cast<std::size_t>(newline - whole));
        resolver.variables["v"].value = CmVariant::fromText(definition.c_str());
        expressionFuzzRun(newline + 1, resolver);
    }
    expressionFuzzRun(whole, resolver);
    return 0;
}
