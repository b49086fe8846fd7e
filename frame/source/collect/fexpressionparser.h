#pragma once
// Small expressions over values ('ch*100+5'): the tree nodes, the evaluation of the
// operators 1 to 10 and the parse step, as templates over the value type. The value type
// offers getFloat, getInt, setFloat, setInt, equals, compareTo and getText (null when
// the value is no text), and its default constructor makes the empty value.
//
// There is no precedence: operands and operators alternate and are applied strictly left
// to right, brackets group. An operator token is a whole run of operator characters.
//
// Nesting is bounded so that no input can exhaust the stack: brackets nest and trees grow
// at most kMaxExpressionDepth deep (a deeper text parses to a node that evaluates to the
// empty value), and evaluation, including variables evaluated inside variables, nests at
// most kMaxEvaluationDepth deep (deeper nodes evaluate to the empty value).
//
// Threading: a tree is evaluated by one thread at a time; parsers hold no state between
// calls, so one parser may parse on several threads at once.

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "frame/source/base/fstring.h"
#include "frame/source/base/ftypes.h"

constexpr Krelthorn::int32 kMaxExpressionDepth = 256;
constexpr Krelthorn::int32 kMaxEvaluationDepth = 256;

// Operator numbers (FExpressionParser::operatorId).
enum FExpressionOperator : Krelthorn::int32 {
    kExprUnknown = 0,
    kExprAdd = 1,
    kExprSubtract = 2,
    kExprMultiply = 3,
    kExprDivide = 4,
    kExprGreater = 5,
    kExprLess = 6,
    kExprEqual = 7,
    kExprNotEqual = 8,
    kExprAnd = 9,
    kExprOr = 10,
    kExprMatch = 11,
    kExprConcat = 12
};

// The token of the operators 1 to 10 that the base operation node evaluates; "" for
// every other number.
inline const char* expressionOperatorToken(Krelthorn::int32 code) noexcept {
    static constexpr const char* kTokens[] = {"+", "-", "*", "/", ">", "<", "==", "!=", "&&", "||"};
    return code >= kExprAdd && code <= kExprOr ? kTokens[code - 1] : "";
}

// One variable as an expression sees it: its value, and whether its evaluation is
// already under way further up (which guards against recursive definitions).
template <class T>
class FExpressionVariable {
public:
    virtual const T& getVariableValue() const = 0;
    virtual bool isBusy() const = 0;
    virtual void setBusy(bool busy) = 0;

protected:
    ~FExpressionVariable() = default;
};

// Where the variables of an expression are found, and where warnings found while
// evaluating go (the resolver may ignore them). Texts arrive translated.
template <class T>
class FExpressionResolver {
public:
    // Null when there is no variable of that name.
    virtual FExpressionVariable<T>* findVariable(const char* name) = 0;
    virtual void message(const char* text) = 0;

protected:
    ~FExpressionResolver() = default;
};

template <class T>
class FDataNode;
template <class T>
class FOperationNode;

template <class T>
class FExpressionVisitor {
public:
    virtual void visitData(FDataNode<T>& node) = 0;
    virtual void visitOperation(FOperationNode<T>& node) = 0;

protected:
    ~FExpressionVisitor() = default;
};

// Counts the evaluations under way on this thread; deeper than kMaxEvaluationDepth the
// guard reports itself exceeded.
class FExpressionDepthGuard {
public:
    FExpressionDepthGuard() noexcept { ++depth(); }
    FExpressionDepthGuard(const FExpressionDepthGuard&) = delete;
    FExpressionDepthGuard& operator=(const FExpressionDepthGuard&) = delete;
    ~FExpressionDepthGuard() { --depth(); }
    bool exceeded() const noexcept { return depth() > kMaxEvaluationDepth; }

private:
    static Krelthorn::int32& depth() noexcept {
        static thread_local Krelthorn::int32 current = 0;
        return current;
    }
};

template <class T>
class FExpressionNode {
public:
    virtual ~FExpressionNode() = default;
    // The resolver may be null: no variable is then found.
    virtual T evaluate(FExpressionResolver<T>* resolver) const = 0;
    virtual void getName(Krelthorn::String& name) const = 0;
    [[nodiscard]] virtual std::unique_ptr<FExpressionNode<T>> clone() const = 0;
    virtual void accept(FExpressionVisitor<T>& visitor) = 0;
    // The operands of an operation; null for data nodes.
    virtual FExpressionNode<T>* getLeft() const { return nullptr; }
    virtual FExpressionNode<T>* getRight() const { return nullptr; }
};

