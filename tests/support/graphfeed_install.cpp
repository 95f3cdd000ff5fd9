// The tests' measurements have their graphs fed, as the programs' measurements have.
#include "tavlo/graphfeed.h"

namespace {
[[maybe_unused]] const bool Installed = (InstallGraphFeed(), true);
} // namespace
