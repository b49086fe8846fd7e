#pragma once
// The expressions of a plug-in's parameter-structure description: a parameter's
// identifier or a group variable's value written over the variables of the enclosing
// groups ('ch*100+5'). Operands that begin with a letter name variables, every other
// operand is a literal text; the operators are those of CmVariantExprParser, applied
// strictly left to right.
//
// The variables come from the resolver handed to evaluate (the parameter structure);
// a variable that refers to itself, directly or through others, reads as 0 at the
// inner reference and the resolver receives the translated warning
// "Warning: Recursive definition of Variable '<name>'!".
//
// Threading: the parser holds no state between calls; a tree and its resolver belong to
// one thread at a time.

#include <memory>

#include "frame/source/collect/cmvariant.h"
#include "frame/source/collect/cmvariantexprparser.h"
#include "frame/source/collect/fexpressionparser.h"

namespace QESXmlNodes {

using ExpressionResolver = FExpressionResolver<CmVariant>;
using ExpressionVariable = FExpressionVariable<CmVariant>;

class ExpressionParser : public CmVariantExprParser {
public:
    // A variable reference: its value is the variable's name as text.
    class VariableNode : public FDataNode<CmVariant> {
    public:
        explicit VariableNode(const char* name);

        // The variable's value text parsed and evaluated with the same resolver (the
        // value itself when the text holds no expression); the integer 0 for an unknown
        // variable and for one whose evaluation is already under way.
        CmVariant evaluate(ExpressionResolver* resolver) const override;
        std::unique_ptr<FExpressionNode<CmVariant>> clone() const override;
    };

    // A VariableNode when the token begins with a letter, else a literal text.
    std::unique_ptr<FExpressionNode<CmVariant>> makeOperand(const char* token) const override;
};

}  // namespace QESXmlNodes