// A literal: evaluates to a copy of its value.
template <class T>
class FDataNode : public FExpressionNode<T> {
public:
    FDataNode() = default;
    explicit FDataNode(const T& value) : value(value) {}
    explicit FDataNode(T&& value) noexcept : value(std::move(value)) {}

    T evaluate(FExpressionResolver<T>*) const override { return value; }
    // The value when it is a text, else "".
    void getName(Krelthorn::String& name) const override {
        const char* text = value.getText();
        name.assignChars(text ? text : "");
    }
    std::unique_ptr<FExpressionNode<T>> clone() const override {
        return std::make_unique<FDataNode<T>>(value);
    }
    void accept(FExpressionVisitor<T>& visitor) override { visitor.visitData(*this); }

    const T& getValue() const noexcept { return value; }

protected:
    T value;
};

// An operator with its two operands (owned). Without operator or operand it evaluates to
// the empty value; otherwise the right operand is evaluated first, then the left.
template <class T>
class FOperationNode : public FExpressionNode<T> {
public:
    explicit FOperationNode(Krelthorn::int32 code) noexcept : code(code) {}

    T evaluate(FExpressionResolver<T>* resolver) const override {
        FExpressionDepthGuard guard;
        if (guard.exceeded() || code == kExprUnknown || !left || !right) return T();
        return evaluateOperands(resolver);
    }
    void getName(Krelthorn::String& name) const override {
        name.assignChars(expressionOperatorToken(code));
    }
    std::unique_ptr<FExpressionNode<T>> clone() const override {
        std::unique_ptr<FOperationNode<T>> copy = makeEmptyCopy();
        if (left) copy->setLeft(left->clone());
        if (right) copy->setRight(right->clone());
        return copy;
    }
    void accept(FExpressionVisitor<T>& visitor) override { visitor.visitOperation(*this); }
    FExpressionNode<T>* getLeft() const override { return left.get(); }
    FExpressionNode<T>* getRight() const override { return right.get(); }

    Krelthorn::int32 getCode() const noexcept { return code; }
    void setLeft(std::unique_ptr<FExpressionNode<T>> node) noexcept { left = std::move(node); }
    void setRight(std::unique_ptr<FExpressionNode<T>> node) noexcept { right = std::move(node); }

protected:
    // Called with both operands present and a known operator.
    virtual T evaluateOperands(FExpressionResolver<T>* resolver) const {
        const T second = right->evaluate(resolver);
        const T first = left->evaluate(resolver);
        T result;
        switch (code) {
            case kExprAdd:
                result.setFloat(first.getFloat() + second.getFloat());
                break;
            case kExprSubtract:
                result.setFloat(first.getFloat() - second.getFloat());
                break;
            case kExprMultiply:
                result.setFloat(first.getFloat() * second.getFloat());
                break;
            case kExprDivide: {
                const double divisor = second.getFloat();
                result.setFloat(divisor == 0.0 ? 0.0 : first.getFloat() / divisor);
                break;
            }
            case kExprGreater:
                result.setInt(first.compareTo(second) == 1 ? 1 : 0);
                break;
            case kExprLess:
                result.setInt(first.compareTo(second) == -1 ? 1 : 0);
                break;
            case kExprEqual:
                result.setInt(first.equals(second) ? 1 : 0);
                break;
            case kExprNotEqual:
                result.setInt(first.equals(second) ? 0 : 1);
                break;
            case kExprAnd:
                result.setInt(first.getInt() != 0 && second.getInt() != 0 ? 1 : 0);
                break;
            case kExprOr:
                result.setInt(first.getInt() != 0 || second.getInt() != 0 ? 1 : 0);
                break;
            default:
                break;
        }
        return result;
    }
    // A node of the same class and operator without operands.
    virtual std::unique_ptr<FOperationNode<T>> makeEmptyCopy() const {
        return std::make_unique<FOperationNode<T>>(code);
    }

private:
    Krelthorn::int32 code;
    std::unique_ptr<FExpressionNode<T>> left;
    std::unique_ptr<FExpressionNode<T>> right;
};

// The parse step. Derived parsers give the operator numbers and make the nodes.
template <class T>
class FExpressionParser {
public:
    virtual ~FExpressionParser() = default;

