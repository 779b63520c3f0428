#include "platform/bundle/Bundle.h"

#include <gtest/gtest.h>

namespace {
// Texts are loaded once per process, so every test here reads the same table.
class BundleEnvironment : public ::testing::Environment {
public:
    void SetUp() override { platform::Bundle::setMain(QStringLiteral(":/localizedbundle")); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new BundleEnvironment);
} // namespace
