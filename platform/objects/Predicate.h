#pragma once

#include "platform/objects/ObjectID.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace platform {

class ManagedObject;

// A condition on the objects of one entity, built from typed parts rather than parsed text.
// The store turns it into SQL whose values are all bound parameters, and a context
// evaluates the same condition on objects it has not saved yet.
//
// Values: QString, QDateTime, bool, integers, double, QByteArray; an ObjectID for a to-one
// key; an invalid QVariant for "absent" (NULL).
class Predicate {
public:
    enum class Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, Contains, BeginsWith };
    enum Option { NoOptions = 0, CaseInsensitive = 1, DiacriticInsensitive = 2 };

    struct Node {
        enum class Kind { True, False, Compare, Member, Count, OneOf, And, Or, Not };
        Kind kind = Kind::True;
        Op op = Op::Equal;
        QString key;
        QVariant value;
        int options = NoOptions;
        ObjectID member;
        ObjectIDList objects;
        std::vector<std::shared_ptr<const Node>> children;
    };

    // Always true.
    Predicate();
    static Predicate truePredicate() { return {}; }
    static Predicate falsePredicate();

    static Predicate compare(const QString& key, Op op, const QVariant& value, int options = NoOptions);
    static Predicate equal(const QString& key, const QVariant& value, int options = NoOptions)
    {
        return compare(key, Op::Equal, value, options);
    }
    static Predicate notEqual(const QString& key, const QVariant& value, int options = NoOptions)
    {
        return compare(key, Op::NotEqual, value, options);
    }
    static Predicate isNull(const QString& key) { return equal(key, QVariant()); }
    static Predicate contains(const QString& key, const QString& text, int options = NoOptions)
    {
        return compare(key, Op::Contains, text, options);
    }
    // The object is a member of the to-many relationship `key` ("object IN key").
    static Predicate member(const ObjectID& object, const QString& key);
    // Compares the number of members of a to-many relationship.
    static Predicate count(const QString& key, Op op, int value);
    // The object is one of these ("self IN objects").
    static Predicate oneOf(const ObjectIDList& objects);

    friend Predicate operator&&(const Predicate& a, const Predicate& b);
    friend Predicate operator||(const Predicate& a, const Predicate& b);
    friend Predicate operator!(const Predicate& a);

    bool isTrue() const { return node_->kind == Node::Kind::True; }
    const Node& node() const { return *node_; }

private:
    explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) { }
    std::shared_ptr<const Node> node_;
};

} // namespace platform