    // Reads from the cursor into a zero-terminated text and moves it past what was read
    // (never past the terminating zero). The new tree, or null when the text holds no
    // token. A text nested deeper than kMaxExpressionDepth gives a node that evaluates
    // to the empty value, and the cursor stops at the end of the text.
    [[nodiscard]] std::unique_ptr<FExpressionNode<T>> parse(const char*& cursor) const {
        if (!cursor) return nullptr;
        ParseState state;
        Level level = parseLevel(cursor, 0, state);
        if (state.tooDeep) return makeOperation(kExprUnknown);
        return std::move(level.node);
    }

    // 0 to 12 for a token, by exact comparison.
    virtual Krelthorn::int32 operatorId(const char* token) const = 0;
    virtual std::unique_ptr<FExpressionNode<T>> makeOperand(const char* token) const = 0;
    // A new operation without operands.
    virtual std::unique_ptr<FOperationNode<T>> makeOperation(Krelthorn::int32 code) const = 0;

    // The tokenizer's character classes.
    enum CharClass : Krelthorn::int32 {
        kClassOther = 0,
        kClassOperator = 1,
        kClassOpen = 2,
        kClassClose = 3,
        kClassBlank = 4
    };
    static CharClass classify(char c) noexcept {
        if (c == 0) return kClassOperator;
        if (std::isspace(static_cast<unsigned char>(c))) return kClassBlank;
        if (c == '(' || c == '[' || c == '{') return kClassOpen;
        if (c == ')' || c == ']' || c == '}') return kClassClose;
        if (std::strchr("+-*/&|=<>!~", c)) return kClassOperator;
        return kClassOther;
    }

private:
    struct ParseState {
        bool tooDeep = false;
    };
    // A subtree and its height (0 for none).
    struct Level {
        std::unique_ptr<FExpressionNode<T>> node;
        Krelthorn::int32 height = 0;
    };

    // One bracket level: ends at a closing bracket or the end of the text.
    Level parseLevel(const char*& cursor, Krelthorn::int32 depth, ParseState& state) const {
        Level tree;
        std::unique_ptr<FOperationNode<T>> pending;
        Krelthorn::int32 pendingHeight = 0;
        std::string token;
        CharClass lastClass = kClassBlank;
        bool inQuotes = false;
        char previous = 0;

        // Tokens alternate operand, operator, operand.
        auto takeOperand = [&](std::unique_ptr<FExpressionNode<T>> node, Krelthorn::int32 height) {
            if (pending) {
                const Krelthorn::int32 joined = (height > pendingHeight ? height : pendingHeight) + 1;
                if (joined > kMaxExpressionDepth) {
                    state.tooDeep = true;
                    return;
                }
                pending->setRight(std::move(node));
                tree.node = std::move(pending);
                tree.height = joined;
            } else if (!tree.node) {
                tree.node = std::move(node);
                tree.height = height;
            }
            // A second operand without operator between is dropped.
        };
        auto takeToken = [&]() {
            if (token.empty()) return;
            if (pending || !tree.node) {
                takeOperand(makeOperand(token.c_str()), 1);
            } else {
                if (tree.height + 1 > kMaxExpressionDepth) {
                    state.tooDeep = true;
                } else {
                    pending = makeOperation(operatorId(token.c_str()));
                    pending->setLeft(std::move(tree.node));
                    pendingHeight = tree.height;
                    tree.height = 0;
                }
            }
            token.clear();
        };
        auto finish = [&]() -> Level {
            if (pending) return Level{std::move(pending), pendingHeight + 1};
            return std::move(tree);
        };

        for (;;) {
            if (state.tooDeep) {
                cursor += std::strlen(cursor);
                return Level{};
            }
            const char c = *cursor;
            if (c != 0) ++cursor;
            const CharClass charClass = inQuotes && c != 0 ? kClassOther : classify(c);

            if (charClass == kClassOpen) {
                takeToken();
                if (depth + 1 > kMaxExpressionDepth) {
                    state.tooDeep = true;
                    continue;
                }
                Level inner = parseLevel(cursor, depth + 1, state);
                if (state.tooDeep) continue;
                if (inner.node) takeOperand(std::move(inner.node), inner.height);
                lastClass = kClassBlank;
                previous = c;
                if (*cursor == 0) return finish();
                continue;
            }
            if (charClass != lastClass && !token.empty()) {
                takeToken();
                if (state.tooDeep) continue;
            }
            if (c == 0 || charClass == kClassClose) return finish();
            if (charClass == kClassBlank) {
                lastClass = kClassBlank;
            } else {
                if (c == '"' && previous != '\\')
                    inQuotes = !inQuotes;
                else
                    token.push_back(c);
                lastClass = charClass;
            }
            previous = c;
        }
    }
};
