#include "storeparam.h"

namespace {
// The shared PostgreSQL server stops when the last case has run.
class TPgClusterEnvironment : public ::testing::Environment {
public:
    void TearDown() override { TPgCluster::stopShared(); }
};

[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new TPgClusterEnvironment);
} // namespace
