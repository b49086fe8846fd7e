#pragma once
// Expressions over CmVariant: the operator vocabulary and the operation node that adds
// the two text operators, wildcard match "=~" (11) and concatenation "." (12), to the
// operators 1 to 10 of FOperationNode.
//
// Threading: as fexpressionparser.h.

#include <memory>

#include "frame/source/base/ftypes.h"
#include "frame/source/collect/cmvariant.h"
#include "frame/source/collect/fexpressionparser.h"

class CmVariantOperationNode : public FOperationNode<CmVariant> {
public:
    // No operands.
    explicit CmVariantOperationNode(Krelthorn::int32 code) noexcept;
    // Two literal operands holding copies of the values.
    CmVariantOperationNode(const CmVariant& left, Krelthorn::int32 code, const CmVariant& right);

protected:
    // "=~": the right operand's text is a case-insensitive wildcard pattern
    // (CmRegularExpression) matched against the left operand's text; a value that is no
    // text counts as "". Integer 1 on a match, else 0.
    // ".": the text forms (toString, "" when none) of left and right, joined, as an owned
    // text.
    CmVariant evaluateOperands(FExpressionResolver<CmVariant>* resolver) const override;
    std::unique_ptr<FOperationNode<CmVariant>> makeEmptyCopy() const override;
};

// The parser's hooks for CmVariant: operator look-up and operation nodes. Operands are
// literal texts unless a derived parser makes them otherwise.
class CmVariantExprParser : public FExpressionParser<CmVariant> {
public:
    // "+" "-" "*" "/" ">" "<" "==" "!=" "&&" "||" give 1 to 10, "=~" 11, "." 12, anything
    // else (null too) 0. Exact byte comparison of the whole token.
    static Krelthorn::int32 lookupOperator(const char* token) noexcept;

    Krelthorn::int32 operatorId(const char* token) const override { return lookupOperator(token); }
    // A data node holding the token as an owned text.
    std::unique_ptr<FExpressionNode<CmVariant>> makeOperand(const char* token) const override;
    // A new CmVariantOperationNode with that code and no operands.
    std::unique_ptr<FOperationNode<CmVariant>> makeOperation(Krelthorn::int32 code) const override;
};
