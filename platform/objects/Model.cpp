/*
 * Builds and checks the description of entities, attributes and relationships that stores are
 * opened against. Callers chain builder calls on an Entity obtained from Model::entity(); each
 * property is appended to a vector while a hash keeps its position by name. A bad declaration
 * within one entity ends the process through qFatal, but links between entities can only be
 * checked once both ends are declared, so validate() reports those as text.
 * PersistentStoreCoordinator calls it in its constructor and holds the model as const from then
 * on.
 */
#include "platform/objects/Model.h"

#include "platform/objects/ManagedObject.h"

#include <QRegularExpression>

namespace platform {

namespace {

// Names become table and column names, so only code identifiers are accepted.
void requireIdentifier(const QString& name)
{
    // A letter or underscore, then up to 62 more characters, so an empty name and "2nd" are both
    // refused. Being static, the pattern is compiled once.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    if (!identifier.match(name).hasMatch())
        qFatal("object model: \"%s\" is not a valid entity or property name", qPrintable(name));
}

} // namespace

Entity::Entity(QString name) : name_(std::move(name))
{
    requireIdentifier(name_);
}

Entity& Entity::add(Attribute attribute)
{
    requireIdentifier(attribute.name);
    // Attributes and relationships share one set of names, so both hashes are asked: a
    // relationship "tags" after an attribute "tags" is fatal too.
    if (attributeIndex_.contains(attribute.name) || relationshipIndex_.contains(attribute.name))
        qFatal("object model: %s.%s is declared twice", qPrintable(name_), qPrintable(attribute.name));
    // The size before the push is the position the attribute will get, 2 for the third one. This
    // has to come before the move below, which takes the name away.
    attributeIndex_.insert(attribute.name, int(attributes_.size()));
    attributes_.push_back(std::move(attribute));
    return *this;
}

Entity& Entity::add(Relationship relationship)
{
    requireIdentifier(relationship.name);
    if (attributeIndex_.contains(relationship.name) || relationshipIndex_.contains(relationship.name))
        qFatal("object model: %s.%s is declared twice", qPrintable(name_), qPrintable(relationship.name));
    relationshipIndex_.insert(relationship.name, int(relationships_.size()));
    relationships_.push_back(std::move(relationship));
    return *this;
}

Entity& Entity::string(const QString& name)
{
    return add({name, AttributeType::String, {}});
}
Entity& Entity::date(const QString& name)
{
    return add({name, AttributeType::Date, {}});
}
Entity& Entity::binary(const QString& name)
{
    return add({name, AttributeType::Binary, {}});
}
Entity& Entity::boolean(const QString& name, bool value)
{
    return add({name, AttributeType::Boolean, value});
}
Entity& Entity::int16(const QString& name, qint16 value)
{
    // fromValue keeps the type qint16; QVariant's own constructor would widen the value to int.
    return add({name, AttributeType::Integer16, QVariant::fromValue(value)});
}
Entity& Entity::real(const QString& name, double value)
{
    return add({name, AttributeType::Double, value});
}

Entity& Entity::toOne(const QString& name, const QString& destination, const QString& inverse, DeleteRule rule)
{
    return add(Relationship{name, destination, inverse, false, rule});
}

Entity& Entity::toMany(const QString& name, const QString& destination, const QString& inverse, DeleteRule rule)
{
    return add(Relationship{name, destination, inverse, true, rule});
}

Entity& Entity::indexed(const QStringList& attributes)
{
    // Only attributes declared earlier in the chain are found, so this call comes after them. A
    // relationship's name is fatal here as well.
    for (const QString& name : attributes) {
        const int i = attributeIndex(name);
        if (i < 0)
            qFatal("object model: %s has no attribute %s to index", qPrintable(name_), qPrintable(name));
        attributes_[size_t(i)].indexed = true;
    }
    return *this;
}

const Attribute* Entity::attribute(const QString& name) const
{
    const int i = attributeIndex(name);
    // Points into the vector: a later add() may reallocate it and leave the pointer dangling, so
    // keep it only once the entity is complete.
    return i < 0 ? nullptr : &attributes_[size_t(i)];
}

const Relationship* Entity::relationship(const QString& name) const
{
    const int i = relationshipIndex(name);
    return i < 0 ? nullptr : &relationships_[size_t(i)];
}

std::shared_ptr<ManagedObject> Entity::makeObject() const
{
    return factory_ ? factory_() : std::make_shared<ManagedObject>();
}

Model::Model(QString name, int version) : name_(std::move(name)), version_(version)
{
}

Entity& Model::entity(const QString& name)
{
    for (auto& entity : entities_)
        if (entity->name() == name)
            return *entity;
    // Entities are held by pointer, so references returned earlier stay good when this vector
    // grows.
    entities_.push_back(std::make_unique<Entity>(name));
    return *entities_.back();
}

void Model::addConfiguration(const QString& name, const QStringList& entities)
{
    // A second call with the same name replaces the first list. The entity names are not checked
    // until validate().
    configurations_.insert(name, entities);
}

const Entity* Model::entityNamed(const QString& name) const
{
    for (const auto& entity : entities_)
        if (entity->name() == name)
            return entity.get();
    return nullptr;
}

QStringList Model::entityNames() const
{
    QStringList names;
    for (const auto& entity : entities_)
        names << entity->name();
    return names;
}

QStringList Model::entityNames(const QString& configuration) const
{
    // An unknown configuration and one declared with no entities both give an empty list;
    // hasConfiguration() tells them apart.
    return configuration.isEmpty() ? entityNames() : configurations_.value(configuration);
}

bool Model::hasConfiguration(const QString& configuration) const
{
    return configuration.isEmpty() || configurations_.contains(configuration);
}

QString Model::validate() const
{
    for (const auto& entity : entities_) {
        for (const auto& r : entity->relationships()) {
            const Entity* destination = entityNamed(r.destination);
            if (!destination)
                return QStringLiteral("%1.%2 points to the unknown entity %3")
                    .arg(entity->name(), r.name, r.destination);
            const Relationship* inverse = destination->relationship(r.inverse);
            // Both ends must name each other. If Note.folder points to Folder with inverse
            // "notes", then Folder.notes must point to Note with inverse "folder".
            if (!inverse || inverse->destination != entity->name() || inverse->inverse != r.name)
                return QStringLiteral("%1.%2 has no matching inverse %3.%4")
                    .arg(entity->name(), r.name, r.destination, r.inverse);
        }
    }
    // QHash has no fixed order, so with several bad configurations the one reported can differ
    // between runs.
    for (auto it = configurations_.cbegin(); it != configurations_.cend(); ++it)
        for (const QString& name : it.value())
            if (!entityNamed(name))
                return QStringLiteral("The configuration %1 names the unknown entity %2").arg(it.key(), name);
    return {};
}

} // namespace platform
