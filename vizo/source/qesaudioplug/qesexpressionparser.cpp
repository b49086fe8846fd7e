#include "vizo/source/qesaudioplug/qesexpressionparser.h"

#include <cctype>
#include <string>

#include "frame/source/base/translationtable.h"

namespace QESXmlNodes {

namespace {

constexpr char kRecursiveVariableWarning[] = "Warning: Recursive definition of Variable '%s'!";

// The translated warning with the name put in. The translation is substituted into,
// never used as a format: translation files come from outside.
std::string recursiveVariableText(const char* name) {
    const char* translated =
        gTranslator ? gTranslator->translate(kRecursiveVariableWarning) : kRecursiveVariableWarning;
    std::string text(translated ? translated : kRecursiveVariableWarning);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, name ? name : "");
    return text;
}

// Marks a variable busy while its value is evaluated.
class BusyVariableScope {
public:
    explicit BusyVariableScope(ExpressionVariable& variable) noexcept : variable(variable) {
        variable.setBusy(true);
    }
    BusyVariableScope(const BusyVariableScope&) = delete;
    BusyVariableScope& operator=(const BusyVariableScope&) = delete;
    ~BusyVariableScope() { variable.setBusy(false); }

private:
    ExpressionVariable& variable;
};

}  // namespace

ExpressionParser::VariableNode::VariableNode(const char* name)
    : FDataNode<CmVariant>(CmVariant::fromText(name)) {}

CmVariant ExpressionParser::VariableNode::evaluate(ExpressionResolver* resolver) const {
    FExpressionDepthGuard guard;
    if (guard.exceeded()) return CmVariant();
    const char* name = value.getText();
    ExpressionVariable* variable = resolver && name ? resolver->findVariable(name) : nullptr;
    if (!variable) return CmVariant::fromInt(0);
    if (variable->isBusy()) {
        resolver->message(recursiveVariableText(name).c_str());
        return CmVariant::fromInt(0);
    }
    BusyVariableScope busy(*variable);
    const CmVariant& definition = variable->getVariableValue();
    const char* text = definition.getText();
    const char* cursor = text ? text : "";
    const ExpressionParser parser;
    const std::unique_ptr<FExpressionNode<CmVariant>> tree = parser.parse(cursor);
    if (tree) return tree->evaluate(resolver);
    return definition;
}

std::unique_ptr<FExpressionNode<CmVariant>> ExpressionParser::VariableNode::clone() const {
    return std::make_unique<VariableNode>(value.getText());
}

std::unique_ptr<FExpressionNode<CmVariant>> ExpressionParser::makeOperand(const char* token) const {
    if (token && std::isalpha(static_cast<unsigned char>(token[0])))
        return std::make_unique<VariableNode>(token);
    return CmVariantExprParser::makeOperand(token);
}

}  // namespace QESXmlNodes
