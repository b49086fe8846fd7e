#include "frame/source/collect/cmvariantexprparser.h"

#include <cstring>

#include "frame/source/collect/cmregularexpression.h"

using Krelthorn::int32;

namespace {

// The operators of FOperationNode, then the two text operators; looked up in this order.
constexpr const char* kVariantBaseOperators[] = {"+", "-", "*", "/", ">", "<", "==", "!=", "&&", "||"};
constexpr const char* kVariantTextOperators[] = {"=~", "."};

// The text of a text variant; "" for anything else.
const char* variantOperandText(const CmVariant& value) noexcept {
    const char* text = value.getText();
    return text ? text : "";
}

}  // namespace

CmVariantOperationNode::CmVariantOperationNode(int32 code) noexcept
    : FOperationNode<CmVariant>(code) {}

CmVariantOperationNode::CmVariantOperationNode(const CmVariant& left, int32 code,
                                               const CmVariant& right)
    : FOperationNode<CmVariant>(code) {
    setLeft(std::make_unique<FDataNode<CmVariant>>(left));
    setRight(std::make_unique<FDataNode<CmVariant>>(right));
}

CmVariant CmVariantOperationNode::evaluateOperands(FExpressionResolver<CmVariant>* resolver) const {
    switch (getCode()) {
        case kExprMatch: {
            const CmVariant pattern = getRight()->evaluate(resolver);
            const CmRegularExpression expression(variantOperandText(pattern), false);
            const CmVariant subject = getLeft()->evaluate(resolver);
            return CmVariant::fromInt(expression.matches(variantOperandText(subject)) ? 1 : 0);
        }
        case kExprConcat: {
            Krelthorn::String joined;
            getLeft()->evaluate(resolver).toString(joined);
            Krelthorn::String second;
            getRight()->evaluate(resolver).toString(second);
            joined.append(second);
            const char* text = joined.getText();
            return CmVariant::fromText(text ? text : "");
        }
        default:
            return FOperationNode<CmVariant>::evaluateOperands(resolver);
    }
}

std::unique_ptr<FOperationNode<CmVariant>> CmVariantOperationNode::makeEmptyCopy() const {
    return std::make_unique<CmVariantOperationNode>(getCode());
}

int32 CmVariantExprParser::lookupOperator(const char* token) noexcept {
    if (!token) return kExprUnknown;
    int32 code = kExprAdd;
    for (const char* candidate : kVariantBaseOperators) {
        if (std::strcmp(candidate, token) == 0) return code;
        ++code;
    }
    for (const char* candidate : kVariantTextOperators) {
        if (std::strcmp(candidate, token) == 0) return code;
        ++code;
    }
    return kExprUnknown;
}

std::unique_ptr<FExpressionNode<CmVariant>> CmVariantExprParser::makeOperand(const char* token) const {
    return std::make_unique<FDataNode<CmVariant>>(CmVariant::fromText(token));
}

std::unique_ptr<FOperationNode<CmVariant>> CmVariantExprParser::makeOperation(int32 code) const {
    return std::make_unique<CmVariantOperationNode>(code);
}
