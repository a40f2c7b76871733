// The start address of the app on the loader's own scheme (built-in and stored bundles alike).
#pragma once

#include <string>

namespace bundle {

// "kvq://localhost/index.html": one origin for every bundle, so the page's storage survives
// an update.
std::string app_url();

}  // namespace bundle
