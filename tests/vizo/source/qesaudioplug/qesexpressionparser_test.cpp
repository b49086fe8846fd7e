#include "vizo/source/qesaudioplug/qesexpressionparser.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/source/collect/cmvariant.h"

namespace {

using QESXmlNodes::ExpressionParser;

// Variables by name, each defined by a text (or any variant), and the warnings received.
class FakeResolver : public QESXmlNodes::ExpressionResolver {
public:
    struct Variable : QESXmlNodes::ExpressionVariable {
        const CmVariant& getVariableValue() const override { return value; }
        bool isBusy() const override { return busy; }
        void setBusy(bool state) override { busy = state; }
        CmVariant value;
        bool busy = false;
    };

    void define(const std::string& name, const char* text) {
        variables[name].value = CmVariant::fromText(text);
    }
    void defineValue(const std::string& name, const CmVariant& value) { variables[name].value = value; }

    QESXmlNodes::ExpressionVariable* findVariable(const char* name) override {
        ++lookups;
        auto found = variables.find(name);
        return found == variables.end() ? nullptr : &found->second;
    }
    void message(const char* text) override { warnings.emplace_back(text); }

    bool anyBusy() const {
        for (const auto& entry : variables)
            if (entry.second.busy) return true;
        return false;
    }

    std::map<std::string, Variable> variables;
    std::vector<std::string> warnings;
    int lookups = 0;
};

CmVariant qesEvaluate(const char* text, FakeResolver& resolver) {
    const ExpressionParser parser;
    const char* cursor = text;
    const std::unique_ptr<FExpressionNode<CmVariant>> tree = parser.parse(cursor);
    return tree ? tree->evaluate(&resolver) : CmVariant();
}

// Type word and text form, e.g. "4:205.00".
std::string qesShow(const CmVariant& value) {
    Krelthorn::String text;
    const std::string form = value.toString(text) ? (text.getText() ? text.getText() : "") : "<none>";
    return std::to_string(value.getType()) + ":" + form;
}

TEST(QesExpressionParserTest, EvaluatesOverVariables) {
    struct Case {
        const char* label;
        std::vector<std::pair<const char*, const char*>> variables;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"no precedence", {}, "2+3*4", "4:20.00"},
        {"brackets first", {}, "(1+2)*3", "4:9.00"},
        {"brackets last", {}, "3*(1+2)", "4:9.00"},
        {"template identifier", {{"ch", "2"}}, "ch*100+5", "4:205.00"},
        {"texts equal", {{"x", "2"}}, "x==2", "1:1"},
        {"texts 2.0 and 2 differ", {{"x", "2.0"}}, "x==2", "1:0"},
        {"float against text as numbers", {{"x", "2.0"}}, "x+0==2", "1:1"},
        {"unknown operator", {{"a", "1"}, {"b", "2"}}, "a>=b", "0:<none>"},
        {"unknown variable reads 0", {}, "nothing+1", "4:1.00"},
        {"variable holding an expression", {{"n", "1"}, {"m", "n+1"}}, "m*10", "4:20.00"},
        {"variable without expression is its value", {{"v", "  "}}, "v", "24:  "},
        {"concatenation of variables", {{"a", "12"}, {"b", "34"}}, "a . b", "24:1234"},
        {"value beginning with a letter names a variable", {{"a", "x"}, {"x", "5"}}, "a", "24:5"},
        {"dotted name is one variable", {{"a.b", "7"}, {"a", "1"}}, "a.b", "24:7"},
        {"quoted name with blank", {{"a b", "3"}}, "\"a b\"*2", "4:6.00"},
        {"quoted digits are a literal", {}, "\"12\"", "24:12"},
        {"match over variables", {{"name", "1Cutoff"}, {"pat", "1cut?off"}}, "name =~ pat", "1:1"},
        {"logic", {{"on", "1"}, {"off", "0"}}, "on && off || on", "1:1"},
        {"division by zero", {{"z", "0"}}, "5/z", "4:0.00"},
    };
    for (const Case& c : cases) {
        FakeResolver resolver;
        for (const auto& [name, text] : c.variables) resolver.define(name, text);
        EXPECT_EQ(qesShow(qesEvaluate(c.text, resolver)), c.expected) << c.label;
        EXPECT_TRUE(resolver.warnings.empty()) << c.label;
        EXPECT_FALSE(resolver.anyBusy()) << c.label;
    }
}

