#pragma once

#include "app/store/Store.h"
#include "platform/cloud/CloudContainer.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace nimo::test {

// A second device of the test: its own store files in its own data folder, its own cloud
// container; the stores are only touched while its folder is the data home.
class SecondDevice {
public:
    SecondDevice(const QString& home, const platform::CloudAccount& account)
        : home_(home), cloud_(std::make_shared<platform::CloudContainer>(QStringLiteral("nimo.test"), account))
    {
        on([&] {
            auto previous = platform::CloudContainer::default_();
            platform::CloudContainer::setDefault(cloud_);
            store_ = Store::make();
            store_->persistentContainer();
            platform::CloudContainer::setDefault(previous);
        });
    }

    template<class F> void on(F&& work)
    {
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home_.toUtf8());
        work();
        qputenv("XDG_DATA_HOME", saved);
    }

    Store& store() { return *store_; }
    const std::shared_ptr<platform::CloudContainer>& cloud() const { return cloud_; }

private:
    QString home_;
    std::shared_ptr<platform::CloudContainer> cloud_;
    std::shared_ptr<Store> store_;
};

} // namespace nimo::test
