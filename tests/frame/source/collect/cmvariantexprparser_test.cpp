#include "frame/source/collect/cmvariantexprparser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "frame/source/collect/cmvariant.h"

namespace {

using Krelthorn::int32;
using ExprNode = std::unique_ptr<FExpressionNode<CmVariant>>;

CmVariant exprText(const char* text) {
    return CmVariant::fromText(text);
}

// Parses with literal operands and evaluates without resolver.
CmVariant exprEvaluate(const char* text) {
    const CmVariantExprParser parser;
    const char* cursor = text;
    const ExprNode tree = parser.parse(cursor);
    return tree ? tree->evaluate(nullptr) : CmVariant();
}

// The value's kind and text form, e.g. "4:20.00", "1:1", "24:a1.50", "0:<none>".
std::string exprShow(const CmVariant& value) {
    Krelthorn::String text;
    const std::string form = value.toString(text) ? (text.getText() ? text.getText() : "") : "<none>";
    return std::to_string(value.getType()) + ":" + form;
}

TEST(CmVariantExprParserTest, OperatorLookupIsExactWholeToken) {
    struct Case {
        const char* token;
        int32 code;
    };
    const Case cases[] = {
        {"+", 1},   {"-", 2},   {"*", 3},   {"/", 4},   {">", 5},  {"<", 6},  {"==", 7},
        {"!=", 8},  {"&&", 9},  {"||", 10}, {"=~", 11}, {".", 12}, {">=", 0}, {"<=", 0},
        {"!", 0},   {"=", 0},   {"+ ", 0},  {"", 0},    {"++", 0}, {"~=", 0}, {"..", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CmVariantExprParser::lookupOperator(c.token), c.code) << c.token;
    EXPECT_EQ(CmVariantExprParser::lookupOperator(nullptr), 0);
}

TEST(CmVariantExprParserTest, OperationNodesEvaluateEveryOperator) {
    struct Case {
        const char* label;
        CmVariant left;
        int32 code;
        CmVariant right;
        const char* expected;  // type word and text form
    };
    const Case cases[] = {
        {"match ignores case", exprText("abc"), kExprMatch, exprText("A*"), "1:1"},
        {"match whole name", exprText("abc"), kExprMatch, exprText("b*"), "1:0"},
        {"non-text left counts as empty", CmVariant::fromInt(5), kExprMatch, exprText("5"), "1:0"},
        {"non-text pattern counts as empty", exprText(""), kExprMatch, CmVariant::fromInt(5), "1:1"},
        {"concatenation uses text forms", exprText("a"), kExprConcat, CmVariant::fromFloat(1.5),
         "24:a1.50"},
        {"concatenation of integer and empty", CmVariant::fromInt(-3), kExprConcat, CmVariant(),
         "24:-3"},
        {"sum of texts is float", exprText("2"), kExprAdd, exprText("3"), "4:5.00"},
        {"difference", CmVariant::fromInt(2), kExprSubtract, CmVariant::fromFloat(0.5), "4:1.50"},
        {"product", exprText("2"), kExprMultiply, exprText("100"), "4:200.00"},
        {"quotient", exprText("7"), kExprDivide, exprText("2"), "4:3.50"},
        {"division by zero", exprText("7"), kExprDivide, exprText("0"), "4:0.00"},
        {"texts compare by bytes", exprText("10"), kExprGreater, exprText("9"), "1:0"},
        {"numbers compare by value", CmVariant::fromInt(10), kExprGreater, exprText("9"), "1:1"},
        {"less", exprText("10"), kExprLess, exprText("9"), "1:1"},
        {"equal texts", exprText("2"), kExprEqual, exprText("2"), "1:1"},
        {"texts 2 and 2.0", exprText("2"), kExprEqual, exprText("2.0"), "1:0"},
        {"float and text as numbers", CmVariant::fromFloat(2.0), kExprEqual, exprText("2"), "1:1"},
        {"not equal", exprText("2"), kExprNotEqual, exprText("2.0"), "1:1"},
        {"and", exprText("1"), kExprAnd, exprText("0"), "1:0"},
        {"and both", exprText("1"), kExprAnd, CmVariant::fromFloat(2.5), "1:1"},
        {"or", exprText("0"), kExprOr, exprText("3"), "1:1"},
        {"or neither", exprText("x"), kExprOr, CmVariant(), "1:0"},
        {"unknown operator", exprText("1"), kExprUnknown, exprText("2"), "0:<none>"},
        {"operator outside the list", exprText("1"), 99, exprText("2"), "0:<none>"},
    };
    for (const Case& c : cases) {
        const CmVariantOperationNode node(c.left, c.code, c.right);
        EXPECT_EQ(exprShow(node.evaluate(nullptr)), c.expected) << c.label;
    }
}

TEST(CmVariantExprParserTest, MissingOperandGivesEmpty) {
    for (int32 code : {int32{kExprAdd}, int32{kExprMatch}, int32{kExprConcat}}) {
        CmVariantOperationNode leftOnly(code);
        leftOnly.setLeft(std::make_unique<FDataNode<CmVariant>>(exprText("1")));
        EXPECT_TRUE(leftOnly.evaluate(nullptr).isEmpty()) << code;
        CmVariantOperationNode rightOnly(code);
        rightOnly.setRight(std::make_unique<FDataNode<CmVariant>>(exprText("1")));
        EXPECT_TRUE(rightOnly.evaluate(nullptr).isEmpty()) << code;
    }
}

TEST(CmVariantExprParserTest, ParsesLeftToRightWithBrackets) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"2+3*4", "4:20.00"},
        {"(1+2)*3", "4:9.00"},
        {"3*(1+2)", "4:9.00"},
        {"3 * [1 + 2]", "4:9.00"},
        {"{2}", "24:2"},
        {"2 . 3", "24:23"},
        {"2.3", "24:2.3"},
        {"1>=0", "0:<none>"},
        {"1+", "24:1"},
        {"1+ ", "0:<none>"},
        {"-1", "0:<none>"},
        {"\"a b\" . c", "24:a bc"},
        {"\"1+2\"", "24:1+2"},
        {"x\\\"y", "24:x\\\"y"},
        {"(1+2", "4:3.00"},
        {"((((((((7))))))))", "24:7"},
        {"2(3)", "24:2"},
        {"1 2", "0:<none>"},  // the second operand is taken as operator 0
    };
    for (const Case& c : cases) EXPECT_EQ(exprShow(exprEvaluate(c.text)), c.expected) << c.text;
}

