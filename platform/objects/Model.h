#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class ManagedObject;

enum class AttributeType { String, Date, Binary, Boolean, Integer16, Double };
enum class DeleteRule { Nullify, Cascade };

// Text, date and binary attributes are optional (absent until set); the others always
// hold a value, starting at their default.
struct Attribute {
    QString name;
    AttributeType type = AttributeType::String;
    QVariant defaultValue;
    // Looked up by exact value often enough that the store keeps an index of it.
    bool indexed = false;

    bool isOptional() const
    {
        return type == AttributeType::String || type == AttributeType::Date || type == AttributeType::Binary;
    }
};

// Every relationship has an inverse on its destination entity; to-many ones are sets.
struct Relationship {
    QString name;
    QString destination;
    QString inverse;
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::Nullify;
};

// One kind of object. Names are code identifiers (letters, digits, underscore), which is
// what lets the store use them as table and column names.
class Entity {
public:
    using Factory = std::function<std::shared_ptr<ManagedObject>()>;

    explicit Entity(QString name);

    Entity& string(const QString& name);
    Entity& date(const QString& name);
    Entity& binary(const QString& name);
    Entity& boolean(const QString& name, bool defaultValue = false);
    Entity& int16(const QString& name, qint16 defaultValue = 0);
    Entity& real(const QString& name, double defaultValue = 0.0);
    Entity& toOne(const QString& name, const QString& destination, const QString& inverse,
                  DeleteRule rule = DeleteRule::Nullify);
    Entity& toMany(const QString& name, const QString& destination, const QString& inverse,
                   DeleteRule rule = DeleteRule::Nullify);
    // Marks declared attributes as looked up by exact value (an index of their own).
    Entity& indexed(const QStringList& attributes);

    // The class made for the entity's objects; plain ManagedObject without one.
    template<class T> Entity& managedClass()
    {
        factory_ = [] { return std::make_shared<T>(); };
        return *this;
    }

    const QString& name() const { return name_; }
    const std::vector<Attribute>& attributes() const { return attributes_; }
    const std::vector<Relationship>& relationships() const { return relationships_; }
    // Index into attributes() or relationships(); -1 when the entity has no such property.
    int attributeIndex(const QString& name) const { return attributeIndex_.value(name, -1); }
    int relationshipIndex(const QString& name) const { return relationshipIndex_.value(name, -1); }
    const Attribute* attribute(const QString& name) const;
    const Relationship* relationship(const QString& name) const;
    std::shared_ptr<ManagedObject> makeObject() const;

private:
    Entity& add(Attribute attribute);
    Entity& add(Relationship relationship);
    QString name_;
    std::vector<Attribute> attributes_;
    std::vector<Relationship> relationships_;
    QHash<QString, int> attributeIndex_;
    QHash<QString, int> relationshipIndex_;
    Factory factory_;
};

// The entities of one kind of store file, with named configurations (subsets of the
// entities) and a version. A store written by an older version is brought forward when it
// is opened: added entities and attributes appear with their defaults.
class Model {
public:
    Model(QString name, int version);

    // Adds an entity, or returns the one of that name.
    Entity& entity(const QString& name);
    void addConfiguration(const QString& name, const QStringList& entities);

    const QString& name() const { return name_; }
    int version() const { return version_; }
    const Entity* entityNamed(const QString& name) const;
    QStringList entityNames() const;
    // The entities of a configuration; every entity for the default (empty) configuration.
    // Empty for an unknown configuration.
    QStringList entityNames(const QString& configuration) const;
    bool hasConfiguration(const QString& configuration) const;

    // Empty when every relationship has a matching inverse, else what is wrong.
    QString validate() const;

private:
    QString name_;
    int version_;
    std::vector<std::unique_ptr<Entity>> entities_;
    QHash<QString, QStringList> configurations_;
};

} // namespace platform