TEST(QesExpressionParserTest, NonTextVariableValueIsUsedAsItIs) {
    FakeResolver resolver;
    resolver.defineValue("i", CmVariant::fromInt(7));
    EXPECT_EQ(qesShow(qesEvaluate("i", resolver)), "1:7");
    EXPECT_EQ(qesShow(qesEvaluate("i*2", resolver)), "4:14.00");
}

TEST(QesExpressionParserTest, RecursiveDefinitionReadsZeroAndWarnsOnce) {
    FakeResolver resolver;
    resolver.define("a", "a+1");
    EXPECT_EQ(qesShow(qesEvaluate("a", resolver)), "4:1.00");
    ASSERT_EQ(resolver.warnings.size(), 1u);
    EXPECT_EQ(resolver.warnings[0], "Warning: Recursive definition of Variable 'a'!");
    EXPECT_FALSE(resolver.anyBusy());
}

TEST(QesExpressionParserTest, MutualRecursionWarnsAboutTheFirstVariableReached) {
    FakeResolver resolver;
    resolver.define("p", "q*2");
    resolver.define("q", "p+3");
    // p -> q -> p (busy: 0), so q = 3 and p = 6.
    EXPECT_EQ(qesShow(qesEvaluate("p", resolver)), "4:6.00");
    ASSERT_EQ(resolver.warnings.size(), 1u);
    EXPECT_EQ(resolver.warnings[0], "Warning: Recursive definition of Variable 'p'!");
    EXPECT_FALSE(resolver.anyBusy());
}

TEST(QesExpressionParserTest, WithoutResolverVariablesReadZero) {
    const ExpressionParser parser;
    const char* cursor = "x+4";
    const auto tree = parser.parse(cursor);
    ASSERT_TRUE(tree);
    EXPECT_EQ(qesShow(tree->evaluate(nullptr)), "4:4.00");
}

TEST(QesExpressionParserTest, DeepBracketsGiveEmpty) {
    FakeResolver resolver;
    resolver.define("x", "1");
    const std::string text = std::string(100000, '(') + "x" + std::string(100000, ')');
    EXPECT_TRUE(qesEvaluate(text.c_str(), resolver).isEmpty());
    // A variable whose definition nests too deep reads as empty too.
    resolver.define("deep", text.c_str());
    EXPECT_TRUE(qesEvaluate("deep", resolver).isEmpty());
    EXPECT_FALSE(resolver.anyBusy());
}

TEST(QesExpressionParserTest, LongVariableChainGivesEmpty) {
    FakeResolver resolver;
    constexpr int kChain = 1000;
    std::vector<std::string> names;
    for (int i = 0; i <= kChain; ++i) names.push_back("v" + std::to_string(i));
    for (int i = 0; i < kChain; ++i) resolver.define(names[i], names[i + 1].c_str());
    resolver.define(names[kChain], "42");
    EXPECT_TRUE(qesEvaluate("v0", resolver).isEmpty());
    EXPECT_TRUE(resolver.warnings.empty());
    EXPECT_FALSE(resolver.anyBusy());
    // A short chain resolves through every link.
    EXPECT_EQ(qesShow(qesEvaluate(names[kChain - 50].c_str(), resolver)), "24:42");
}

TEST(QesExpressionParserTest, OperandsBeginningWithLetterAreVariables) {
    const ExpressionParser parser;
    struct Case {
        const char* token;
        bool variable;
    };
    const Case cases[] = {{"ch", true}, {"Z9", true}, {"9z", false}, {"_x", false}, {".5", false}};
    for (const Case& c : cases) {
        const auto node = parser.makeOperand(c.token);
        ASSERT_TRUE(node) << c.token;
        const bool isVariable = dynamic_cast<ExpressionParser::VariableNode*>(node.get()) != nullptr;
        EXPECT_EQ(isVariable, c.variable) << c.token;
        Krelthorn::String name;
        node->getName(name);
        EXPECT_STREQ(name.getText(), c.token);
    }
    // A cloned reference still names its variable.
    FakeResolver resolver;
    resolver.define("ch", "3");
    const auto copy = parser.makeOperand("ch")->clone();
    EXPECT_EQ(qesShow(copy->evaluate(&resolver)), "24:3");
}

}  // namespace
