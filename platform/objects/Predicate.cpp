/*
 * Builds conditions as trees of shared nodes. Each factory makes a new node, fills in the fields
 * its kind needs and wraps it as const, so combined predicates can share their subtrees without
 * copying them.
 */
#include "platform/objects/Predicate.h"

namespace platform {

namespace {

using Node = Predicate::Node;

// Fields a factory does not set keep the defaults of Node, such as Op::Equal and NoOptions.
std::shared_ptr<Node> make(Node::Kind kind)
{
    auto node = std::make_shared<Node>();
    node->kind = kind;
    return node;
}

} // namespace

Predicate::Predicate() : node_(make(Node::Kind::True))
{
}

Predicate Predicate::falsePredicate()
{
    return Predicate(make(Node::Kind::False));
}

Predicate Predicate::compare(const QString& key, Op op, const QVariant& value, int options)
{
    auto node = make(Node::Kind::Compare);
    node->key = key;
    node->op = op;
    node->value = value;
    node->options = options;
    return Predicate(node);
}

Predicate Predicate::member(const ObjectID& object, const QString& key)
{
    auto node = make(Node::Kind::Member);
    node->key = key;
    node->member = object;
    return Predicate(node);
}

Predicate Predicate::count(const QString& key, Op op, int value)
{
    auto node = make(Node::Kind::Count);
    node->key = key;
    node->op = op;
    node->value = value;
    return Predicate(node);
}

Predicate Predicate::oneOf(const ObjectIDList& objects)
{
    auto node = make(Node::Kind::OneOf);
    node->objects = objects;
    return Predicate(node);
}

Predicate operator&&(const Predicate& a, const Predicate& b)
{
    // A true side drops out, so a condition can be built up from a default Predicate: Predicate()
    // && a is a itself, with no And node around it.
    if (a.isTrue())
        return b;
    if (b.isTrue())
        return a;
    auto node = make(Node::Kind::And);
    node->children = {a.node_, b.node_};
    return Predicate(node);
}

Predicate operator||(const Predicate& a, const Predicate& b)
{
    // Nothing is simplified here: a true side still gives an Or node, for which isTrue() is false.
    auto node = make(Node::Kind::Or);
    node->children = {a.node_, b.node_};
    return Predicate(node);
}

Predicate operator!(const Predicate& a)
{
    auto node = make(Node::Kind::Not);
    node->children = {a.node_};
    return Predicate(node);
}

} // namespace platform