TEST(CmVariantExprParserTest, TextWithoutTokenGivesNoTree) {
    const CmVariantExprParser parser;
    for (const char* text : {"", "   ", "()", "\"\"", " ( ) "}) {
        const char* cursor = text;
        EXPECT_EQ(parser.parse(cursor), nullptr) << '"' << text << '"';
    }
    const char* none = nullptr;
    EXPECT_EQ(parser.parse(none), nullptr);
}

TEST(CmVariantExprParserTest, CursorStopsAfterClosingBracketAndAtTheEnd) {
    const CmVariantExprParser parser;
    const char* text = "1+2) rest";
    const char* cursor = text;
    ExprNode tree = parser.parse(cursor);
    ASSERT_TRUE(tree);
    EXPECT_EQ(cursor, text + 4);

    const char* open = "(1+(2";
    cursor = open;
    tree = parser.parse(cursor);
    ASSERT_TRUE(tree);
    EXPECT_EQ(cursor, open + std::strlen(open));  // never past the terminating zero
}

TEST(CmVariantExprParserTest, DeepBracketsGiveEmptyWithoutCrashing) {
    const CmVariantExprParser parser;
    for (const size_t count : {size_t{257}, size_t{100000}}) {
        const std::string text = std::string(count, '(') + "1" + std::string(count, ')') + "+5";
        const char* cursor = text.c_str();
        const ExprNode tree = parser.parse(cursor);
        ASSERT_TRUE(tree) << count;
        EXPECT_TRUE(tree->evaluate(nullptr).isEmpty()) << count;
        EXPECT_EQ(cursor, text.c_str() + text.size()) << count;
    }
    // The deepest accepted nesting still evaluates.
    const std::string deepest = std::string(256, '(') + "1" + std::string(256, ')') + "+5";
    EXPECT_EQ(exprShow(exprEvaluate(deepest.c_str())), "4:6.00");
}

TEST(CmVariantExprParserTest, LongChainsGiveEmptyWithoutCrashing) {
    // Every operator adds a level to the tree; a very long chain must not recurse deeply.
    std::string longChain = "1";
    for (int i = 0; i < 100000; ++i) longChain += "+1";
    EXPECT_TRUE(exprEvaluate(longChain.c_str()).isEmpty());

    std::string shortChain = "1";
    for (int i = 0; i < 200; ++i) shortChain += "+1";
    EXPECT_EQ(exprShow(exprEvaluate(shortChain.c_str())), "4:201.00");

    // Right-nested brackets grow the tree as well.
    std::string nested;
    for (int i = 0; i < 5000; ++i) nested += "1+(";
    nested += "1";
    EXPECT_TRUE(exprEvaluate(nested.c_str()).isEmpty());
}

TEST(CmVariantExprParserTest, ClonesNamesAndVisits) {
    const CmVariantExprParser parser;
    const char* cursor = "(a . b) =~ \"A*\"";
    const ExprNode tree = parser.parse(cursor);
    ASSERT_TRUE(tree);
    const ExprNode copy = tree->clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), tree.get());
    EXPECT_EQ(exprShow(copy->evaluate(nullptr)), "1:1");

    Krelthorn::String name;
    tree->getName(name);
    EXPECT_STREQ(name.getText() ? name.getText() : "", "");  // 11 has no base token
    tree->getLeft()->getRight()->getName(name);
    EXPECT_STREQ(name.getText(), "b");
    const char* plus = "1+2";
    const ExprNode sum = parser.parse(plus);
    sum->getName(name);
    EXPECT_STREQ(name.getText(), "+");
    EXPECT_EQ(sum->getLeft()->getLeft(), nullptr);

    struct Counter : FExpressionVisitor<CmVariant> {
        void visitData(FDataNode<CmVariant>& node) override {
            data += node.getValue().getText() ? node.getValue().getText() : "?";
        }
        void visitOperation(FOperationNode<CmVariant>& node) override {
            operations += std::to_string(node.getCode());
        }
        std::string data;
        std::string operations;
    } counter;
    tree->accept(counter);
    copy->getLeft()->accept(counter);
    copy->getLeft()->getLeft()->accept(counter);
    EXPECT_EQ(counter.operations, "1112");
    EXPECT_EQ(counter.data, "a");
}

}  // namespace
